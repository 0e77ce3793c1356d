#include "onlinedisk/ZVFSCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "net/RequestDeadline.h"
#include "onlinedisk/DirectoryEntry.h"
#include "onlinedisk/FailedUploads.h"
#include "onlinedisk/ZVFSUtil.h"
#include "onlinedisk/ZorvikAPI.h"

namespace {

constexpr int32_t kVfsFirstPoolCells = 50;
constexpr int32_t kCreateAttempts = 10000;
constexpr uint32_t kDownloadRetryMs = 100;
constexpr const char* kCopySuffix = ".tmp";
constexpr const char* kRecordSuffix = ".tmp.path";

int64_t LocalFileSize(const CStr& path) {
  struct stat info {};
  if (path.IsEmpty() || ::stat(path.c_str(), &info) != 0) return 0;
  return info.st_size;
}

// The drive's error for a download that failed twice.
uint32_t DownloadError(const ZVException& e) {
  switch (e.GetCode()) {
    case ZVCode::xFileNotFound:
      return kZVFSErrorFileNotFound;
    case ZVCode::xHTTPBadResult:
      return e.GetResultCode() == 404 ? kZVFSErrorFileNotFound : kZVFSErrorMediumNotAccessible;
    case ZVCode::xUnknownEncryptionKey:
      return kZVFSErrorAccessDenied;
    default:
      return kZVFSErrorMediumNotAccessible;
  }
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string end(suffix);
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

ZVFSCache::ZVFSCache(const CStr& diskCacheFolder, const CStr& serviceCacheFolder, ZorvikAPI* disk,
                     std::function<int64_t()> clock)
    : open_(HashString, CompareString),
      closed_(HashString, CompareString),
      serviceCacheFolder_(serviceCacheFolder),
      disk_(disk),
      pool_(kVfsFirstPoolCells),
      clock_(std::move(clock)) {
  ZV_ASSERT(NULL != disk);
  folder_ = diskCacheFolder;
  if (!folder_.EndsWith('/')) folder_ += "/";
  folder_ += "zvfs";
  RecoverFolder();
  if (!CreateDirectoryPathForDir(folder_, kSecretFolderMode) || ::chmod(folder_.c_str(), kSecretFolderMode) != 0) {
    ZV_THROW(xFileWriteFailed, "Could not create the drive's cache folder %!", folder_);
  }
}

ZVFSCache::~ZVFSCache() {
  // An open copy that was never uploaded is kept like a failed upload.
  open_.RemoveAll([this](ZVFSFile* file) {
    {
      ZFastMutexLock hold(file->lock_);
      if (file->fd_ >= 0) {
        ::close(file->fd_);
        file->fd_ = -1;
      }
      if (file->cached_ && file->dirty_ && !KeepFailedUpload(file->path_, file->localPath_).IsEmpty()) {
        file->RemovePathRecord();
        file->deleteOnRelease_ = false;
      }
    }
    file->Release();
  });
  closed_.RemoveAll([](ZVFSFile* file) { file->Release(); });
  DeleteDirectoryTree(folder_);
}

int64_t ZVFSCache::Now() const { return clock_ ? clock_() : static_cast<int64_t>(::time(nullptr)); }

int64_t ZVFSCache::GetTotal() {
  ZFastMutexLock hold(*this);
  return total_;
}

void ZVFSCache::AddToTotal(int64_t delta) {
  ZFastMutexLock hold(*this);
  total_ += delta;
}

ZVFSFile* ZVFSCache::AllocFile() { return pool_.Alloc(); }

void ZVFSCache::FreeFile(ZVFSFile* file) { pool_.Free(file); }

void ZVFSCache::CloseFinished() {
  {
    std::lock_guard<std::mutex> hold(closeWaitLock_);
    ++closeGeneration_;
  }
  closeDone_.notify_all();
}

// --- start-up -------------------------------------------------------------------------------------

void ZVFSCache::RecoverFolder() {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(fs::path(folder_.c_str()), error)) {
    DeleteDirectoryTree(folder_);
    return;
  }
  // Copies whose record says they were changed and never uploaded are kept;
  // a copy that cannot be moved stays (with its record) for the next start.
  std::set<std::string> left;
  for (const fs::directory_entry& item : fs::directory_iterator(fs::path(folder_.c_str()), error)) {
    const std::string name = item.path().filename().string();
    if (!EndsWith(name, kRecordSuffix)) continue;
    const std::string copyName = name.substr(0, name.size() - std::strlen(".path"));
    const CStr copy = JoinPathChecked(folder_, CStr(copyName.c_str()));
    std::ifstream in(item.path());
    std::stringstream text;
    text << in.rdbuf();
    struct stat info {};
    if (::lstat(copy.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (KeepFailedUpload(CStr(text.str().c_str()), copy).IsEmpty()) {
      left.insert(name);
      left.insert(copyName);
    }
  }
  if (left.empty()) {
    DeleteDirectoryTree(folder_);
    return;
  }
  for (const fs::directory_entry& item : fs::directory_iterator(fs::path(folder_.c_str()), error)) {
    if (left.count(item.path().filename().string()) != 0) continue;
    fs::remove_all(item.path(), error);
  }
}

CStr ZVFSCache::KeepFailedUpload(const CStr& remotePath, const CStr& localPath) {
  try {
    const std::string_view local = localPath.View();
    const CStr fallback(std::string(local.substr(local.rfind('/') + 1)).c_str());
    const CStr destination = MakeFailedUploadPath(serviceCacheFolder_, remotePath, fallback, Now());
    if (RenameUTF8(localPath.c_str(), destination.c_str()) != 0) {
      ZV_THROW(xFileRenameFailed, "Could not move %! to %! (%d)", localPath, destination, errno);
    }
    ::unlink(CStrFormat("%!.path", localPath).c_str());
    ZVException info(ZVCode::xFileWriteFailed, __FILE__, __LINE__, "ZVFSCache::KeepFailedUpload", "xFileWriteFailed");
    ZREPORT(0, 0, info, "A copy of the file was archived to \"%!\"", destination);
    return destination;
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "Could not keep the unsaved copy %! of %!", localPath, remotePath);
    return CStr();
  }
}

// --- open and close ---------------------------------------------------------------------------

ZVFSFile* ZVFSCache::OpenFile(const CStr& path, uint32_t shareMode) {
  auto& bucket = open_.GetBucket(open_.IndexOf(path.c_str()));
  for (;;) {
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> hold(closeWaitLock_);
      generation = closeGeneration_;
    }
    {
      ZFastMutexLock hold(bucket.GetLock());
      ZVFSFile* file = open_.Find(path.c_str());
      if (file == nullptr) {
        file = AllocFile();
        file->Init(this, path, shareMode);
        open_.Add(file);
        return file;
      }
      if (!file->closing_) {
        ++file->referenceCount_;
        return file;
      }
    }
    // The path's last close is uploading: wait until it has finished.
    std::unique_lock<std::mutex> wait(closeWaitLock_);
    RequestDeadline::WaitWithin(closeDone_, wait, [&] { return closeGeneration_ != generation; });
  }
}

ZVFSFile* ZVFSCache::OpenExisting(const CStr& path) {
  auto& bucket = open_.GetBucket(open_.IndexOf(path.c_str()));
  for (;;) {
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> hold(closeWaitLock_);
      generation = closeGeneration_;
    }
    {
      ZFastMutexLock hold(bucket.GetLock());
      ZVFSFile* file = open_.Find(path.c_str());
      if (file == nullptr) return nullptr;
      if (!file->closing_) {
        ++file->referenceCount_;
        return file;
      }
    }
    std::unique_lock<std::mutex> wait(closeWaitLock_);
    RequestDeadline::WaitWithin(closeDone_, wait, [&] { return closeGeneration_ != generation; });
  }
}

