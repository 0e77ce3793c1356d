// The sync manager without its worker: how changes become folder requests
// and merge in the queue, which sync folder an event belongs to,
// reconfiguration (removed folders lose their database, icon and requests;
// added ones get a reset pass), the database deletion with its fallback, and
// the watchdog's checks with an injected folder probe.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SyncManagerTestSupport.h"
#include "onlinedisk/InMemoryZorvikAPI.h"
#include "support/RecordingManagerEvents.h"
#include "support/ScopedTempFolder.h"
#include "sync/SyncDB.h"
#include "sync/SyncManagerFsEventsWatchdog.h"
#include "sync/Win32FsEventsMonitor.h"

namespace fs = std::filesystem;

namespace {

// Records the sync folder events of the manager besides the trace.
class FolderEventSink : public RecordingManagerEvents {
 public:
  void OnFileSync(const CStr& path, int32_t fse, int32_t fso) override {
    std::lock_guard<std::mutex> guard(lock);
    fileSyncs.push_back(Text(path) + " " + std::to_string(fse) + " " + std::to_string(fso));
  }
  void OnRefreshSyncFolderIcon(const CStr& path) override {
    std::lock_guard<std::mutex> guard(lock);
    icons.push_back(Text(path));
  }
  std::mutex lock;
  std::vector<std::string> fileSyncs;
  std::vector<std::string> icons;
};

// A queue entry as the tests compare it: "F1 full", "F1 full reset" or the
// event's remote path and local path.
std::vector<std::string> Queue(SyncManager& manager) {
  std::vector<std::string> out;
  for (const auto& request : manager.GetQueueSnapshot()) {
    if (request.event == nullptr) {
      out.push_back(Text(request.directoryName) + (request.resetSyncDatabase ? " full reset" : " full"));
    } else {
      EXPECT_EQ(request.event->fse, fseFolder);
      EXPECT_EQ(request.event->fso, fsoModified);
      EXPECT_TRUE(request.event->oldLocalPath.IsEmpty() && request.event->oldRemotePath.IsEmpty());
      out.push_back(Text(request.event->remotePath) + " " + Text(request.event->localPath));
    }
  }
  return out;
}

// A remote-side event of the first sync folder ("/home/u/Sync" <-> "/Sync").
SyncFileSystemEvent* Remote(int32_t fse, int32_t fso, const char* path, const char* oldPath = nullptr) {
  auto* event = new SyncFileSystemEvent(
      SyncFileSystemEvent::Create(7, fso == fsoModified, fse, fso, CStr(path), fssRemote, CStr("/home/u/Sync"),
                                  CStr("/Sync")));
  if (oldPath != nullptr) {
    TranslateSyncPath(CStr(oldPath), fssRemote, CStr("/home/u/Sync"), CStr("/Sync"), event->oldLocalPath,
                      event->oldRemotePath);
  }
  return event;
}

SyncFileSystemEvent* Local(int32_t fse, int32_t fso, const char* path, const char* oldPath) {
  auto* event = new SyncFileSystemEvent(SyncFileSystemEvent::Create(7, false, fse, fso, CStr(path), fssLocal,
                                                                    CStr("/home/u/Sync"), CStr("/Sync")));
  TranslateSyncPath(CStr(oldPath), fssLocal, CStr("/home/u/Sync"), CStr("/Sync"), event->oldLocalPath,
                    event->oldRemotePath);
  return event;
}

class SyncManagerQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first = owner.AddFolder("/home/u/Sync", "/Sync/");
    owner.AddFolder("/home/u/Work", "/Work/");
  }

  std::unique_ptr<SyncManager> Make() {
    SyncManager::Environment env;
    clock.Install(env);
    env.events = [this] { return &sink; };
    env.removeFile = [this](const CStr& path) {
      if (undeletable.count(Text(path)) != 0) return false;
      return std::remove(path.c_str()) == 0 || errno == ENOENT;
    };
    env.probeFolder = [this](const CStr& folder, uint64_t* device) {
      auto it = folders.find(Text(folder));
      if (it == folders.end()) return false;
      *device = it->second;
      return true;
    };
    return std::make_unique<SyncManager>(&owner, &disk, env);
  }

  TestSyncOwner owner;
  BackupDirectoryConfig* first = nullptr;
  InMemoryZorvikAPI disk;
  FakeSyncClock clock;
  FolderEventSink sink;
  std::set<std::string> undeletable;
  std::map<std::string, uint64_t> folders;  // the probe's view: folder -> device
};

}  // namespace

