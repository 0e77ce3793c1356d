#include "monitor/model/BlockRestoreModel.h"

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/model/RestoreFileRows.h"
#include "monitor/model/RestoreNames.h"

int32_t DropUnshowableEntries(DirectoryList& list) {
  int32_t dropped = 0;
  DirectoryEntry* entry = list.GetHead();
  while (entry != nullptr) {
    DirectoryEntry* next = list.Next(entry);
    const CStr name(entry->fileName != nullptr ? entry->fileName : "");
    if (!IsShowableListedName(name)) {
      DebugPrint("Restore: listed name left out: %s\n", name.c_str());
      list.Remove(entry);
      DirectoryEntry::Free(entry);
      ++dropped;
    }
    entry = next;
  }
  return dropped;
}

BlockRestoreModel::BlockRestoreModel(IZVManager& manager, int32_t bucketID, const CStr& vaultGUID, int32_t platform,
                                     RepairErrorReporter reporter)
    : manager_(manager), bucketID_(bucketID), vaultGUID_(vaultGUID), platform_(platform),
      reporter_(std::move(reporter)) {}

void BlockRestoreModel::LoadBackups() {
  std::unique_ptr<BackupInfoList> list(manager_.GetBackupList(bucketID_, vaultGUID_.c_str()));
  backups_.clear();
  mostRecentBackupID_ = 0;
  if (list != nullptr) {
    for (BackupInfo* backup = list->GetHead(); backup != nullptr; backup = list->Next(backup)) {
      BackupInfo copy;
      copy.backupID = backup->backupID;
      copy.startTime = backup->startTime;
      backups_.push_back(copy);
      if (backup->backupID > mostRecentBackupID_) mostRecentBackupID_ = backup->backupID;
    }
  }
  selectedBackupID_ = mostRecentBackupID_;
}

CStr BlockRestoreModel::BackupLabel(const BackupInfo& backup) {
  const CStr text = backup.startTime != -1 ? FormatListDateTime(backup.startTime) : CStr();
  return text.IsEmpty() ? CStr("Unknown date") : text;
}

void BlockRestoreModel::SelectBackupAt(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(backups_.size())) return;
  selectedBackupID_ = backups_[index].backupID;
}

std::unique_ptr<DirectoryList> BlockRestoreModel::List(const CStr& path, bool folders, bool files) {
  std::unique_ptr<DirectoryList> list(manager_.GetBackupDirectoryListing(bucketID_, vaultGUID_.c_str(),
                                                                         selectedBackupID_, path.c_str(), folders,
                                                                         files));
  if (list == nullptr) return std::make_unique<DirectoryList>();
  DropUnshowableEntries(*list);
  return list;
}

CStr BlockRestoreModel::FolderTarget(RestoreTo to, const CStr& destination, const CStr& path,
                                     bool severalFolders) const {
  if (to == RestoreTo::ThisFolder) {
    std::optional<CStr> target = BuildRestoreTarget(destination, path, platform_);
    return target ? *target : CStr();
  }
  return severalFolders ? path : destination;
}

void BlockRestoreModel::AddFolder(RestoreListModel& list, const CStr& path, const CStr& target) {
  int32_t fileCount = 0;
  int64_t totalSize = 0;
  try {
    manager_.GetBackupDirectorySize(bucketID_, vaultGUID_.c_str(), selectedBackupID_, path.c_str(), true, fileCount,
                                    totalSize);
  } catch (ZVException& e) {
    ReportRepairFailure(e, "ZVMBlockBackupRestoreDialog::OnRestoreFolder", "Failed to determine directory size",
                        reporter_);
    fileCount = 0;
    totalSize = 0;
  }
  list.AddFolder(path, target, selectedBackupID_, fileCount, totalSize);
}

bool BlockRestoreModel::AddFile(RestoreListModel& list, const CStr& remotePath, const CStr& shownName, int64_t size,
                                const CStr& destination) {
  std::optional<CStr> target = BuildRestoreTarget(destination, shownName, platform_);
  if (!target) return false;
  list.AddFile(remotePath, *target, selectedBackupID_, size);
  return true;
}
