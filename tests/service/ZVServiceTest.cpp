// The service object's think loop on an injected clock: the first start,
// the manager's start-up (offline retries, failed retries), the manager's
// Think, the relay reconnect, the orderly stop, and the status file it
// keeps all the while.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ZorvikTrace.h"
#include "service/ServiceEventLog.h"
#include "service/ServiceStatusFile.h"
#include "service/ZVService.h"
#include "support/LoopbackHTTPServer.h"
#include "support/ZorvikTempFolder.h"
#include "tests/service/ServiceTestSupport.h"

namespace {

struct StatusSeen {
  bool ok = false;
  int32_t code = 0;
  std::string text;
  int32_t port = 0;
};

class ZVServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { previousLog_ = SetServiceEventLog(&log_); }
  void TearDown() override { SetServiceEventLog(previousLog_); }

  std::unique_ptr<ZVService> Make(int32_t port = 0, const char* settings = nullptr) {
    return std::make_unique<ZVService>(1, settings, port, world_.Environment(temp_.Path()));
  }
  StatusSeen Status() {
    StatusSeen seen;
    int64_t modified = 0;
    CStr text;
    seen.ok = ReadServiceStatusFileAt(ServiceStatusFilePath(temp_.Path()), modified, seen.code, text, seen.port);
    seen.text = text.c_str();
    return seen;
  }

  ZorvikTempFolder temp_;
  ScriptedServiceWorld world_;
  RecordingServiceEventLog log_;
  IServiceEventLog* previousLog_ = nullptr;
};

TEST_F(ZVServiceTest, ConstructionWritesNothingAndPortZeroBecomesTheDefault) {
  auto service = Make(0, "/etc/zorvik/mine.xml");
  EXPECT_FALSE(PathExists(service->GetStatusFilePath()));
  EXPECT_EQ(10909, service->GetPort());
  EXPECT_GE(service->GetRelayRetryDelay(), 31);
  EXPECT_LE(service->GetRelayRetryDelay(), 150);
  service->Think();
  EXPECT_EQ(CStr("/etc/zorvik/mine.xml"), world_.manager.load()->LoadedFrom());
  EXPECT_EQ(10909, Status().port);
}

