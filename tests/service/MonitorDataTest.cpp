// The monitor's data snapshot refilled from the "data" struct of a poll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZVErrorCodes.h"
#include "support/CaughtException.h"
#include "tests/service/MonitorDataTestSupport.h"

namespace {

std::vector<std::string> ReportPaths(ZVManagerMonitorData& snapshot) {
  std::vector<std::string> paths;
  ZFastMutexLock data(snapshot.GetDataLock());
  ZFastMutexLock list(snapshot.operationReports.GetLock());  // lock order: data, then list
  for (auto* pair = snapshot.operationReports.GetHead(); pair != nullptr; pair = snapshot.operationReports.Next(pair)) {
    paths.push_back(std::to_string(pair->bucketID) + ":" + FirstPath(pair->report));
  }
  return paths;
}

std::string FullData(const char* jobName, int64_t loggerTime) {
  ZXRStruct* data = DataFlags(true, true, true);
  AddReports(*data, {ReportElement(0), ReportElement(3)});
  AddConfiguredMembers(*data, jobName, loggerTime);
  AddLogEntry(*data, jobName);
  return DataValueText(data);
}

}  // namespace

TEST(MonitorData, ConfiguredReplyFillsEveryField) {
  ZVManagerMonitorData snapshot;
  EXPECT_TRUE(snapshot.isOnline);
  snapshot.pendingReportBucketID = 3;
  int64_t loggerTime = 0;
  Refill(snapshot, FullData("Nightly", 1234), loggerTime);
  EXPECT_TRUE(snapshot.isActive && snapshot.isConfigured && snapshot.isOnline);
  EXPECT_EQ((std::vector<std::string>{"0:active-0", "3:active-3"}), ReportPaths(snapshot));
  EXPECT_EQ("pending-3", FirstPath(snapshot.GetPendingReport()));
  EXPECT_TRUE(snapshot.nextBackupJobSchedule);
  EXPECT_EQ(1700000000, snapshot.nextBackupJobTime);
  EXPECT_STREQ("Nightly", snapshot.nextBackupJobName.c_str());
  EXPECT_EQ(1699999000, snapshot.serverTime);
  ASSERT_NE(nullptr, snapshot.lastBackupLogEntry);
  EXPECT_STREQ("Nightly", snapshot.lastBackupLogEntry->jobName);
  EXPECT_EQ(41, snapshot.lastBackupLogEntry->backupID);
  EXPECT_EQ(1234, loggerTime);
}

TEST(MonitorData, FlagsOnlyDropReportsAndKeepTheRest) {
  ZVManagerMonitorData snapshot;
  int64_t loggerTime = 0;
  Refill(snapshot, FullData("Nightly", 1234), loggerTime);

  // Flags and the logger time only.
  ZXRStruct* data = DataFlags(false, true, false);
  data->AddInt64Member("lastLoggerModifiedTime", 1300);
  Refill(snapshot, DataValueText(data), loggerTime);
  EXPECT_FALSE(snapshot.isActive);
  EXPECT_FALSE(snapshot.isOnline);
  EXPECT_TRUE(ReportPaths(snapshot).empty());
  EXPECT_EQ(nullptr, snapshot.GetPendingReport());
  EXPECT_TRUE(snapshot.nextBackupJobSchedule);
  EXPECT_STREQ("Nightly", snapshot.nextBackupJobName.c_str());
  ASSERT_NE(nullptr, snapshot.lastBackupLogEntry);
  EXPECT_EQ(1300, loggerTime);

  // An unconfigured service sends the flags alone: the caller's time stays.
  Refill(snapshot, DataValueText(DataFlags(true, false, true)), loggerTime);
  EXPECT_FALSE(snapshot.isConfigured);
  EXPECT_EQ(1300, loggerTime);
}

TEST(MonitorData, PendingReportFollowsTheShownDisk) {
  ZVManagerMonitorData snapshot;
  int64_t loggerTime = 0;
  Refill(snapshot, FullData("a", 1), loggerTime);
  EXPECT_EQ("pending-0", FirstPath(snapshot.GetPendingReport()));
  snapshot.pendingReportBucketID = 3;
  Refill(snapshot, FullData("a", 1), loggerTime);
  EXPECT_EQ("pending-3", FirstPath(snapshot.GetPendingReport()));
  snapshot.pendingReportBucketID = 9;
  Refill(snapshot, FullData("a", 1), loggerTime);
  EXPECT_EQ(nullptr, snapshot.GetPendingReport());
}

TEST(MonitorData, FailuresKeepWhatEarlierStepsStored) {
  struct Case {
    const char* name;
    std::string data;
    int32_t code;
    std::vector<std::string> reports;  // the list after the failure
  };
  ZXRStruct* stringBucket = DataFlags(false, false, false);
  ZXRStruct* bad = new ZXRStruct();
  bad->AddStringMember("bucketID", "3");
  AddReports(*stringBucket, {ReportElement(0), bad});
  stringBucket->AddInt64Member("lastLoggerModifiedTime", 99);

  ZXRStruct* badReport = DataFlags(false, false, false);
  ZXRStruct* element = new ZXRStruct();
  element->AddIntMember("bucketID", 5);
  element->AddStringMember("activeOperationReport", "<value><struct>");
  AddReports(*badReport, {element});

  ZXRStruct* noOnline = new ZXRStruct();
  noOnline->AddBoolMember("isActive", false);
  noOnline->AddBoolMember("isConfigured", false);

  const std::vector<Case> cases = {
      {"bucketID sent as a string", DataValueText(stringBucket), ZVCode::xValueTypeMismatch, {"0:active-0"}},
      {"active report not well-formed", DataValueText(badReport), ZVCode::xXMLParseFailed, {}},
      {"a flag missing", DataValueText(noOnline), ZVCode::xKeyNotFound, {"0:active-0", "3:active-3"}},
      {"not a struct", "<value><int>4</int></value>", ZVCode::xValueTypeMismatch, {"0:active-0", "3:active-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZVManagerMonitorData snapshot;
    int64_t loggerTime = 7;
    Refill(snapshot, FullData("a", 7), loggerTime);
    EXPECT_EQ(c.code, CaughtFrom([&] { Refill(snapshot, c.data, loggerTime); }).GetCode());
    EXPECT_EQ(c.reports, ReportPaths(snapshot));
    EXPECT_EQ(7, loggerTime);
    if (c.reports.size() != 2) {
      EXPECT_FALSE(snapshot.isActive);  // the flags came first
    }
  }
}

TEST(MonitorData, ClearKeepsTheFlagsAndTheShownDisk) {
  ZVManagerMonitorData snapshot;
  snapshot.pendingReportBucketID = 3;
  int64_t loggerTime = 0;
  Refill(snapshot, FullData("Nightly", 5), loggerTime);
  snapshot.Clear();
  EXPECT_TRUE(snapshot.isOnline && snapshot.isConfigured && snapshot.isActive);
  EXPECT_TRUE(ReportPaths(snapshot).empty());
  EXPECT_EQ(nullptr, snapshot.GetPendingReport());
  EXPECT_EQ(nullptr, snapshot.lastBackupLogEntry);
  EXPECT_FALSE(snapshot.nextBackupJobSchedule);
  EXPECT_STREQ("Nightly", snapshot.nextBackupJobName.c_str());
  EXPECT_EQ(3, snapshot.pendingReportBucketID);
}
