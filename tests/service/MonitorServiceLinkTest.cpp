// The monitor's test ground against the real thing: the fake manager the
// window tests use and the fixture's service reached through the monitor's
// own link (MonitorServiceLink.h) answer the monitor's first calls alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "service/ZVManagerMonitorData.h"
#include "support/CaughtException.h"
#include "support/MonitorServiceLink.h"
#include "support/RecordingEventSink.h"
#include "support/ServiceFixture.h"
#include "support/monitor/FakeManager.h"

namespace {

// What the monitor sees of a manager: answers, thrown codes, reported codes.
struct Outcome {
  bool configured = false;
  int32_t configurationCode = 0;  // thrown by GetActiveConfiguration
  bool configurationGiven = false;
  int32_t buckets = -1;
  bool secretsEmpty = false;
  int32_t runBackupCode = 0;                // thrown by RunBackup
  std::vector<int32_t> runBackupReported;   // reported by RunBackup

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "{configured " << o.configured << ", configuration code " << o.configurationCode << " given "
      << o.configurationGiven << " buckets " << o.buckets << " secrets empty " << o.secretsEmpty
      << ", RunBackup code " << o.runBackupCode << " reported";
  for (int32_t code : o.runBackupReported) out << " " << code;
  return out << "}";
}

bool SecretsEmpty(const GlobalConfig& configuration) {
  if (!configuration.loginAccount.password.GetValue().IsEmpty()) return false;
  for (BucketConfig* bucket = configuration.buckets.GetHead(); bucket != nullptr;
       bucket = configuration.buckets.Next(bucket)) {
    if (!bucket->secretKey.GetValue().IsEmpty()) return false;
  }
  return true;
}

Outcome Observe(IZVManager& manager) {
  constexpr int32_t kUnknownDisk = 987654;
  Outcome o;
  RecordingEventSink sink;
  TraceLevelScope level(3);
  o.configured = manager.IsConfigured();
  try {
    std::unique_ptr<GlobalConfig> configuration(manager.GetActiveConfiguration());
    o.configurationGiven = configuration != nullptr;
    if (configuration != nullptr) {
      o.buckets = configuration->buckets.GetCount();
      o.secretsEmpty = SecretsEmpty(*configuration);
    }
  } catch (ZVException& e) {
    o.configurationCode = e.GetCode();
  }
  const size_t before = sink.reports().size();
  try {
    manager.RunBackup(kUnknownDisk, 1);
  } catch (ZVException& e) {
    o.runBackupCode = e.GetCode();
  }
  const auto reports = sink.reports();
  for (size_t i = before; i < reports.size(); ++i) o.runBackupReported.push_back(reports[i].code);
  return o;
}

TEST(MonitorServiceLink, FakeManagerAndTheRealServiceAnswerTheFirstCallsAlike) {
  REQUIRE_FIXTURE_SERVICE(service);
  ASSERT_EQ(3, service.code) << "the fixture's service is not configured";

  FakeManager fake;  // not configured either
  std::unique_ptr<MonitorServiceLink> link;
  ASSERT_NO_THROW(link = std::make_unique<MonitorServiceLink>(service.dataFolder, service.port));
  EXPECT_GT(link->Manager().GetObjectHandle(), 0);

  const Outcome real = Observe(link->Manager());
  EXPECT_EQ(Observe(fake), real);
  EXPECT_FALSE(real.configured);
  EXPECT_TRUE(real.secretsEmpty);
  // Without settings the service's manager refuses any disk (89, reported).
  EXPECT_EQ(std::vector<int32_t>{ZVCode::xAssertFailed}, real.runBackupReported);

  // The end releases the manager at the front without a report.
  RecordingEventSink sink;
  link.reset();
  EXPECT_TRUE(sink.reports().empty());
}

// Each "ManagerRetain" hands out a new handle and drops the one before: a
// second monitor's retain leaves the first one's calls refused (110).
TEST(MonitorServiceLink, ASecondRetainEndsTheFirstProxysHandle) {
  REQUIRE_FIXTURE_SERVICE(service);
  std::unique_ptr<MonitorServiceLink> link;
  ASSERT_NO_THROW(link = std::make_unique<MonitorServiceLink>(service.dataFolder, service.port));
  ZVManagerProxy& first = link->Manager();
  EXPECT_FALSE(first.IsConfiguredStrict());

  ZVManagerProxy second(nullptr);
  second.Retain();
  EXPECT_NE(first.GetObjectHandle(), second.GetObjectHandle());
  EXPECT_FALSE(second.IsConfiguredStrict());
  EXPECT_EQ(ZVCode::xBadObjectHandle, CaughtFrom([&] { first.IsConfiguredStrict(); }).GetCode());
}

// The monitor's poll of a service that has no settings yet: the reply has
// only the flags, so the snapshot takes them, its reports stay empty and the
// caller's logger time is kept, poll after poll.
TEST(MonitorServiceLink, PollOfTheUnconfiguredServiceKeepsTheLoggerTime) {
  REQUIRE_FIXTURE_SERVICE(service);
  std::unique_ptr<MonitorServiceLink> link;
  ASSERT_NO_THROW(link = std::make_unique<MonitorServiceLink>(service.dataFolder, service.port));
  ZVManagerMonitorData snapshot;
  snapshot.isConfigured = true;
  int64_t loggerTime = 1518696000;
  for (int poll = 0; poll < 2; ++poll) {
    ASSERT_NO_THROW(link->Manager().PollForEvents(loggerTime, &snapshot)) << "poll " << poll;
    link->Manager().DispatchPendingEvents();
    EXPECT_FALSE(snapshot.isConfigured);
    EXPECT_EQ(0, snapshot.operationReports.GetCount());
    EXPECT_EQ(1518696000, loggerTime);
  }
}

}  // namespace
