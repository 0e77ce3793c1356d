// The real program under "--pseudoservice" with a configured account: it
// logs in at the account stand-in, finds the relay through the options
// stand-in's "gatewayserver", joins its account channels, and a test
// monitor verifies, says Hello, retains the manager and polls "GetEvents".
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "config/ConfigItem.h"
#include "config/GlobalConfig.h"
#include "core/ECCKeyManager.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"
#include "core/platform/CProtectedData.h"
#include "manager/ZorvikManager.h"
#include "net/ZXRGatewayTransport.h"
#include "net/ZorvikHTTP.h"
#include "service/ZVMatchmaker.h"
#include "service/ZVServiceProxy.h"
#include "support/ServiceProcess.h"
#include "tests/net/MakerTestServers.h"
#include "tests/net/NetTestServers.h"
#include "tests/net/RelayTestServer.h"
#include "support/CStrText.h"

namespace {

const char* const kEndToEndPrivateA = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const char* const kEndToEndPrivateB = "519b423d715f8b581f4fa8ee59f4771a5b44c8130b4e3eacca54a56dda72b464";


std::string Member(const std::string& xml, const char* name) {
  ZXMLDocument document;
  if (document.Parse(xml.c_str(), false) != 1 || document.GetRoot() == nullptr) return "(unparsed)";
  ZXRStruct members;
  members.DeserializeFrom(document.GetRoot());
  if (members.Find(name) == nullptr) return "(none)";
  ZXRValue* value = members.LookupValue(name);
  return value->GetType() == ZXRTypeBoolean ? (value->GetBool() ? "true" : "false") : Str(value->GetString());
}

TEST(RelayEndToEnd, AMonitorReachesTheRealServiceThroughTheRelay) {
  REQUIRE_RELAY_SERVER();
  REQUIRE_MAKER_SERVERS();
  const std::string ticket = UniqueTicket("relay-e2e");
  MakerSession account("account", R"({"accounts": [{"domain": "example.org", "username": "svc", "password": "pw",)"
                                  R"( "ticket": ")" + ticket + R"(", "accountKey": ")" +
                                      Str(GetECPublicKeyText(CStr(kEndToEndPrivateA))) + R"(", "subAccountKey": ")" +
                                      kEndToEndPrivateB + R"("}]})");
  MakerSession options("options", std::string(R"({"options": "<options><gatewayserver>)") +
                                      RelayTestServer::Get().Host().c_str() + R"(</gatewayserver></options>"})");

  ServiceProcess service;
  std::filesystem::create_directories(service.DataFolder().c_str());
  {
    std::ofstream endpoints(std::string(service.DataFolder().c_str()) + "/endpoints.conf");
    endpoints << "CAFile=" << NetTestServers::Get().CAFile() << "\n"
              << "AccountServiceHost=" << account.Host().c_str() << "\n"
              << "OnlineCheckHost=" << options.Host().c_str() << "\n";
  }
  // The settings as the service keeps them, in its data folder (which holds
  // the key too).
  const std::string settings = std::string(service.DataFolder().c_str()) + "/" + ZorvikManager::kDefaultSettingsFileName;
  ZorvikDataProtectionOptions protection;
  protection.keyFolder = service.DataFolder();
  ConfigProtectedString::SetDataProtectionOptions(protection);
  {
    ZorvikManager writer(nullptr);
    writer.SetSettingsFileName(settings.c_str());
    auto* configuration = new GlobalConfig();
    configuration->loginAccount.userName.SetValue(CStr("svc"));
    configuration->loginAccount.password.SetValue(CStr("pw"));
    configuration->loginAccount.domain.SetValue(CStr("example.org"));
    configuration->computerName.SetValue(CStr("e2e box"));
    writer.SetConfig(configuration);
    writer.SaveConfig(1);
  }
  ConfigProtectedString::SetDataProtectionOptions(ZorvikDataProtectionOptions());

  // The first relay attempt comes before the settings are loaded; the next
  // one follows on the next pass instead of 10 s later.
  ASSERT_TRUE(service.Start({"--pseudoservice"}, {"ZORVIK_TEST_RELAY_RETRY_SECONDS=0"}));
  // The relay knows the service's party once it connected; then both
  // account channels are joined. A sanitizer build on a loaded machine can
  // take more than 10 s to start, log in and connect.
  const bool known = ServiceProcess::WaitUntil(std::chrono::seconds(60), [&] {
    ZorvikHTTP http;
    http.verboseTrace = false;
    http.marksOffline = false;
    ZorvikHTTPResult result;
    const std::string target = "/test/address?ticket=" + ticket;
    http.MakeRequest(result, true, ZorvikHTTP::kGet, RelayTestServer::Get().Host().c_str(), target.c_str(), nullptr, 10);
    return result.status == 200;
  });
  ASSERT_TRUE(known) << service.StandardError();
  int joins = 0;
  ServiceProcess::WaitUntil(std::chrono::seconds(30), [&] {
    joins = 0;
    for (const auto& frame : RelayTestServer::Get().Sent(ticket.c_str())) {
      joins += frame.protocol == 1 && frame.start.rfind("join\nacct:", 0) == 0 ? 1 : 0;
    }
    return joins >= 2;
  });
  ASSERT_EQ(joins, 2);
  const ZVGatewayAddress address = RelayTestServer::Get().AddressOf(ticket.c_str());

  RelayParty monitor("relay-e2e-monitor");
  RecordingGatewayHandler handler;
  monitor.connection.RegisterMessageHandler(ZVGatewayProtocolMatchmaker, &handler);
  monitor.Connect();
  auto ask = [&](uint16_t kind, const CStr& text) {
    const size_t before = handler.Messages().size();
    ZVGatewayMessage message(address, ZVGatewayProtocolMatchmaker, kind, text);
    monitor.connection.SendMessageW(message);
    EXPECT_TRUE(WaitUntil([&] { return handler.Messages().size() > before; }));
    return handler.Messages().empty() ? std::string() : handler.Messages().back().contents;
  };
  const std::string challenge = ask(8, CStr("hello"));
  EXPECT_EQ(Member(challenge, "name"), "e2e box");
  uint8_t nonce[ZVMatchmaker::kNonceBytes];
  HexDecode(Member(challenge, "signThis").c_str(), nonce, sizeof nonce);
  uint8_t digest[32];
  ZVMatchmaker::GuestDigest(nonce, digest);
  ECCKeyManager keys;
  const CStr privateKey(kEndToEndPrivateB);
  keys.SetKey(GetECPublicKeyText(privateKey), &privateKey);
  ZXRStruct response;
  response.AddStringMember("signature", keys.Sign(digest, sizeof digest).c_str());
  CStr text;
  response.SerializeTo(text);
  EXPECT_EQ(Member(ask(10, text), "verified"), "true");

  ZXRGatewayTransport transport(&monitor.connection, address);
  auto call = [&](const char* method, const std::function<void(ZXRMethodCall&)>& params) {
    ZXRMethodCall request(method);
    if (params) params(request);
    request.Finish();
    ZXRMethodResponse reply;
    try {
      transport.Perform(request, reply, 20);
    } catch (ZVException& e) {
      return "fault " + std::to_string(e.GetCode()) + " " + Str(e.GetErrorDetails());
    }
    return std::string("ok");
  };
  EXPECT_EQ(call("Hello",
                 [](ZXRMethodCall& request) {
                   request.AddParam("name", ZVServiceProxy::kProductName);
                   request.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
                   request.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
                 }),
            "ok");
  EXPECT_EQ(call("ManagerRetain", nullptr), "ok");
  EXPECT_EQ(call("GetEvents", nullptr), "ok");
  service.Signal(SIGTERM);
  EXPECT_EQ(service.WaitForExit(), 0);
}

}  // namespace
