// The monitor's service connection against the real program, run as a
// console service with its local endpoint in a child process of the test:
// the service proves itself with its endpoint's token (checked against a
// proof computed by Python's hmac and hashlib), the connection says "Hello",
// retains the manager and polls; a service that stops and starts again is
// found again by the ticks, with its new token. The connection thread's
// passes are stepped by the test; the calls travel over real sockets.
#include <gtest/gtest.h>

#include <signal.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "monitor/model/ZVMServiceConnection.h"
#include "net/ZXRHTTPTransport.h"
#include "service/LocalEndpointToken.h"
#include "service/ZVManagerProxy.h"
#include "support/ClosedPort.h"
#include "support/RecordingManagerEvents.h"
#include "support/RunCommand.h"
#include "support/ServiceProcess.h"
#include "support/monitor/FakeManager.h"
#include "support/monitor/ScriptedPrompter.h"

namespace {

std::string Str(const CStr& s) { return std::string(s.c_str(), s.Length()); }

// The application's side; first-time setup hands the service a
// configuration, as the setup wizard would.
class Host : public IServiceConnectionHost {
 public:
  void PostConnectionEvent(ConnectionEvent event) override {
    std::lock_guard<std::mutex> hold(lock_);
    posted_.push_back(event);
  }
  ConnectionPollTarget GetPollTarget() override { return {nullptr, &loggerTime}; }
  ZorvikManagerEvents* GetManagerEventSink() override { return &sink; }
  bool ConfigureUnconfiguredService() override {
    connection->GetManagerProxy()->SetConfig(FakeManager::MakeServiceConfiguration());
    return true;
  }
  void CreateMainFrame() override { hasFrame = true; }
  bool HasMainFrame() override { return hasFrame; }
  void OnFrameConnectionLost() override { ++framesLost; }
  void RequestCloseMainFrame() override { log.push_back("RequestCloseMainFrame"); }
  bool StartupApp() override { return true; }
  void ShutdownApp(bool) override { log.push_back("ShutdownApp"); }
  void SetTaskBarState(int32_t) override {}
  void ReportErrorToUser(int, const ZVException& e, const CStr& headline) override {
    log.push_back(Str(headline) + ": " + Str(e.GetErrorDetails()));
  }
  MonitorPasswordAnswer AskMonitorPassword() override {
    log.push_back("AskMonitorPassword");
    return {};
  }

  void Pump() {
    for (int bound = 0; bound < 20; ++bound) {
      ConnectionEvent event;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (posted_.empty()) return;
        event = posted_.front();
        posted_.pop_front();
      }
      connection->HandleEvent(event);
    }
  }

  ZVMServiceConnection* connection = nullptr;
  RecordingManagerEvents sink;
  std::atomic<int64_t> loggerTime{0};
  bool hasFrame = false;
  int framesLost = 0;
  std::vector<std::string> log;

 private:
  std::mutex lock_;
  std::deque<ConnectionEvent> posted_;
};

class LocalServiceConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = ClosedPort();
    StartService();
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
  Host host_;
  ScriptedPrompter prompter_;
  std::unique_ptr<ZVMServiceConnection> connection_;
};

TEST_F(LocalServiceConnectionTest, TheServiceProvesItselfWithItsTokenAsPythonComputesIt) {
  const CStr token = ReadLocalEndpointToken(service_.DataFolder());
  ASSERT_EQ(token.Length(), 64u);
  ZXRHTTPTransport transport("127.0.0.1", port_);
  transport.SetAccessToken(token);
  const std::string clientNonce = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  ZXRMethodCall call("GetHelloNonce");
  call.AddParam("clientNonce", clientNonce.c_str());
  call.Finish();
  ZXRMethodResponse reply;
  transport.Perform(call, reply, 60);
  const std::string nonce = Str(reply.GetStringParam("nonce"));
  ASSERT_EQ(nonce.size(), 32u);
  EXPECT_EQ(Str(reply.GetStringParam("account")), "") << "an unconfigured service has no account";
  const std::string expected =
      RunCommand({"/usr/bin/python3", "-c",
                  "import hashlib, hmac, sys\n"
                  "print(hmac.new(sys.argv[1].encode(), ('zorvik-service-v1:' + sys.argv[2] + sys.argv[3]).encode(),"
                  " hashlib.sha256).hexdigest())",
                  Str(token), clientNonce, nonce});
  EXPECT_EQ(Str(reply.GetStringParam("serviceProof")) + "\n", expected);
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
  EXPECT_TRUE(host_.log.empty()) << ::testing::PrintToString(host_.log);

  // The service stops: the next poll loses it, quietly.
  ASSERT_TRUE(service_.Signal(SIGTERM));
  ASSERT_EQ(service_.WaitForExit(), 0);
  Second();
  EXPECT_FALSE(connection_->IsConnected());
  EXPECT_EQ(host_.framesLost, 1);
  EXPECT_TRUE(prompter_.asked.empty());

  // It starts again with a new token; the ticks connect and retain anew.
  StartService();
  for (int i = 0; i < 4 && !connection_->IsManagerRetained(); ++i) Second();
  ASSERT_TRUE(connection_->IsManagerRetained()) << ::testing::PrintToString(host_.log);
  Second();
  EXPECT_EQ(connection_->GetThread().GetState(), ZVMAsyncServiceConnection::kStatePoll);
  EXPECT_TRUE(connection_->IsConnected());
  EXPECT_TRUE(host_.log.empty()) << ::testing::PrintToString(host_.log);
}

}  // namespace
