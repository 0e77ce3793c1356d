#include "sync/SyncDirectorySearch.h"

#include <sys/stat.h>

#include "core/ZorvikPort.h"
#include "core/platform/ZorvikPathChars.h"
#include "sync/SyncDB.h"
#include "sync/SyncJob.h"
#include "sync/SyncUtil.h"
#include "onlinedisk/ZorvikAPI.h"

SyncDirectorySearch::SyncDirectorySearch(const BackupDirectoryConfig& folder, SyncJob& job)
    : BackupDirectorySearch(folder), job_(job) {}

bool SyncDirectorySearch::ShouldEnterDirectory(const char* directoryPath, const ZFoundFile& entry, bool& abort) {
  const uint64_t hiddenSystem = kFileAttributeHidden | kFileAttributeSystem;
  if ((entry.fileAttributes & hiddenSystem) == hiddenSystem || SyncUtil::IsIgnoredFolderName(entry.fileName)) {
    return false;
  }
  if (job_.hasEvent_ && !job_.eventModified_) {
    CStr local(directoryPath);
    if (!local.EndsWith(kPathSeparator)) local += kPathSeparator;
    local += entry.fileName;
    // The remote counterpart: the event's local prefix replaced by its remote one.
    if (local.Length() > job_.rootLocal_.Length() &&
        local.View().substr(0, job_.rootLocal_.Length()) == job_.rootLocal_.View()) {
      CStr remote = job_.rootRemote_;
      remote.Append(local.c_str() + job_.rootLocal_.Length());
      if (job_.disk_->PathExists(remote)) {
        job_.database_->UpdateJobIdFiles(local);
        job_.database_->UpdateJobIdLikeFiles(local);
        return false;
      }
    }
  }
  return BackupDirectorySearch::ShouldEnterDirectory(directoryPath, entry, abort);
}

void SyncDirectorySearch::OnExcludedEntry(const char* folder, const ZFoundFile& entry, ExclusionReason /*reason*/) {
  CStr path(folder);
  if (!path.EndsWith(kPathSeparator)) path += kPathSeparator;
  path += entry.fileName;
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    job_.database_->DeleteDirectory(path);
  } else {
    job_.database_->DeleteFileW(path);
  }
  job_.database_->AddOrUpdateExcludedFileOrDirectory(path);
}
