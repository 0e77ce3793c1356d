// The change sources of folder sync: path translation between the two sides
// of a sync folder, the cloud source's table of disk changes to folder
// events, its registrations with the disks, and the local source's watches.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SyncManagerTestSupport.h"
#include "core/ZorvikTrace.h"
#include "support/RecordingManagerEvents.h"
#include "support/ScopedTempFolder.h"
#include "sync/CloudSyncFsEventsMonitor.h"
#include "sync/Win32FsEventsMonitor.h"

namespace {

class RecordingSyncObserver : public IObserver<SyncFileSystemEvent> {
 public:
  void OnEvent(int32_t id, SyncFileSystemEvent* event) override {
    std::unique_ptr<SyncFileSystemEvent> owned(event);
    std::lock_guard<std::mutex> guard(lock);
    ids.push_back(id);
    events.push_back(*owned);
  }
  std::mutex lock;
  std::vector<int32_t> ids;
  std::vector<SyncFileSystemEvent> events;
};

// One event as the tests write it: fse, fso, modified, local, remote, old
// local, old remote.
struct Expected {
  int32_t fse;
  int32_t fso;
  bool modified;
  std::string local, remote, oldLocal, oldRemote;
};

std::string Describe(const SyncFileSystemEvent& e) {
  return std::to_string(e.fse) + "/" + std::to_string(e.fso) + "/" + (e.modified ? "m" : "-") + " " +
         Text(e.localPath) + " " + Text(e.remotePath) + " [" + Text(e.oldLocalPath) + " " + Text(e.oldRemotePath) +
         "] side " + std::to_string(e.side);
}

std::string Describe(const Expected& e) {
  return std::to_string(e.fse) + "/" + std::to_string(e.fso) + "/" + (e.modified ? "m" : "-") + " " + e.local +
         " " + e.remote + " [" + e.oldLocal + " " + e.oldRemote + "] side 2";
}

}  // namespace

TEST(SyncChangeSources, TranslateSyncPathSwapsBaseAndKeepsTheRest) {
  const struct {
    const char* path;
    int32_t side;
    const char* localBase;
    const char* remoteBase;
    const char* local;
    const char* remote;
  } cases[] = {
      {"/Sync/a/b.txt", fssRemote, "/home/u/Sync", "/Sync", "/home/u/Sync/a/b.txt", "/Sync/a/b.txt"},
      {"/home/u/Sync/a/b.txt", fssLocal, "/home/u/Sync", "/Sync", "/home/u/Sync/a/b.txt", "/Sync/a/b.txt"},
      {"/Sync", fssRemote, "/home/u/Sync", "/Sync", "/home/u/Sync", "/Sync"},
      // A sync folder at the disk's root keeps its base empty.
      {"/a.txt", fssRemote, "/srv/data", "", "/srv/data/a.txt", "/a.txt"},
      {"/srv/data/x/y", fssLocal, "/srv/data", "", "/srv/data/x/y", "/x/y"},
  };
  for (const auto& c : cases) {
    CStr local, remote;
    TranslateSyncPath(CStr(c.path), c.side, CStr(c.localBase), CStr(c.remoteBase), local, remote);
    EXPECT_EQ(Text(local), c.local) << c.path;
    EXPECT_EQ(Text(remote), c.remote) << c.path;
  }
}

class CloudMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mine.AddFolder("/home/u/Sync/", "/Sync/");
    other.AddFolder("/home/u/Other", "/Other/");
    monitor.AddObserver(&recorder, 1);
    monitor.StartWatching(&mine);
    monitor.StartWatching(&other);
  }

  static FileChangeEvent Change(const char* path, int32_t kind, int32_t change, int32_t origin = fcoRemote,
                                const char* otherPath = "") {
    FileChangeEvent event;
    event.path = path;
    event.entryType = kind;
    event.changeType = change;
    event.origin = origin;
    event.otherPath = otherPath;
    return event;
  }

  TestSyncOwner mine{7};
  TestSyncOwner other{8};
  CloudSyncFsEventsMonitor monitor;
  RecordingSyncObserver recorder;
};

