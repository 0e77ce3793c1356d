// The monitor's service connection, window-free: the ticks, the connection
// thread's passes stepped by hand, and the GUI thread's handling of each
// notification, against the service stand-in of ConnectionStandIns.h.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "manager/ManagerMethodHandlers.h"
#include "monitor/model/ZVMServiceConnection.h"
#include "service/LocalEndpointToken.h"
#include "service/ServiceStatusFile.h"
#include "service/ZVHelloProof.h"
#include "service/ZVManagerProxy.h"
#include "support/OfflineGuesser.h"
#include "support/RecordingEventSink.h"
#include "support/RecordingManagerEvents.h"
#include "support/ScopedTempFolder.h"
#include "support/monitor/ConnectionStandIns.h"
#include "support/monitor/FakeManager.h"
#include "support/monitor/ScriptedPrompter.h"

namespace {

using namespace connection_stand_ins;

MonitorPasswordAnswer Typed(const char* text) { return {MonitorPasswordAnswer::Kind::Ok, CStr(text)}; }

class ServiceConnectionTest : public ::testing::Test {
 protected:
  ServiceConnectionTest() : manager_(FakeManager::MakeServiceConfiguration()), service_(manager_) {}

  void TearDown() override {
    connection_.reset();  // "ManagerRelease" still reaches the stand-in
    SetTransport(nullptr);
  }

  // A connection in mode 2 (the transport installed, as the gateway's
  // chooser installs it) or mode 0 on folder.
  void Connect(int32_t mode = ZVMServiceConnection::kModeGateway, const CStr& folder = CStr()) {
    ZVMServiceConnection::Options options;
    options.connectionMode = mode;
    options.serviceDataFolder = folder;
    options.thread.manualStepping = true;
    options.thread.clock = [this] { return now_; };
    options.makeLocalTransport = [this](int32_t port, const CStr& token) {
      madeTransports_.push_back(std::to_string(port) + ":" + Str(token));
      service_.SetKey(Str(token));
      return new StandInTransport(service_);
    };
    if (mode != ZVMServiceConnection::kModeLocal) SetTransport(new StandInTransport(service_));
    connection_ = std::make_unique<ZVMServiceConnection>(*host_, prompter_, std::move(options));
    host_->connection = connection_.get();
    if (mode != ZVMServiceConnection::kModeLocal) connection_->GetThread().SetServiceKey(CStr(kServiceKey));
  }

  // One second of the application: the tick's steps, then one pass of the
  // connection thread, then the notifications it posted.
  ZVMAsyncServiceConnection::StepWait Second() {
    connection_->ThinkConnect();
    connection_->ThinkReconnect();
    host_->Pump();
    ZVMAsyncServiceConnection::StepWait wait{};
    if (connection_->GetThread().IsActive()) wait = connection_->GetThread().Step();
    host_->Pump();
    return wait;
  }

  // Ticks until the manager is retained and one poll went out.
  void Establish() {
    for (int i = 0; i < 3 && !connection_->IsManagerRetained(); ++i) Second();
    ASSERT_TRUE(connection_->IsManagerRetained());
    Second();
    ASSERT_EQ(connection_->GetThread().GetState(), ZVMAsyncServiceConnection::kStatePoll);
  }

