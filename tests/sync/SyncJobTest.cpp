// One sync pass over a local folder and an in-memory online disk: the
// (local, row, remote) decision table per direction carried out on both
// sides, conflict copies, and the faults a pass must survive without losing
// data or recorded state (failed listings, uploads and deletions, a damaged
// ".sync.db", a vanished volume, hostile remote names, files that change
// after the scan).
#include "sync/SyncJob.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/BackupDirectoryConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/MD5Digest.h"
#include "core/ZorvikPort.h"
#include "onlinedisk/InMemoryZorvikAPI.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "sync/ISyncOwner.h"
#include "sync/QueuedSyncOperation.h"
#include "sync/SyncDB.h"
#include "sync/SyncManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kOld = 1'600'000'000;  // a time long before every pass
constexpr int64_t kOlder = 1'500'000'000;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An in-memory disk whose operations on chosen paths fail every time.
class FaultyDisk : public InMemoryZorvikAPI {
 public:
  DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) override {
    if (failListing.count(std::string(path.View())) != 0) Fail("GetDirectoryListing", path);
    return InMemoryZorvikAPI::GetDirectoryListing(path, exists);
  }
  void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                 bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                 BackupJobConfig* jobConfig) override {
    if (failWrite.count(std::string(path.View())) != 0) Fail("WriteFile", path);
    InMemoryZorvikAPI::WriteFile(path, size, callback, context, noCache, untracked, attributes, bytesSent, etag,
                                 logID, jobConfig);
  }
  void Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) override {
    if (failDelete.count(std::string(path.View())) != 0) Fail("Delete", path);
    InMemoryZorvikAPI::Delete(path, logID, jobConfig);
  }
  void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked, bool noCache,
                int32_t logID) override {
    if (onRead) onRead();
    InMemoryZorvikAPI::ReadFile(path, callback, context, untracked, noCache, logID);
  }
  // Counts the calls of an operation ("WriteFile", ...) since ClearCalls.
  int Count(const std::string& operation) const {
    int n = 0;
    for (const std::string& call : Calls()) n += call.rfind(operation + " ", 0) == 0 ? 1 : 0;
    return n;
  }
  std::string Content(const std::string& path) const {
    const Node* node = Find(path);
    return node != nullptr ? node->content : std::string("<missing>");
  }

  std::set<std::string> failListing;
  std::set<std::string> failWrite;
  std::set<std::string> failDelete;
  std::function<void()> onRead;

 private:
  void Fail(const char* operation, const CStr& path) {
    ++failures;
    throw ZVException(ZVCode::xConnectFailed, __FILE__, __LINE__, operation, "xConnectFailed", "injected for %s",
                      path);
  }

 public:
  int failures = 0;
};

// Records what the pass tells the bucket manager.
class RecordingOwner : public ISyncOwner {
 public:
  void AddObserver(IObserver<FileChangeEvent>*, int32_t) override {}
  void RemoveObserver(IObserver<FileChangeEvent>*) override {}
  void NotifyExternalFileChange(const CStr& path, const CStr&, int32_t change) override {
    changes.push_back(std::string(path.View()) + " " + std::to_string(change));
  }
  void OnFileSync(const CStr& path, int32_t fse, int32_t) override {
    synced.push_back(std::string(path.View()) + (fse == fseFolder ? " folder" : " file"));
  }
  void OnMoveToTrashOrDelete(const CStr& path) override { trashed.emplace_back(path.View()); }
  BucketConfig* GetBucketConfig() override { return bucket; }

  BucketConfig* bucket = nullptr;
  std::vector<std::string> changes;
  std::vector<std::string> synced;
  std::vector<std::string> trashed;
};

class SyncJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    global_.cacheDirectory.SetValue(CStr((cache_.Path().string() + "/").c_str()));
    bucket_.bucketName.SetValue(CStr("disk"));
    bucket_.retryCount.SetValue(1);
    bucket_.globalConfig = &global_;
    fs::create_directories(cache_ / "disk");
    owner_.bucket = &bucket_;
    local_ = (folder_.Path() / "mine").string();
    fs::create_directories(local_);
    disk_.AddFolder("/sync", kOld);
    clock_ = time(nullptr) + 100;
    SyncManager::Environment environment;
    environment.isOnline = [this] {
      if (onStopTest) onStopTest();
      return true;
    };
    environment.sleepMs = [this](uint32_t ms) {
      sleptMs_ += ms;
      clock_ += ms / 1000;
      subSecondMs_ += ms % 1000;
      clock_ += subSecondMs_ / 1000;
      subSecondMs_ %= 1000;
    };
    environment.nowSeconds = [this] { return clock_; };
    environment.isCaseSensitive = [](const CStr&) { return true; };
    environment.isMonitorRunning = [this] { return monitorRunning_; };
    manager_ = std::make_unique<SyncManager>(&owner_, &disk_, environment);
  }

  // Runs one pass; a failure is handed back rather than thrown.
  std::unique_ptr<ZVException> Pass(int32_t direction, SyncFileSystemEvent* event = nullptr, bool reset = false) {
    BackupDirectoryConfig folder;
    folder.directoryName.SetValue(CStr(local_.c_str()));
    folder.basePath.SetValue(CStr("/sync"));
    folder.syncDirection.SetValue(static_cast<DirectionSetting>(direction));
    QueuedSyncOperation operation(folder, &disk_, event, reset, clock_);
    running_ = &operation;
    SyncJob job(&operation, manager_.get());
    try {
      job.Run();
    } catch (ZVException& e) {
      return std::make_unique<ZVException>(e);
    }
    return nullptr;
  }

  std::string Local(const std::string& name) const { return local_ + "/" + name; }
  void WriteLocal(const std::string& name, const std::string& content, int64_t time) {
    fs::create_directories(fs::path(Local(name)).parent_path());
    std::ofstream(Local(name), std::ios::binary) << content;
    SetFileTimesUTF8(Local(name).c_str(), time);
  }
  void SetRow(const std::string& name, int64_t time, int64_t size) {
    SyncDB db;
    db.Open(CStr(Local(SyncDB::kFileName).c_str()));
    db.AddOrUpdateFileOrDirectory(CStr(Local(name).c_str()), time, size);
    db.Close();
  }
  bool HasRow(const std::string& name) {
    SyncDB db;
    db.Open(CStr(Local(SyncDB::kFileName).c_str()));
    SyncDB::FileRow row;
    const bool found = db.GetSyncDirectoryFile(CStr(Local(name).c_str()), row);
    db.Close();
    return found;
  }
  int CountRows() {
    SyncDB db;
    db.Open(CStr(Local(SyncDB::kFileName).c_str()));
    char** result = nullptr;
    int rows = 0;
    int columns = 0;
    db.GetTable("select count(*) from files;", &result, &rows, &columns);
    const int count = atoi(result[1]);
    sqlite3_free_table(result);
    db.Close();
    return count;
  }
  // The local names below the folder (folders end with "/"), without the database.
  std::set<std::string> LocalNames() const {
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(local_)) {
      const std::string name = fs::relative(item.path(), local_).string();
      if (name.find(".sync.db") != std::string::npos) continue;
      names.insert(name + (item.is_directory() ? "/" : ""));
    }
    return names;
  }
  // The remote names below /sync (folders end with "/").
  std::set<std::string> RemoteNames() const {
    std::set<std::string> names;
    for (const auto& [path, node] : disk_.Nodes()) {
      if (path.rfind("/sync/", 0) == 0) names.insert(path.substr(6) + (node.isDirectory ? "/" : ""));
    }
    return names;
  }
  void ExpectNothingPlanned() {
    disk_.ClearCalls();
    const std::set<std::string> before = LocalNames();
    ASSERT_EQ(Pass(0), nullptr);
    EXPECT_EQ(disk_.Count("WriteFile"), 0);
    EXPECT_EQ(disk_.Count("Delete"), 0);
    EXPECT_EQ(disk_.Count("CopyMovePath"), 0);
    EXPECT_EQ(LocalNames(), before);
  }

  ScopedTempFolder folder_;
  ScopedTempFolder cache_;
  GlobalConfig global_;
  BucketConfig bucket_;
  RecordingOwner owner_;
  FaultyDisk disk_;
  std::unique_ptr<SyncManager> manager_;
  std::string local_;
  int64_t clock_ = 0;
  int64_t subSecondMs_ = 0;
  int64_t sleptMs_ = 0;
  bool monitorRunning_ = false;
  QueuedSyncOperation* running_ = nullptr;  // the request of the pass under way
  std::function<void()> onStopTest;
};

// One file "f.txt" in each of the states a pass can meet, per direction.
struct DecisionCase {
  const char* name;
  int32_t direction;
  const char* local;   // content, or null: absent
  int64_t localTime;
  int64_t rowTime;     // 0: no row
  const char* remote;  // content, or null: absent
  int64_t remoteTime;
  const char* localAfter;   // null: absent
  const char* remoteAfter;  // null: absent
  bool remoteHasMd5 = false;  // the remote entry carries the "md5" of its content
};

