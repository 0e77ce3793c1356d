// The manager object over in-memory disks: starting and stopping its online
// disks, the think step's keep-awake and update timing, the newest backup
// log entry, the drive mapper, and the folder changes two computers share
// on one disk's channel (the channel played by the test).
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "BucketManagerTestSupport.h"
#include "config/ConfigAmazonAccount.h"
#include "config/NetworkShareConfig.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikSystemInfo.h"
#include "manager/AsyncDriveMapper.h"
#include "manager/BucketFileChangesProxy.h"
#include "sync/CloudSyncFsEventsMonitor.h"
#include "support/RecordingManagerEvents.h"

namespace {

// Records the drive events on top of the trace.
class ObjectDriveEvents : public RecordingManagerEvents {
 public:
  void OnMapDrive(const CStr&, int32_t, const CStr& localPath, bool) override { Add("map " + Text(localPath)); }
  void OnUnmapDrive(const CStr& path) override { Add("unmap " + Text(path)); }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

 private:
  static std::string Text(const CStr& text) { return std::string(text.View()); }
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// A gate a test opens; the waits are bounded.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(hold, std::chrono::seconds(10), [&] { return open_; });
  }
  bool WaitForWaiter() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return waiting_ > 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

class ZorvikManagerObjectTest : public BucketManagerTest {
 protected:
  void SetUp() override {
    BucketManagerTest::SetUp();
    driverInstalled = true;
    environment.bucketHooks = HooksWithOwnCaches();
    environment.bucketHooks.makeDrive = [this, make = hooks.makeDrive](BucketManager& owner, ZorvikAPI* api) {
      ++makeDriveCalls;
      if (mountGate) mountGate->Wait();
      return make(owner, api);
    };
    environment.now = [this] { return now.load(); };
    environment.mapperIdleLimit = std::chrono::milliseconds(60000);
    environment.startUpdateCheck = [this](ZorvikUpdater&) { ++updateChecks; };
    environment.fileChanges.isOnline = [this](bool) { return online.load(); };
    onPass = [this](BucketManager& owner, QueuedSyncOperation& request) {
      std::lock_guard<std::mutex> hold(passLock);
      passes.push_back(Pass{owner.GetManager(), std::string(request.folder->directoryName.GetValue().View()),
                            request.fileSystemEvent ? std::string(request.fileSystemEvent->remotePath.View())
                                                    : std::string("full")});
    };
    environment.fileChanges.runLoop = false;  // tests run the 2 s passes with CheckOnline
    environment.fileChanges.post = [this](const CStr& message, const CStr& channel) {
      std::lock_guard<std::mutex> hold(postLock);
      posts.emplace_back(std::string(channel.View()), std::string(message.View()));
    };
    environment.fileChanges.addChannelObserver = [](IQuibbetObserver*, const CStr&) {};
    environment.fileChanges.removeChannelObserver = [](IQuibbetObserver*, const CStr&) {};
  }

  // A manager whose configuration holds a disk of each name, each with a
  // drive at /mnt/<name>.
  // Its settings file and cache folder lie in a folder named tag.
  std::unique_ptr<ZorvikManager> MakeManager(const std::vector<std::string>& names, ObjectDriveEvents* events = nullptr,
                                             const std::string& tag = "m") {
    auto made = std::make_unique<ZorvikManager>(events, nullptr, environment);
    std::filesystem::create_directories(folder.Path() / tag / "cache");
    made->SetSettingsFileName((folder.Path() / tag / "settings.xml").string().c_str());
    auto* global = new GlobalConfig();
    global->cacheDirectory.SetValue(CStr(((folder.Path() / tag / "cache").string() + "/").c_str()));
    for (const std::string& name : names) {
      auto* bucket = new BucketConfig();
      bucket->accessKey.SetValue(CStr(kKey));
      bucket->bucketName.SetValue(GetBucketNameForType(name.c_str(), kKey, btAdv, false));
      bucket->networkDrive.mountPath.SetValue(CStr(("/mnt/" + name).c_str()));
      global->AddBucket(bucket);
    }
    made->SetConfig(global);
    return made;
  }

