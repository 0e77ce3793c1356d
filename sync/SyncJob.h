// SyncJob: one pass of one sync folder. The sync manager's worker builds it
// from a queued request, calls Run on its own thread and destroys it.
//
// A pass checks both base folders, opens the folder's ".sync.db", scans the
// local folder (or the folder a change event names, the pass's root), walks
// the remote folder in the same order, asks SyncLogic for every path and
// builds a plan: local records to upload, a download list, a remote-deletion
// list and a local-deletion list. It then uploads, downloads through an
// in-place RestoreTask, deletes remotely, deletes locally and sweeps the
// database below its root.
//
// Invariants:
//   1. A row of `files` is written only after its transfer or deletion
//      succeeded; work that is given up (an upload after its retries, a
//      record whose remote folder could not be checked or made, a remote
//      folder that could not be listed, a deletion that failed or was
//      refused) marks its rows with the pass's files job number instead, so
//      the sweep keeps the recorded state for the next pass.
//   2. Local deletions remove only what the scan saw: a file whose size or
//      time changed since stays, a folder goes (deepest first) only when
//      nothing but never-synced names is left in it.
//   3. Every local path built from a remote name goes through the checked
//      join (MapToLocalPath); a remote name that is empty, ".", "..", or
//      holds a control character is skipped, so nothing is written outside
//      the sync folder.
//   4. A folder synced completely once is recorded beside the disk's cache;
//      a recorded folder that is gone or has lost its ".sync.db" (an
//      unmounted volume leaves an empty mount point) fails the pass with 162
//      "xDriveNotFound" instead of mirroring an empty folder, unless the pass
//      resets the database.
//   5. Row writes after planning are committed in batches (kBatchRows rows
//      or kBatchSeconds), and always before the pass waits or ends.
//
// Threads: everything runs on the worker thread. The operation's `aborted`
// and the manager's cancel request are atomics other threads set.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "backup/BackupThreadSearchData.h"
#include "core/CStr.h"
#include "sync/SyncLogic.h"

class BackupDirectoryConfig;
class BucketConfig;
class DeletedFileList;
class DirectoryList;
class ISyncOwner;
class QueuedSyncOperation;
class RestoreFileList;
class SyncDB;
class SyncDirectorySearch;
class SyncManager;
class SyncSearchData;
class ZorvikAPI;
struct DirectoryEntry;

// One planned local deletion: the whole path, and what the scan saw of it.
struct DeleteLocalFileInfo {
  CStr path;
  bool isFolder = false;
  int64_t fileSize = 0;
  int64_t modifiedTime = 0;
};

class SyncJob {
 public:
  static constexpr int32_t kBatchRows = 500;
  static constexpr int64_t kBatchSeconds = 2;
  static constexpr int64_t kQuietSeconds = 15;
  static constexpr int32_t kQuietRounds = 61;
  static constexpr uint32_t kListingRetryMs = 5000;
  // The file beside a disk's cache folder that lists its completely synced
  // local folders, one per line.
  static constexpr const char* kSyncedFoldersFileName = "syncedfolders.txt";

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
  // The same on the online disk: moves remotePath to its first conflict name
  // the disk does not have, and answers it.
  CStr RenameRemoteToConflictedPath(const CStr& remotePath);

  // The attribute list an upload sends for a local file or folder (status
  // as read from the open file): "wattr" (attributes masked with 0xB7, 128
  // for a file with none left, 16 added for a folder), "mtime", and "ctime"
  // (the birth time, when the file system records one; 0 leaves it out).
  static CStr BuildUploadAttributes(const CStr& path, const struct stat& status, int64_t birthTime, bool isFolder);

  // What the pass's downloads (restore entries owned by this job) update:
  // the pass's database, its count of planned operations (one less per
  // failed download) and the mark that a file was transferred.
  SyncDB* syncDB = nullptr;
  std::atomic<int32_t> plannedOperations{0};
  std::atomic<bool> fileTransferred{false};

 private:
  friend class SyncSearchData;
  friend class SyncDirectorySearch;

  // Working flags of a local record (BackupFile::workState).
  static constexpr int32_t kDownload = 1;
  static constexpr int32_t kRenameDestination = 2;

  // --- the pass -----------------------------------------------------------------------
  void SanityCheckBasePaths();
  void CheckVanishedFolder();
  void RecordSyncedFolder();
  void InitializeDb();
  void OpenSyncDb();
  bool DatabasePassesIntegrityCheck();
  void DiscardDatabaseFiles();
  void ScanAndSync();
  void TracePassOrigin();