void ZVFSCache::CloseFile(ZVFSFile* file) {
  auto& bucket = open_.GetBucket(open_.IndexOf(file->GetHashKey()));
  {
    ZFastMutexLock hold(bucket.GetLock());
    if (file->referenceCount_ >= 2) {
      --file->referenceCount_;
      return;
    }
    file->closing_ = true;
  }
  if (file->detached_.load()) {
    file->Release();
    FreeFile(file);
    return;
  }
  // The upload runs without the bucket lock: other paths of the bucket go
  // on; opens of this path wait for CloseFinished.
  auto leaveOpenTable = [&] {
    ZFastMutexLock hold(bucket.GetLock());
    open_.Remove(file);
  };
  auto discard = [&] {
    leaveOpenTable();
    file->Release();
    FreeFile(file);
    CloseFinished();
  };
  const CStr path = file->GetPath();

  if (!file->IsCached()) {
    try {
      file->Close(disk_);
    } catch (...) {
      discard();
      throw;
    }
    discard();
    return;
  }

  const int64_t size = file->GetSize();
  if (size < 0) {
    if (file->IsDirty()) {
      ZFastMutexLock hold(file->lock_);
      file->deleteOnRelease_ = false;  // left with its record for the next start
    }
    discard();
    throw ZVFSError(kZVFSErrorFileNotFound, CStrFormat("The local copy of %! is gone", path));
  }
  try {
    file->Close(disk_);
  } catch (ZVFSError& failure) {
    // The data is not on the disk: keep it where the user can find it.
    CStr kept;
    {
      ZFastMutexLock hold(file->lock_);
      if (file->fd_ >= 0) {
        ::close(file->fd_);
        file->fd_ = -1;
      }
      if (file->dirty_) {
        kept = KeepFailedUpload(path, file->localPath_);
        file->deleteOnRelease_ = false;  // moved, or left with its record for the next start
      }
    }
    discard();
    throw ZVFSError(failure.GetCode(), failure.GetMessage(), kept, failure.GetSystemError());
  } catch (...) {
    discard();
    throw;
  }

  DropClosedCopies(path);
  AddToTotal(size);
  while ((GetTotal() > GetLimit() && closed_.GetCount() > 0) || closed_.GetCount() > kMaxClosedCopies) {
    TrimFileCache(size);
  }
  {
    ZFastMutexLock hold(bucket.GetLock());  // lock order: open bucket, then closed bucket
    open_.Remove(file);
    auto& closedBucket = closed_.GetBucket(closed_.IndexOf(file->GetHashKey()));
    ZFastMutexLock holdClosed(closedBucket.GetLock());
    closed_.Add(file);
  }
  CloseFinished();
}

