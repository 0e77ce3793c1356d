// The monitor's service connection against the real program, run as a
// console service with its local endpoint in a child process of the test:
// the service confirms the password exchange keyed by its endpoint's token
// only after the monitor's confirmation, the connection says "Hello",
// retains the manager and polls; a service that stops and starts again is
// found again by the ticks, with its new token. The connection thread's
// passes are stepped by the test; the calls travel over real sockets.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "monitor/model/ConfigPasswordLock.h"
#include "monitor/model/ZVMServiceConnection.h"
#include "net/ZXRHTTPTransport.h"
#include "service/LocalEndpointToken.h"
#include "service/ZVHelloProof.h"
#include "service/ZVManagerProxy.h"
#include "service/ZVServiceProxy.h"
#include "support/ClosedPort.h"
#include "support/ConfiguredService.h"
#include "support/RecordingManagerEvents.h"
#include "support/RunCommand.h"
#include "support/ServiceProcess.h"
#include "support/monitor/ConnectionStandIns.h"
#include "support/monitor/FakeManager.h"
#include "support/monitor/ScriptedPrompter.h"

namespace {

using namespace connection_stand_ins;

MonitorPasswordAnswer Typed(const char* text) { return {MonitorPasswordAnswer::Kind::Ok, CStr(text)}; }

class LocalServiceConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = ClosedPort();
    StartService();
    // First-time setup hands the service a configuration, as the wizard would.
    host_.configure = [this] {
      connection_->GetManagerProxy()->SetConfig(FakeManager::MakeServiceConfiguration());
      return true;
    };
  }
  void TearDown() override {
    connection_.reset();
    SetTransport(nullptr);
  }

  void StartService() {
    ASSERT_TRUE(service_.Start({"--pseudoservice", "--localEndpoint", "--servicePort=" + std::to_string(port_)}));
    ASSERT_TRUE(service_.WaitForStatus(3, "unconfigured")) << service_.StandardError();
  }

  void Connect() {
    ZVMServiceConnection::Options options;
    options.connectionMode = ZVMServiceConnection::kModeLocal;
    options.serviceDataFolder = service_.DataFolder();
    options.thread.manualStepping = true;
    connection_ = std::make_unique<ZVMServiceConnection>(host_, prompter_, std::move(options));
    host_.connection = connection_.get();
  }

  // The tick's steps, one pass of the connection thread, its notifications.
  void Second() {
    connection_->ThinkConnect();
    connection_->ThinkReconnect();
    host_.Pump();
    if (connection_->GetThread().IsActive()) connection_->GetThread().Step();
    host_.Pump();
  }

  int port_ = 0;
  ServiceProcess service_;
  RecordingHost host_;
  ScriptedPrompter prompter_;
  std::unique_ptr<ZVMServiceConnection> connection_;
};

TEST_F(LocalServiceConnectionTest, TheServiceConfirmsTheExchangeOverItsTokenOnlyAfterTheMonitor) {
  const CStr token = ReadLocalEndpointToken(service_.DataFolder());
  ASSERT_EQ(token.Length(), 64u);
  ZXRHTTPTransport transport("127.0.0.1", port_);
  transport.SetAccessToken(token);
  auto run = [&](const CStr& key) {
    ZVHelloProof::MonitorExchange exchange;
    ZXRMethodCall call("GetHelloNonce");
    exchange.AddRequest(call);
    call.Finish();
    ZXRMethodResponse reply;
    transport.Perform(call, reply, 60);
    EXPECT_EQ(Str(reply.GetStringParam("nonce")).size(), 80u);
    EXPECT_EQ(Str(reply.GetStringParam("account")), "") << "an unconfigured service has no account";
    EXPECT_FALSE(reply.ContainsParam(ZVHelloProof::kServiceConfirmation)) << "not before the monitor's";
    exchange.ReadAnswer(reply);
    EXPECT_FALSE(exchange.NeedsPassword());
    exchange.Answer(key, nullptr);
    ZXRMethodCall hello("Hello");
    hello.AddParam("name", ZVServiceProxy::kProductName);
    hello.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
    hello.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
    exchange.AddConfirmation(hello);
    hello.Finish();
    ZXRMethodResponse answer;
    try {
      transport.Perform(hello, answer, 60);
    } catch (const ZVException& e) {
      return std::string("fault ") + std::to_string(e.GetCode());
    }
    return std::string(exchange.ServiceConfirmed(answer) ? "confirmed" : "unconfirmed");
  };
  EXPECT_EQ(run(CStr(std::string(64, '0').c_str())), "fault 75") << "a key that is not the token";
  EXPECT_EQ(run(token), "confirmed");
}

