// The monitor's windows against the real program as a configured service:
// the stand-ins of the maker's services with one account ("u"), the storage
// peer, and the program's settings written by the test (ConfiguredService.h).
// Needs a display (window tests) and the fixture swift_peer.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "tests/net/MakerTestServers.h"
#include "tests/net/SwiftPeer.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "manager/BucketManager.h"
#include "manager/ZorvikManager.h"
#include "onlinedisk/ZorvikBase.h"
#include "tests/manager/QuietBucketHooks.h"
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

  // Settings with the account "u", the peer's storage keys and one advanced
  // online disk, a folder of this test's own in bucket, with its cache in
  // cacheFolder of the service.
  std::unique_ptr<GlobalConfig> AdvancedDiskSettings(const char* bucket, const char* cacheFolder) const {
    std::unique_ptr<GlobalConfig> settings = Settings("p");
    settings->cacheDirectory.SetValue(service->Join(cacheFolder));
    const std::string accessKey = peer.Value("S3_ACCESS_KEY");
    settings->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("peer"), CStr(accessKey.c_str()),
                                                                CStr(peer.Value("S3_SECRET_KEY").c_str())));
    auto* disk = new BucketConfig();
    disk->bucketName.SetValue(CStr((std::string(bucket) + "/" + Key("disk")).c_str()));
    disk->accessKey.SetValue(CStr(accessKey.c_str()));
    disk->accountType.SetValue(atAmazonPersonal);
    settings->AddBucket(disk);
    return settings;
  }

  // Makes folders (disk paths, parents first) on the first online disk of
  // settings, as another computer would have made them, before the service
  // starts.
  static void MakeDiskFolders(std::unique_ptr<GlobalConfig> settings, std::initializer_list<const char*> folders) {
    ZorvikManager manager(nullptr);
    manager.SetConfig(settings.release());
    BucketManager disk(manager.GetConfiguration()->buckets.GetHead(), &manager, QuietBucketHooks());
    disk.StartBucket(false, nullptr, nullptr, nullptr, nullptr);
    ZorvikBase* layer = disk.GetDisk();
    for (const char* folder : folders) layer->CreateDirectoryW(CStr(folder), 0);
    layer->GetDirectoryCache().FlushDirtyDirectories();
    disk.Shutdown();
  }

  std::unique_ptr<ServiceStandIns> standIns;
  std::unique_ptr<ConfiguredService> service;
};
