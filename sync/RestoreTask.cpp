#include "sync/RestoreTask.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "config/BucketConfig.h"
#include "core/ZVActivityID.h"
#include "core/ZVException.h"
#include "core/ZorvikLogger.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/DirectoryEntry.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZorvikAPI.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/OperationReport.h"
#include "sync/SyncDB.h"
#include "sync/SyncJob.h"
#include "sync/SyncUtil.h"

namespace {

bool LocalPathExists(const CStr& path) { return GetFileAttributesUTF8(path.c_str()) != kInvalidFileAttributes; }

// The restore's own errors, reported like the disk's.
ZVException MakeError(int32_t code, const char* codeString, const char* origin, const CStr& details) {
  return ZVException(code, __FILE__, __LINE__, origin, codeString, nullptr, details);
}

// Lists reach the task as RestoreFileList itself (no class derives from it),
// so the non-virtual destructor of its serializable base is never the one
// that runs.
void DeleteList(RestoreFileList* list) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete list;
#pragma GCC diagnostic pop
}

}  // namespace

RestoreTask::RestoreTask(ZorvikAPI* disk, Environment environment) : disk_(disk), env_(std::move(environment)) {
  if (!env_.configuration) env_.configuration = [] { return static_cast<BucketConfig*>(nullptr); };
  if (!env_.logger) env_.logger = [] { return static_cast<ZorvikLogger*>(nullptr); };
  if (!env_.isOnline) env_.isOnline = [] { return ZorvikOnlineCheck::GetShared().IsOnline(true, nullptr); };
  if (!env_.sleepMs) env_.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  if (!env_.events) env_.events = [] { return ZorvikProcessSinks::CurrentEvents(); };
  if (!env_.now) env_.now = [] { return static_cast<int64_t>(time(nullptr)); };
}

CStr RestoreTask::TemporaryPath(const CStr& target) {
  const char* text = target.c_str();
  const char* slash = strrchr(text, '/');
  CStr temp;
  if (slash != nullptr) {
    temp.Append(text, static_cast<size_t>(slash - text) + 1);
    temp += '.';
    temp += slash + 1;
  } else {
    temp += '.';
    temp += target;
  }
  temp += SyncUtil::kRestoringSuffix;
  return temp;
}

bool RestoreTask::StartRestore(RestoreFileList* list) {
  if (disk_ == nullptr || env_.configuration() == nullptr) return false;
  int32_t idle = kIdle;
  if (!state_.compare_exchange_strong(idle, kRestoring)) return false;
  cancelReason_.store(0);
  list_ = list;
  progress_ = nullptr;
  operationID_.store(ActiveOperation::NextOperationID());
  std::thread thread([this] {
    pthread_setname_np(pthread_self(), "RestoreTask");
    RunRestore();  // the task may be gone once this returns (invariant 1)
  });
  thread.detach();
  return true;
}

void RestoreTask::RunRestoreNow(RestoreFileList* list, RestoreProgress* progress) {
  state_.store(kRestoring);
  cancelReason_.store(0);
  list_ = list;
  progress_ = progress;
  RunRestore();
}

void RestoreTask::AddActiveOperationReport(OperationReport* report) {
  if (!IsActive()) return;
  report->AddEntry(kRestoreOperationType, operationID_.load(), "", bytesToRestore_.load(),
                   static_cast<int32_t>(env_.now() - startTime_.load()), bytesRestored_.load());
}

