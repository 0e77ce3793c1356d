// SyncManager: keeps the sync folders of one online disk in step by running
// one SyncJob at a time. This file holds what a pass needs of its manager:
// the stop test (WaitForOnline, with the cancel request), the discarding of
// a folder's sync database, the owner (the bucket manager, reached through
// ISyncOwner) and the seams the pass takes its time, sleeps and local probes
// from.
//
// Threads: cancelRequested is set by cancel and stop from other threads and
// read by the worker running the pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/CStr.h"

class GlobalConfig;
class ISyncOwner;
class ZorvikAPI;

class SyncManager {
 public:
  static constexpr uint32_t kOnlineWaitMs = 1000;

  // What the manager and its passes take from their surroundings; every
  // member has a default.
  struct Environment {
    // Default: the process's online check (a cached answer trusted).
    std::function<bool()> isOnline;
    // Default: a real sleep.
    std::function<void(uint32_t ms)> sleepMs;
    // Unix seconds; default time(nullptr).
    std::function<int64_t()> nowSeconds;
    // Whether names in a local folder tell letter case apart; default
    // IsFileSystemCaseSensitive.
    std::function<bool(const CStr& folder)> isCaseSensitive;
    // Whether a monitor runs on this computer; default IsMonitorRunning.
    std::function<bool()> isMonitorRunning;
  };
  static Environment DefaultEnvironment();

  // owner (required) outlives the manager; disk is the disk's layer object
  // handed to every queued request.
  SyncManager(ISyncOwner* owner, ZorvikAPI* disk);
  SyncManager(ISyncOwner* owner, ZorvikAPI* disk, Environment environment);
  virtual ~SyncManager();
  SyncManager(const SyncManager&) = delete;
  SyncManager& operator=(const SyncManager&) = delete;

  // The stop test of a pass: waits (kOnlineWaitMs at a time) while the
  // machine is offline and no cancel is requested; true when a cancel is
  // requested.
  bool WaitForOnline();

  // Removes the folder's ".sync.db" and its side files; a database that
  // cannot be deleted is emptied and marked "DELETE_ASAP". Failures are
  // reported ("Error") and not thrown.
  void DeleteSyncDatabaseFromFolder(const CStr& localFolder);
  // Deletes ".sync.db-journal", "-shm" and "-wal" in the folder (errors
  // ignored).
  static void DeleteSyncDatabaseSideFiles(const CStr& localFolder);

  void RequestCancel() { cancelRequested_.store(true); }
  void ClearCancelRequest() { cancelRequested_.store(false); }
  bool IsCancelRequested() const { return cancelRequested_.load(); }

  ISyncOwner* GetOwner() const { return owner_; }
  ZorvikAPI* GetDisk() const { return disk_; }
  const Environment& GetEnvironment() const { return environment_; }

 protected:
  ISyncOwner* owner_;
  ZorvikAPI* disk_;
  Environment environment_;
  std::atomic<bool> cancelRequested_{false};
};