// --- local copies -------------------------------------------------------------------------------

void ZVFSCache::CreateCopy(int* fd, CStr* name) {
  int error = 0;
  for (int32_t attempt = 0; attempt < kCreateAttempts; ++attempt) {
    uint8_t random[8];
    RandomBytes(random, sizeof random);
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
    CStr candidate;
    candidate.Format("%!/%s-%u%s", folder_, hex, static_cast<uint32_t>(Now()), kCopySuffix);
    *fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (*fd >= 0) {
      *name = candidate;
      return;
    }
    error = errno;
  }
  ZTRACE(2, "Could not create cache file. Windows returned %d", error);
  throw ZVFSError(kZVFSErrorFileOffline, CStr("Could not create cache file"), CStr(), error);
}

void ZVFSCache::Download(const CStr& path, int fd) {
  ZVFSOnFileDataTag tag(fd);
  for (int attempt = 1;; ++attempt) {
    try {
      tag.offset = 0;
      disk_->ReadFile(path, ZVFSUtil::OnFileData, &tag, false, false, 0);
      return;
    } catch (ZVException& e) {
      if (attempt == 1) {
        if (sleeper_) {
          sleeper_(kDownloadRetryMs);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(kDownloadRetryMs));
        }
        if (::ftruncate(fd, 0) != 0) {
          ZTRACE(2, "Could not empty the cache file of %! (%d)", path, errno);
        }
        continue;
      }
      e.AddStackFrame(__FILE__, __LINE__, "ZVFSCache::CacheFileIfNeeded");
      ZREPORT(2, 2, e, "Could not read remote file");
      // A download the program gave up (interrupted) is no missing file.
      if (e.GetCode() == ZVCode::xOperationAborted) {
        throw ZVFSError(kZVFSErrorMediumNotAccessible, ZVException::GetSummary(e), CStr(), EINTR);
      }
      throw ZVFSError(DownloadError(e), ZVException::GetSummary(e));
    }
  }
}

