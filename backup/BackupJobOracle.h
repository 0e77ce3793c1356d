// BackupJobOracle: the working copy of a backup job's settings while its
// selection is edited, and the only code that reads or changes it. It finds
// the configured folder that governs a path, computes folder states and the
// check states of a folder's files, adds, changes and removes configured
// folders with their lists and advanced options, tidies the stored network
// shares, and counts a folder on an AsyncBackupEnumerator.
//
// The selection controller owns one and calls it directly; the monitor can
// also reach one alone through the "bjo." wire methods once the service's
// front has registered it (HandleMethodCall):
//   "bjo.StartBackupEnumeration"  "configuration" (a folder document),
//                                 "count" (boolean)           -> nothing
//   "bjo.CancelBackupEnumeration"                             -> nothing
//   "bjo.GetEnumerationCounts"    -> "count" (int), "size" (_i8: string)
//   "bjo.BackupEnumerationActive" -> "return" (boolean)
//   "bjo.Delete"  unregisters the oracle, deleted after the response
// Any other name fails with 113 "xMethodNotFound".
//
// Paths are local ("/"-separated) and compare as bytes. The governing folder
// of a path is the configured folder whose directoryName equals it, else the
// enclosing one: the longest directoryName with includeSubdirs that contains
// it (the first of equally long ones). Network shares ("\\server\share\...")
// appear only as stored texts: their roots are read from the configured
// folders, and removing a share from the settings cancels no connection.
//
// Invariants:
//   1. The oracle owns the job settings and at most one enumerator; the
//      enumerator works on its own copy of a folder, never on jobConfig.
//   2. A refused call (an assertion) has changed nothing.
//
// Threads: the controller's request thread (or the dispatcher's) calls it;
// only the enumerator runs on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "backup/AsyncBackupEnumerator.h"
#include "backup/BackupSearchFileFinder.h"
#include "backup/BackupSelectionTypes.h"
#include "backup/IBackupJobOracle.h"
#include "config/BackupJobConfig.h"
#include "core/CStr.h"
#include "core/ZXRCallable.h"

class ZorvikStringArray;

class BackupJobOracle : public IBackupJobOracle, public ZXRCallable {
 public:
  // Takes ownership of jobConfig.
  explicit BackupJobOracle(BackupJobConfig* jobConfig);
  // RemoveUnusedNetworkShares, then stops the enumeration (joining its
  // thread) and deletes the settings.
  ~BackupJobOracle() override;
  BackupJobOracle(const BackupJobOracle&) = delete;
  BackupJobOracle& operator=(const BackupJobOracle&) = delete;

  BackupJobConfig& GetJobConfig() { return *jobConfig_; }
  // The current enumerator (running or finished), or null.
  AsyncBackupEnumerator* GetEnumerator() { return enumerator_.get(); }

  // --- finding folders ---
  BackupDirectoryConfig* FindBackupDirectory(const CStr& path) const;
  BackupDirectoryConfig* FindEnclosingDirectory(const CStr& path) const;
  // The governing folder; exact tells whether it is the path's own.
  BackupDirectoryConfig* FindDirectoryOrEnclosing(const CStr& path, bool& exact) const;

  // --- states ---
  // An InheritedExclusion of path within folder (the enclosing folder when
  // null; none gives 0).
  int32_t GetInheritedExclusion(const CStr& path, const BackupDirectoryConfig* folder) const;
  // A FolderState, 1 to 9.
  int32_t GetFolderState(const CStr& path) const;
  // Hands every file of one folder (not below) to data.OnFile with its
  // check state: its ExclusionReason under a governing folder, 6 when the
  // folder lies in an excluded one, 1 without a governing folder.
  void ListFolderFiles(BackupSearchFileFinder& data, const CStr& folderPath, const BackupDirectoryConfig* folder);

  // --- changing folders ---
  // The remote base path of a new configured folder at localPath.
  CStr GetRemoteBasePath(const CStr& localPath) const;
  BackupDirectoryConfig* AddBackupDirectory(const CStr& path, int32_t includeType, bool includeSubdirs);
  void RemoveBackupDirectory(const CStr& path);
  // Include type 4 (noFiles) removes the path's folder and answers null;
  // other types change the folder (emptying fileList when switching between
  // a type list and anything else) or add one.
  BackupDirectoryConfig* SetBackupOptions(const CStr& path, int32_t includeType, bool includeSubdirs);
  // 89 "NULL != backupDir" without an exact folder.
  BackupDirectoryConfig* SetBackupAdvancedOptions(const CStr& path, const CStr& basePath,
                                                  const ZorvikStringArray& folderWildcards,
                                                  const ZorvikStringArray& fileWildcards, bool backupUnchanged);
  // Appends the wildcards to the two lists. 89 "NULL != backupDir" without
  // an exact folder.
  void GetBackupAdvancedOptions(const CStr& path, CStr& basePath, ZorvikStringArray& folderWildcards,
                                ZorvikStringArray& fileWildcards, bool& backupUnchanged);
  // fileList (names) and excludeFiles (full paths), changed in place
  // without marking them modified. 89 "NULL != dirConfig" without a folder.
  void AddFileToListOfFiles(const char* name, BackupDirectoryConfig* folder);
  void RemoveFileFromListOfFiles(const char* name, BackupDirectoryConfig* folder);
  void ExcludeFileFromBackup(const char* fullPath, BackupDirectoryConfig* folder);
  void UnexcludeFileFromBackup(const char* fullPath, BackupDirectoryConfig* folder);

  // --- network shares ---
  // A new array (the caller's) of the distinct share roots
  // ("\\server\share") of the configured folders, in folder order.
  ZorvikStringArray* GetNetworkShareRoots() const;
  // Removes from the settings every stored share whose path begins with
  // none of the roots.
  void RemoveUnusedNetworkShares();

  // --- IBackupJobOracle ---
  void StartBackupEnumeration(const BackupDirectoryConfig& folder, bool countTypes) override;
  void CancelBackupEnumeration() override;
  void GetEnumerationCounts(int32_t& fileCount, int64_t& byteCount) override;
  bool BackupEnumerationActive() override;

  // --- ZXRCallable ---
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override;

 private:
  std::unique_ptr<BackupJobConfig> jobConfig_;
  std::unique_ptr<AsyncBackupEnumerator> enumerator_;
};
