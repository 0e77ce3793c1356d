// The fixture of the bucket manager's tests: one online disk in a manager's
// configuration, over an InMemoryLayout with an injected clock, a sync
// manager whose passes do nothing, and a recording drive.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "manager/BucketManager.h"
#include "manager/ZorvikManager.h"
#include "onlinedisk/InMemoryLayout.h"
#include "onlinedisk/ZorvikAsync.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/ScopedTempFolder.h"
#include "support/ThreadWaits.h"


inline constexpr const char* kKey = "AKIABUCKETMANAGER";
inline constexpr int64_t kStart = 1'700'000'000;

// Threads of this process, from /proc/self/task.
inline int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

// The thread count before a test's threads: one thread is made and joined
// first, so that a sanitizer's own helper thread, made with the process's
// first thread, is already counted.
inline int BaselineThreadCount() {
  std::thread([] {}).join();
  return ThreadCount();
}

// Ended threads may take a moment to leave /proc/self/task.
inline bool ThreadCountReturnsTo(int count) {
  return WaitFor([&] { return ThreadCount() <= count; });
}

// A drive that records what the bucket manager asks of it.
class RecordingDrive : public BucketDrive {
 public:
  struct Log {
    std::mutex lock;
    std::vector<std::pair<std::string, int32_t>> notices;
    std::vector<std::string> calls;
    int64_t limit = -1;
    void Call(const std::string& call) {
      std::lock_guard<std::mutex> hold(lock);
      calls.push_back(call);
    }
  };
  explicit RecordingDrive(Log* log) : log_(log) {}
  void Mount(const CStr& mountPath) override {
    log_->Call("Mount " + std::string(mountPath.View()));
    if (failMount) ZV_THROW(xMountFailed, "%s", "scripted");
    mounted_ = true;
  }
  void Unmount() override {
    log_->Call("Unmount");
    mounted_ = false;
  }
  bool IsMounted() override { return mounted_; }
  void NotifyDirectoryChange(const CStr& path, int32_t action) override {
    std::lock_guard<std::mutex> hold(log_->lock);
    log_->notices.emplace_back(std::string(path.View()), action);
  }
  void SetFileCacheLimit(int64_t bytes) override { log_->limit = bytes; }
  void EmptyFileCache() override { log_->Call("EmptyFileCache"); }
  void DropKernelCache() override { log_->Call("DropKernelCache"); }
  bool failMount = false;

 private:
  Log* log_;
  bool mounted_ = false;
};

// A manager task that is busy while the test says so.
class BusyTask : public ManagerTask {
 public:
  explicit BusyTask(std::atomic<bool>& busy) : busy_(busy) {}
  void CancelActiveOperation() override {}
  bool IsActive() override { return busy_.load(); }
  void AddActiveOperationReport(OperationReport*) override {}
  int32_t GetActiveOperationID() override { return 0; }
  void Shutdown() override {}
  int32_t GetTaskType() override { return 21; }

 private:
  std::atomic<bool>& busy_;
};

// Records the disk's file changes as its observers get them.
class ChangeRecorder : public IObserver<FileChangeEvent> {
 public:
  void OnEvent(int32_t, FileChangeEvent* event) override {
    std::unique_ptr<FileChangeEvent> owned(event);
    std::lock_guard<std::mutex> hold(lock);
    paths.push_back(std::string(owned->path.View()));
  }
  std::mutex lock;
  std::vector<std::string> paths;
};

class BucketManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder.Path() / "cache");
    manager.SetSettingsFileName((folder.Path() / "settings.xml").string().c_str());
    auto* global = new GlobalConfig();
    global->cacheDirectory.SetValue(CStr(((folder.Path() / "cache").string() + "/").c_str()));
    auto* bucket = new BucketConfig();
    bucket->accessKey.SetValue(CStr(kKey));
    bucket->bucketName.SetValue(GetBucketNameForType("Disk", kKey, btAdv, false));
    global->AddBucket(bucket);
    manager.SetConfig(global);
    config = manager.GetConfiguration()->buckets.GetHead();

    hooks.makeLayer = [this](int32_t) {
      InMemoryLayout* layer = newLayout ? newLayout() : new InMemoryLayout();
      ZorvikBaseTiming timing;
      timing.now = [this] { return now.load(); };
      timing.sleepMs = [](uint32_t) {};
      timing.probeOnline = [] {};
      layer->SetTiming(timing);
      DirectoryCacheTiming cacheTiming;
      cacheTiming.isOnline = [] { return true; };
      layer->GetDirectoryCache().SetTiming(cacheTiming);
      layer->SetCacheDirectory(CStr(((folder.Path() / "cache").string() + "/").c_str()));
      layout = layer;
      return static_cast<ZorvikBase*>(layer);
    };
    hooks.makeSyncManager = [this](BucketManager& owner, ZorvikAPI* disk) {
      SyncManager::Environment environment = SyncManager::DefaultEnvironment();
      environment.isOnline = [] { return true; };
      environment.sleepMs = [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
      environment.nowSeconds = [this] { return now.load(); };
      environment.isMonitorRunning = [] { return false; };
      environment.runPass = [this, &owner](QueuedSyncOperation& request, SyncManager&) {
        if (onPass) onPass(owner, request);
      };
      return new SyncManager(&owner, disk, environment);
    };
    hooks.now = [this] { return now.load(); };
    hooks.isOnline = [this](bool) { return online.load(); };
    hooks.isDriverInstalled = [this] { return driverInstalled; };
    hooks.makeDrive = [this](BucketManager&, ZorvikAPI*) {
      auto* drive = new RecordingDrive(&driveLog);
      drive->failMount = failMount;
      return drive;
    };
    hooks.asyncTiming.now = [this] { return now.load(); };
    hooks.asyncTiming.isOnline = [](bool) { return true; };
    hooks.asyncTiming.idleWakeMs = 50;
    hooks.jobServices = [this] {
      BackupJobServices services;
      services.now = [this] { return now.load(); };
      services.isOnline = [] { return true; };
      services.setWakeTimer = [](int64_t) {};
      return services;
    };
  }

  // The hooks for a manager of several disks: each disk keeps its caches in
  // a folder of its own ("cache1", "cache2", ... in the test's folder).
  BucketManagerHooks HooksWithOwnCaches() {
    BucketManagerHooks own = hooks;
    own.makeLayer = [this, make = hooks.makeLayer](int32_t type) {
      ZorvikBase* layer = make(type);
      const std::filesystem::path cache = folder.Path() / ("cache" + std::to_string(++ownCaches));
      std::filesystem::create_directories(cache);
      static_cast<InMemoryLayout*>(layer)->SetCacheDirectory(CStr((cache.string() + "/").c_str()));
      return layer;
    };
    return own;
  }

  // A manager of the test's own over the environment, with its settings
  // file in the test's folder and one advanced disk ("Own") configured,
  // not started.
  std::unique_ptr<ZorvikManager> MakeOwnManager(const ZorvikManagerEnvironment& environment) {
    auto own = std::make_unique<ZorvikManager>(nullptr, nullptr, environment);
    own->SetSettingsFileName((folder.Path() / "own-settings.xml").string().c_str());
    auto* global = new GlobalConfig();
    global->cacheDirectory.SetValue(CStr(((folder.Path() / "cache").string() + "/").c_str()));
    auto* bucket = new BucketConfig();
    bucket->accessKey.SetValue(CStr(kKey));
    bucket->bucketName.SetValue(GetBucketNameForType("Own", kKey, btAdv, false));
    global->AddBucket(bucket);
    own->SetConfig(global);
    return own;
  }

  std::unique_ptr<BucketManager> Start() {
    auto bucket = std::make_unique<BucketManager>(config, &manager, hooks);
    bucket->StartBucket(false, nullptr, nullptr, nullptr, nullptr);
    return bucket;
  }

  // A file-level job in the disk's settings.
  BackupJobConfig* AddJobConfig() {
    auto* job = new BackupJobConfig();
    job->backupJobType.SetValue(bjtFileLevel);
    config->AddBackupJob(job);
    return job;
  }

  ScopedTempFolder folder;
  ZorvikManager manager{nullptr};
  BucketConfig* config = nullptr;  // owned by the manager's configuration
  BucketManagerHooks hooks;
  InMemoryLayout* layout = nullptr;  // owned by the bucket manager
  std::atomic<int64_t> now{kStart};
  std::atomic<int> ownCaches{0};
  std::atomic<bool> online{true};
  bool driverInstalled = false;
  bool failMount = false;
  RecordingDrive::Log driveLog;
  // Makes the layer of each disk before the fixture sets it up; null: a
  // plain InMemoryLayout.
  std::function<InMemoryLayout*()> newLayout;
  // Called for each sync pass a disk runs (on its sync worker); passes do
  // nothing else.
  std::function<void(BucketManager& owner, QueuedSyncOperation& request)> onPass;
};