  FakeManager manager_;
  StandInService service_;
  std::unique_ptr<RecordingHost> host_ = std::make_unique<RecordingHost>();
  ScriptedPrompter prompter_;
  std::unique_ptr<ZVMServiceConnection> connection_;
  std::vector<std::string> madeTransports_;
  int64_t now_ = 1700000000;
};

TEST_F(ServiceConnectionTest, AConnectionProvesTheServiceSaysHelloRetainsStartsAndPolls) {
  Connect();
  Establish();
  EXPECT_EQ(service_.Methods(), (std::vector<std::string>{"GetHelloNonce", "Hello", "ManagerRetain", "mgr.IsConfigured",
                                                          "GetEvents"}));
  EXPECT_EQ(host_->log, (std::vector<std::string>{"CreateMainFrame", "StartupApp"}));
  EXPECT_TRUE(connection_->IsConnected());
  EXPECT_FALSE(connection_->IsConnecting());
  EXPECT_EQ(connection_->GetThread().GetLastPollTime(), now_);
  // The "Hello" carries no password at all without a prompt.
  EXPECT_EQ(service_.Traffic().find("password"), std::string::npos);
  EXPECT_NE(service_.Traffic().find("name=\"confirmation\""), std::string::npos) << "the exchange, keyed by the token";
  // Pending events are dispatched to the application's sink.
  service_.events = "<event type=\"debugPrint\">polled line</event>";
  Second();
  ASSERT_FALSE(host_->sink.Lines().empty());
  EXPECT_EQ(host_->sink.Lines().back(), "polled line");
}

TEST(ServiceConnection, AServiceLeftUnconfiguredAfterSetupEndsTheMonitor) {
  FakeManager unconfigured;
  StandInService service(unconfigured);
  SetTransport(new StandInTransport(service));
  RecordingHost host;
  ScriptedPrompter prompter;
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ZVMServiceConnection::Options options;
  options.connectionMode = ZVMServiceConnection::kModeGateway;
  options.thread.manualStepping = true;
  {
    ZVMServiceConnection connection(host, prompter, std::move(options));
    host.connection = &connection;
    connection.GetThread().SetServiceKey(CStr(kServiceKey));
    connection.ThinkConnect();
    connection.GetThread().Step();
    host.Pump();
    EXPECT_EQ(host.log, (std::vector<std::string>{"ConfigureUnconfiguredService", "ShutdownApp(exit)"}));
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].caption, "Configuration Error");
    EXPECT_FALSE(host.hasFrame);
  }
  SetTransport(nullptr);
}

TEST_F(ServiceConnectionTest, PollingRunsEveryFiveSecondsAndTwiceASecondForFiveTicksAfterAnAction) {
  Connect();
  Establish();
  EXPECT_EQ(Second().milliseconds, ZVMServiceConnection::kNormalPollInterval);
  connection_->RequestFastPolling();
  std::vector<int32_t> waits;
  for (int tick = 0; tick < 7; ++tick) {
    const auto wait = Second();
    EXPECT_TRUE(wait.onSemaphore);
    waits.push_back(wait.milliseconds);
  }
  // The tick counts down before the thread's pass: the fifth tick restores 5 s.
  EXPECT_EQ(waits, (std::vector<int32_t>{500, 500, 500, 500, 5000, 5000, 5000}));
  EXPECT_EQ(connection_->GetFastPollsLeft(), 0);
}

TEST_F(ServiceConnectionTest, AFailedHelloIsHandledByItsCode) {
  const std::string fatal = "ReportErrorToUser(2,1,Unable to connect to background service.)";
  struct Case {
    int32_t code;
    bool afterAConnection;  // a local service that went away and came back
    std::vector<std::string> log;
    std::vector<std::string> messages;  // captions of the message boxes
  } cases[] = {
      {ZVCode::xHelloMismatch, false, {"ReportErrorToUser(2,120,Frontend and Service do not match.)", "ShutdownApp(exit)"}, {}},
      {ZVCode::xHelloMismatch, true, {"ReportErrorToUser(2,120,Frontend and Service do not match.)", "ShutdownApp(exit)"}, {}},
      {ZVCode::xFailed, false, {fatal, "ShutdownApp(exit)"}, {}},
      // After a first connection other failures are only traced; ticks retry.
      {ZVCode::xFailed, true, {}, {}},
      // The service went away between the status file and the "Hello".
      {ZVCode::xServiceTransport, false, {"SetTaskBarState(1)", "RequestCloseMainFrame"}, {"Connection Lost"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.afterAConnection ? " after a connection" : " first"));
    host_ = std::make_unique<RecordingHost>();
    prompter_ = ScriptedPrompter();
    ScopedTempFolder folder;
    const CStr data(folder.Path().string().c_str());
    WriteLocalEndpointToken(data, CStr(kServiceKey));
    ASSERT_TRUE(WriteServiceStatusFile(ServiceStatusFilePath(data), kServiceStatusOK, "running", 40404));
    if (c.afterAConnection) {
      Connect(ZVMServiceConnection::kModeLocal, data);
      Establish();
      service_.FailMethod("GetEvents", ZVCode::xServiceTransport);
      Second();
      service_.ClearFailures();
      ASSERT_FALSE(connection_->IsConnected());
    } else {
      Connect();
      prompter_.messageAnswers.push_back(PromptAnswer::Ok);
    }
    host_->log.clear();
    service_.ForgetMethods();
    service_.helloFailures = {c.code};
    Second();
    EXPECT_EQ(host_->log, c.log);
    std::vector<std::string> captions;
    for (const auto& asked : prompter_.asked) captions.push_back(asked.caption);
    EXPECT_EQ(captions, c.messages);
    EXPECT_FALSE(connection_->IsConnecting());
    EXPECT_EQ(service_.Count("ManagerRetain"), 0);
    if (c.code == ZVCode::xFailed && c.afterAConnection) {
      Second();
      EXPECT_TRUE(connection_->IsManagerRetained()) << "the next tick tried again";
    }
    connection_.reset();
    SetTransport(nullptr);
  }
}

