// SyncDirectorySearch: the folder walk of a sync pass. On top of the folder's
// exclusion rules it never enters hidden-and-system folders or never-synced
// folder names, skips (keeping their rows) the subfolders a pass for a
// created, deleted or moved folder need not look at, and takes the rows of
// excluded entries out of ".sync.db", recording them as excluded.
#pragma once

#include "backup/BackupDirectorySearch.h"

class SyncJob;

class SyncDirectorySearch : public BackupDirectorySearch {
 public:
  SyncDirectorySearch(const BackupDirectoryConfig& folder, SyncJob& job);

  bool ShouldEnterDirectory(const char* directoryPath, const ZFoundFile& entry, bool& abort) override;
  void OnExcludedEntry(const char* folder, const ZFoundFile& entry, ExclusionReason reason) override;

 private:
  SyncJob& job_;
};
