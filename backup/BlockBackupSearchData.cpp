#include "backup/BlockBackupSearchData.h"

#include <cstdlib>
#include <cstring>

#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"

namespace {

constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kMostHoursOfShift = 12;

}  // namespace

BlockBackupSearchData::BlockBackupSearchData(BackupDB& db, const BackupJobConfig& job, int32_t jobID,
                                             const std::atomic<bool>& cancelled, std::atomic<int64_t>& bytesFound)
    : bytesFound(bytesFound), db_(db), job_(job), jobID_(jobID), cancelled_(cancelled) {}

int32_t BlockBackupSearchData::EntryFlags(uint64_t attributes) {
  int32_t flags = 0;
  if ((attributes & kFileAttributeDirectory) != 0) flags |= kFlagDirectory;
  if ((attributes & kFileAttributeReparsePoint) != 0) flags |= kFlagReparsePoint;
  return flags;
}

bool BlockBackupSearchData::SameModificationTime(int64_t found, int64_t known, bool ignoreTZChanges) {
  // The database keeps the time as 32 bits.
  const int64_t difference = static_cast<int64_t>(static_cast<int32_t>(found)) - known;
  if (difference == 0) return true;
  if (!ignoreTZChanges) return false;
  return difference % kSecondsPerHour == 0 && std::llabs(difference) / kSecondsPerHour <= kMostHoursOfShift;
}

void BlockBackupSearchData::EnterDirectory(const char* folder) {
  MarkMissingFilesDeleted();
  currentDirectory_ = CStr(folder);
  currentDirectoryID_ = db_.GetDirectoryID(currentDirectory_, true);
  db_.GetBackupDirectoryList(known_, currentDirectoryID_);
  db_.MarkDirectoryVisited(currentDirectoryID_, currentDirectory_);
}

void BlockBackupSearchData::OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason,
                                   bool& abort) {
  if (cancelled_.load(std::memory_order_relaxed)) {
    abort = true;
    return;
  }
  if (reason != erIncluded) return;
  if (strcmp(folder, currentDirectory_.c_str()) != 0) EnterDirectory(folder);

  int64_t oldFileID = -1;
  int32_t action = BackupSearchFile::kNew;
  const int64_t size = file.fileSize;
  bytesFound.fetch_add(size, std::memory_order_relaxed);
  ++filesFound;
  if (BackupDirectoryFile* known = known_.Find(file.fileName)) {
    known_.Remove(known);
    oldFileID = known->fileid;
    const bool always = directoryConfig_ != nullptr && directoryConfig_->alwaysBackup.GetValue();
    if (!always && SameModificationTime(file.modifiedTime, known->lastmodified, job_.ignoreTZChanges.GetValue())) {
      return;
    }
    action = BackupSearchFile::kChanged;
  }
  ZTRACE(5, "Backup Vault: Search - %s %!/%s", action == BackupSearchFile::kNew ? "NEW" : "UPDATED",
         currentDirectory_, file.fileName);
  bytesToBackUp += size;
  ++filesToBackUp;
  const int32_t flags = EntryFlags(file.fileAttributes);
  const CStr name(file.fileName);
  if (flags != kFlagDirectory) db_.DeleteDuplicateBackupSearchFile(currentDirectoryID_, name, flags);
  db_.AddBackupSearchFile(oldFileID, currentDirectoryID_, name, size, flags, action);
}

bool BlockBackupSearchData::OnDirectory(const char* folder, const ZFoundFile& directory, ExclusionReason reason,
                                        bool& abort) {
  OnFile(folder, directory, reason, abort);
  return true;
}

void BlockBackupSearchData::MarkMissingFilesDeleted() {
  if (known_.GetCount() > 0) {
    known_.ForEach([this](BackupDirectoryFile* entry) {
      if (entry->backupjobid != jobID_) return;
      ZTRACE(5, "BlockBackupSearchData::MarkMissingFilesDeleted - MISSING %!/%!", currentDirectory_,
             entry->filename);
      db_.AddBackupSearchFile(entry->fileid, currentDirectoryID_, entry->filename, entry->size, entry->type,
                              BackupSearchFile::kMissing);
    });
  }
  known_.Reset();
}
