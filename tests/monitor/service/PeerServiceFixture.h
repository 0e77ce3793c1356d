// The monitor's windows against the real program as a configured service:
// the stand-ins of the maker's services with one account ("u"), the storage
// peer, and the program's settings written by the test (ConfiguredService.h).
// Needs a display (window tests) and the fixture swift_peer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/net/MakerTestServers.h"
#include "tests/net/SwiftPeer.h"
#include "config/GlobalConfig.h"
#include "support/ConfiguredService.h"
#include "support/monitor/WxTestApp.h"

class MonitorOnPeerService : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    REQUIRE_MAKER_SERVERS();
    ZORVIK_REQUIRE_WX_APP();
  }

  // The stand-ins with one account ("u" with that password) and the
  // service pointed at them and at the peer.
  void MakeService(const char* accountPassword) {
    standIns = std::make_unique<ServiceStandIns>(
        std::string(R"({"accounts": [{"domain": "", "username": "u", "password": ")") + accountPassword +
            R"(", "ticket": "T-69", "userId": "69"}]})",
        "T-69");
    service = std::make_unique<ConfiguredService>("S3Endpoint=" + std::string(peer.Endpoint().c_str()) +
                                                  "\nCAFile=" + peer.CAFile() + "\n" + standIns->EndpointLines());
  }

  // Settings with the account "u" and its password as the service knows it.
  std::unique_ptr<GlobalConfig> Settings(const char* password) const {
    auto settings = std::make_unique<GlobalConfig>();
    settings->cacheDirectory.SetValue(service->Join("cache/"));
    settings->enableUpdateCheck.SetValue(false);
    settings->loginAccount.userName.SetValue(CStr("u"));
    settings->loginAccount.password.SetValue(CStr(password));
    return settings;
  }

  std::unique_ptr<ServiceStandIns> standIns;
  std::unique_ptr<ConfiguredService> service;
};