bool ZVFSCache::ReuseClosedCopy(const CStr& path, int* fd, CStr* localPath) {
  auto& bucket = closed_.GetBucket(closed_.IndexOf(path.c_str()));
  ZFastMutexLock hold(bucket.GetLock());
  ZVFSFile* old = closed_.Find(path.c_str());
  if (old == nullptr) return false;
  const DirectoryEntryPtr entry(disk_->GetDirectoryEntry(path));
  if (entry == nullptr) return false;
  bool reused = false;
  {
    ZFastMutexLock holdOld(old->lock_);
    if (entry->modifiedTime > 0 && entry->modifiedTime <= old->closeTime_ && entry->fileSize == old->closedSize_) {
      *fd = ::open(old->localPath_.c_str(), O_RDWR | O_CLOEXEC);
      struct stat info {};
      if (*fd >= 0 && ::fstat(*fd, &info) == 0) {
        AddToTotal(-static_cast<int64_t>(info.st_size));
        old->deleteOnRelease_ = false;
        *localPath = old->localPath_;
        reused = true;
      } else if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
      }
    }
  }
  if (!reused) AddToTotal(-LocalFileSize(old->GetLocalPath()));
  closed_.Remove(old);
  old->Release();
  FreeFile(old);
  return reused;
}

void ZVFSCache::CacheFileIfNeeded(ZVFSFile* file, bool create, bool* downloaded) {
  if (downloaded != nullptr) *downloaded = false;
  // One caller at a time makes the copy; the file's own lock is not held
  // meanwhile (lock order: cacheLock_, then closed bucket, then lock_).
  // A bounded caller waits only within its RequestDeadline: another may be
  // downloading through a stalled storage.
  try {
    RequestDeadline::LockWithin(file->cacheLock_);
  } catch (const ZVException& e) {
    throw ZVFSError(kZVFSErrorMediumNotAccessible, ZVException::GetSummary(e), CStr(),
                    e.GetCode() == ZVCode::xOperationAborted ? EINTR : 0);
  }
  std::lock_guard<std::timed_mutex> caching(file->cacheLock_, std::adopt_lock);
  if (file->IsCached()) return;
  const CStr path = file->GetPath();
  // A detached file's path names the file that replaced it: nothing there
  // is its data.
  if (file->detached_.load()) {
    throw ZVFSError(kZVFSErrorMediumNotAccessible, CStrFormat("The replaced file %! has no local copy", path));
  }
  int fd = -1;
  CStr name;
  bool fetched = false;
  if (create) {
    DropClosedCopies(path);
  }
  if (create || !ReuseClosedCopy(path, &fd, &name)) {
    CreateCopy(&fd, &name);
    if (!create) {
      try {
        Download(path, fd);
      } catch (...) {
        ::close(fd);
        ::unlink(name.c_str());
        throw;
      }
      fetched = true;
    }
  }
  {
    ZFastMutexLock hold(file->lock_);
    file->fd_ = fd;
    file->localPath_ = name;
    file->cached_ = true;
    file->dirty_ = false;
    struct stat copy {};
    file->copySize_.store(::fstat(fd, &copy) == 0 ? copy.st_size : 0);
    if (create && !file->MarkDirty()) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      file->fd_ = -1;
      file->localPath_ = CStr();
      file->cached_ = false;
      file->copySize_.store(-1);
      throw ZVFSError(kZVFSErrorFileOffline, CStr("Could not record the cache file"), CStr(), error);
    }
  }
  if (downloaded != nullptr) *downloaded = fetched;
  if (fetched && notifier_) notifier_(path);
}

// --- tables --------------------------------------------------------------------------------------

bool ZVFSCache::GetOpenFileInfo(const CStr& path, int64_t* size, CStr* attributes) {
  auto& bucket = open_.GetBucket(open_.IndexOf(path.c_str()));
  ZFastMutexLock hold(bucket.GetLock());
  ZVFSFile* file = open_.Find(path.c_str());
  if (file == nullptr) return false;
  // Neither waits for the file's lock: an upload in progress holds it.
  if (size != nullptr) *size = file->GetKnownSize();
  if (attributes != nullptr) *attributes = file->GetPendingAttributes();
  return true;
}