TEST_F(SyncManagerQueueTest, ChangesQueueTheFoldersThatHoldThem) {
  const struct {
    const char* name;
    SyncFileSystemEvent* event;
    std::vector<std::string> expected;
  } cases[] = {
      {"a file changed", Remote(fseFile, fsoModified, "/Sync/a/b.txt"), {"/Sync/a /home/u/Sync/a"}},
      {"a file at the top", Remote(fseFile, fsoCreated, "/Sync/b.txt"), {"/Sync /home/u/Sync"}},
      {"a folder changed is its own request", Remote(fseFolder, fsoModified, "/Sync/a"), {"/Sync/a /home/u/Sync/a"}},
      {"the sync folder itself", Remote(fseFolder, fsoCreated, "/Sync"), {"/Sync /home/u/Sync"}},
      {"a rename inside one folder", Remote(fseFile, fsoMoved, "/Sync/a/y.txt", "/Sync/a/x.txt"),
       {"/Sync/a /home/u/Sync/a"}},
      {"a move between two folders: new parent, then old", Remote(fseFile, fsoMoved, "/Sync/b/x", "/Sync/a/x"),
       {"/Sync/b /home/u/Sync/b", "/Sync/a /home/u/Sync/a"}},
      {"a move from outside (the source made it a creation)", Remote(fseFile, fsoCreated, "/Sync/b/x"),
       {"/Sync/b /home/u/Sync/b"}},
      {"a local move from outside the sync folder", Local(fseFile, fsoMoved, "/home/u/Sync/b/x", "/home/u/x"),
       {"/Sync/b /home/u/Sync/b"}},
      {"a local move between two folders",
       Local(fseFolder, fsoMoved, "/home/u/Sync/b/d", "/home/u/Sync/a/d"),
       {"/Sync/b /home/u/Sync/b", "/Sync/a /home/u/Sync/a"}},
  };
  for (const auto& c : cases) {
    auto manager = Make();
    manager->SyncElement(*first, c.event);
    EXPECT_EQ(Queue(*manager), c.expected) << c.name;
  }
}

TEST_F(SyncManagerQueueTest, RepeatedAndAlternatingChangesMerge) {
  const char* x = "/Sync/x/f";
  const char* y = "/Sync/y/f";
  const char* z = "/Sync/z/f";
  const std::string X = "/Sync/x /home/u/Sync/x", Y = "/Sync/y /home/u/Sync/y", Z = "/Sync/z /home/u/Sync/z";
  const struct {
    const char* name;
    std::vector<const char*> changes;  // null: a full pass of the disk
    std::vector<std::string> expected;
  } cases[] = {
      {"the same change twice", {x, x}, {X}},
      {"X, Y, X, Y", {x, y, x, y}, {X, Y}},
      {"X, Y, X, Y, X, Y", {x, y, x, y, x, y}, {X, Y}},
      {"X, Y, X stays", {x, y, x}, {X, Y, X}},
      {"X, Y, Z, Y is no alternation", {x, y, z, y}, {X, Y, Z, Y}},
      {"full passes are never merged", {nullptr, nullptr},
       {"/home/u/Sync full", "/home/u/Work full", "/home/u/Sync full", "/home/u/Work full"}},
      {"a full pass between two changes keeps both", {x, nullptr, x},
       {X, "/home/u/Sync full", "/home/u/Work full", X}},
  };
  for (const auto& c : cases) {
    auto manager = Make();
    for (const char* change : c.changes) {
      if (change == nullptr) {
        manager->SyncBucket(false);
      } else {
        manager->SyncElement(*first, Remote(fseFile, fsoModified, change));
      }
    }
    EXPECT_EQ(Queue(*manager), c.expected) << c.name;
  }
}

