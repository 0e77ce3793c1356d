// SyncSearchData: the local scan of a sync pass. It keeps every file and
// folder of the walk the folder's rules let through as a BackupFile record
// (flag = is a folder) with its remote folder (basePath and the rest of the
// local folder below directoryName), and skips the names sync never touches.
#pragma once

#include <atomic>

#include "backup/BackupThreadSearchData.h"
#include "core/CStr.h"

class BackupDirectoryConfig;

class SyncSearchData : public BackupThreadSearchData {
 public:
  // caseSensitive: whether the local folder's file system tells names apart
  // by letter case (a found path is matched against directoryName ignoring
  // case when it does not).
  // aborted (may be null) stops the walk at the next entry once set.
  SyncSearchData(const BackupDirectoryConfig& folder, bool caseSensitive, const std::atomic<bool>* aborted);

  void OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason, bool& abort) override;
  bool OnDirectory(const char* folder, const ZFoundFile& directory, ExclusionReason reason, bool& abort) override;
  // Appends the record of an entry the rules kept. Throws 14
  // "xInvalidDirectory" for a folder outside directoryName.
  void OnFileOrDirectory(const char* folder, const ZFoundFile& entry, bool isDirectory, bool& abort);

 private:
  const BackupDirectoryConfig& folder_;
  bool caseSensitive_;
  const std::atomic<bool>* aborted_;
};