class SyncDecisionTest : public SyncJobTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(SyncDecisionTest, BothSidesEndAsDecidedAndTheNextPassPlansNothing) {
  const DecisionCase& c = GetParam();
  if (c.local != nullptr) WriteLocal("f.txt", c.local, c.localTime);
  if (c.rowTime != 0) SetRow("f.txt", c.rowTime, 1);
  if (c.remote != nullptr) disk_.AddFile("/sync/f.txt", c.remote, c.remoteTime);
  if (c.remoteHasMd5) {
    MD5Digest digest;
    digest.Update(c.remote, strlen(c.remote));
    CStr md5;
    digest.Finish(md5);
    CStr attributes;
    attributes.SetAttribute("md5", md5.c_str());
    attributes.SetAttributeInt64("mtime", c.remoteTime);
    disk_.SetFileAttributesW(CStr("/sync/f.txt"), attributes, 0);
  }
  ASSERT_EQ(Pass(c.direction), nullptr);
  if (c.localAfter == nullptr) {
    EXPECT_FALSE(fs::exists(Local("f.txt")));
  } else {
    EXPECT_EQ(ReadText(Local("f.txt")), c.localAfter);
  }
  if (c.remoteAfter == nullptr) {
    EXPECT_EQ(disk_.Find("/sync/f.txt"), nullptr);
  } else {
    EXPECT_EQ(disk_.Content("/sync/f.txt"), c.remoteAfter);
  }
  EXPECT_EQ(LocalNames().count("f - Conflict 1.txt"), 0u);
  disk_.ClearCalls();
  ASSERT_EQ(Pass(c.direction), nullptr);
  EXPECT_EQ(disk_.Count("WriteFile"), 0);
  EXPECT_EQ(disk_.Count("Delete"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, SyncDecisionTest,
    ::testing::Values(
        DecisionCase{"BothNewLocalIsUploaded", 0, "L", kOld, 0, nullptr, 0, "L", "L"},
        DecisionCase{"BothNewRemoteIsDownloaded", 0, nullptr, 0, 0, "R", kOld, "R", "R"},
        DecisionCase{"BothDeletedRemotelyDeletesLocal", 0, "L", kOld, kOld, nullptr, 0, nullptr, nullptr},
        DecisionCase{"BothDeletedLocallyDeletesRemote", 0, nullptr, 0, kOld, "R", kOld, nullptr, nullptr},
        DecisionCase{"BothLocalEditIsUploaded", 0, "L2", kOld + 50, kOld, "R", kOld, "L2", "L2"},
        DecisionCase{"BothRemoteEditIsDownloaded", 0, "L", kOld, kOld, "R2", kOld + 50, "R2", "R2"},
        DecisionCase{"BothSameContentOnlyRecords", 0, "same", kOld, 0, "same", kOld + 9, "same", "same", true},
        DecisionCase{"ToOnlineExtraRemoteIsDeleted", 1, nullptr, 0, 0, "R", kOld, nullptr, nullptr},
        DecisionCase{"ToOnlineRemoteEditIsOverwritten", 1, "L", kOld, kOld, "R2", kOld + 50, "L", "L"},
        DecisionCase{"ToLocalExtraLocalIsDeleted", 2, "L", kOld, 0, nullptr, 0, nullptr, nullptr},
        DecisionCase{"ToLocalLocalEditIsReplaced", 2, "L2", kOld + 50, kOld, "R", kOld, "R", "R"},
        DecisionCase{"ToLocalNewRemoteIsDownloaded", 2, nullptr, 0, 0, "R", kOld, "R", "R"}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

TEST_F(SyncJobTest, TwoWayPassMakesBothSidesEqualAcrossFolders) {
  WriteLocal("docs/a.txt", "local a", kOld);
  WriteLocal("docs/deep/b.txt", "local b", kOld);
  disk_.AddFolder("/sync/pics", kOld);
  disk_.AddFile("/sync/pics/c.jpg", "remote c", kOld);
  disk_.AddFile("/sync/top.txt", "remote top", kOld);
  ASSERT_EQ(Pass(0), nullptr);
  const std::set<std::string> expected = {"docs/", "docs/a.txt", "docs/deep/", "docs/deep/b.txt",
                                          "pics/", "pics/c.jpg", "top.txt"};
  EXPECT_EQ(LocalNames(), expected);
  EXPECT_EQ(RemoteNames(), expected);
  EXPECT_EQ(disk_.Content("/sync/docs/deep/b.txt"), "local b");
  EXPECT_EQ(ReadText(Local("pics/c.jpg")), "remote c");
  // The bucket manager heard of every remote change, the monitor of the folder.
  EXPECT_FALSE(owner_.changes.empty());
  EXPECT_NE(std::find(owner_.synced.begin(), owner_.synced.end(), local_ + " folder"), owner_.synced.end());
  ExpectNothingPlanned();
}

TEST_F(SyncJobTest, ConflictKeepsTheLocalEditUnderAConflictName) {
  WriteLocal("Report.txt", "local edit", kOld + 10);
  SetRow("Report.txt", kOld, 4);
  disk_.AddFile("/sync/Report.txt", "remote edit", kOld + 20);
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(ReadText(Local("Report - Conflict 1.txt")), "local edit");
  EXPECT_EQ(ReadText(Local("Report.txt")), "remote edit");
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Content("/sync/Report - Conflict 1.txt"), "local edit");
  EXPECT_EQ(disk_.Content("/sync/Report.txt"), "remote edit");
  ExpectNothingPlanned();
}

TEST_F(SyncJobTest, RemoteFolderWhoseListingFailsKeepsLocalFilesAndRows) {
  WriteLocal("sub/a.txt", "a", kOld);
  disk_.AddFolder("/sync/sub", kOld);
  disk_.AddFile("/sync/sub/a.txt", "a", kOld);
  ASSERT_EQ(Pass(1), nullptr);
  const int rows = CountRows();
  ASSERT_TRUE(HasRow("sub/a.txt"));
  // Gone from the disk as far as the failing listing could tell.
  disk_.failListing.insert("/sync/sub");
  fs::remove(Local("sub/a.txt"));
  WriteLocal("sub/b.txt", "b", kOld);
  ASSERT_EQ(Pass(1), nullptr);
  EXPECT_TRUE(fs::exists(Local("sub/b.txt")));
  EXPECT_EQ(disk_.Content("/sync/sub/a.txt"), "a");
  EXPECT_EQ(disk_.Find("/sync/sub/b.txt"), nullptr);
  EXPECT_TRUE(HasRow("sub/a.txt"));
  EXPECT_EQ(CountRows(), rows);
}

TEST_F(SyncJobTest, UploadFailingEveryRetryIsUploadedByTheNextPassWithoutAConflict) {
  WriteLocal("f.txt", "v1", kOld);
  disk_.AddFile("/sync/f.txt", "v1", kOld);
  ASSERT_EQ(Pass(0), nullptr);
  WriteLocal("f.txt", "v2 longer", kOld + 100);
  disk_.failWrite.insert("/sync/f.txt");
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.failures, 2);  // retryCount 1: two attempts
  EXPECT_TRUE(HasRow("f.txt"));
  disk_.failWrite.clear();
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Content("/sync/f.txt"), "v2 longer");
  EXPECT_EQ(LocalNames(), (std::set<std::string>{"f.txt"}));
}

TEST_F(SyncJobTest, RemoteDeletionFailingEveryRetryIsRetriedWithoutFetchingTheFileBack) {
  WriteLocal("f.txt", "v1", kOld);
  disk_.AddFile("/sync/f.txt", "v1", kOld);
  ASSERT_EQ(Pass(0), nullptr);
  fs::remove(Local("f.txt"));
  disk_.failDelete.insert("/sync/f.txt");
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.failures, 3);  // retryCount + 2 attempts
  EXPECT_TRUE(HasRow("f.txt"));
  disk_.failDelete.clear();
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Find("/sync/f.txt"), nullptr);
  EXPECT_FALSE(fs::exists(Local("f.txt")));
}

