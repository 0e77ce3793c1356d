// The real program under "--pseudoservice" with a configured account: it
// logs in at the account stand-in, finds the relay through the options
// stand-in's "gatewayserver", joins its account channels, and a test
// monitor verifies, says Hello, retains the manager and polls "GetEvents".
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "service/ZVHelloProof.h"
#include "service/ZVMatchmaker.h"
#include "service/ZVServiceProxy.h"
#include "support/CStrText.h"
#include "support/ServiceProcess.h"
#include "support/ZorvikTempFolder.h"
#include "tests/net/MakerTestServers.h"
#include "tests/net/NetTestServers.h"
#include "tests/net/RelayTestServer.h"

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

// The account stand-in's session for the service's account (ticket given),
// and the options stand-in's naming the relay.
struct EndToEndAccount {
  EndToEndAccount(const std::string& ticket, const CStr& relayHost)
      : account("account", R"({"accounts": [{"domain": "example.org", "username": "svc", "password": "pw",)"
                           R"( "ticket": ")" +
                               ticket + R"(", "accountKey": ")" + Str(GetECPublicKeyText(CStr(kEndToEndPrivateA))) +
                               R"(", "subAccountKey": ")" + kEndToEndPrivateB + R"("}]})"),
        options("options", std::string(R"({"options": "<options><gatewayserver>)") + relayHost.c_str() +
                               R"(</gatewayserver></options>"})") {}
  MakerSession account;
  MakerSession options;
};

// The service's endpoints and its settings (the account, "e2e box"), in its
// data folder.
void WriteEndToEndService(ServiceProcess& service, const EndToEndAccount& stands, int32_t securityFlags = 0) {
  const MakerSession& account = stands.account;
  const MakerSession& options = stands.options;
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
    configuration->securityFlags.SetValue(securityFlags);
    writer.SetConfig(configuration);
    writer.SaveConfig(1);
  }
  ConfigProtectedString::SetDataProtectionOptions(ZorvikDataProtectionOptions());
}

// Waits until the relay knows the service's party (with that ticket) and
// the party has sent both account channels' joins since the last look (a
// sanitizer build on a loaded machine can take more than 10 s to start,
// log in and connect).
bool ServiceIsOnRelay(const RelayTestServer& relay, const std::string& ticket) {
  const bool known = ServiceProcess::WaitUntil(std::chrono::seconds(60), [&] {
    ZorvikHTTP http;
    http.verboseTrace = false;
    http.marksOffline = false;
    ZorvikHTTPResult result;
    const std::string target = "/test/address?ticket=" + ticket;
    http.MakeRequest(result, true, ZorvikHTTP::kGet, relay.Host().c_str(), target.c_str(), nullptr, 10);
    return result.status == 200;
  });
  if (!known) return false;
  int joins = 0;
  return ServiceProcess::WaitUntil(std::chrono::seconds(60), [&] {
    for (const auto& frame : relay.Sent(ticket.c_str())) {
      joins += frame.protocol == 1 && frame.start.rfind("join\nacct:", 0) == 0 ? 1 : 0;
    }
    return joins >= 2;
  });
}

// A monitor of the account on the relay, talking to the service's address.
struct EndToEndMonitor {
  EndToEndMonitor(const RelayTestServer& relay, const ZVGatewayAddress& service)
      : party("relay-e2e-monitor", relay), address(service), transport(&party.connection, service) {
    party.connection.RegisterMessageHandler(ZVGatewayProtocolMatchmaker, &handler);
    party.Connect();
  }
  // One handshake message; the service's answer.
  std::string Ask(uint16_t kind, const CStr& text) {
    const size_t before = handler.Messages().size();
    ZVGatewayMessage message(address, ZVGatewayProtocolMatchmaker, kind, text);
    party.connection.SendMessageW(message);
    EXPECT_TRUE(WaitUntil([&] { return handler.Messages().size() > before; }));
    return handler.Messages().empty() ? std::string() : handler.Messages().back().contents;
  }
  // The handshake: the service's name, when it verified the monitor.
  std::string Verify() {
    const std::string challenge = Ask(8, CStr("hello"));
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
    const std::string verdict = Ask(10, text);
    return Member(verdict, "verified") == "true" ? Member(challenge, "name") : "(not verified)";
  }
  std::string Call(const char* method, const std::function<void(ZXRMethodCall&)>& params = nullptr,
                   ZXRMethodResponse* answer = nullptr) {
    ZXRMethodCall request(method);
    if (params) params(request);
    request.Finish();
    ZXRMethodResponse response;
    ZXRMethodResponse& reply = answer != nullptr ? *answer : response;
    try {
      transport.Perform(request, reply, 20);
    } catch (ZVException& e) {
      return "fault " + std::to_string(e.GetCode()) + " " + Str(e.GetErrorDetails());
    }
    return std::string("ok");
  }
  std::string Hello() {
    return Call("Hello", [](ZXRMethodCall& request) {
      request.AddParam("name", ZVServiceProxy::kProductName);
      request.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
      request.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
    });
  }