// A service whose confirmation does not hold (forged, or an impostor
// without the key that takes any "Hello") is never used: no retain, no
// poll, the failure reported.
TEST_F(ServiceConnectionTest, AServiceThatCannotProveItselfIsNeverUsed) {
  for (const bool forged : {true, false}) {
    SCOPED_TRACE(forged ? "a forged confirmation" : "another key");
    host_ = std::make_unique<RecordingHost>();
    Connect();
    service_.forgeProof = forged;
    service_.impostor = !forged;
    service_.SetKey(forged ? kServiceKey : "another service's key");
    Second();
    Second();
    EXPECT_EQ(service_.Count("Hello"), 1);
    EXPECT_EQ(service_.Count("ManagerRetain"), 0);
    EXPECT_EQ(host_->log,
              (std::vector<std::string>{"ReportErrorToUser(2,1,Unable to connect to background service.)",
                                        "ShutdownApp(exit)"}));
    EXPECT_EQ(host_->reportedDetails, "The service could not prove its identity.");
    connection_.reset();
    SetTransport(nullptr);
    service_.ForgetMethods();
    service_.forgeProof = false;
    service_.impostor = false;
    service_.SetKey(kServiceKey);
  }
}

// A program that holds the link's key but not the password plays the
// service toward the monitor, with the password in its word list: it asks
// for the password (its share made with one guess of it) and gets the
// monitor's "Hello". Nothing the monitor sent confirms a word offline,
// neither by any proof formula over the nonces nor by the exchange
// finished on its side for each word: only the word its share was made
// with is tested, once, online (and confirmed only when it is right).
TEST_F(ServiceConnectionTest, AServicePlayedWithoutThePasswordTestsNoGuessOfflineFromTheMonitor) {
  const std::vector<std::string> words = {"letmein", "admin", kPassword, "hunter2"};
  for (const char* guess : {"letmein", kPassword}) {
    SCOPED_TRACE(guess);
    host_ = std::make_unique<RecordingHost>();
    service_.password = guess;
    OfflineGuesser guesser;
    std::vector<std::string> confirmed;
    service_.onHello = [&](ZXRMethodCall& call, const ZVHelloProof::ScalarSecret& secret,
                           const ZVHelloProof::Exchange& exchange) {
      for (const char* name : {"nonce", ZVHelloProof::kClientNonce, ZVHelloProof::kClientShare,
                               ZVHelloProof::kConfirmation, "proof"}) {
        if (call.ContainsParam(name)) guesser.Saw(Str(call.GetStringParam(name)));
      }
      guesser.Nonce(Str(exchange.nonce));
      guesser.ClientNonce(Str(exchange.clientNonce));
      if (!call.ContainsParam(ZVHelloProof::kConfirmation)) return;
      for (const std::string& word : words) {
        ZVHelloProof::Exchange tried = exchange;
        const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(word.c_str(), kAccount);
        tried.prs = ZVHelloProof::ExchangeSecret(CStr(kServiceKey), &verifier);
        CStr ignored;
        if (ZVHelloProof::CheckMonitorConfirmation(secret, tried, call, ignored)) confirmed.push_back(word);
      }
    };
    Connect();
    host_->passwordAnswers = {Typed(kPassword)};
    Second();  // "Hello" without the password, refused: it asks for it
    Second();  // the prompt; "Hello" with the exchange
    EXPECT_EQ(service_.Count("Hello"), 2);
    EXPECT_GE(guesser.ValuesSeen(), 4u) << "nonce, client nonce, share and confirmation";
    EXPECT_EQ(guesser.Found(words, kAccount), std::vector<std::string>{});
    EXPECT_EQ(confirmed, guess == kPassword ? std::vector<std::string>{kPassword} : std::vector<std::string>{})
        << "only its one online guess";
    service_.onHello = nullptr;
    connection_.reset();
    SetTransport(nullptr);
    service_.ForgetMethods();
  }
}