TEST_F(SyncManagerQueueTest, EventsGoToTheSyncFolderTheyBelongTo) {
  auto manager = Make();
  auto event = [](const char* remote, const char* local) {
    auto* e = new SyncFileSystemEvent;
    e->remotePath = remote;
    e->localPath = local;
    e->fse = fseFile;
    e->fso = fsoModified;
    e->side = fssRemote;
    return e;
  };
  manager->OnEvent(0, event("/Work/d/f.txt", "/home/u/Work/d/f.txt"));
  manager->OnEvent(0, event("/Work2/f.txt", "/home/u/Work2/f.txt"));
  manager->OnEvent(0, event("/Elsewhere/f.txt", "/x/f.txt"));
  manager->OnEvent(0, nullptr);
  const auto snapshot = manager->GetQueueSnapshot();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(Text(snapshot[0].directoryName), "/home/u/Work");
  EXPECT_EQ(Queue(*manager), (std::vector<std::string>{"/Work/d /home/u/Work/d"}));

  // A queued change clears an earlier cancel request.
  manager->RequestCancel();
  manager->OnEvent(0, event("/Sync/f.txt", "/home/u/Sync/f.txt"));
  EXPECT_FALSE(manager->IsCancelRequested());
}

TEST_F(SyncManagerQueueTest, ReconfigureDropsRemovedFoldersAndResetsAddedOnes) {
  ScopedTempFolder temp;
  const std::string a = temp / "a", b = temp / "b", c = temp / "c";
  for (const auto& dir : {a, b, c}) fs::create_directories(dir);
  for (const char* name : {".sync.db", ".sync.db-wal", ".sync.db-shm", ".sync.db-journal", "Desktop.ini"}) {
    std::ofstream(a + "/" + name) << "x";
  }
  BucketConfig oldConfig, newConfig;
  oldConfig.globalConfig = &owner.global;
  oldConfig.bucketName.SetValue(CStr("disk"));
  newConfig.bucketName.SetValue(CStr("disk"));
  TestSyncOwner::AddFolderTo(oldConfig, a, "/A/");
  TestSyncOwner::AddFolderTo(oldConfig, b, "/B/");
  TestSyncOwner::AddFolderTo(newConfig, b, "/B/");
  TestSyncOwner::AddFolderTo(newConfig, c, "/New/Deep/");
  owner.config.syncConfig.RemoveAll();
  TestSyncOwner::AddFolderTo(owner.config, a, "/A/");
  TestSyncOwner::AddFolderTo(owner.config, b, "/B/");
  owner.global.enableSync.SetValue(false);

  auto manager = Make();
  manager->SyncBucket(false);
  manager->Reconfigure(&oldConfig, &newConfig);

  EXPECT_FALSE(manager->IsEnabled());
  for (const char* name : {".sync.db", ".sync.db-wal", ".sync.db-shm", ".sync.db-journal", "Desktop.ini"}) {
    EXPECT_FALSE(fs::exists(a + "/" + name)) << name;
  }
  EXPECT_EQ(sink.fileSyncs, (std::vector<std::string>{a + " 1 1"}));
  EXPECT_EQ(Queue(*manager), (std::vector<std::string>{b + " full", b + " full", c + " full reset"}));
  EXPECT_TRUE(disk.PathExists(CStr("/New/Deep")));
  EXPECT_TRUE(fs::exists(c + "/Desktop.ini"));
  EXPECT_EQ(sink.icons, (std::vector<std::string>{c}));

  oldConfig.globalConfig = nullptr;
  EXPECT_THROW(manager->Reconfigure(&oldConfig, &newConfig), ZVException);
}

