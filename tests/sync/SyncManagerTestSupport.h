// Fixture pieces of the sync manager and change-source tests: an owner of
// sync folders (settings, the disk's file-change observers, the calls a
// pass makes) and an environment whose clock only moves when the manager
// sleeps.
#pragma once

#include <atomic>
#include <thread>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZObservable.h"
#include "sync/ISyncOwner.h"
#include "sync/SyncManager.h"

// A bucket manager stand-in: its settings hold the sync folders; it is the
// observable of the disk's file changes.
class TestSyncOwner : public ISyncOwner, public ZObservable<FileChangeEvent> {
 public:
  explicit TestSyncOwner(int32_t bucketID = 7) {
    config.bucketID.SetValue(bucketID);
    config.bucketName.SetValue(CStr("disk"));
    config.globalConfig = &global;
  }
  // Appends a sync folder (local folder, remote folder with trailing "/").
  BackupDirectoryConfig* AddFolder(const std::string& local, const std::string& remote) {
    return AddFolderTo(config, local, remote);
  }
  static BackupDirectoryConfig* AddFolderTo(BucketConfig& target, const std::string& local,
                                            const std::string& remote) {
    auto* folder = new BackupDirectoryConfig;
    folder->directoryName.SetValue(CStr(local.c_str()));
    folder->basePath.SetValue(CStr(remote.c_str()));
    target.syncConfig.Append(folder);
    return folder;
  }

  void AddObserver(IObserver<FileChangeEvent>* observer, int32_t id) override {
    ZObservable<FileChangeEvent>::AddObserver(observer, id);
  }
  void RemoveObserver(IObserver<FileChangeEvent>* observer) override {
    ZObservable<FileChangeEvent>::RemoveObserver(observer);
  }
  void NotifyExternalFileChange(const CStr&, const CStr&, int32_t) override {}
  void OnFileSync(const CStr&, int32_t, int32_t) override {}
  void OnMoveToTrashOrDelete(const CStr&) override {}
  BucketConfig* GetBucketConfig() override { return &config; }

  GlobalConfig global;
  BucketConfig config;
};

// A clock in seconds and milliseconds that moves only when the manager
// sleeps; every sleep yields so that a worker waiting for work does not
// starve the test.
struct FakeSyncClock {
  std::atomic<int64_t> ms{1'700'000'000'000};
  int64_t Seconds() const { return ms.load() / 1000; }
  void Install(SyncManager::Environment& env) {
    env.nowSeconds = [this] { return Seconds(); };
    env.sleepMs = [this](uint32_t step) {
      ms += step;
      std::this_thread::yield();
    };
  }
};

inline std::string Text(const CStr& s) { return std::string(s.View()); }