  // --- planning -----------------------------------------------------------------------
  bool LoadSearchAndDeleteData();
  std::unique_ptr<DirectoryList> GetRemoteDirectory(const CStr& remoteFolder);
  bool SearchRemotePathForDirectories();
  bool SearchRemotePathForSyncFiles(const CStr& remoteFolder);
  void AbortIfCaseSensitiveDuplicates(const CStr& remoteFolder, DirectoryList& listing);
  void MarkNewFile(BackupFile* record);
  // A local file and a remote one whose names differ only in Unicode form
  // (composed or decomposed) are one file: the local one takes the remote
  // spelling, so both sides and every later pass use one name. False (with
  // a report) when the local rename fails: the pair is left for the next
  // pass.
  bool TakeRemoteSpelling(BackupFile* record, const char* remoteName);
  void SetSyncFileAction(BackupFile* record, const DirectoryEntry& entry);
  static bool CheckTrailingWhitespaceOnRestoreFilename(const CStr& path);
  void PlanRemoteOnlyFile(const DirectoryEntry& entry, const CStr& localPath);
  bool PlanRemoteFolder(const DirectoryEntry& entry, const CStr& remoteFolder);
  void SkipRecordsOfFailedFolder(const CStr& remoteFolder);
  void AddDownload(const CStr& remotePath, const CStr& localPath, int64_t time, int64_t size, bool rename);
  void DumpPlan();

  // --- carrying the plan out ----------------------------------------------------------
  void RunSyncAddUpdate();
  bool EnsureRemoteFolder(BackupFile* record, CStr& lastRemoteFolder, bool& haveLast, int32_t retryLimit);
  void DeleteRemoteEntry(const CStr& path, bool isFolder);
  // Uploads a file or sends a folder's attributes, with the retries; a
  // record given up keeps its row marked.
  void UploadRecord(BackupFile* record, int32_t retryLimit);
  // One attempt; false when the record is passed over without retries (a
  // file that cannot be opened or read, a folder that is gone).
  bool UploadOnce(BackupFile* record, const CStr& localPath, const CStr& remotePath, int64_t& attemptBytes);
  static bool ReadUploadData(char* buffer, uint32_t& length, uint32_t capacity, void* context);
  void WaitUntilQuiet(const CStr& localPath);
  void RunDownloads();
  void DeleteRemoteFiles();
  void DeleteLocalFiles();
  bool DeleteLocalEntry(const DeleteLocalFileInfo& entry);
  void CleanupDb(bool full);
  void RefreshFolderIcons();
  void NotifyRemoteChange(const CStr& remotePath);
  // The stop test: waits while offline; true when the manager was asked to
  // stop.
  bool ShouldStop();

  // --- rows -----------------------------------------------------------------------------
  // Begins the batch's transaction while batching and none is open.
  void OpenBatch();
  // Counts a row written; commits the batch when it is full or old.
  void NoteRowWritten();
  // Commits the open batch (before every wait and at the end).
  void CommitRows();
  void MarkRow(const CStr& localPath, bool isFolder);

  // --- helpers --------------------------------------------------------------------------
  CStr LocalPathOf(const BackupFile& record) const;
  CStr RemotePathOf(const BackupFile& record) const;
  CStr LocalPathOfRemote(const CStr& remotePath) const;
  int64_t RecordedTime(const CStr& localPath);
  bool IsAborted() const;
  int32_t RetryCount() const;
  int32_t Direction() const;
  void Sleep(uint32_t ms);
  int64_t Now() const;
  // lstat-style tests of a local path (a link is not followed).
  static bool LocalExists(const CStr& path);
  static bool IsLocalFolder(const CStr& path);
  // Makes the local folder with its missing parents; true when it is there.
  static bool CreateLocalFolder(const CStr& path);

  QueuedSyncOperation* operation_;
  SyncManager* manager_;
  ZorvikAPI* disk_;
  ISyncOwner* owner_;
  const BackupDirectoryConfig& folder_;
  CStr localFolder_;   // directoryName without a trailing "/"
  CStr remoteFolder_;  // basePath without a trailing "/"; "" is the disk's root
  CStr rootLocal_;     // the pass's root: the widened event's paths, or the folders
  CStr rootRemote_;
  bool hasEvent_ = false;
  bool eventModified_ = true;
  int32_t eventFso_ = 1;
  bool caseSensitive_ = true;

  std::unique_ptr<SyncDB> database_;
  std::unique_ptr<SyncSearchData> searchData_;
  std::vector<BackupFile*> records_;
  std::deque<std::string> respelledNames_;  // the names TakeRemoteSpelling gave records (they point here)
  size_t cursor_ = 0;
  std::unique_ptr<RestoreFileList> downloads_;
  std::unique_ptr<DeletedFileList> remoteDeletions_;
  std::vector<DeleteLocalFileInfo> localDeletions_;
  bool transfersPlanned_ = false;

  bool batching_ = false;  // between planning and the end of the pass
  bool inBatch_ = false;   // a batch transaction is open
  int32_t batchRows_ = 0;
  int64_t batchStart_ = 0;
};
