// The online-disk restore over an in-memory disk: threaded runs (missing
// files, kept targets, cancels, paths that do not fit, a second start) and
// the sync job's synchronous run writing ".sync.db".
#include "sync/RestoreTask.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "onlinedisk/InMemoryZorvikAPI.h"
#include "config/BucketConfig.h"
#include "core/ZorvikLogger.h"
#include "support/RecordingManagerEvents.h"
#include "support/ScopedTempFolder.h"
#include "config/BackupDirectoryConfig.h"
#include "sync/ISyncOwner.h"
#include "sync/QueuedSyncOperation.h"
#include "sync/SyncDB.h"
#include "sync/SyncJob.h"
#include "sync/SyncManager.h"
#include "support/TestTimeScale.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Cancels the task from inside its first download, after the first block.
class CancellingDisk : public InMemoryZorvikAPI {
 public:
  void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked, bool noCache,
                int32_t logID) override {
    target_ = callback;
    InMemoryZorvikAPI::ReadFile(path, &CancellingDisk::Forward, context, untracked, noCache, logID);
  }
  RestoreTask* task = nullptr;

 private:
  static thread_local ZorvikReadDataCallback target_;
  static void Forward(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
    target_(data, length, progress);
    static_cast<RestoreTask*>(progress.context)->CancelActiveOperation();
  }
};
thread_local ZorvikReadDataCallback CancellingDisk::target_ = nullptr;

// A sync job that owns restore entries; its pass is never run.
class OwningJob {
  class NoOwner : public ISyncOwner {
   public:
    void NotifyExternalFileChange(const CStr&, const CStr&, int32_t) override {}
    void OnFileSync(const CStr&, int32_t, int32_t) override {}
    void OnMoveToTrashOrDelete(const CStr&) override {}
    BucketConfig* GetBucketConfig() override { return nullptr; }
    void AddObserver(IObserver<FileChangeEvent>*, int32_t) override {}
    void RemoveObserver(IObserver<FileChangeEvent>*) override {}
  };
  BackupDirectoryConfig folder_;
  NoOwner owner_;
  QueuedSyncOperation operation_;
  SyncManager manager_;

 public:
  explicit OwningJob(ZorvikAPI* disk) : operation_(folder_, disk, nullptr, false, 0), manager_(&owner_, disk) {}
  SyncJob job{&operation_, &manager_};
};

class RestoreTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.bucketName.SetValue(CStr("disk"));
    config_.retryCount.SetValue(2);
    disk_.AddFolder("/docs", 10);
    disk_.AddFile("/docs/a.txt", "alpha", 1'600'000'000);
    disk_.AddFile("/docs/c.txt", "gamma!", 1'600'000'100);
  }

  RestoreTask::Environment Environment(bool* online = nullptr) {
    RestoreTask::Environment env;
    env.configuration = [this] { return &config_; };
    env.isOnline = [online] { return online == nullptr || *online; };
    env.sleepMs = [this](uint32_t ms) { sleeps_ += ms; };
    return env;
  }

  std::string Local(const std::string& name) const { return (folder_.Path() / name).string(); }
  std::string LocalDir() const { return folder_.Path().string() + "/"; }

  // Waits (bounded) until the threaded run ended.
  static void WaitIdle(RestoreTask& task) {
    const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(20));
    while (task.IsActive() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(task.IsActive());
  }

  static bool HasReport(const ScopedRecordingEvents& scope, const std::string& part) {
    for (const auto& report : scope.events().Reports()) {
      if (report.message.find(part) != std::string::npos) return true;
    }
    return false;
  }

  BucketConfig config_;
  InMemoryZorvikAPI disk_;
  ScopedTempFolder folder_;
  uint32_t sleeps_ = 0;
};

