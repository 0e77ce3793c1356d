#include "onlinedisk/ZVFSFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/ZVFSCache.h"
#include "onlinedisk/ZVFSError.h"
#include "onlinedisk/ZorvikAPI.h"

namespace {

CStr RecordPath(const CStr& localPath) { return CStrFormat("%!.path", localPath); }

}  // namespace

void ZVFSFile::Init(ZVFSCache* cache, const CStr& path, uint32_t shareMode) {
  ZFastMutexLock hold(lock_);
  cache_ = cache;
  key_ = path;
  path_ = path;
  prev = next = nullptr;
  modifiedTime_ = uploadTime_ = closeTime_ = 0;
  cached_ = dirty_ = uploadFailed_ = false;
  localPath_ = CStr();
  fd_ = -1;
  deleteOnRelease_ = true;
  released_ = false;
  closedSize_ = -1;
  shareMode_ = shareMode;
  referenceCount_ = 1;
  closing_ = false;
  detached_.store(false);
  copySize_.store(-1);
  std::lock_guard<std::mutex> attributes(attributesLock_);
  pendingAttributes_ = CStr();
  baseAttributes_ = CStr();
  attributesCommitted_ = false;
  touchedAt_ = 0;
  ++attributesGeneration_;
}

void ZVFSFile::SetPath(const CStr& path) {
  ZFastMutexLock hold(lock_);
  key_ = path;
  path_ = path;
  if (dirty_) WritePathRecord();
}

bool ZVFSFile::Read(void* buffer, uint32_t length, uint32_t* bytesRead, int64_t offset) {
  ZFastMutexLock hold(lock_);
  *bytesRead = 0;
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  auto* out = static_cast<char*>(buffer);
  while (*bytesRead < length) {
    const ssize_t n = ::pread(fd_, out + *bytesRead, length - *bytesRead, offset + *bytesRead);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // end of the copy
    *bytesRead += static_cast<uint32_t>(n);
  }
  return true;
}

bool ZVFSFile::Write(const void* buffer, uint32_t length, uint32_t* bytesWritten, int64_t offset) {
  ZFastMutexLock hold(lock_);
  *bytesWritten = 0;
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (!MarkDirty()) return false;
  const auto* in = static_cast<const char*>(buffer);
  while (*bytesWritten < length) {
    const ssize_t n = ::pwrite(fd_, in + *bytesWritten, length - *bytesWritten, offset + *bytesWritten);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    *bytesWritten += static_cast<uint32_t>(n);
  }
  if (offset + length > copySize_.load()) copySize_.store(offset + length);
  uploadFailed_ = false;
  TouchModifiedTime();
  return true;
}

bool ZVFSFile::SetFileSize(int64_t size) {
  ZFastMutexLock hold(lock_);
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (!MarkDirty()) return false;
  if (::ftruncate(fd_, size) != 0) {
    const int error = errno;
    ZTRACE(2, "ZVFS File Context: SetFileSize() could not set end of file. Windows returned %d", error);
    errno = error;
    return false;
  }
  copySize_.store(size);
  uploadFailed_ = false;
  TouchModifiedTime();
  return true;
}

void ZVFSFile::TouchModifiedTime() {
  modifiedTime_ = cache_->Now();
  std::lock_guard<std::mutex> hold(attributesLock_);
  if (touchedAt_ == modifiedTime_ && !pendingAttributes_.IsEmpty()) return;
  if (pendingAttributes_.IsEmpty()) pendingAttributes_ = baseAttributes_;
  pendingAttributes_.SetAttributeInt64("mtime", modifiedTime_);
  touchedAt_ = modifiedTime_;
  attributesCommitted_ = false;
  ++attributesGeneration_;
}

bool ZVFSFile::MarkDirty() {
  if (dirty_) return true;
  try {
    WritePathRecord();
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "Could not record the cache file of %!", path_);
    if (errno == 0) errno = EIO;
    return false;
  }
  dirty_ = true;
  return true;
}

void ZVFSFile::WritePathRecord() {
  const CStr record = RecordPath(localPath_);
  const int fd = ::open(record.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) ZV_THROW(xFileWriteFailed, "Could not create %! (%d)", record, errno);
  const std::string_view text = path_.View();
  const ssize_t written = ::write(fd, text.data(), text.size());
  const int error = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size())) {
    ::unlink(record.c_str());
    errno = error;
    ZV_THROW(xFileWriteFailed, "Could not write %! (%d)", record, error);
  }
}

void ZVFSFile::RemovePathRecord() {
  if (!localPath_.IsEmpty()) ::unlink(RecordPath(localPath_).c_str());
}

int64_t ZVFSFile::GetSize() {
  ZFastMutexLock hold(lock_);
  if (fd_ < 0) return -1;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return -1;
  return info.st_size;
}

bool ZVFSFile::ReadForUpload(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto* cursor = static_cast<UploadCursor*>(context);
  for (;;) {
    const ssize_t n = ::pread(cursor->fd, buffer, capacity, cursor->offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      length = 0;
      return false;
    }
    length = static_cast<uint32_t>(n);
    cursor->offset += n;
    return true;
  }
}