TEST_F(SyncJobTest, DamagedDatabaseIsRecreatedAndTheTwoWayPassDeletesNothing) {
  for (int i = 0; i < 200; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    WriteLocal(name, "local", kOld);
    disk_.AddFile("/sync/" + name, "local", kOld);
  }
  ASSERT_EQ(Pass(0), nullptr);
  ASSERT_GT(fs::file_size(Local(SyncDB::kFileName)), 8192u);
  // Both sides lose half their files, as if they had been deleted.
  for (int i = 0; i < 200; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    if (i % 2 == 0) fs::remove(Local(name));
    else disk_.Delete(CStr(("/sync/" + name).c_str()), 0, nullptr);
  }
  // A page in the middle of the file is overwritten.
  {
    std::fstream file(Local(SyncDB::kFileName), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    const std::string garbage(4096, '\x5a');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  ASSERT_EQ(Pass(0), nullptr);
  for (int i = 0; i < 200; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    EXPECT_TRUE(fs::exists(Local(name))) << name;
    EXPECT_NE(disk_.Find("/sync/" + name), nullptr) << name;
  }
}

TEST_F(SyncJobTest, FolderEventWithoutModificationSkipsSubfoldersOnBothSidesAndKeepsTheirRows) {
  WriteLocal("sub/x.txt", "x", kOld);
  disk_.AddFolder("/sync/sub", kOld);
  disk_.AddFile("/sync/sub/x.txt", "x", kOld);
  ASSERT_EQ(Pass(0), nullptr);
  fs::remove(Local("sub/x.txt"));  // a pass walking "sub" would delete it remotely
  auto* event = new SyncFileSystemEvent();
  event->localPath = CStr(local_.c_str());
  event->remotePath = CStr("/sync");
  event->fse = fseFolder;
  event->fso = fsoCreated;
  event->modified = false;
  event->side = fssLocal;
  disk_.ClearCalls();
  ASSERT_EQ(Pass(0, event), nullptr);
  EXPECT_EQ(disk_.Content("/sync/sub/x.txt"), "x");
  EXPECT_TRUE(HasRow("sub/x.txt"));
  for (const std::string& call : disk_.Calls()) EXPECT_NE(call, "GetDirectoryListing /sync/sub");
}

TEST_F(SyncJobTest, HostileRemoteNamesWriteNothingOutsideTheSyncFolder) {
  disk_.AddFolder("/sync/..", kOld);
  disk_.AddFile("/sync/../escaped.txt", "x", kOld);
  disk_.AddFile("/sync/ctl\x01.txt", "x", kOld);
  disk_.AddFile("/sync/good.txt", "g", kOld);
  ASSERT_EQ(Pass(2), nullptr);
  EXPECT_FALSE(fs::exists(folder_.Path() / "escaped.txt"));
  EXPECT_EQ(LocalNames(), (std::set<std::string>{"good.txt"}));
}

TEST_F(SyncJobTest, EmptiedSyncedFolderIsNotAvailableAndTheDiskIsUnchanged) {
  WriteLocal("a.txt", "a", kOld);
  WriteLocal("sub/b.txt", "b", kOld);
  ASSERT_EQ(Pass(1), nullptr);
  const std::set<std::string> remote = RemoteNames();
  ASSERT_EQ(remote.size(), 3u);
  // The volume is unmounted: the mount point is an empty folder.
  fs::remove_all(local_);
  fs::create_directories(local_);
  disk_.ClearCalls();
  auto failure = Pass(1);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->GetCode(), ZVCode::xDriveNotFound);
  EXPECT_EQ(disk_.Count("Delete"), 0);
  EXPECT_EQ(RemoteNames(), remote);
  // Asked for explicitly, a fresh start is allowed.
  ASSERT_EQ(Pass(0, nullptr, true), nullptr);
  EXPECT_EQ(LocalNames(), remote);
}

TEST_F(SyncJobTest, FileTouchedJustBeforeThePassIsUploadedOnceItIsQuiet) {
  clock_ = time(nullptr);
  WriteLocal("fresh.txt", "new", clock_ - 5);
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Content("/sync/fresh.txt"), "new");
  EXPECT_GE(sleptMs_, 10'000);
  EXPECT_LT(sleptMs_, 12'000);
}

TEST_F(SyncJobTest, LocalDeletionsSpareWhatChangedAfterTheScan) {
  WriteLocal("gone/a.txt", "a", kOld);
  WriteLocal("kept.txt", "k", kOld);
  ASSERT_EQ(Pass(0), nullptr);
  // Another computer deleted both; here a file appears in the folder and
  // kept.txt is edited while the pass runs (after its scan).
  disk_.Delete(CStr("/sync/gone"), 0, nullptr);
  disk_.Delete(CStr("/sync/kept.txt"), 0, nullptr);
  onStopTest = [this] {
    onStopTest = nullptr;
    WriteLocal("gone/new.txt", "new", kOld + 5);
    WriteLocal("kept.txt", "edited", kOld + 7);
  };
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(LocalNames(), (std::set<std::string>{"gone/", "gone/new.txt", "kept.txt"}));
  EXPECT_TRUE(HasRow("gone"));
  // The next pass uploads what survived.
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Content("/sync/gone/new.txt"), "new");
  EXPECT_EQ(disk_.Content("/sync/kept.txt"), "edited");
}

TEST_F(SyncJobTest, RunningMonitorReceivesLocalDeletionsAndTheRowsGo) {
  WriteLocal("a.txt", "a", kOld);
  SetRow("a.txt", kOld, 1);
  monitorRunning_ = true;
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(owner_.trashed, (std::vector<std::string>{Local("a.txt")}));
  EXPECT_TRUE(fs::exists(Local("a.txt")));
  EXPECT_FALSE(HasRow("a.txt"));
}

TEST_F(SyncJobTest, LocalFolderMeetingARemoteFileMovesTheRemoteFileAside) {
  WriteLocal("doc/a.txt", "a", kOld);
  disk_.AddFile("/sync/doc", "a remote file", kOld);
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Content("/sync/doc - Conflict 1"), "a remote file");
  EXPECT_EQ(disk_.Content("/sync/doc/a.txt"), "a");
}