  // The password exchange as this build's monitor runs it with password
  // (the account's, typed at login): then "Hello", or for the lock
  // "CheckConfigPassword"; "confirmed" once the service's confirmation
  // held, else what the service answered.
  std::string Exchange(const char* method, const char* password) {
    const bool lock = std::string(method) == "CheckConfigPassword";
    ZVHelloProof::MonitorExchange exchange(lock ? ZVHelloProof::Purpose::Configure : ZVHelloProof::Purpose::Hello);
    ZXRMethodResponse nonceReply;
    const std::string asked =
        Call("GetHelloNonce", [&](ZXRMethodCall& request) { exchange.AddRequest(request); }, &nonceReply);
    if (asked != "ok") return asked;
    exchange.ReadAnswer(nonceReply);
    const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(password, "svc");
    exchange.Answer(lock ? CStr() : ZVHelloProof::AccountServiceKey(password, "svc"),
                    lock || exchange.NeedsPassword() ? &verifier : nullptr);
    ZXRMethodResponse reply;
    const std::string result = Call(
        method,
        [&](ZXRMethodCall& request) {
          if (!lock) {
            request.AddParam("name", ZVServiceProxy::kProductName);
            request.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
            request.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
          }
          exchange.AddConfirmation(request);
        },
        &reply);
    if (result != "ok") return result;
    return exchange.ServiceConfirmed(reply) ? "confirmed" : "unconfirmed";
  }

  RelayParty party;
  ZVGatewayAddress address;
  ZXRGatewayTransport transport;
  RecordingGatewayHandler handler;
};

// The owner's road through the relay to the real program with the monitor
// password and the configuration lock on: a "Hello" without the password
// exchange or with a wrong password is refused, the right one is confirmed
// by the service, and the lock's check passes only the right password.
TEST(RelayEndToEnd, AMonitorReachesTheRealServiceThroughTheRelay) {
  REQUIRE_RELAY_SERVER();
  REQUIRE_MAKER_SERVERS();
  const std::string ticket = UniqueTicket("relay-e2e");
  const EndToEndAccount stands(ticket, RelayTestServer::Get().Host());
  ServiceProcess service;
  // The monitor password and the configuration lock are both on.
  WriteEndToEndService(service, stands, kSecurityMonitorPassword | kSecurityConfigurePassword);

  // The first relay attempt comes before the settings are loaded; the next
  // one follows on the next pass instead of 10 s later.
  ASSERT_TRUE(service.Start({"--pseudoservice"}, {"ZORVIK_TEST_RELAY_RETRY_SECONDS=0"}));
  ASSERT_TRUE(ServiceIsOnRelay(RelayTestServer::Get(), ticket)) << service.StandardError();
  const ZVGatewayAddress address = RelayTestServer::Get().AddressOf(ticket.c_str());

  EndToEndMonitor monitor(RelayTestServer::Get(), address);
  EXPECT_EQ(monitor.Verify(), "e2e box");
  EXPECT_EQ(monitor.Hello(), "fault 75 Password required to connect monitor");
  EXPECT_EQ(monitor.Exchange("Hello", "not pw"), "fault 75 Password required to connect monitor");
  EXPECT_EQ(monitor.Exchange("Hello", "pw"), "confirmed");
  EXPECT_EQ(monitor.Call("ManagerRetain"), "ok");
  EXPECT_EQ(monitor.Call("GetEvents"), "ok");
  // The lock's check: the right password passes, a wrong one is refused.
  EXPECT_EQ(monitor.Exchange("CheckConfigPassword", "not pw"), "unconfirmed");
  EXPECT_EQ(monitor.Exchange("CheckConfigPassword", "pw"), "confirmed");
  service.Signal(SIGTERM);
  EXPECT_EQ(service.WaitForExit(), 0);
}