TEST_F(ServiceConnectionTest, TheMonitorPasswordIsAskedOnTheNextTickAndOnlyItsProofTravels) {
  RecordingEventSink traces;
  TraceLevelScope level(5);
  service_.password = kPassword;
  Connect();
  host_->passwordAnswers = {Typed("not it"), Typed(kPassword)};
  prompter_.messageAnswers.push_back(PromptAnswer::Ok);
  Second();  // "Hello" refused with 75
  EXPECT_TRUE(connection_->IsPasswordPromptDue());
  EXPECT_TRUE(host_->log.empty()) << "the prompt waits for the next tick";
  Second();  // the prompt, the wrong password, refused again
  EXPECT_TRUE(prompter_.asked.empty()) << "nothing typed was refused before the first prompt";
  Second();  // told it was wrong; the prompt, the right password
  Establish();
  EXPECT_EQ(service_.Count("Hello"), 3);
  EXPECT_EQ(std::count(host_->log.begin(), host_->log.end(), "AskMonitorPassword"), 2);
  ASSERT_EQ(prompter_.asked.size(), 1u);
  EXPECT_EQ(prompter_.asked[0].caption, "Incorrect password");
  EXPECT_EQ(prompter_.asked[0].text, "Sorry, that password is incorrect.  Please try again.");

  std::string seen = service_.Traffic();
  for (const std::string& line : traces.lines()) seen += line;
  for (const auto& report : traces.reports()) seen += report.message + report.details;
  EXPECT_EQ(seen.find(kPassword), std::string::npos);
  EXPECT_EQ(seen.find("not it"), std::string::npos);
  EXPECT_NE(seen.find("name=\"confirmation\""), std::string::npos);
}

// A proof the service did not check yet (other attempts go first) is no
// wrong password: the monitor shows the wait, asks nothing, and says "Hello"
// again by itself once the wait is over, with a fresh nonce.
TEST_F(ServiceConnectionTest, AProofTheServiceDidNotCheckYetIsSentAgainAfterTheWaitWithoutAPrompt) {
  service_.password = kPassword;
  Connect();
  host_->passwordAnswers = {Typed(kPassword)};
  Second();  // "Hello" without a proof, refused with 75
  service_.helloWaits = {3, 0};
  const ZVMAsyncServiceConnection::StepWait first = Second();  // the prompt, then the proof: not checked yet
  EXPECT_EQ(first.milliseconds, 3000);
  EXPECT_FALSE(first.onSemaphore);
  EXPECT_EQ(connection_->GetThread().GetState(), ZVMAsyncServiceConnection::kStateHello) << "it asks again by itself";
  EXPECT_EQ(connection_->GetThread().GetPasswordCheckWait(), 3);
  const ZVMAsyncServiceConnection::StepWait second = Second();
  EXPECT_EQ(second.milliseconds, 1000) << "at least a second between two";
  Establish();
  EXPECT_EQ(host_->log, (std::vector<std::string>{"AskMonitorPassword", "ShowPasswordCheckWait(3)",
                                                  "ShowPasswordCheckWait(1)", "ShowPasswordCheckWait(0)",
                                                  "CreateMainFrame", "StartupApp"}));
  EXPECT_EQ(service_.Count("Hello"), 4);
  EXPECT_EQ(service_.Count("GetHelloNonce"), 4) << "a fresh nonce each time";
  EXPECT_TRUE(prompter_.asked.empty()) << "no password called wrong";
}