TEST_F(SyncJobTest, StoppedPassKeepsTheRowsOfWhatItPassedOver) {
  WriteLocal("up.txt", "u1", kOld);
  WriteLocal("del.txt", "d1", kOld);
  ASSERT_EQ(Pass(0), nullptr);
  WriteLocal("up.txt", "u2", kOld + 40);
  fs::remove(Local("del.txt"));
  manager_->RequestCancel();
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Content("/sync/up.txt"), "u1");
  EXPECT_EQ(disk_.Content("/sync/del.txt"), "d1");
  EXPECT_TRUE(HasRow("up.txt"));
  EXPECT_TRUE(HasRow("del.txt"));
  manager_->ClearCancelRequest();
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Content("/sync/up.txt"), "u2");
  EXPECT_EQ(disk_.Find("/sync/del.txt"), nullptr);
  EXPECT_EQ(LocalNames(), (std::set<std::string>{"up.txt"}));
}

TEST_F(SyncJobTest, AbortDuringDownloadsStopsThemAndKeepsTheRows) {
  disk_.AddFile("/sync/a.txt", "a", kOld);
  disk_.AddFile("/sync/b.txt", "b", kOld);
  WriteLocal("gone.txt", "g", kOld);
  SetRow("gone.txt", kOld, 1);  // deleted remotely: a local deletion is planned
  disk_.onRead = [this] { running_->aborted.store(true); };
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Count("ReadFile"), 1);
  EXPECT_FALSE(fs::exists(Local("b.txt")));
  EXPECT_TRUE(fs::exists(Local("gone.txt")));
  EXPECT_TRUE(HasRow("gone.txt"));
}

