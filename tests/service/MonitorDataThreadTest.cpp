// The snapshot's two locks: the connection thread refills it while the main
// window's refresh reads it, taking the data lock, then the list lock (also
// run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/service/MonitorDataTestSupport.h"

TEST(MonitorDataThreads, RefillsRaceARefreshThatTakesBothLocks) {
  constexpr int kPolls = 200;
  ZXRStruct* data = DataFlags(true, true, true);
  AddReports(*data, {ReportElement(0), ReportElement(1), ReportElement(2)});
  AddConfiguredMembers(*data, "Nightly", 10);
  AddLogEntry(*data, "Nightly");
  const std::string text = DataValueText(data);

  ZVManagerMonitorData snapshot;
  std::atomic<bool> done{false};
  std::thread poller([&] {
    for (int i = 0; i < kPolls; ++i) {
      int64_t loggerTime = 0;
      Refill(snapshot, text, loggerTime);
    }
    done = true;
  });
  int refreshes = 0;
  int64_t seen = 0;
  while (!done && refreshes < 100000) {
    ZFastMutexLock hold(snapshot.GetDataLock());
    snapshot.pendingReportBucketID = refreshes % 3;
    ZFastMutexLock list(snapshot.operationReports.GetLock());  // lock order: data, then list
    for (auto* pair = snapshot.operationReports.GetHead(); pair != nullptr; pair = snapshot.operationReports.Next(pair)) {
      seen += pair->report->GetCount();
    }
    if (snapshot.GetPendingReport() != nullptr) seen += snapshot.GetPendingReport()->GetCount();
    ++refreshes;
  }
  poller.join();
  EXPECT_EQ(3, snapshot.operationReports.GetCount());
  EXPECT_NE(nullptr, snapshot.GetPendingReport());
  EXPECT_GE(seen, 0);
}