TEST_F(ServiceConnectionTest, CancelAtThePasswordPromptEndsAndClearCannotResetFromHere) {
  service_.password = kPassword;
  Connect();
  host_->passwordAnswers = {{MonitorPasswordAnswer::Kind::Clear, CStr()}, {MonitorPasswordAnswer::Kind::Cancel, CStr()}};
  prompter_.messageAnswers.push_back(PromptAnswer::Ok);
  Second();
  Second();  // Clear: told where to reset, asked again after the next refusal
  ASSERT_EQ(prompter_.asked.size(), 1u);
  EXPECT_NE(prompter_.asked[0].text.find("can only be reset on the computer"), std::string::npos);
  Second();  // Cancel
  EXPECT_EQ(host_->log, (std::vector<std::string>{"AskMonitorPassword", "AskMonitorPassword", "ShutdownApp(exit)"}));
  EXPECT_EQ(service_.Count("ClearConfig"), 0);
  EXPECT_EQ(service_.Count("mgr.DeleteConfig"), 0);
}

TEST_F(ServiceConnectionTest, ADisplacedMonitorKeepsItsWindowAndReconnectTakesTheManagerBack) {
  Connect();
  Establish();
  host_->log.clear();
  service_.RetainForAnotherMonitor();
  Second();  // the poll is refused with 110
  EXPECT_TRUE(connection_->IsDisplaced());
  EXPECT_FALSE(connection_->IsManagerRetained());
  EXPECT_TRUE(connection_->IsConnected());
  EXPECT_EQ(host_->log, (std::vector<std::string>{"FrameConnectionLost"}));
  EXPECT_TRUE(prompter_.asked.empty()) << "no Connection Lost after a displacement";
  EXPECT_EQ(connection_->GetThread().GetState(), ZVMAsyncServiceConnection::kStateIdle);

  service_.ForgetMethods();
  connection_->RequestReconnect();
  Second();  // the tick marks it unconnected and says "Hello" again
  EXPECT_TRUE(connection_->IsManagerRetained());
  EXPECT_EQ(service_.Count("ManagerRetain"), 1);
  Second();
  EXPECT_EQ(service_.Methods().back(), "GetEvents");
  EXPECT_EQ(host_->log.back(), "StartupApp") << "the window stays; no second one";
}

TEST_F(ServiceConnectionTest, ALostGatewayConnectionSaysSoOnceAndLeavesTheWindowToTheTicks) {
  Connect();
  Establish();
  host_->log.clear();
  prompter_.messageAnswers.push_back(PromptAnswer::Ok);
  service_.FailMethod("GetEvents", ZVCode::xServiceTransport);
  for (int i = 0; i < 3; ++i) Second();
  ASSERT_EQ(prompter_.asked.size(), 1u);
  EXPECT_EQ(prompter_.asked[0].caption, "Connection Lost");
  EXPECT_EQ(prompter_.asked[0].text,
            "The connection to the remote service has been lost.  You will be returned to the login window.");
  EXPECT_EQ(host_->log,
            (std::vector<std::string>{"FrameConnectionLost", "SetTaskBarState(1)", "RequestCloseMainFrame"}));
  EXPECT_EQ(connection_->GetConnectionMode(), ZVMServiceConnection::kModeGatewayLogin);
  EXPECT_EQ(service_.Count("GetEvents"), 2) << "polling stopped with the loss";
}