TEST_F(SyncJobTest, SyncFolderReachedThroughALinkIsSynced) {
  const std::string real = (folder_.Path() / "real").string();
  fs::create_directories(real);
  std::ofstream(real + "/a.txt") << "a";
  fs::remove(local_);
  fs::create_directory_symlink(real, local_);
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Content("/sync/a.txt"), "a");
}

TEST_F(SyncJobTest, UploadIntoARemotelyDeletedFolderRecreatesItAndKeepsTheLocalFolder) {
  WriteLocal("sub/a.txt", "a", kOld);
  ASSERT_EQ(Pass(0), nullptr);
  disk_.Delete(CStr("/sync/sub"), 0, nullptr);
  WriteLocal("sub/a.txt", "a edited", kOld + 30);
  ASSERT_EQ(Pass(0), nullptr);
  EXPECT_EQ(disk_.Content("/sync/sub/a.txt"), "a edited");
  EXPECT_EQ(LocalNames(), (std::set<std::string>{"sub/", "sub/a.txt"}));
  ExpectNothingPlanned();
}

TEST_F(SyncJobTest, FoldersDifferingOnlyByLetterCaseEndThePassOnACaseInsensitiveVolume) {
  manager_ = std::make_unique<SyncManager>(&owner_, &disk_, [this] {
    SyncManager::Environment environment = manager_->GetEnvironment();
    environment.isCaseSensitive = [](const CStr&) { return false; };
    return environment;
  }());
  WriteLocal("Docs/a.txt", "a", kOld);
  disk_.AddFolder("/sync/docs", kOld);
  auto failure = Pass(0);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->GetCode(), ZVCode::xLetterCaseConflict);
  EXPECT_EQ(disk_.Find("/sync/Docs"), nullptr);
}

}  // namespace