// The relay answers joins 0.3 s late and a party says hello to the service
// every 30 ms, so hellos keep arriving while the service joins its
// channels; the relay goes away and comes back twice. Each time the service
// comes back and answers a fresh monitor, and at the end it stops on
// SIGTERM within seconds.
TEST(RelayEndToEnd, TheServiceComesBackAfterRelayRestartsWhileHellosArrive) {
  REQUIRE_RELAY_SERVER();
  REQUIRE_MAKER_SERVERS();
  const char* servers = std::getenv("ZORVIK_NET_SERVERS");
  ASSERT_NE(servers, nullptr);
  const std::string ticket = UniqueTicket("relay-back");
  ZorvikTempFolder temp;
  OwnRelayServer relay(ZORVIK_SOURCE_DIR "/tests/support/relay_test_server.py",
                       std::string(temp.Path().c_str()) + "/relay", servers,
                       {"--join-delay", "0.3", "--hello-ticket", ticket, "--hello-every", "0.03"});
  ASSERT_TRUE(relay.Controls().Available());
  const EndToEndAccount stands(ticket, relay.Host());
  ServiceProcess service;
  WriteEndToEndService(service, stands);
  // Every relay attempt follows the last one on the next pass.
  ASSERT_TRUE(service.Start({"--pseudoservice"}, {"ZORVIK_TEST_RELAY_RETRY_SECONDS=0"}));

  for (int round = 0; round < 3; ++round) {
    if (round > 0) {
      relay.Stop();
      ASSERT_TRUE(relay.Start()) << "round " << round;
    }
    ASSERT_TRUE(ServiceIsOnRelay(relay.Controls(), ticket)) << "round " << round << "\n" << service.StandardError();
    EndToEndMonitor monitor(relay.Controls(), relay.Controls().AddressOf(ticket.c_str()));
    EXPECT_EQ(monitor.Verify(), "e2e box") << "round " << round;
    EXPECT_EQ(monitor.Hello(), "ok") << "round " << round;
  }
  ASSERT_TRUE(service.Signal(SIGTERM));
  EXPECT_EQ(service.WaitForExit(std::chrono::seconds(20)), 0) << service.StandardError();
}

// The relay reads the service's channel-join posts and never answers them:
// SIGTERM still ends the service within seconds, though each post may stall
// for 10 s and is tried three times.
TEST(RelayEndToEnd, SIGTERMEndsTheServiceWhileTheRelayStallsAPost) {
  REQUIRE_RELAY_SERVER();
  REQUIRE_MAKER_SERVERS();
  const RelayTestServer& relay = RelayTestServer::Get();
  const std::string ticket = UniqueTicket("relay-stall");
  const EndToEndAccount stands(ticket, relay.Host());
  relay.StallSends(ticket.c_str(), 1000);
  ServiceProcess service;
  WriteEndToEndService(service, stands);
  ASSERT_TRUE(service.Start({"--pseudoservice"}, {"ZORVIK_TEST_RELAY_RETRY_SECONDS=0"}));
  ASSERT_TRUE(ServiceProcess::WaitUntil(std::chrono::seconds(60), [&] { return relay.StalledSends(ticket.c_str()) > 0; }))
      << service.StandardError();
  ASSERT_TRUE(service.Signal(SIGTERM));
  EXPECT_EQ(service.WaitForExit(std::chrono::seconds(5)), 0) << service.StandardError();
}

// The account service reads the manager's start-up login and never answers
// it (a login host that stalls): SIGTERM ends the service within seconds,
// with exit code 0, both in the first start-up (where only the start's
// watchdog used to end it, after ten seconds and with code 1) and in one
// tried again after a failed one (which nothing ended before the login's
// own minute). The relay link stays out of the way: its attempts are ten
// minutes apart.
TEST(ServiceStopDuringLogin, SIGTERMEndsTheServiceWhileTheStartupLoginStalls) {
  REQUIRE_MAKER_SERVERS();
  for (const bool retried : {false, true}) {
    SCOPED_TRACE(retried ? "a start-up tried again" : "the first start-up");
    const std::string ticket = UniqueTicket("login-stall");
    EndToEndAccount stands(ticket, CStr("127.0.0.1:1"));
    stands.account.AddFaults(retried ? R"([{"status": 503, "body": "busy"}, {"stall": true}])" : R"([{"stall": true}])");
    ServiceProcess service;
    WriteEndToEndService(service, stands);
    ASSERT_TRUE(service.Start({"--pseudoservice"},
                              {"ZORVIK_TEST_RELAY_RETRY_SECONDS=600", "ZORVIK_TEST_STARTUP_RETRY_SECONDS=1"}));
    const size_t logins = retried ? 2 : 1;
    ASSERT_TRUE(ServiceProcess::WaitUntil(std::chrono::seconds(60), [&] {
      size_t seen = 0;
      for (const RecordedRequest& request : stands.account.Requests()) seen += request.Resource() == "/sublogin.ashx";
      return seen >= logins;
    })) << service.StandardError();
    ASSERT_TRUE(service.Signal(SIGTERM));
    EXPECT_EQ(service.WaitForExit(std::chrono::seconds(5)), 0) << service.StandardError();
  }
}

}  // namespace