TEST_F(RestoreTaskTest, RestoresFilesWithDiskTimesAndReportsTheMissingOne) {
  ScopedRecordingEvents scope(3);
  // A leftover of an earlier run is replaced by this run's download.
  std::ofstream(Local(".a.txt.$$$restoring$$$")) << "stale";
  auto* list = new RestoreFileList();
  list->AddFile("/docs/a.txt", Local("a.txt").c_str(), false, false, 0, true, 0);
  list->AddFile("/docs/b.txt", Local("b.txt").c_str(), false, false, 0, true, 0);
  list->AddFile("/docs/c.txt", Local("c.txt").c_str(), false, false, 0, true, 0);
  RestoreTask task(&disk_, Environment());
  ASSERT_TRUE(task.StartRestore(list));
  WaitIdle(task);

  EXPECT_EQ(ReadText(Local("a.txt")), "alpha");
  EXPECT_EQ(ReadText(Local("c.txt")), "gamma!");
  EXPECT_FALSE(fs::exists(Local("b.txt")));
  EXPECT_EQ(fs::last_write_time(Local("a.txt")),
            fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'600'000'000))));
  for (const auto& item : fs::directory_iterator(folder_.Path())) {
    EXPECT_EQ(item.path().filename().string().find("$$$restoring$$$"), std::string::npos) << item.path();
  }
  EXPECT_TRUE(HasReport(scope, "File to restore not found: \"/docs/b.txt\""));
  EXPECT_EQ(task.GetFilesRestored(), 2);
  EXPECT_EQ(task.GetBytesToRestore(), 11);
  EXPECT_EQ(task.GetBytesRestored(), 11);
  EXPECT_EQ(scope.events().Clears().size(), 2u);
  EXPECT_EQ(task.GetCancelReason(), 0);
}

TEST_F(RestoreTaskTest, KeepExistingSkipsTheTargetAndShrinksTheTotal) {
  std::ofstream(Local("a.txt")) << "mine";
  auto* list = new RestoreFileList();
  list->SetRestoreOptions(RestoreFileList::kKeepExisting);
  list->AddFile("/docs/a.txt", Local("a.txt").c_str(), false, false, 0, true, 0);
  list->AddFile("/docs/c.txt", Local("c.txt").c_str(), false, false, 0, true, 0);
  RestoreTask task(&disk_, Environment());
  ASSERT_TRUE(task.StartRestore(list));
  WaitIdle(task);
  EXPECT_EQ(ReadText(Local("a.txt")), "mine");
  EXPECT_EQ(ReadText(Local("c.txt")), "gamma!");
  EXPECT_EQ(task.GetBytesToRestore(), 6);
  EXPECT_EQ(task.GetFilesRestored(), 1);
}

TEST_F(RestoreTaskTest, CancelMidDownloadLeavesTheTargetAlone) {
  CancellingDisk disk;
  disk.blockSize = 2;
  disk.AddFolder("/docs");
  disk.AddFile("/docs/a.txt", "new content", 5);
  std::ofstream(Local("a.txt")) << "old";
  ZorvikLogger logger(ZorvikLogger::kKeepForever);
  logger.SetLogDirectory(CStr((folder_.Path() / "logs").c_str()));
  RestoreTask::Environment env = Environment();
  env.logger = [&logger] { return &logger; };
  RestoreTask task(&disk, env);
  auto* list = new RestoreFileList();
  list->AddFile("/docs/a.txt", Local("a.txt").c_str(), false, false, 0, true, 0);
  ASSERT_TRUE(task.StartRestore(list));
  WaitIdle(task);
  EXPECT_EQ(task.GetCancelReason(), 1);
  EXPECT_EQ(ReadText(Local("a.txt")), "old");
  EXPECT_EQ(task.GetFilesRestored(), 0);
  EXPECT_EQ(task.GetBytesRestored(), 0);
  EXPECT_NE(ReadText(folder_.Path() / "logs" / "backuplog.csv").find("RESTORE CANCELED"), std::string::npos);
}

TEST_F(RestoreTaskTest, PathsThatDoNotFitAreRejectedAndNothingIsWritten) {
  ScopedRecordingEvents scope(3);
  const std::string longName(200, 'x');
  std::string target = LocalDir();
  for (int i = 0; i < 5; ++i) target += longName + "/";
  target += "a.txt";
  ASSERT_GT(target.size(), RestoreTask::kMaxPathBytes);
  auto* list = new RestoreFileList();
  list->AddFile("/docs/a.txt", target.c_str(), false, false, 0, true, 0);
  list->AddFile("/docs/c.txt", Local("c.txt").c_str(), false, false, 0, true, 0);
  RestoreTask task(&disk_, Environment());
  ASSERT_TRUE(task.StartRestore(list));
  WaitIdle(task);
  EXPECT_FALSE(fs::exists(Local(longName)));
  EXPECT_EQ(ReadText(Local("c.txt")), "gamma!");
  bool rejected = false;
  for (const auto& report : scope.events().Reports()) rejected = rejected || report.code == 86;
  EXPECT_TRUE(rejected);
}

TEST_F(RestoreTaskTest, StartRefusesWhileRestoringOrUnconfigured) {
  bool online = false;  // holds the first run in the cancel check
  RestoreTask task(&disk_, Environment(&online));
  auto* first = new RestoreFileList();
  first->AddFile("/docs/a.txt", Local("a.txt").c_str(), false, false, 0, true, 0);
  ASSERT_TRUE(task.StartRestore(first));
  EXPECT_TRUE(task.IsActive());
  RestoreFileList second;
  EXPECT_FALSE(task.StartRestore(&second));
  task.Shutdown();  // cancels the offline wait and waits for the run's end
  EXPECT_FALSE(task.IsActive());
  EXPECT_FALSE(fs::exists(Local("a.txt")));

  RestoreTask unconfigured(&disk_, RestoreTask::Environment());
  EXPECT_FALSE(unconfigured.StartRestore(&second));
  EXPECT_FALSE(unconfigured.IsActive());
}

TEST_F(RestoreTaskTest, CopiesInsideTheDiskCreateTheTargetFolder) {
  auto* list = new RestoreFileList();
  list->AddFile("/docs/a.txt", "/restored/deep/a.txt", false, false, 0, false, 0);
  RestoreTask task(&disk_, Environment());
  ASSERT_TRUE(task.StartRestore(list));
  WaitIdle(task);
  ASSERT_NE(disk_.Find("/restored/deep/a.txt"), nullptr);
  EXPECT_EQ(disk_.Find("/restored/deep/a.txt")->content, "alpha");
  EXPECT_EQ(task.GetFilesRestored(), 1);
  EXPECT_EQ(task.GetBytesRestored(), 5);
}

TEST_F(RestoreTaskTest, SynchronousRunWithAnOwnerWritesTheSyncDatabase) {
  ScopedRecordingEvents scope(3);
  SyncDB db;
  db.Open(CStr(Local(".sync.db").c_str()));
  OwningJob owning(&disk_);
  SyncJob& job = owning.job;
  job.syncDB = &db;
  job.plannedOperations = 2;
  const CStr target(Local("a.txt").c_str());
  db.AddOrUpdateFileInProgress(target);
  ZorvikLogger logger(ZorvikLogger::kKeepForever);
  logger.SetLogDirectory(CStr((folder_.Path() / "logs").c_str()));
  RestoreTask::Environment env = Environment();
  env.logger = [&logger] { return &logger; };
  RestoreTask task(&disk_, env);
  auto* list = new RestoreFileList();
  list->AddFile("/docs/a.txt", target.c_str(), false, false, 0, true, 0, &job);
  list->AddFile("/docs/gone.txt", Local("gone.txt").c_str(), false, false, 0, true, 0, &job);
  RestoreProgress progress;
  task.RunRestoreNow(list, &progress);

  EXPECT_FALSE(task.IsActive());
  SyncDB::FileRow row;
  ASSERT_TRUE(db.GetSyncDirectoryFile(target, row));
  EXPECT_EQ(row.lastModified, 1'600'000'000);
  EXPECT_EQ(row.fileSize, 5);
  EXPECT_TRUE(job.fileTransferred.load());
  EXPECT_EQ(job.plannedOperations.load(), 1);  // the missing file
  EXPECT_EQ(progress.Bytes(), 5);
  EXPECT_EQ(sleeps_, 0u);  // no retry of the missing file
  EXPECT_FALSE(fs::exists(folder_.Path() / "logs" / "backuplog.csv"));
  EXPECT_FALSE(HasReport(scope, "Retrying"));
  db.Close();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(Local(".sync.db").c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM filesinprogress", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 0);
  sqlite3_finalize(count);
  sqlite3_close(raw);
}

TEST_F(RestoreTaskTest, OwnedEntriesMoveTheOldFileToAConflictCopy) {
  OwningJob owning(&disk_);
  SyncJob& job = owning.job;
  std::ofstream(Local("a.txt")) << "local edit";
  auto* list = new RestoreFileList();
  list->AddFile("/docs/a.txt", Local("a.txt").c_str(), false, false, 0, true, 0, &job, true);
  RestoreTask task(&disk_, Environment());
  RestoreProgress progress;
  task.RunRestoreNow(list, &progress);
  EXPECT_EQ(ReadText(Local("a.txt")), "alpha");
  EXPECT_EQ(ReadText(Local("a - Conflict 1.txt")), "local edit");
}

}  // namespace