void ZVFSFile::Flush(ZorvikAPI* disk) {
  if (detached_.load()) return;
  ZFastMutexLock hold(lock_);
  const int64_t size = GetSize();
  if (size < 0) {
    const int error = errno;
    ZTRACE(2, "ZVFS File Context: Flush() could not get file size (%lld returned for size). Windows returned %d",
           static_cast<long long>(size), error);
    throw ZVFSError(kZVFSErrorNetWriteFault, CStrFormat("Could not read the size of %!", localPath_), CStr(),
                    fd_ < 0 ? EBADF : error);
  }
  UploadCursor cursor{fd_, 0};
  CStr attributes;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> holdAttributes(attributesLock_);
    attributes = pendingAttributes_;
    generation = attributesGeneration_;
  }
  // Attributes taken from the old entry may hold the old content's digest:
  // never stored with new content.
  attributes.RemoveAttribute("md5");
  try {
    disk->WriteFile(path_, size, ReadForUpload, &cursor, false, false, attributes.IsEmpty() ? nullptr : &attributes,
                    nullptr, nullptr, 0, nullptr);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVFSFile::Flush");
    ZREPORT(2, 2, e, "Could not commit file changes");
    uploadFailed_ = true;
    throw ZVFSError(e.GetCode() == ZVCode::xUnknownEncryptionKey ? kZVFSErrorAccessDenied : kZVFSErrorNetWriteFault,
                    ZVException::GetSummary(e));
  }
  dirty_ = false;
  uploadTime_ = cache_->Now();
  RemovePathRecord();
  std::lock_guard<std::mutex> holdAttributes(attributesLock_);
  if (generation == attributesGeneration_ && !attributes.IsEmpty()) attributesCommitted_ = true;
}

void ZVFSFile::Close(ZorvikAPI* disk) {
  if (IsDirty()) {
    {
      ZFastMutexLock hold(lock_);
      if (uploadFailed_) throw ZVFSError(kZVFSErrorNetWriteFault, CStrFormat("The upload of %! failed", path_));
    }
    Flush(disk);
  } else {
    CommitAttributes(disk);
  }
  ZFastMutexLock hold(lock_);
  closeTime_ = cache_->Now();
  if (fd_ >= 0) {
    closedSize_ = GetSize();
    ::close(fd_);
    fd_ = -1;
  }
  copySize_.store(-1);
}

void ZVFSFile::CommitAttributes(ZorvikAPI* disk) {
  if (IsDirty() || detached_.load()) return;
  CStr attributes;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> hold(attributesLock_);
    if (!attributesCommitted_) attributes = pendingAttributes_;
    generation = attributesGeneration_;
  }
  if (attributes.IsEmpty()) return;
  try {
    disk->SetFileAttributesW(GetPath(), attributes, 0);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVFSFile::Close");
    ZREPORT(2, 2, e, "Could not commit file changes");
    throw ZVFSError(e.GetCode() == ZVCode::xUnknownEncryptionKey ? kZVFSErrorAccessDenied : kZVFSErrorNetWriteFault,
                    ZVException::GetSummary(e));
  }
  std::lock_guard<std::mutex> hold(attributesLock_);
  if (generation == attributesGeneration_) attributesCommitted_ = true;
}

void ZVFSFile::Release() {
  ZFastMutexLock hold(lock_);
  if (released_) return;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (cached_ && deleteOnRelease_) {
    ::unlink(localPath_.c_str());
    RemovePathRecord();
  }
  cached_ = false;
  localPath_ = CStr();
  released_ = true;
  copySize_.store(-1);
}

CStr ZVFSFile::GetPath() {
  ZFastMutexLock hold(lock_);
  return path_;
}
CStr ZVFSFile::GetLocalPath() {
  ZFastMutexLock hold(lock_);
  return localPath_;
}
CStr ZVFSFile::GetPendingAttributes() {
  std::lock_guard<std::mutex> hold(attributesLock_);
  return pendingAttributes_;
}
void ZVFSFile::SetPendingAttributes(const CStr& attributes) {
  std::lock_guard<std::mutex> hold(attributesLock_);
  pendingAttributes_ = attributes;
  attributesCommitted_ = false;
  touchedAt_ = 0;
  ++attributesGeneration_;
}
void ZVFSFile::SetBaseAttributes(const CStr& attributes) {
  std::lock_guard<std::mutex> hold(attributesLock_);
  baseAttributes_ = attributes;
}
CStr ZVFSFile::GetBaseAttributes() {
  std::lock_guard<std::mutex> hold(attributesLock_);
  return baseAttributes_;
}
bool ZVFSFile::IsCached() {
  ZFastMutexLock hold(lock_);
  return cached_;
}
bool ZVFSFile::IsDirty() {
  ZFastMutexLock hold(lock_);
  return dirty_;
}
int64_t ZVFSFile::GetCloseTime() {
  ZFastMutexLock hold(lock_);
  return closeTime_;
}
int64_t ZVFSFile::GetClosedSize() {
  ZFastMutexLock hold(lock_);
  return closedSize_;
}
uint32_t ZVFSFile::GetShareMode() {
  ZFastMutexLock hold(lock_);
  return shareMode_;
}
