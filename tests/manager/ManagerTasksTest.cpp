// The manager's long tasks: the retry rule of a vault deletion, and the
// steps of an online-disk upgrade against a recording manager and a scripted
// storage side (old disk, new disk, converter).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "manager/DeleteBackupVaultTask.h"
#include "manager/UpgradeBucketTask.h"
#include "manager/ZorvikManager.h"
#include "onlinedisk/InMemoryLayout.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/TestTimeScale.h"

namespace {

// Waits (bounded: twenty seconds times the test time scale) until the
// task's thread has ended by itself.
void WaitEnded(const AsyncThread& task) {
  const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(20));
  while (task.IsRunning() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(task.IsRunning());
}

// A layer whose vault deletion fails a scripted number of times first.
class VaultDeletionLayer : public InMemoryLayout {
 public:
  void DeleteEntireBackup(const CStr& vaultGUID, int32_t /*logID*/) override {
    std::lock_guard<std::mutex> hold(lock);
    deleted.push_back(std::string(vaultGUID.View()));
    if (failuresLeft > 0) {
      --failuresLeft;
      throw ZVException(failureCode, __FILE__, __LINE__, "VaultDeletionLayer", "scripted");
    }
  }
  std::mutex lock;
  std::vector<std::string> deleted;
  int failuresLeft = 0;
  int32_t failureCode = ZVCode::xConnectFailed;
};

struct VaultDeletionCase {
  const char* name;
  int failures;
  int32_t code;
  size_t attempts;
  int sleptSeconds;
  bool reported;
};

class DeleteBackupVaultTaskTest : public ::testing::TestWithParam<VaultDeletionCase> {};

TEST_P(DeleteBackupVaultTaskTest, RetriesByTheRuleAndReportsOnlyTheFinalFailure) {
  const VaultDeletionCase& c = GetParam();
  RecordingEventSink sink;
  TraceLevelScope level(3);
  VaultDeletionLayer layer;
  layer.failuresLeft = c.failures;
  layer.failureCode = c.code;
  std::vector<int32_t> sleeps;
  ManagerTaskTiming timing;
  timing.sleep = [&](int32_t seconds) { sleeps.push_back(seconds); };

  DeleteBackupVaultTask task(CStr("0123456789abcdef0123456789abcdef"), &layer, timing);
  task.Start();
  WaitEnded(task);
  task.Shutdown();

  EXPECT_EQ(layer.deleted.size(), c.attempts);
  int slept = 0;
  for (int32_t s : sleeps) slept += s;
  EXPECT_EQ(slept, c.sleptSeconds);
  const auto reports = sink.reports();
  ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
  if (c.reported) {
    EXPECT_EQ(reports[0].message, "Error occurred while deleting backup vault");
  }
  EXPECT_EQ(task.GetTaskType(), kTaskTypeDeleteBackupVault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteBackupVaultTaskTest,
    ::testing::Values(VaultDeletionCase{"FirstTry", 0, ZVCode::xConnectFailed, 1, 0, false},
                      VaultDeletionCase{"TenFailuresThenSuccess", 10, ZVCode::xConnectFailed, 11, 55, false},
                      VaultDeletionCase{"ElevenFailures", 11, ZVCode::xConnectFailed, 11, 55, true},
                      VaultDeletionCase{"CancelledEndsSilently", 5, ZVCode::xOperationAborted, 1, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- upgrade ----------------------------------------------------------------------------

// The manager calls the upgrade makes, in order.
class RecordingManager : public ZorvikManager {
 public:
  RecordingManager() : ZorvikManager(nullptr) {}
  int32_t AddBucket(BucketConfig* bucket) override {
    std::unique_ptr<BucketConfig> owned(bucket);
    Record("AddBucket " + std::string(bucket->bucketName.GetValue().View()));
    if (failAddBucket) ZV_THROW(xFailed, "%s", "scripted");
    return 1;
  }
  void DeleteBucket(int32_t accountType, const char* name, const char* /*accessKey*/) override {
    Record("DeleteBucket " + std::to_string(accountType) + " " + name);
  }
  void SaveConfig(int32_t allowUserInteraction) override { Record("SaveConfig " + std::to_string(allowUserInteraction)); }
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(call);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  bool failAddBucket = false;

 private:
  std::mutex lock;
  std::vector<std::string> calls;
};

// What the scripted storage side does; shared with the test.
struct UpgradeScript {
  bool holdOldCheck = false;  // CheckOldDisk waits for a cancel
  bool holdNewCheck = false;  // CheckNewDisk waits for a cancel of both layers
  bool convertThrows = false;
  int32_t errors = 0;
  std::mutex lock;
  std::condition_variable changed;
  bool cancelled = false;
  bool bothCancelled = false;
  bool oldCheckEntered = false;
  bool newCheckEntered = false;
  int stops = 0;
};

class ScriptedUpgradeStorage : public UpgradeStorage {
 public:
  explicit ScriptedUpgradeStorage(UpgradeScript* script) : s_(script) {}
  int32_t CheckOldDisk() override {
    std::unique_lock<std::mutex> hold(s_->lock);
    s_->oldCheckEntered = true;
    s_->changed.notify_all();
    if (s_->holdOldCheck) s_->changed.wait(hold, [&] { return s_->cancelled; });
    return 5;
  }
  void Convert(int32_t) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    if (s_->convertThrows) ZV_THROW(xConnectFailed, "%s", "scripted");
    completed_ = !s_->cancelled;
  }
  bool IsCompleted() override { return completed_; }
  int32_t GetErrorCount() override { return s_->errors; }
  int32_t GetDoneCount() override { return completed_ ? 5 : 0; }
  int32_t GetTotal() override { return 5; }
  void CheckNewDisk() override {
    std::unique_lock<std::mutex> hold(s_->lock);
    s_->newCheckEntered = true;
    s_->changed.notify_all();
    if (s_->holdNewCheck) s_->changed.wait(hold, [&] { return s_->bothCancelled; });
  }
  void Cancel(bool both) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    s_->cancelled = true;
    if (both) s_->bothCancelled = true;
    s_->changed.notify_all();
  }
  void AddOperationReports(OperationReport*) override {}
  void StopLayers() override {
    std::lock_guard<std::mutex> hold(s_->lock);
    ++s_->stops;
  }

 private:
  UpgradeScript* s_;
  bool completed_ = false;
};

class UpgradeBucketTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    working = new GlobalConfig();
    oldBucket = new BucketConfig();
    oldBucket->accessKey.SetValue(CStr(kKey));
    oldBucket->bucketName.SetValue(GetBucketNameForType("Photos", kKey, btLegacy, false));
    newBucket = new BucketConfig();
    newBucket->accessKey.SetValue(CStr(kKey));
    newBucket->bucketName.SetValue(GetBucketNameForType("Photos", kKey, btAdv, false));
    working->AddBucket(oldBucket);
    working->AddBucket(newBucket);
  }

  // Starts the upgrade; the task takes the working configuration over.
  void Start(UpgradeBucketTask& task, bool deleteOld) {
    task.UpgradeBucket(&manager, working, oldBucket, newBucket, deleteOld);
  }
  UpgradeBucketTask::StorageFactory Factory() {
    return [this](BucketConfig*, BucketConfig*) { return std::make_unique<ScriptedUpgradeStorage>(&script); };
  }
  void WaitUntil(bool UpgradeScript::*flag) {
    std::unique_lock<std::mutex> hold(script.lock);
    ASSERT_TRUE(script.changed.wait_for(hold, std::chrono::seconds(10), [&] { return script.*flag; }));
  }
  std::string OldName() const { return std::string(oldBucket->bucketName.GetValue().View()); }
  std::string NewName() const { return std::string(newBucket->bucketName.GetValue().View()); }

  static constexpr const char* kKey = "AKIAUPGRADETEST";
  RecordingEventSink sink;
  TraceLevelScope level{3};
  RecordingManager manager;
  UpgradeScript script;
  GlobalConfig* working = nullptr;
  BucketConfig* oldBucket = nullptr;
  BucketConfig* newBucket = nullptr;
};

TEST_F(UpgradeBucketTaskTest, CompletedUpgradeAddsTheNewDiskDeletesTheOldAndSaves) {
  UpgradeBucketTask task(Factory());
  Start(task, true);
  WaitEnded(task);
  task.Stop();
  EXPECT_EQ(manager.Calls(), (std::vector<std::string>{"AddBucket " + NewName(), "DeleteBucket 0 " + OldName(),
                                                       "SaveConfig 2"}));
  EXPECT_TRUE(sink.reports().empty());
}

TEST_F(UpgradeBucketTaskTest, ConversionErrorsKeepTheOldDiskAndReportIt) {
  script.errors = 2;
  UpgradeBucketTask task(Factory());
  Start(task, true);
  WaitEnded(task);
  task.Stop();
  EXPECT_EQ(manager.Calls(), (std::vector<std::string>{"AddBucket " + NewName(), "SaveConfig 2"}));
  const auto reports = sink.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, ZVCode::xUpgradeErrorsOccurred);
  EXPECT_EQ(reports[0].details, "Old online disk not deleted");
}