  struct Pass {
    ZorvikManager* manager;
    std::string folder;
    std::string what;  // the changed remote path, or "full"
    bool operator==(const Pass&) const = default;
  };
  std::vector<Pass> PassesOf(ZorvikManager* manager) {
    std::lock_guard<std::mutex> hold(passLock);
    std::vector<Pass> of;
    for (const Pass& pass : passes) {
      if (pass.manager == manager) of.push_back(pass);
    }
    return of;
  }
  std::string SyncFolder(const std::string& name) {
    const std::filesystem::path path = folder.Path() / name;
    std::filesystem::create_directories(path);
    return path.string();
  }
  static void AddSyncFolder(ZorvikManager& manager, const std::string& local, const std::string& remote) {
    auto* sync = new BackupDirectoryConfig;
    sync->directoryName.SetValue(CStr(local.c_str()));
    sync->basePath.SetValue(CStr(remote.c_str()));
    manager.GetConfiguration()->buckets.GetHead()->syncConfig.Append(sync);
  }

  std::vector<std::pair<std::string, std::string>> Posts() {
    std::lock_guard<std::mutex> hold(postLock);
    return posts;
  }

  ZorvikManagerEnvironment environment;
  std::unique_ptr<Gate> mountGate;  // when set, making a drive waits for it
  std::atomic<int> makeDriveCalls{0};
  std::atomic<int> updateChecks{0};
  std::mutex passLock;
  std::vector<Pass> passes;
  std::mutex postLock;
  std::vector<std::pair<std::string, std::string>> posts;
};

// --- starting and stopping the online disks --------------------------------------------

TEST_F(ZorvikManagerObjectTest, ADuplicateDiskNameFailsTheStartWithItsIdAndStopsTheDisksStartedBefore) {
  const int baseline = BaselineThreadCount();
  {
    auto managed = MakeManager({"One", "Two", "One"});
    GlobalConfig* global = managed->GetConfiguration();
    BucketConfig* third = global->buckets.Next(global->buckets.Next(global->buckets.GetHead()));
    const ZVException e = CaughtFrom([&] { managed->StartBuckets(false); });
    EXPECT_EQ(e.GetCode(), ZVCode::xDuplicateBucketInConfig);
    EXPECT_EQ(e.GetActivityID(), third->bucketID.GetValue());
    EXPECT_EQ(managed->GetBucketManagerCount(), 0);
    EXPECT_EQ(managed->GetManagerState(), msConfigured);

    // Without the duplicate both disks start, and Shutdown stops them.
    global->buckets.Remove(third);
    delete third;
    managed->StartBuckets(false);
    EXPECT_EQ(managed->GetBucketManagerCount(), 2);
    managed->Shutdown();
    EXPECT_EQ(managed->GetBucketManagerCount(), 0);
    EXPECT_FALSE(managed->IsConfigured());
    EXPECT_EQ(managed->GetManagerState(), msConfigured);
  }
  EXPECT_TRUE(ThreadCountReturnsTo(baseline));
}

TEST_F(ZorvikManagerObjectTest, StartupWithoutConfigurationAndStartServerAssert) {
  ZorvikManager managed(nullptr, nullptr, environment);
  EXPECT_EQ(CaughtFrom([&] { managed.Startup(); }).GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(CaughtFrom([&] { managed.StartServer(); }).GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(managed.GetManagerState(), msUnconfigured);
}

// A task whose thread saves the configuration again and again, as an
// upgrade does, until it is shut down.
class SavingTask : public ManagerTask {
 public:
  explicit SavingTask(ZorvikManager& manager)
      : thread_([this, &manager] {
          while (!stop_.load()) {
            calling_.store(true);
            manager.SaveConfig(0);
          }
        }) {}
  ~SavingTask() override {
    if (thread_.joinable()) Shutdown();
  }
  void CancelActiveOperation() override {}
  bool IsActive() override { return true; }
  void AddActiveOperationReport(OperationReport*) override {}
  int32_t GetActiveOperationID() override { return 0; }
  // Waits until the thread is about to take the manager's lock again, so
  // that a caller holding it would keep it from ever ending.
  void Shutdown() override {
    calling_.store(false);
    WaitFor([&] { return calling_.load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop_.store(true);
    thread_.join();
  }
  int32_t GetTaskType() override { return 22; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> calling_{false};
  std::thread thread_;
};

TEST_F(ZorvikManagerObjectTest, ShutdownReturnsWhileATaskThreadWaitsForTheManagersLock) {
  auto managed = MakeManager({"Disk"});
  managed->StartBuckets(false);
  managed->GetTasks().Append(new SavingTask(*managed));
  auto done = std::async(std::launch::async, [&] { managed->Shutdown(); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Shutdown deadlocked";
  EXPECT_EQ(managed->GetTasks().GetHead(), nullptr);
  EXPECT_EQ(managed->GetManagerState(), msConfigured);
}

// --- what a login sends ---------------------------------------------------------------------------

TEST(ZorvikManagerLogin, UsageFlagsFollowTheConfiguration) {
  struct Case {
    const char* name;
    std::function<void(GlobalConfig&)> build;
    int64_t flags;
  };
  auto disk = [](GlobalConfig& global) {
    auto* bucket = new BucketConfig();
    bucket->bucketName.SetValue(CStr("zv2-0123456789abcdef0123456789abcdef-us/d"));
    global.AddBucket(bucket);
    return bucket;
  };
  auto job = [](BucketConfig* bucket, BackupJobType type) {
    auto* added = new BackupJobConfig();
    added->backupJobType.SetValue(type);
    bucket->AddBackupJob(added);
    return added;
  };
  const std::vector<Case> cases = {
      {"empty", [](GlobalConfig&) {}, 0},
      {"one file job", [&](GlobalConfig& g) { job(disk(g), bjtFileLevel); }, 0x1 | 0x800},
      {"two block jobs on a drive",
       [&](GlobalConfig& g) {
         BucketConfig* bucket = disk(g);
         bucket->networkDrive.mapDrive.SetValue(CStr("Z:"));
         job(bucket, bjtBlockBackup);
         job(bucket, bjtBlockBackup);
       },
       0x1 | 0x2 | 0x4 | 0x80 | 0x400},
      {"two disks, key, sync, proxy, limit",
       [&](GlobalConfig& g) {
         disk(g)->encryptionKey.SetValue(CStr("k"));
         disk(g)->syncConfig.Append(new BackupDirectoryConfig);
         g.proxyServer.enabled.SetValue(true);
         g.downloadLimit.enableLimit.SetValue(true);
       },
       0x8 | 0x10 | 0x20 | 0x40 | 0x200},
      {"a network share", [&](GlobalConfig& g) { job(disk(g), bjtFileLevel)->networkShares.Append(new NetworkShareConfig); },
       0x1 | 0x100 | 0x800},
  };
  for (const Case& c : cases) {
    GlobalConfig global;
    c.build(global);
    EXPECT_EQ(ZorvikManager::ComputeUsageFlags(global), c.flags) << c.name;
  }
}

TEST(ZorvikManagerLogin, TheAccountIsNamedByDomainElseFirstAccessKeyElseMachineKey) {
  GlobalConfig global;
  EXPECT_EQ(ZorvikManager::ComputeAccountIdentifier(global), GetMachineKey());
  global.amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("a"), CStr("AKIAFIRST"), CStr()));
  global.amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("b"), CStr("AKIASECOND"), CStr()));
  EXPECT_EQ(ZorvikManager::ComputeAccountIdentifier(global), "AKIAFIRST");
  global.loginAccount.userName.SetValue(CStr("ann"));
  global.loginAccount.domain.SetValue(CStr("example.org"));
  EXPECT_EQ(ZorvikManager::ComputeAccountIdentifier(global), "ann@example.org");
}

// --- the think step -------------------------------------------------------------------------

TEST_F(ZorvikManagerObjectTest, ThinkOnAnUnconfiguredManagerChangesNothing) {
  ZorvikManager managed(nullptr, nullptr, environment);
  const int32_t calls = GetThreadExecutionStateCount();
  managed.Think(kStart + 1000000);
  EXPECT_EQ(GetThreadExecutionStateCount(), calls);
  EXPECT_EQ(updateChecks.load(), 0);
  EXPECT_EQ(managed.GetNextUpdateCheck(), kStart + ZorvikManager::kFirstUpdateCheckDelay);
}

TEST_F(ZorvikManagerObjectTest, AnUpdateCheckDueDuringWorkStartsOnTheFirstIdlePassAndThenDaily) {
  auto managed = MakeManager({});
  std::atomic<bool> busy{true};
  managed->GetTasks().Append(new BusyTask(busy));
  const int64_t due = managed->GetNextUpdateCheck();

  managed->Think(due + 1);  // due, but an operation runs
  EXPECT_EQ(updateChecks.load(), 0);
  EXPECT_EQ(GetThreadExecutionState(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  EXPECT_EQ(managed->GetNextUpdateCheck(), due);

  busy.store(false);
  managed->Think(due + 50);
  EXPECT_EQ(updateChecks.load(), 1);
  EXPECT_EQ(managed->GetNextUpdateCheck(), due + 50 + ZorvikManager::kUpdateCheckInterval);
  EXPECT_EQ(GetThreadExecutionState(), ES_CONTINUOUS);

  managed->Think(due + 51 + ZorvikManager::kUpdateCheckInterval - 2);
  EXPECT_EQ(updateChecks.load(), 1);
  managed->Think(due + 51 + ZorvikManager::kUpdateCheckInterval);
  EXPECT_EQ(updateChecks.load(), 2);

  // Switched off: no check however late.
  managed->GetConfiguration()->enableUpdateCheck.SetValue(false);
  managed->Think(due + 10 * ZorvikManager::kUpdateCheckInterval);
  EXPECT_EQ(updateChecks.load(), 2);
  managed->Shutdown();
  EXPECT_EQ(GetThreadExecutionState(), ES_CONTINUOUS);
}

// --- the newest backup log entry -----------------------------------------------------------

TEST_F(ZorvikManagerObjectTest, LastBackupLogEntrySkipsRestoresAndCleanupsAndAnswersNoneWhenUnchanged) {
  ZorvikManager managed(nullptr, nullptr, environment);
  ZorvikLogger logger(ZorvikLogger::kKeepForever, [this] { return now.load(); });
  logger.SetLogDirectory(CStr((folder.Path() / "logs").string().c_str()));
  managed.SetLogger(&logger);
  struct Entry {
    uint32_t start;
    int32_t duration;
    const char* result;
    const char* job;
  };
  for (const Entry& entry : {Entry{1000, 50, "OK", "early"}, Entry{1100, 30, "ERROR", "late"},
                             Entry{1000, 130, "OK", "tie"}, Entry{2000, 10, "RESTORE", "restore"},
                             Entry{3000, 10, "CLEANUP done", "cleanup"}}) {
    logger.FinishBackupLog(logger.StartBackupLog(), entry.start, entry.duration, "disk", 1, 2, 3, 4, 0, entry.result,
                           entry.job);
  }
  int32_t seen = 0;
  std::unique_ptr<_BackupLog> newest(managed.GetLastBackupLogEntry(seen));
  ASSERT_NE(newest, nullptr);
  // Two end at 1130: the log lists the latest written first, and the first wins.
  EXPECT_STREQ(newest->jobName, "tie");
  EXPECT_NE(seen, 0);
  const int32_t stamp = seen;
  EXPECT_EQ(managed.GetLastBackupLogEntry(seen), nullptr);
  EXPECT_EQ(seen, stamp);
  managed.SetLogger(nullptr);
}

// --- the drive mapper ---------------------------------------------------------------------------

TEST_F(ZorvikManagerObjectTest, RemapRunsTheUnmapThenTheMapAndWaitIdleWaitsForEveryEarlierJob) {
  ObjectDriveEvents events;
  auto managed = MakeManager({"Disk"}, &events);
  const int32_t id = managed->GetConfiguration()->buckets.GetHead()->bucketID.GetValue();
  mountGate = std::make_unique<Gate>();
  managed->StartBuckets(false);  // queues the map of the disk, which waits at the gate
  ASSERT_TRUE(mountGate->WaitForWaiter());
  managed->RemapDrive(id);
  managed->RemapDrive(id + 1000);  // no such disk: nothing queued

  std::atomic<bool> returned{false};
  std::vector<std::string> seenAtReturn;
  std::thread waiter([&] {
    AsyncDriveMapper& mapper = managed->GetDriveMapper();
    EXPECT_TRUE(mapper.WaitIdle());
    seenAtReturn = events.Calls();
    returned.store(true);
    mapper.EndPause();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  mountGate->Open();
  waiter.join();
  EXPECT_EQ(seenAtReturn, (std::vector<std::string>{"map /mnt/Disk", "unmap /mnt/Disk", "map /mnt/Disk"}));
  managed->Shutdown();
  EXPECT_EQ(events.Calls().back(), "unmap /mnt/Disk");
}

TEST_F(ZorvikManagerObjectTest, DestroyingTheMapperRunsNoneOfTheQueuedJobs) {
  ObjectDriveEvents events;
  auto managed = MakeManager({"Disk"}, &events);
  managed->GetConfiguration()->securityFlags.SetValue(1);  // no drives at start
  managed->StartBuckets(false);
  std::shared_ptr<BucketManager> bucket = managed->AcquireBucketManager(
      managed->GetConfiguration()->buckets.GetHead()->bucketID.GetValue());
  ASSERT_TRUE(bucket);

  mountGate = std::make_unique<Gate>();
  auto mapper = std::make_unique<AsyncDriveMapper>(managed.get());
  mapper->Start();
  mapper->QueueMap(bucket);
  ASSERT_TRUE(mountGate->WaitForWaiter());
  mapper->QueueUnmap(bucket);
  mapper->QueueMap(bucket);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mountGate->Open();
  });
  mapper.reset();
  opener.join();
  EXPECT_EQ(events.Calls(), (std::vector<std::string>{"map /mnt/Disk"}));
  EXPECT_EQ(makeDriveCalls.load(), 1);
  bucket.reset();
  managed->Shutdown();
}

TEST_F(ZorvikManagerObjectTest, AfterAMapperTimeOutNoJobTouchesTheDiskThatWasShutDown) {
  environment.mapperIdleLimit = std::chrono::milliseconds(50);
  ObjectDriveEvents events;
  auto managed = MakeManager({"A", "B"}, &events);
  managed->GetConfiguration()->securityFlags.SetValue(1);
  managed->StartBuckets(false);
  GlobalConfig* global = managed->GetConfiguration();
  const int32_t a = global->buckets.GetHead()->bucketID.GetValue();
  const int32_t b = global->buckets.Next(global->buckets.GetHead())->bucketID.GetValue();

  mountGate = std::make_unique<Gate>();
  managed->RemapDrive(a);  // A's map waits at the gate
  ASSERT_TRUE(mountGate->WaitForWaiter());
  managed->RemapDrive(b);  // queued behind it
  managed->ShutdownBucket(managed->FindBucketManager(b));  // times out, drops B's jobs, frees B
  EXPECT_EQ(managed->FindBucketManager(b), nullptr);
  mountGate->Open();
  AsyncDriveMapper& mapper = managed->GetDriveMapper();
  EXPECT_TRUE(mapper.WaitIdle());
  mapper.EndPause();
  for (const std::string& call : events.Calls()) EXPECT_EQ(call.find("/mnt/B"), std::string::npos) << call;
  managed->Shutdown();
}

// --- folder changes shared between computers -----------------------------------------------------

TEST(BucketFileChangesProxyMessage, BuildsOneLineLeavingOutTheVersionArchiveAndEncodingTheChannel) {
  EXPECT_EQ(BucketFileChangesProxy::BuildChangeMessage(CStr("fchg-ab"), {CStr("/Documents"), CStr("/Photos/2017")}),
            "<paths channel='fchg-ab'><path>/Documents</path><path>/Photos/2017</path></paths>");
  EXPECT_EQ(BucketFileChangesProxy::BuildChangeMessage(CStr("a<b&'c"), {CStr("/~VersionArchive"),
                                                                       CStr("/~VersionArchive/x"), CStr("/R&D")}),
            "<paths channel='a&lt;b&amp;&apos;c'><path>/R&amp;D</path></paths>");
  EXPECT_EQ(BucketFileChangesProxy::BuildChangeMessage(CStr("c"), {CStr("/~VersionArchive/old")}),
            "<paths channel='c'></paths>");
}

TEST(BucketFileChangesProxyMessage, ParsesEveryChildWhateverItsNameAndRefusesWhatIsNotXML) {
  ScopedRecordingEvents trace(5);
  auto parsed = BucketFileChangesProxy::ParseChangeMessage(CStr("<x CHANNEL='k'><path>/a</path><other>/b</other></x>"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->first, "k");
  ASSERT_EQ(parsed->second.size(), 2u);
  EXPECT_EQ(parsed->second[1], "/b");
  EXPECT_FALSE(BucketFileChangesProxy::ParseChangeMessage(CStr("")).has_value());
  EXPECT_FALSE(BucketFileChangesProxy::ParseChangeMessage(CStr("\n<broken")).has_value());
  const std::vector<std::string> lines = trace.events().Lines();
  auto has = [&](const char* text) {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Please update all your clients to the latest version."));
  EXPECT_TRUE(has("from the gateway: \"\n<broken\""));
}

TEST(BucketFileChangesProxyMessage, AcceptsOnlyAbsoluteCleanPaths) {
  struct Case {
    const char* path;
    bool accepted;
  };
  for (const Case& c : {Case{"/", true}, Case{"/Docs", true}, Case{"/Docs/2017 Q1/..x", true}, Case{"", true},
                        Case{"Docs", false}, Case{"/../x", false}, Case{"/a/./b", false}, Case{"/a//b", false},
                        Case{"/a/", false}, Case{"/a/..", false}, Case{"/a\tb", false}, Case{"/a\x7f", false}}) {
    EXPECT_EQ(BucketFileChangesProxy::IsAcceptablePath(CStr(c.path)), c.accepted) << c.path;
  }
  EXPECT_FALSE(BucketFileChangesProxy::IsAcceptablePath(CStr("/a\0b", 4, 0)));
}

TEST_F(ZorvikManagerObjectTest, AFolderChangedOnOneComputerIsPostedOnceAndSyncedOnTheOther) {
  auto a = MakeManager({"Shared"}, nullptr, "a");
  auto b = MakeManager({"Shared"}, nullptr, "b");
  const std::string local = SyncFolder("b-sync");
  AddSyncFolder(*b, local, "/Docs/");
  b->SetCloudFolderMonitor(std::make_unique<CloudSyncFsEventsMonitor>());
  a->StartBuckets(false);
  b->StartBuckets(false);
  ASSERT_TRUE(WaitFor([&] { return PassesOf(b.get()).size() == 1; }));  // the start's full pass
  BucketManager* onA = a->AcquireBucketManagers().front().get();
  BucketManager* onB = b->AcquireBucketManagers().front().get();
  const CStr channel = onA->GetFileChangeChannelName();
  ASSERT_EQ(channel, onB->GetFileChangeChannelName());

  // A's layer reports the folders it flushed.
  auto* changed = new ZorvikStringArray();
  changed->Add("/Docs");
  changed->Add("/~VersionArchive/Docs");
  a->GetFileChangesProxy()->OnEvent(onA->GetBucketID(), changed);
  const std::string message = "<paths channel='" + std::string(channel.View()) + "'><path>/Docs</path></paths>";
  ASSERT_EQ(Posts(), (std::vector<std::pair<std::string, std::string>>{{std::string(channel.View()), message}}));

  // The channel brings it to B: B's sync folder of /Docs gets a pass for it.
  b->GetFileChangesProxy()->OnQuibbetEvent(CStr(message.c_str()), channel);
  EXPECT_TRUE(WaitFor([&] { return PassesOf(b.get()).size() == 2; }));
  EXPECT_EQ(PassesOf(b.get()).back().folder, local);
  EXPECT_NE(PassesOf(b.get()).back().what, "full");  // a pass for the change, not a full one

  // Paths nobody may post change nothing; neither does a flood.
  ScopedRecordingEvents trace(2);
  b->GetFileChangesProxy()->OnQuibbetEvent(CStr("<paths><path>/../x</path><path>Docs</path></paths>"), channel);
  std::string flood = "<paths>";
  for (int i = 0; i <= BucketFileChangesProxy::kMaxPathsPerMessage; ++i) flood += "<path>/Docs</path>";
  b->GetFileChangesProxy()->OnQuibbetEvent(CStr((flood + "</paths>").c_str()), channel);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(PassesOf(b.get()).size(), 2u);
  EXPECT_EQ(trace.events().Lines().size(), 3u);  // two refused paths, one dropped message
  // Another channel is not B's.
  b->GetFileChangesProxy()->OnQuibbetEvent(CStr(message.c_str()), CStr("fchg-other"));
  a->Shutdown();
  b->Shutdown();
  EXPECT_EQ(PassesOf(b.get()).size(), 2u);
}

TEST_F(ZorvikManagerObjectTest, TheOnlineLoopRunsOnItsOwnThreadAndStopsWithTheManager) {
  environment.fileChanges.runLoop = true;
  std::atomic<int> waits{0};
  environment.fileChanges.sleepMs = [&](uint32_t ms) {
    EXPECT_EQ(ms, BucketFileChangesProxy::kLoopSleepMs);
    ++waits;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const int baseline = BaselineThreadCount();
  {
    auto managed = MakeManager({"Disk"});
    managed->StartBuckets(false);
    online.store(false);
    EXPECT_TRUE(WaitFor([&] { return managed->GetFileChangesProxy()->IsOffline(); }));
    online.store(true);
    EXPECT_TRUE(WaitFor([&] { return !managed->GetFileChangesProxy()->IsOffline(); }));
    managed->Shutdown();
  }
  EXPECT_GT(waits.load(), 1);
  EXPECT_TRUE(ThreadCountReturnsTo(baseline));
}

TEST_F(ZorvikManagerObjectTest, OfflinePassesCancelAndClearTheDrivesAndComingBackResyncsEveryFolderOnce) {
  auto managed = MakeManager({"Disk"});
  AddSyncFolder(*managed, SyncFolder("one"), "/One/");
  AddSyncFolder(*managed, SyncFolder("two"), "/Two/");
  managed->StartBuckets(false);
  ASSERT_TRUE(WaitFor([&] { return PassesOf(managed.get()).size() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return managed->AcquireBucketManagers().front()->GetDrive() != nullptr; }));
  BucketFileChangesProxy* proxy = managed->GetFileChangesProxy();
  auto clears = [&] {
    std::lock_guard<std::mutex> hold(driveLog.lock);
    return std::count(driveLog.calls.begin(), driveLog.calls.end(), "DropKernelCache");
  };

  proxy->CheckOnline();  // online from the start: nothing to resync
  EXPECT_FALSE(proxy->IsOffline());
  online.store(false);
  proxy->CheckOnline();
  proxy->CheckOnline();
  EXPECT_TRUE(proxy->IsOffline());
  EXPECT_EQ(clears(), 2);  // on every offline pass
  online.store(true);
  proxy->CheckOnline();
  proxy->CheckOnline();
  EXPECT_FALSE(proxy->IsOffline());
  EXPECT_EQ(clears(), 3);
  EXPECT_TRUE(WaitFor([&] { return PassesOf(managed.get()).size() == 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::vector<Pass> all = PassesOf(managed.get());
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].what, "full");
  EXPECT_EQ(all[3].what, "full");
  EXPECT_NE(all[2].folder, all[3].folder);
  managed->Shutdown();
}

}  // namespace