TEST_F(ZVServiceTest, WithoutSettingsTheServiceStaysUnconfiguredButKeepsThinking) {
  // The first start without settings is expected: told as information,
  // with the monitor command that reaches this service (its port too).
  struct Case {
    int loadConfig;
    int entryType;
    const char* entry;
    const char* status;
  } cases[] = {{0, kServiceEventInformation, "has not been configured.", "unconfigured"},
               {-1, kServiceEventError, "Exception while loading configuration: ",
                "unconfigured (settings file zorvikserver-settings.xml: xFileOpenFailed - scripted settings failure)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    world_.script.loadConfig = c.loadConfig;
    auto service = Make(10919);
    service->Think();
    world_.now += 400;
    service->Think();
    const StatusSeen status = Status();
    EXPECT_EQ(3, status.code);
    EXPECT_EQ(c.status, status.text);
    EXPECT_EQ(0, service->GetStartupTime());
    EXPECT_TRUE(log_.Contains(c.entryType, c.entry));
    if (c.loadConfig == 0) {
      EXPECT_TRUE(log_.Contains(c.entryType, "--servicePort=10919\")"));
    }
    EXPECT_FALSE(log_.Contains(kServiceEventError, "has not been configured."));
    EXPECT_EQ(0, world_.manager.load()->Startups());
    EXPECT_EQ(0, world_.probes.load());
    // The manager may be configured later through the link: it keeps thinking.
    EXPECT_EQ(2u, world_.manager.load()->ThinkTimes().size());
    world_.probes = 0;
  }
}

TEST_F(ZVServiceTest, OfflineDefersTheStartupBySixtySeconds) {
  world_.online = false;
  auto service = Make();
  const int64_t start = world_.now.load();
  service->Think();
  EXPECT_EQ(6, Status().code);
  EXPECT_EQ("offline", Status().text);
  EXPECT_EQ(start + 60, service->GetStartupTime());
  EXPECT_TRUE(world_.manager.load()->ThinkTimes().empty());

  world_.online = true;
  world_.now = start + 59;
  service->Think();  // not due yet: no probe
  EXPECT_EQ(1, world_.probes.load());
  EXPECT_EQ(6, Status().code);

  world_.now = start + 60;
  service->Think();
  EXPECT_EQ(2, world_.probes.load());
  EXPECT_EQ(1, world_.manager.load()->Startups());
  EXPECT_EQ(1, Status().code);
  EXPECT_EQ("running", Status().text);
  EXPECT_EQ(0, service->GetStartupTime());
  // The pass that started the manager also thinks it, with the clock's time.
  ASSERT_EQ(2u, world_.manager.load()->ThinkTimes().size());
  EXPECT_EQ(start + 60, world_.manager.load()->ThinkTimes().back());
}

TEST_F(ZVServiceTest, AFailedStartupIsRetriedEveryFiveMinutesUntilItSucceeds) {
  world_.script.startupFailures = 2;
  auto service = Make();
  const int64_t start = world_.now.load();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    world_.now = start + attempt * 300;
    service->Think();
    EXPECT_EQ(attempt + 1, world_.manager.load()->Startups());
    EXPECT_EQ(5, Status().code);
    EXPECT_NE(std::string::npos, Status().text.find("scripted start-up failure"));
    EXPECT_EQ(start + attempt * 300 + 300, service->GetStartupTime());
    world_.now = start + attempt * 300 + 299;
    service->Think();  // not due
    EXPECT_EQ(attempt + 1, world_.manager.load()->Startups());
  }
  EXPECT_TRUE(log_.Contains(kServiceEventWarning, "Exception on Startup: "));
  world_.now = start + 600;
  service->Think();
  EXPECT_EQ(3, world_.manager.load()->Startups());
  EXPECT_EQ("running", Status().text);
}

TEST_F(ZVServiceTest, AnExceptionFromThinkDoesNotEndTheLoop) {
  world_.script.thinkThrows = true;
  ZVServiceEnvironment environment = world_.Environment(temp_.Path());
  int waits = 0;
  environment.wait = [&](ZorvikSemaphore&, uint32_t ms) {
    EXPECT_EQ(1000u, ms);
    world_.now += 1;
    return ++waits == 3;  // the third wait sees the shutdown
  };
  ZVService service(1, nullptr, 0, environment);
  EXPECT_EQ(0, service.ThinkUntilShutdown());
  EXPECT_EQ(3u, world_.manager.load()->ThinkTimes().size());
  EXPECT_EQ("running", Status().text);
}

TEST_F(ZVServiceTest, TheManagerGetsTheClockPlusTheTestOffset) {
  ZVServiceEnvironment environment = world_.Environment(temp_.Path());
  environment.managerClockOffset = 300;
  ZVService service(1, nullptr, 0, environment);
  service.Think();
  ASSERT_EQ(1u, world_.manager.load()->ThinkTimes().size());
  EXPECT_EQ(world_.now.load() + 300, world_.manager.load()->ThinkTimes()[0]);
}

TEST_F(ZVServiceTest, DebugModeOfTheSettingsRaisesTheTraceLevelButNeverLowersIt) {
  const int32_t before = zorvikDebugLevel.load();
  world_.script.debugMode = true;
  zorvikDebugLevel.store(1);
  Make()->Think();
  EXPECT_EQ(5, zorvikDebugLevel.load());
  world_.script.debugMode = false;
  Make()->Think();
  EXPECT_EQ(5, zorvikDebugLevel.load());
  zorvikDebugLevel.store(before);
}