TEST_F(LocalServiceConnectionTest, ConnectsRetainsPollsAndFindsARestartedServiceAgain) {
  Connect();
  for (int i = 0; i < 3 && !connection_->IsManagerRetained(); ++i) Second();
  ASSERT_TRUE(connection_->IsManagerRetained()) << ::testing::PrintToString(host_.log);
  EXPECT_TRUE(host_.hasFrame);
  EXPECT_EQ(connection_->GetServicePort(), port_);
  Second();  // "GetEvents"
  Second();
  EXPECT_EQ(connection_->GetThread().GetState(), ZVMAsyncServiceConnection::kStatePoll);
  EXPECT_TRUE(connection_->IsConnected());
  EXPECT_TRUE(connection_->GetManagerProxy()->IsConfigured());
  EXPECT_EQ(host_.log, (std::vector<std::string>{"ConfigureUnconfiguredService", "CreateMainFrame", "StartupApp"}));
  host_.log.clear();

  // The service stops: the next poll loses it, quietly.
  ASSERT_TRUE(service_.Signal(SIGTERM));
  ASSERT_EQ(service_.WaitForExit(), 0);
  Second();
  EXPECT_FALSE(connection_->IsConnected());
  EXPECT_EQ(host_.log, (std::vector<std::string>{"FrameConnectionLost"}));
  host_.log.clear();
  EXPECT_TRUE(prompter_.asked.empty());

  // It starts again with a new token; the ticks connect and retain anew.
  StartService();
  for (int i = 0; i < 4 && !connection_->IsManagerRetained(); ++i) Second();
  ASSERT_TRUE(connection_->IsManagerRetained()) << ::testing::PrintToString(host_.log);
  Second();
  EXPECT_EQ(connection_->GetThread().GetState(), ZVMAsyncServiceConnection::kStatePoll);
  EXPECT_TRUE(connection_->IsConnected());
  EXPECT_EQ(host_.log, (std::vector<std::string>{"ConfigureUnconfiguredService", "StartupApp"}));
}

// The owner's roads through the real program with the monitor password and
// the configuration lock both on: the connection asks for the password (a
// wrong one is told and asked again), connects once the service confirmed
// the exchange, and the lock's check passes the right password and refuses
// a wrong one.
TEST(LocalServiceRoads, TheMonitorPasswordAndTheLockPassTheRightPasswordOnly) {
  ConfiguredService service("OnlineCheckHost=127.0.0.1:" + std::to_string(ClosedPort()) + "\n");
  {
    GlobalConfig settings;
    settings.cacheDirectory.SetValue(service.Join("cache/"));
    settings.enableUpdateCheck.SetValue(false);
    settings.loginAccount.userName.SetValue(CStr("owner"));
    settings.loginAccount.password.SetValue(CStr("road pass 16"));
    settings.securityFlags.SetValue(kSecurityMonitorPassword | kSecurityConfigurePassword);
    service.WriteSettings(settings);
  }
  ASSERT_TRUE(service.Start()) << service.Process().StandardError();
  RecordingHost host;
  ScriptedPrompter prompter;
  ZVMServiceConnection::Options options;
  options.connectionMode = ZVMServiceConnection::kModeLocal;
  options.serviceDataFolder = service.Process().DataFolder();
  options.thread.manualStepping = true;
  auto connection = std::make_unique<ZVMServiceConnection>(host, prompter, std::move(options));
  host.connection = connection.get();
  host.passwordAnswers = {Typed("not the password"), Typed("road pass 16")};
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  for (int i = 0; i < 8 && !connection->IsManagerRetained(); ++i) {
    connection->ThinkConnect();
    connection->ThinkReconnect();
    host.Pump();
    if (connection->GetThread().IsActive()) connection->GetThread().Step();
    host.Pump();
  }
  ASSERT_TRUE(connection->IsManagerRetained()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "AskMonitorPassword"), 2);
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_EQ(prompter.asked[0].caption, "Incorrect password");

  ServiceConfigPasswordCheck lock;
  EXPECT_FALSE(lock.Verify(CStr("not the password"), CStr("owner")));
  EXPECT_TRUE(lock.Verify(CStr("road pass 16"), CStr("owner")));
  connection.reset();
  SetTransport(nullptr);
  EXPECT_TRUE(service.Stop());
}

}  // namespace