TEST_F(SyncManagerQueueTest, AnUndeletableDatabaseIsEmptiedAndMarked) {
  ScopedTempFolder temp;
  const std::string path = temp / ".sync.db";
  {
    SyncDB db;
    db.Open(CStr(path.c_str()));
    db.AddOrUpdateFileOrDirectory(CStr((temp / "f.txt").c_str()), 100, 5);
    db.Close();
  }
  undeletable.insert(path);
  auto manager = Make();
  manager->DeleteSyncDatabaseFromFolder(CStr(temp.Path().c_str()));
  ASSERT_TRUE(fs::exists(path));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  auto count = [raw](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
    int n = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) n = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return n;
  };
  EXPECT_EQ(count("select count(*) from files"), 0);
  EXPECT_EQ(count("select count(*) from meta where name = 'DELETE_ASAP'"), 1);
  sqlite3_close(raw);

  // Something that is no database is reported, never thrown.
  std::ofstream(path, std::ios::trunc) << std::string(4096, 'z');
  const int32_t level = zorvikDebugLevel.exchange(3);
  ZorvikProcessSinks::SetManagerEvents(&sink);
  EXPECT_NO_THROW(manager->DeleteSyncDatabaseFromFolder(CStr(temp.Path().c_str())));
  ZorvikProcessSinks::SetManagerEvents(nullptr);
  zorvikDebugLevel.store(level);
  const auto reports = sink.Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().code, 127);
  EXPECT_EQ(reports.back().message, "Error");
}

TEST_F(SyncManagerQueueTest, WatchdogQueuesAFullPassWhenAFolderComesBackOrChangesItsFileSystem) {
  owner.config.syncConfig.RemoveAll();
  ScopedTempFolder temp;
  const std::string a = temp / "a", b = temp / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  TestSyncOwner::AddFolderTo(owner.config, a, "/A/");
  TestSyncOwner::AddFolderTo(owner.config, b, "/B/");
  folders = {{a, 1}, {b, 1}};
  auto manager = Make();
  SyncManagerFsEventsWatchdog& watchdog = *manager->GetWatchdog();
  watchdog.ResetFolderMarks();
  manager->GetLocalMonitor()->StartWatching(&owner);

  const std::vector<std::string> onePassEach{a + " full", b + " full"};
  const struct {
    const char* name;
    std::map<std::string, uint64_t> probe;
    bool cameBack;
  } steps[] = {
      {"nothing changed", {{a, 1}, {b, 1}}, false},
      {"a is gone", {{b, 1}}, false},
      {"still gone", {{b, 1}}, false},
      {"a is back", {{a, 1}, {b, 1}}, true},
      {"a disk was mounted over b", {{a, 1}, {b, 2}}, true},
      {"and stays", {{a, 1}, {b, 2}}, false},
  };
  for (const auto& step : steps) {
    folders = step.probe;
    const size_t before = Queue(*manager).size();
    EXPECT_EQ(watchdog.CheckFolders(), step.cameBack) << step.name;
    const std::vector<std::string> queue = Queue(*manager);
    EXPECT_EQ(std::vector<std::string>(queue.begin() + static_cast<std::ptrdiff_t>(before), queue.end()),
              step.cameBack ? onePassEach : std::vector<std::string>{})
        << step.name;
    EXPECT_EQ(manager->GetLocalMonitor()->GetWatchFolderCount(), 2) << step.name;
  }
  EXPECT_THROW(SyncManagerFsEventsWatchdog(nullptr, &owner), ZVException);
}

TEST(SyncManagerWatchdog, AFolderRenamedAwayAndBackIsSyncedAgain) {
  ScopedTempFolder temp;
  const std::string a = temp / "a", b = temp / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  TestSyncOwner owner;
  owner.AddFolder(a, "/A/");
  owner.AddFolder(b, "/B/");
  InMemoryZorvikAPI disk;
  SyncManager::Environment env;
  FakeSyncClock clock;
  clock.Install(env);
  env.events = [] { return static_cast<ZorvikManagerEvents*>(nullptr); };
  SyncManager manager(&owner, &disk, env);
  manager.GetLocalMonitor()->StartWatching(&owner);
  SyncManagerFsEventsWatchdog& watchdog = *manager.GetWatchdog();
  watchdog.ResetFolderMarks();

  fs::rename(a, temp / "away");
  EXPECT_FALSE(watchdog.CheckFolders());
  manager.RestartFolderWatches();
  EXPECT_EQ(manager.GetLocalMonitor()->GetWatchFolderCount(), 1);  // a cannot be opened now
  fs::rename(temp / "away", a);
  EXPECT_TRUE(watchdog.CheckFolders());
  EXPECT_EQ(Queue(manager), (std::vector<std::string>{a + " full", b + " full"}));
  EXPECT_EQ(manager.GetLocalMonitor()->GetWatchFolderCount(), 2);
}