TEST_F(ZVServiceTest, ShutdownStopsWritingEarlierStatesAndDeletionRemovesTheFile) {
  auto service = Make();
  service->Think();
  ASSERT_EQ("running", Status().text);
  service->Shutdown();
  EXPECT_EQ(1, Status().code);
  EXPECT_EQ("stopped", Status().text);
  // A pass still running when the stop came cannot bring "running" back.
  service->Think();
  EXPECT_EQ("stopped", Status().text);
  // The loop ends after its current pass; the caller then drops the manager.
  EXPECT_EQ(0, service->ThinkUntilShutdown());
  ScriptedManager* manager = world_.manager.load();
  service->SetManager(nullptr);
  EXPECT_EQ(nullptr, service->GetManager());
  (void)manager;  // deleted by SetManager
  const CStr path = service->GetStatusFilePath();
  service.reset();
  EXPECT_FALSE(PathExists(path));
}

TEST_F(ZVServiceTest, ARelayReconnectAfterAReportedFailureClearsTheStaleError) {
  ZVServiceEnvironment environment = world_.Environment(temp_.Path());
  int attempts = 0;
  environment.relayAttempt = [&](int32_t& delay) -> bool {
    ++attempts;
    delay = 40;
    if (attempts == 2) ZV_THROW(xCreateSocketFailed, "%s", "relay gone");
    return attempts != 3;  // the third attempt fails quietly (not connected)
  };
  ZVService service(1, nullptr, 0, environment);
  service.Think();  // attempt 1 connects, the manager starts
  EXPECT_TRUE(log_.Contains(kServiceEventInformation, "Connected to gateway."));
  EXPECT_EQ("running", Status().text);
  EXPECT_EQ(40, service.GetRelayRetryDelay());

  // Connected: no further attempt until the link drops. Drive the attempts
  // directly, as the link's failure would.
  EXPECT_FALSE(service.ConnectGateway());  // attempt 2 throws while connected
  EXPECT_TRUE(log_.Contains(kServiceEventWarning, "Connection to gateway failed: "));
  EXPECT_EQ(5, Status().code);
  EXPECT_FALSE(service.ConnectGateway());  // attempt 3: still down, silent
  EXPECT_EQ(5, Status().code);
  EXPECT_TRUE(service.ConnectGateway());   // attempt 4 reconnects
  EXPECT_EQ(1, Status().code);
  EXPECT_EQ("running", Status().text);
  EXPECT_EQ(1u, [&] {
    size_t warnings = 0;
    for (const auto& entry : log_.Entries()) warnings += entry.type == kServiceEventWarning ? 1 : 0;
    return warnings;
  }());
}

TEST_F(ZVServiceTest, RelayAttemptsWaitForTheirDelay) {
  ZVServiceEnvironment environment = world_.Environment(temp_.Path());
  std::vector<int64_t> attemptTimes;
  environment.relayAttempt = [&](int32_t& delay) {
    attemptTimes.push_back(world_.now.load());
    delay = 31;
    return false;
  };
  ZVService service(1, nullptr, 0, environment);
  const int64_t start = world_.now.load();
  for (int64_t t = 0; t <= 64; t += 4) {
    world_.now = start + t;
    service.Think();
  }
  EXPECT_EQ((std::vector<int64_t>{start, start + 32, start + 64}), attemptTimes);
  EXPECT_TRUE(log_.Entries().empty() || !log_.Contains(kServiceEventWarning, "gateway"));
}

TEST(PingLocalService, AnyAnswerMeansAServiceOnlyATransportFailureMeansNone) {
  int port = 0;
  {
    // A service that does not know "Ping" still answers: a fault is a yes.
    LoopbackHTTPServer server([](const LoopbackHTTPRequest& request, LoopbackHTTPAnswer& answer) {
      EXPECT_EQ("/xmlrpc", request.path);
      EXPECT_NE(std::string::npos, request.body.find("<methodName>Ping</methodName>"));
      answer.contentType = "text/xml";
      answer.body =
          "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name>"
          "<value><int>113</int></value></member><member><name>faultString</name><value><string>no such "
          "method</string></value></member></struct></value></fault></methodResponse>";
    });
    port = server.Port();
    EXPECT_TRUE(PingLocalService(port));
  }
  // Nothing listens on the port any more.
  EXPECT_FALSE(PingLocalService(port));
}

}  // namespace