TEST_F(ServiceConnectionTest, AFailedRetainEndsTheAttemptSoTheTicksTryAgain) {
  ScopedTempFolder folder;
  const CStr data(folder.Path().string().c_str());
  WriteLocalEndpointToken(data, CStr(kServiceKey));
  ASSERT_TRUE(WriteServiceStatusFile(ServiceStatusFilePath(data), kServiceStatusOK, "running", 40404));
  Connect(ZVMServiceConnection::kModeLocal, data);
  service_.FailMethod("ManagerRetain", ZVCode::xServiceTransport);
  Second();
  EXPECT_FALSE(connection_->IsConnected());
  EXPECT_FALSE(connection_->IsConnecting());
  service_.ClearFailures();
  Establish();
}

// Mode 0: the service's data folder gives the port and the key.
TEST_F(ServiceConnectionTest, ALocalServiceIsFoundThroughItsStatusFileAndToken) {
  ScopedTempFolder folder;
  const CStr data(folder.Path().string().c_str());
  Connect(ZVMServiceConnection::kModeLocal, data);
  Second();
  EXPECT_TRUE(service_.Methods().empty()) << "no status file: no attempt";
  EXPECT_TRUE(host_->log.empty());

  const std::string token(64, '7');
  WriteLocalEndpointToken(data, CStr(token.c_str()));
  ASSERT_TRUE(WriteServiceStatusFile(ServiceStatusFilePath(data), kServiceStatusOK, "running", 40404));
  Establish();
  EXPECT_EQ(madeTransports_, (std::vector<std::string>{"40404:" + token}));
  EXPECT_EQ(connection_->GetServicePort(), 40404);

  // The service goes away: no message, and the ticks reconnect by themselves.
  host_->log.clear();
  service_.ForgetMethods();
  service_.FailMethod("GetEvents", ZVCode::xServiceTransport);
  Second();
  EXPECT_FALSE(connection_->IsConnected());
  EXPECT_TRUE(prompter_.asked.empty());
  EXPECT_EQ(host_->log, (std::vector<std::string>{"FrameConnectionLost"}));
  service_.ClearFailures();
  Establish();
  EXPECT_EQ(service_.Count("ManagerRetain"), 1);
  EXPECT_EQ(connection_->GetConnectionMode(), ZVMServiceConnection::kModeLocal);
  EXPECT_EQ(madeTransports_.size(), 1u) << "the same port and token keep their transport";
}

TEST_F(ServiceConnectionTest, ALocalServiceThatCannotBeReachedIsReported) {
  struct Case {
    const char* what;
    int32_t statusCode;
    bool token;
    std::string report;
  } cases[] = {
      {"bind failed", kServiceStatusBindFailed, true, "ReportErrorToUser(2,108,Unable to connect to background service.)"},
      {"token unreadable", kServiceStatusOK, false, "ReportErrorToUser(2,97,Unable to connect to background service.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempFolder folder;
    const CStr data(folder.Path().string().c_str());
    if (c.token) WriteLocalEndpointToken(data, CStr(kServiceKey));
    ASSERT_TRUE(WriteServiceStatusFile(ServiceStatusFilePath(data), c.statusCode, "x", 40404));
    host_ = std::make_unique<RecordingHost>();
    Connect(ZVMServiceConnection::kModeLocal, data);
    Second();
    EXPECT_EQ(host_->log, (std::vector<std::string>{c.report, "ShutdownApp(exit)"}));
    EXPECT_TRUE(service_.Methods().empty());
    connection_.reset();
    SetTransport(nullptr);
  }
}

TEST_F(ServiceConnectionTest, SettingAStateOnAStoppedThreadFails) {
  Connect();
  try {
    connection_->GetThread().SetState(ZVMAsyncServiceConnection::kStateHello);
    FAIL() << "no exception";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xFailed);
    EXPECT_EQ(Str(e.GetErrorDetails()), "Attempt to set state when async service connection not running.");
  }
}

}  // namespace