std::vector<std::pair<CStr, int64_t>> ZVFSCache::GetOpenFilesIn(const CStr& folder) {
  std::vector<std::pair<CStr, int64_t>> found;
  const std::string_view parent = folder.View();
  open_.ForEach(
      [&](ZVFSFile* file, void*) {
        const std::string_view key(file->GetHashKey());  // guarded by the bucket lock ForEach holds
        const size_t slash = key.rfind('/');
        if (slash != std::string_view::npos && key.substr(0, slash) == parent) {
          found.emplace_back(CStr(file->GetHashKey()), file->GetKnownSize());
        }
        return true;
      },
      nullptr);
  return found;
}

void ZVFSCache::DropClosedCopies(const CStr& path) {
  auto& bucket = closed_.GetBucket(closed_.IndexOf(path.c_str()));
  ZFastMutexLock hold(bucket.GetLock());
  while (ZVFSFile* file = closed_.Find(path.c_str())) {
    AddToTotal(-LocalFileSize(file->GetLocalPath()));
    closed_.Remove(file);
    file->Release();
    FreeFile(file);
  }
}

void ZVFSCache::DetachOpenFile(ZVFSFile* file) {
  auto& bucket = open_.GetBucket(open_.IndexOf(file->GetHashKey()));
  ZFastMutexLock hold(bucket.GetLock());
  if (file->detached_.load() || open_.Find(file->GetHashKey()) != file) return;
  open_.Remove(file);
  file->detached_.store(true);
}

int32_t ZVFSCache::CountReferences(ZVFSFile* file) {
  ZFastMutexLock hold(open_.GetBucket(open_.IndexOf(file->GetHashKey())).GetLock());
  return file->referenceCount_;
}

void ZVFSCache::RenameFileEntry(const CStr& oldPath, const CStr& newPath, Table table) {
  FileTable& files = table == kOpenTable ? open_ : closed_;
  const uint32_t a = files.IndexOf(oldPath.c_str());
  const uint32_t b = files.IndexOf(newPath.c_str());
  // Two bucket locks in ascending order (one when both paths share a bucket).
  ZFastMutexLock first(files.GetBucket(std::min(a, b)).GetLock());
  ZFastMutexLock second(files.GetBucket(std::max(a, b)).GetLock());  // recursive when a == b
  ZVFSFile* file = files.Find(oldPath.c_str());
  if (file == nullptr) return;
  // A closed copy already under the new name is stale: the file it held is
  // being replaced.
  if (table == kClosedTable) DropClosedCopies(newPath);
  files.Remove(file);
  file->SetPath(newPath);
  files.Add(file);
}

void ZVFSCache::TrimFileCache(int64_t need) {
  if (closed_.GetCount() == 0) return;
  struct Pick {
    ZVFSFile* file = nullptr;
    std::string key;
    int64_t size = 0;
    int64_t closeTime = 0;
  } pick;
  closed_.ForEach(
      [&](ZVFSFile* file, void*) {
        const int64_t size = file->GetClosedSize();
        const int64_t closeTime = file->GetCloseTime();
        const bool better = pick.file == nullptr ||
                            ((pick.size <= 2 * need || size >= 2 * need) &&
                             (pick.closeTime < closeTime || (pick.closeTime == closeTime && pick.size > size)));
        if (better) pick = Pick{file, file->GetHashKey(), size, closeTime};
        return true;
      },
      nullptr);
  if (pick.file == nullptr) return;
  auto& bucket = closed_.GetBucket(closed_.IndexOf(pick.key.c_str()));
  ZFastMutexLock hold(bucket.GetLock());
  if (closed_.Find(pick.key.c_str()) != pick.file) return;  // taken meanwhile; the caller asks again
  closed_.Remove(pick.file);
  // A copy without a closed size is released too (nothing of it stays behind).
  AddToTotal(-LocalFileSize(pick.file->GetLocalPath()));
  pick.file->Release();
  FreeFile(pick.file);
}