TEST_F(CloudMonitorTest, DiskChangesBecomeEventsOfTheWatchedFolderOnly) {
  const struct {
    const char* name;
    TestSyncOwner* disk;
    FileChangeEvent change;
    std::vector<Expected> expected;
  } cases[] = {
      {"a file changed in the folder", &mine, Change("/Sync/a.txt", fseFile, fctModified),
       {{fseFile, fsoModified, true, "/home/u/Sync/a.txt", "/Sync/a.txt", "", ""}}},
      {"a folder created", &mine, Change("/Sync/d", fseFolder, fctCreated, fcoLocal),
       {{fseFolder, fsoCreated, false, "/home/u/Sync/d", "/Sync/d", "", ""}}},
      {"a change under another disk's folder", &mine, Change("/Other/a.txt", fseFile, fctModified), {}},
      {"this folder's path on another disk", &other, Change("/Sync/a.txt", fseFile, fctModified), {}},
      {"a sibling whose name begins like the folder", &mine, Change("/Sync2/a.txt", fseFile, fctModified), {}},
      {"a move within the folder", &mine, Change("/Sync/b/x.txt", fseFile, fctMoved, fcoRemote, "/Sync/a/x.txt"),
       {{fseFile, fsoMoved, false, "/home/u/Sync/b/x.txt", "/Sync/b/x.txt", "/home/u/Sync/a/x.txt",
         "/Sync/a/x.txt"}}},
      {"a move within the folder made through this computer", &mine,
       Change("/Sync/b/x.txt", fseFile, fctMoved, fcoLocal, "/Sync/a/x.txt"),
       {{fseFile, fsoMoved, false, "/home/u/Sync/b/x.txt", "/Sync/b/x.txt", "/home/u/Sync/a/x.txt",
         "/Sync/a/x.txt"}}},
      {"a move into the folder", &mine, Change("/Sync/x.txt", fseFile, fctMoved, fcoRemote, "/Elsewhere/x.txt"),
       {{fseFile, fsoCreated, false, "/home/u/Sync/x.txt", "/Sync/x.txt", "", ""}}},
      {"a move out of the folder", &mine, Change("/Elsewhere/d", fseFolder, fctMoved, fcoRemote, "/Sync/d"),
       {{fseFolder, fsoDeleted, false, "/home/u/Sync/d", "/Sync/d", "", ""}}},
      {"a download's temporary file", &mine, Change("/Sync/.a.txt.$$$restoring$$$", fseFile, fctCreated), {}},
      {"an upload's temporary file", &mine, Change("/Sync/a.txt.$$$syncing$$$", fseFile, fctModified), {}},
      {"the case probe", &mine, Change("/Sync/p.$$$cs-test$$$", fseFile, fctDeleted), {}},
  };
  for (const auto& c : cases) {
    recorder.events.clear();
    recorder.ids.clear();
    c.disk->NotifyObservers(c.change);
    std::vector<std::string> got, want;
    for (const auto& e : recorder.events) got.push_back(Describe(e));
    for (const auto& e : c.expected) want.push_back(Describe(e));
    EXPECT_EQ(got, want) << c.name;
    for (const auto& e : recorder.events) EXPECT_EQ(e.bucketID, c.disk == &mine ? 7 : 8) << c.name;
    for (int32_t id : recorder.ids) EXPECT_EQ(id, 1) << c.name;
  }
}

TEST_F(CloudMonitorTest, RegistersOncePerDiskAndLetsGoOfEveryDisk) {
  // Watching again (a reconfiguration) keeps one registration.
  monitor.StartWatching(&mine);
  EXPECT_EQ(mine.GetObserverCount(), 1);
  EXPECT_EQ(other.GetObserverCount(), 1);

  monitor.StopWatching(&mine);
  EXPECT_EQ(mine.GetObserverCount(), 0);
  EXPECT_EQ(monitor.GetWatchFolderCount(), 1);  // the other disk's folder stays
  other.NotifyObservers(Change("/Other/n.txt", fseFile, fctCreated));
  EXPECT_EQ(recorder.events.size(), 1u);

  monitor.StartWatching(&mine);
  monitor.RemoveAllWatches();
  EXPECT_EQ(mine.GetObserverCount(), 0);
  EXPECT_EQ(other.GetObserverCount(), 0);
  EXPECT_EQ(monitor.GetWatchFolderCount(), 0);
  EXPECT_THROW(monitor.StartWatching(nullptr), ZVException);
}

TEST(SyncChangeSources, LocalMonitorDropsAFolderItCannotOpenAndKeepsTheOthers) {
  ScopedTempFolder temp;
  const std::string a = temp / "a";
  const std::string b = temp / "b";
  ASSERT_EQ(::mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(b.c_str(), 0700), 0);
  TestSyncOwner owner;
  owner.AddFolder(a, "/A/");
  owner.AddFolder(temp / "missing", "/M/");
  owner.AddFolder(b + "/", "/B/");

  RecordingManagerEvents sink;
  ZorvikProcessSinks::SetManagerEvents(&sink);
  const int32_t level = zorvikDebugLevel.exchange(3);
  Win32FsEventsMonitor monitor;
  RecordingSyncObserver recorder;
  monitor.AddObserver(&recorder, 0);
  monitor.StartWatching(&owner);
  zorvikDebugLevel.store(level);
  ZorvikProcessSinks::SetManagerEvents(nullptr);

  std::vector<std::string> watched;
  for (const CStr& path : monitor.GetWatchedPaths()) watched.push_back(Text(path));
  EXPECT_EQ(watched, (std::vector<std::string>{a, b}));
  bool traced = false;
  for (const std::string& line : sink.Lines()) {
    traced |= line.find("Sync: Could not open directory \"" + temp / "missing" +
                        "\" to watch for changes. No such file or directory (2)") != std::string::npos;
  }
  EXPECT_TRUE(traced);

  // Watching again after the folder appeared picks it up; the watches of
  // another disk are not touched by a stop.
  ASSERT_EQ(::mkdir((temp / "missing").c_str(), 0700), 0);
  TestSyncOwner second(9);
  second.AddFolder(temp / "missing", "/X/");
  monitor.StartWatching(&owner);
  monitor.StartWatching(&second);
  EXPECT_EQ(monitor.GetWatchFolderCount(), 6);  // a restart re-adds the disk's folders, as designed
  monitor.StopWatching(&owner);
  EXPECT_EQ(monitor.GetWatchedPaths().size(), 1u);
  EXPECT_TRUE(recorder.events.empty());  // it never reports anything itself
  monitor.RemoveAllWatches();
  EXPECT_EQ(monitor.GetWatchFolderCount(), 0);
}
