// The block-backup restore dialog without its window: the vault's backups
// and which one the views show, the vault's listings with the names that
// may be shown, and the adds into the restore list with their targets.
//
// Every listing and every add uses the backup selected when it is made
// (selectedBackupID); the list entry carries it in lastModified. The
// manager's failures reach the caller, but for the folder size of an add,
// which is reported and counted as 0 files of 0 bytes.
#ifndef ZORVIK_MONITOR_MODEL_BLOCKRESTOREMODEL_H
#define ZORVIK_MONITOR_MODEL_BLOCKRESTOREMODEL_H

#include <cstdint>
#include <memory>
#include <vector>

#include "backup/BackupInfo.h"
#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"
#include "monitor/model/RestoreListModel.h"
#include "onlinedisk/DirectoryList.h"

class IZVManager;

// Where "Restore To" sends an add.
enum class RestoreTo { ThisFolder, OriginalFolder };

class BlockRestoreModel {
 public:
  BlockRestoreModel(IZVManager& manager, int32_t bucketID, const CStr& vaultGUID, int32_t platform,
                    RepairErrorReporter reporter);

  // GetBackupList: the backups in the service's order; the most recent is
  // the largest backupID (0 without backups) and becomes the selection.
  void LoadBackups();
  const std::vector<BackupInfo>& Backups() const { return backups_; }
  // The choice's text of a backup: its local start date and time;
  // "Unknown date" for a start time of -1.
  static CStr BackupLabel(const BackupInfo& backup);
  int32_t MostRecentBackupID() const { return mostRecentBackupID_; }
  int32_t SelectedBackupID() const { return selectedBackupID_; }
  void SelectMostRecent() { selectedBackupID_ = mostRecentBackupID_; }
  // The backup at index of Backups(); an index outside leaves the selection.
  void SelectBackupAt(int32_t index);

  // GetBackupDirectoryListing of path as of the selected backup, without
  // the entries whose names may not be shown (each left out with a trace
  // line).
  std::unique_ptr<DirectoryList> List(const CStr& path, bool folders, bool files);

  // The target of a selected folder: into destination with its own name
  // (ThisFolder), to destination (OriginalFolder, one folder), or to its own
  // path (OriginalFolder, several). Empty when the folder's name cannot be a
  // target.
  CStr FolderTarget(RestoreTo to, const CStr& destination, const CStr& path, bool severalFolders) const;
  // Adds a folder with its size as of the selected backup.
  void AddFolder(RestoreListModel& list, const CStr& path, const CStr& target);
  // Adds a file of remotePath and size into destination under its shown
  // name; false (nothing added) when the name cannot be a target.
  bool AddFile(RestoreListModel& list, const CStr& remotePath, const CStr& shownName, int64_t size,
               const CStr& destination);

  int32_t Platform() const { return platform_; }
  const CStr& VaultGUID() const { return vaultGUID_; }

 private:
  IZVManager& manager_;
  int32_t bucketID_;
  CStr vaultGUID_;
  int32_t platform_;
  RepairErrorReporter reporter_;
  std::vector<BackupInfo> backups_;
  int32_t mostRecentBackupID_ = 0;
  int32_t selectedBackupID_ = 0;
};

// Drops the entries of list whose names may not be shown, with a trace line
// each; answers how many went.
int32_t DropUnshowableEntries(DirectoryList& list);

#endif  // ZORVIK_MONITOR_MODEL_BLOCKRESTOREMODEL_H
