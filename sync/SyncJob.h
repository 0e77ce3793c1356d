// SyncJob: one pass of a sync folder. So far it holds the pieces a pass and
// the restore task share: the filter that takes never-synced and excluded
// names out of a remote listing, and the move of a local file to its first
// free conflict name.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/CStr.h"

class BackupDirectoryConfig;
class SyncDB;
class DirectoryList;
class QueuedSyncOperation;
class SyncManager;

class SyncJob {
 public:
  // operation and manager are not owned and outlive the job.
  SyncJob(QueuedSyncOperation* operation, SyncManager* manager);
  ~SyncJob();
  SyncJob(const SyncJob&) = delete;
  SyncJob& operator=(const SyncJob&) = delete;

  // One pass; throws a ZVException on failure.
  void Run();

  // Unlinks and frees every entry of the remote listing that the sync folder
  // never syncs: folders excluded by excludeDirectories (case-sensitive) or
  // excludeDirectoriesWildcard (ignoring case), never-synced folder names,
  // folders whose "wattr" (when not 0xFFFFFFFF) has both hidden (2) and
  // system (4); files with any exclusion reason of the folder's rules ("/"
  // separated) and never-synced file names. Entries are judged by their
  // parent path and base name.
  static void RemoveIgnoredRemoteEntries(DirectoryList& listing, const BackupDirectoryConfig& folder);

  // Moves the local file at path to SyncUtil::PathToConflictedPath(path, n)
  // for the first n from 1 whose name is free, never replacing a file that
  // appeared there meanwhile, and answers the new path. Throws 20
  // "xFileRenameFailed" when the move fails.
  static CStr GetUnusedConflictedPath(const CStr& path);

  // What the pass's downloads (restore entries owned by this job) update:
  // the pass's database, its count of planned operations (one less per
  // failed download) and the mark that a file was transferred.
  SyncDB* syncDB = nullptr;
  std::atomic<int32_t> plannedOperations{0};
  std::atomic<bool> fileTransferred{false};

 private:
  QueuedSyncOperation* operation_;
  SyncManager* manager_;
};