void RestoreTask::Shutdown() {
  CancelActiveOperation();
  while (IsActive()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool RestoreTask::ShouldStop() {
  while (!env_.isOnline()) {
    // The caller's cancel ends the wait too: a sync pass stopped while
    // offline must not wait for the network to come back.
    if (cancelReason_.load() != 0 || (progress_ != nullptr && progress_->cancel.load())) return true;
    env_.sleepMs(kWaitMs);
  }
  return cancelReason_.load() != 0 || (progress_ != nullptr && progress_->cancel.load());
}

void RestoreTask::ClearException(int32_t number) {
  if (ZorvikManagerEvents* events = env_.events()) events->OnClearException(static_cast<uint32_t>(number));
}

void RestoreTask::RunRestore() {
  // The cancel reason was cleared by StartRestore or RunRestoreNow: clearing
  // it here would lose a cancel that came before the thread ran.
  if (list_ == nullptr) {
    operationID_.store(ActiveOperation::NextOperationID());
    state_.store(kIdle);
    return;
  }
  BucketConfig* config = env_.configuration();
  retryCount_ = config != nullptr ? config->retryCount.GetValue() : 0;
  const CStr bucketName = config != nullptr ? config->bucketName.GetValue() : CStr();
  ZorvikLogger* logger = progress_ == nullptr ? env_.logger() : nullptr;
  logID_ = logger != nullptr ? static_cast<int32_t>(logger->StartBackupLog()) : 0;
  startTime_.store(env_.now());
  bytesToRestore_.store(0);
  bytesRestored_.store(0);
  filesRestored_.store(0);

  list_->SortForRestore();
  SizePass();
  CStr lastDirectory("\x01");  // no folder handled yet
  for (RestoreFileInfo* entry = list_->GetHead(); entry != nullptr; entry = entry->next) {
    if (ShouldStop()) break;
    const int32_t number = NextActivityID();
    const CStr source = CStr(entry->remotePath) + entry->remoteFileName;
    const CStr target = CStr(entry->localPath) + entry->localFileName;
    RestoreEntry(entry, source, target, number, lastDirectory);
  }

  DeleteList(list_);
  list_ = nullptr;
  if (logger != nullptr) {
    const int64_t start = startTime_.load();
    logger->FinishBackupLog(static_cast<uint32_t>(logID_), static_cast<uint32_t>(start),
                            static_cast<int32_t>(env_.now() - start), bucketName.c_str(), filesRestored_.load(),
                            bytesRestored_.load(), 0, 0, 0,
                            cancelReason_.load() == 1 ? "RESTORE CANCELED" : "RESTORE COMPLETE", "");
  }
  logID_ = 0;
  progress_ = nullptr;
  operationID_.store(ActiveOperation::NextOperationID());
  state_.store(kIdle);  // last touch of the task (invariant 1)
}

void RestoreTask::SizePass() {
  std::unique_ptr<DirectoryList> listing;
  CStr listedPath;
  bool listed = false;
  for (RestoreFileInfo* entry = list_->GetHead(); entry != nullptr; entry = entry->next) {
    if (ShouldStop()) return;
    if (!listed || listedPath.Compare(entry->remotePath) != 0) {
      listing.reset();
      listed = true;
      listedPath = entry->remotePath;
      CStr folder(entry->remotePath);
      if (folder.Length() > kMaxPathBytes) continue;  // rejected by the restore pass
      if (folder.Length() > 0 && folder[folder.Length() - 1] == '/') folder = CStr(folder.c_str(), folder.Length() - 1, 0);
      for (int32_t attempt = 0;; ++attempt) {
        try {
          listing.reset(disk_->GetDirectoryListing(folder, nullptr));
          break;
        } catch (ZVException& e) {
          if (attempt >= retryCount_) {
            ZREPORT(3, 2, e, "Restore: Failed to get file information for %s/%s", entry->remotePath,
                    entry->remoteFileName);
            break;
          }
        }
      }
    }
    if (!listing) continue;
    for (DirectoryEntry* found = listing->GetHead(); found != nullptr; found = found->next) {
      if (strcmp(found->GetBaseName(), entry->remoteFileName) != 0) continue;
      bytesToRestore_.fetch_add(found->fileSize);
      entry->fileSize = found->fileSize;
      entry->lastModified = found->GetWriteTime(found->modifiedTime);
      break;
    }
  }
}

void RestoreTask::RestoreEntry(RestoreFileInfo* entry, const CStr& source, const CStr& target, int32_t number,
                               CStr& lastDirectory) {
  SyncJob* owner = static_cast<SyncJob*>(entry->owner);
  try {
    if (source.Length() > kMaxPathBytes || target.Length() > kMaxPathBytes) {
      const CStr& path = source.Length() > kMaxPathBytes ? source : target;
      ZVException e = MakeError(ZVCode::xInvalidPath, "xInvalidPath", "RestoreTask::RunRestore", path);
      e.SetActivityID(number);
      ZREPORT(3, 2, e, "Restore: Path too long: %s", path);
      if (owner != nullptr && entry->isLocalRestore) owner->plannedOperations.fetch_sub(1);
      return;
    }
    if (entry->isLocalRestore) {
      RestoreLocalEntry(entry, source, target, number);
    } else {
      RestoreDiskEntry(entry, source, target, number, lastDirectory);
    }
  } catch (ZVException& e) {
    // Anything the steps above let through ends this entry only.
    e.SetActivityID(number);
    ZREPORT(3, 2, e, "Restore: Failed to restore \"%s\"", target);
  }
}

void RestoreTask::RestoreLocalEntry(RestoreFileInfo* entry, const CStr& source, const CStr& target, int32_t number) {
  SyncJob* owner = static_cast<SyncJob*>(entry->owner);
  if ((list_->GetRestoreOptions() & RestoreFileList::kKeepExisting) != 0 && LocalPathExists(target)) {
    bytesToRestore_.fetch_sub(entry->fileSize);
    return;
  }
  if (!RestoreLocalFile(target, source, entry, true, number)) {
    if (owner != nullptr) {
      owner->plannedOperations.fetch_sub(1);
      if (owner->syncDB != nullptr) owner->syncDB->UpdateJobIdFiles(target);
    }
    return;
  }
  if (entry->hasResourceFork) {
    const CStr forkSource = CStr(entry->remotePath) + "._" + entry->remoteFileName;
    const CStr forkTarget = CStr(entry->localPath) + "._" + entry->localFileName;
    if (!RestoreLocalFile(forkTarget, forkSource, entry, false, number)) return;
  }
  try {
    int64_t time = entry->lastModified;
    if (time >= 1) {
      if (!SetFileTimesUTF8(target.c_str(), time)) ZTRACE(3, "Sync/Restore: Could not restore local file timestamp");
    } else {
      ZTRACE(3, "Sync/Restore: Invalid file timestamp to restore: {0}");
      DirectoryEntryPtr remote(disk_->GetDirectoryEntry(source));
      if (remote) {
        time = remote->GetWriteTime(remote->modifiedTime);
        if (!SetFileTimesUTF8(target.c_str(), time)) ZTRACE(3, "Sync/Restore: Could not restore local file timestamp");
      } else {
        const int64_t local = GetFileModifiedTimeUTF8(target.c_str());
        time = local > 0 ? local : 1;
      }
    }
    if (owner != nullptr && owner->syncDB != nullptr) {
      owner->syncDB->AddOrUpdateFileOrDirectory(target, time, entry->fileSize);
    }
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "RestoreTask::RunRestore");
    ZREPORT(3, 2, e, "Error");
  }
}

void RestoreTask::RestoreDiskEntry(RestoreFileInfo* entry, const CStr& source, const CStr& target, int32_t number,
                                   CStr& lastDirectory) {
  const size_t localLength = strlen(entry->localPath);
  const CStr folder = localLength < 2 ? CStr() : CStr(entry->localPath, localLength - 1, 0);
  if (folder.Compare(lastDirectory.c_str()) != 0) {
    for (int32_t attempt = 0;; ++attempt) {
      try {
        if (!disk_->PathExists(folder)) disk_->CreateDirectoryRecursive(folder, logID_);
        lastDirectory = folder;
        break;
      } catch (ZVException& e) {
        if (attempt >= retryCount_) {
          ZREPORT(3, 2, e, "Restore: Failed to get directory listing for: %s", entry->localPath);
          break;
        }
      }
    }
  }
  if ((list_->GetRestoreOptions() & RestoreFileList::kKeepExisting) != 0) {
    DirectoryEntryPtr existing(disk_->GetDirectoryEntry(target));
    if (existing) {
      bytesToRestore_.fetch_sub(entry->fileSize);
      return;
    }
  }
  if (CopyWithRetry(target, source, entry->fileSize, true, number) && entry->hasResourceFork) {
    CopyWithRetry(CStr(entry->localPath) + "._" + entry->localFileName,
                  CStr(entry->remotePath) + "._" + entry->remoteFileName, 0, false, number);
  }
}

bool RestoreTask::CopyWithRetry(const CStr& target, const CStr& source, int64_t size, bool counted, int32_t number) {
  for (int32_t retries = 0;; ++retries) {
    try {
      disk_->CopyMovePath(source, target, true, false, false, logID_);
      if (counted) {
        filesRestored_.fetch_add(1);
        bytesRestored_.fetch_add(size);
      }
      ClearException(number);
      return true;
    } catch (ZVException& e) {
      if (retries >= retryCount_) {
        ZREPORT(3, 2, e, "Restore: Failed to restore file: %s", target);
        return false;
      }
      e.SetActivityID(number);
      if (e.FindCode(ZVCode::xOperationAborted) != nullptr) {
        cancelReason_.store(1);
        return false;
      }
      ZREPORT(3, 1, e, "Restore Retry: %s", target);
    }
  }
}

bool RestoreTask::RestoreLocalFile(const CStr& target, const CStr& source, RestoreFileInfo* entry, bool counted,
                                   int32_t number) {
  SyncJob* owner = static_cast<SyncJob*>(entry->owner);
  CreateDirectoryPath(target);
  if (owner != nullptr && LocalPathExists(target)) {
    FILE* held = OpenFileUTF8(target.c_str(), "ab");
    if (held == nullptr) {
      ZTRACE(3, "Sync: Local file in use, can't overwrite \"%s\"", target);
      return false;
    }
    fclose(held);
  }
  const CStr temp = TemporaryPath(target);
  const auto openTemp = [&temp] {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  };
  for (int32_t retries = 0;; ++retries) {
    if (LocalPathExists(temp)) {
      ZTRACE(4, "Sync: Old temp file found: \"%s\"", temp);
      UnlinkUTF8(temp.c_str());
    }
    int fd = openTemp();
    if (fd < 0) {
      if (owner != nullptr) env_.sleepMs(kWaitMs);
      fd = openTemp();
    }
    if (fd < 0) {
      ZVException e = MakeError(ZVCode::xFileOpenFailed, "xFileOpenFailed", "RestoreTask::RestoreLocalFile",
                                CStrFormat("%s (%d)", temp, errno));
      e.SetActivityID(number);
      if (owner == nullptr) {
        ZREPORT(3, 2, e, "Restore: Failed to open local file: %s", target);
      } else {
        ZREPORT(3, 2, e, "Sync: Could not create temp file while syncing \"%s\"", source);
      }
      return false;
    }
    fd_ = fd;
    counted_ = counted;
    attemptBytes_ = 0;
    try {
      disk_->ReadFile(source, &RestoreTask::OnRestoreData, this, false, false, logID_);
      fd_ = -1;
      if (::close(fd) != 0) {
        ZV_THROW(xFileWriteFailed, "Failed to write local restore file (%s)", temp);
      }
      fd = -1;
      if (owner != nullptr && entry->conflictCopy && LocalPathExists(target)) SyncJob::GetUnusedConflictedPath(target);
      // One rename replaces the target: it never stands missing.
      if (::rename(temp.c_str(), target.c_str()) != 0) {
        throw ZVException(ZVCode::xFileRenameFailed, __FILE__, __LINE__, "RestoreTask::RestoreLocalFile",
                          "xFileRenameFailed", nullptr,
                          CStr("An updated version of the file was downloaded but the existing copy on your local "
                               "drive could not be replaced."));
      }
      break;
    } catch (ZVException& e) {
      fd_ = -1;
      if (fd >= 0) ::close(fd);
      // A failed download leaves no hidden partial file behind.
      UnlinkUTF8(temp.c_str());
      const bool aborted = e.FindCode(ZVCode::xOperationAborted) != nullptr;
      if (owner == nullptr && retries < retryCount_) {
        bytesRestored_.fetch_sub(attemptBytes_);
        if (progress_ != nullptr) progress_->AddBytes(-attemptBytes_);
        e.SetActivityID(number);
        if (aborted) {
          cancelReason_.store(1);
          return false;
        }
        if (e.GetCode() == ZVCode::xFileNotFound) {
          ZREPORT(3, 2, e, "File to restore not found: \"%s\"", source);
          return false;
        }
        ZREPORT(3, 1, e, "Restore: Retrying download for \"%s\"", target);
        env_.sleepMs(kWaitMs);
        continue;
      }
      e.SetActivityID(number);
      if (!aborted) {
        if (owner == nullptr) {
          ZREPORT(3, 2, e, "Restore: Failed to restore \"%s\"", target);
        } else if (e.GetCode() != ZVCode::xFileNotFound) {
          ZREPORT(3, 2, e, "Sync: Could not sync \"%s\"", target);
        }
      }
      return false;
    }
  }
  if (owner != nullptr) {
    owner->fileTransferred.store(true);
    if (owner->syncDB != nullptr) owner->syncDB->DeleteFileInProgress(target);
  }
  if (counted) filesRestored_.fetch_add(1);
  ClearException(number);
  return true;
}

void RestoreTask::OnRestoreData(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  RestoreTask* task = static_cast<RestoreTask*>(progress.context);
  if (task->cancelReason_.load() != 0 || (task->progress_ != nullptr && task->progress_->cancel.load())) {
    throw ZVException(ZVCode::xOperationAborted, __FILE__, __LINE__, "OnRestoreData", "xOperationAborted");
  }
  uint32_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(task->fd_, data + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ZV_THROW(xFileWriteFailed, "Failed to write local restore file (%d/%d)", n < 0 ? -1 : static_cast<int>(written),
               static_cast<int>(length));
    }
    written += static_cast<uint32_t>(n);
  }
  if (task->counted_) {
    task->bytesRestored_.fetch_add(length);
    task->attemptBytes_ += length;
    if (task->progress_ != nullptr) task->progress_->AddBytes(length);
  }
}