TEST_F(UpgradeBucketTaskTest, FailedConversionGivesTheOldDiskBackAndNeverDeletesIt) {
  script.convertThrows = true;
  UpgradeBucketTask task(Factory());
  Start(task, true);
  WaitEnded(task);
  task.Stop();
  EXPECT_EQ(manager.Calls(), (std::vector<std::string>{"AddBucket " + OldName(), "SaveConfig 2"}));
  ASSERT_FALSE(sink.reports().empty());
  EXPECT_EQ(sink.reports()[0].message, "Online disk conversion failed");
}

TEST_F(UpgradeBucketTaskTest, NewDiskThatCannotBeAddedGivesTheOldDiskBack) {
  manager.failAddBucket = true;
  UpgradeBucketTask task(Factory());
  Start(task, true);
  WaitEnded(task);
  task.Stop();
  EXPECT_EQ(manager.Calls(),
            (std::vector<std::string>{"AddBucket " + NewName(), "AddBucket " + OldName(), "SaveConfig 2"}));
}

TEST_F(UpgradeBucketTaskTest, CancelBeforeConversionReAddsTheOldDiskAndSaves) {
  script.holdOldCheck = true;
  UpgradeBucketTask task(Factory());
  Start(task, true);
  WaitUntil(&UpgradeScript::oldCheckEntered);
  task.CancelActiveOperation();
  WaitEnded(task);
  task.Stop();
  EXPECT_EQ(manager.Calls(), (std::vector<std::string>{"AddBucket " + OldName(), "SaveConfig 2"}));
}

TEST_F(UpgradeBucketTaskTest, ShutdownBeforeTheLastStepsCallsNothingInTheManager) {
  script.holdNewCheck = true;
  UpgradeBucketTask task(Factory());
  Start(task, true);
  WaitUntil(&UpgradeScript::newCheckEntered);
  task.Shutdown();
  EXPECT_TRUE(manager.Calls().empty());
  EXPECT_FALSE(task.IsActive());
  EXPECT_GE(script.stops, 1);
}

TEST_F(UpgradeBucketTaskTest, RefusesDisksOfTheWrongLayouts) {
  std::swap(oldBucket, newBucket);
  UpgradeBucketTask task(Factory());
  EXPECT_EQ(CaughtFrom([&] { Start(task, false); }).GetCode(), ZVCode::xAssertFailed);
  EXPECT_FALSE(task.IsActive());
  EXPECT_TRUE(manager.Calls().empty());
}

}  // namespace
