#include "core/FileSnapshotManager.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikBackupStream.h"

namespace {

constexpr uint32_t kFileAttributeCompressed = 0x800;
constexpr uint32_t kShareReadWriteDelete = 0x7;
constexpr uint32_t kBackupOpenFlags = kFileFlagBackupSemantics | kFileFlagOpenReparsePoint;
constexpr size_t kReadableTestSize = 1024;
constexpr int32_t kFirstVersionOfServerSnapshots = 5;
constexpr int32_t kVersionXP = 3;
constexpr uint64_t kMaxModeBits = 07777;
constexpr uint64_t kNanosecondsPerSecond = 1000000000;
constexpr const char* kInvalidFilenameText = "The filename contains characters that are not valid on Windows.";

// Property names.
constexpr const char* kPropertyAttributes = "wattr";
constexpr const char* kPropertyModified = "mtime";
constexpr const char* kPropertyCreated = "ctime";
constexpr const char* kPropertyAccessed = "atime";
constexpr const char* kPropertyMode = "mode";
constexpr const char* kPropertyOwner = "uid";
constexpr const char* kPropertyGroup = "gid";
constexpr const char* kPropertyModifiedNanoseconds = "mtimens";
constexpr const char* kPropertyAccessedNanoseconds = "atimens";

// Closes the handle when the scope ends, also by an exception.
class ScopedFileHandle {
 public:
  explicit ScopedFileHandle(ZorvikFileHandle handle) : handle_(handle) {}
  ~ScopedFileHandle() { CloseHandleRef(&handle_); }
  ScopedFileHandle(const ScopedFileHandle&) = delete;
  ScopedFileHandle& operator=(const ScopedFileHandle&) = delete;

 private:
  ZorvikFileHandle handle_;
};

// Unix seconds as the properties write them: unsigned 32-bit where that
// holds the time (1970 to 2106), the full signed value otherwise.
CStr TimeText(int64_t seconds) {
  if (seconds >= 0 && seconds <= static_cast<int64_t>(UINT32_MAX)) {
    return CStrFormat("%u", static_cast<uint32_t>(seconds));
  }
  return CStrFormat("%lld", seconds);
}

template <class Number>
bool ParseWhole(const CStr& text, Number* value) {
  const char* end = text.c_str() + text.Length();
  const auto [at, error] = std::from_chars(text.c_str(), end, *value);
  return !text.IsEmpty() && error == std::errc() && at == end;
}

// The stored time of a property with its nanoseconds; false when the time is
// missing, malformed or 0 (leave the time as it is).
bool StoredTime(IRestoreCallback* callback, const char* secondsName, const char* nanosecondsName, timespec* time) {
  int64_t seconds = 0;
  if (!ParseWhole(callback->GetFileProperty(secondsName), &seconds) || seconds == 0) return false;
  uint64_t nanoseconds = 0;
  if (!ParseWhole(callback->GetFileProperty(nanosecondsName), &nanoseconds) || nanoseconds >= kNanosecondsPerSecond) {
    nanoseconds = 0;
  }
  time->tv_sec = static_cast<time_t>(seconds);
  time->tv_nsec = static_cast<long>(nanoseconds);
  return true;
}

// The creation time where the file system records it, else the last status
// change.
int64_t CreationTime(ZorvikFileHandle handle, const struct stat& st) {
  struct statx extended;
  if (statx(handle, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME) != 0) {
    return extended.stx_btime.tv_sec;
  }
  return st.st_ctim.tv_sec;
}

void AskForCompression(ZorvikFileHandle handle) {
  int flags = 0;
  if (ioctl(handle, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_COMPR_FL) != 0) return;
  flags |= FS_COMPR_FL;
  if (ioctl(handle, FS_IOC_SETFLAGS, &flags) != 0) ZTRACE(5, "Restore: the file system does not compress this file");
}

ssize_t ReadRetrying(ZorvikFileHandle handle, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = read(handle, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// The stream part of a file: everything the stream reader yields except
// main data, which is skipped and read later as such.
void SendStreamPart(ZorvikFileHandle handle, unsigned char* buffer, size_t readLimit, IBackupCallback* callback) {
  ZorvikBackupStreamReader reader(handle);
  size_t bufLen = 0;         // bytes held at the buffer's start
  uint64_t streamLeft = 0;   // of the current stream, identifier included; 0: an identifier is next
  bool isMainData = false;   // the current stream is main data
  bool headerSent = false;
  for (;;) {
    size_t got = 0;
    const int err = reader.Read(buffer + bufLen, std::min(kBackupBufferSize - bufLen, readLimit), &got);
    if (err == ENOTSUP || err == EOPNOTSUPP) break;
    if (err != 0) ZV_THROW(xFileReadFailed, "BackupRead failed: %! (%d)", FormatSystemError(err), err);
    if (got == 0) break;
    bufLen += got;
    size_t used = 0;
    while (used < bufLen) {
      if (streamLeft == 0) {
        if (bufLen - used < kBackupStreamIdSize) break;  // the rest of the identifier comes with the next read
        const BackupStreamId id = DecodeBackupStreamId(buffer + used);
        streamLeft = kBackupStreamIdSize + id.nameSize + id.size;
        isMainData = id.id == kBackupStreamData;
      }
      const size_t inBuffer = static_cast<size_t>(std::min<uint64_t>(streamLeft, bufLen - used));
      if (!isMainData) {
        if (!headerSent) {
          callback->WriteStreamHeader(0);
          headerSent = true;
        }
        callback->WriteData(buffer + used, static_cast<uint32_t>(inBuffer));
      }
      used += inBuffer;
      streamLeft -= inBuffer;
      if (isMainData && streamLeft > 0) {
        uint64_t moved = 0;
        if (const int seekErr = reader.Seek(streamLeft, &moved); seekErr != 0) {
          ZV_THROW(xFileReadFailed, "BackupFile:BackupSeek failed: %! (%d)", FormatSystemError(seekErr), seekErr);
        }
        if (moved != streamLeft) ZV_THROW(xFileReadFailed, "%s", "BackupFile:BackupSeek failed to seek requested length");
        streamLeft = 0;
      }
    }
    std::memmove(buffer, buffer + used, bufLen - used);
    bufLen -= used;
  }
  ZV_ASSERT(bufLen == 0);
}

void SendMainData(ZorvikFileHandle handle, unsigned char* buffer, IBackupCallback* callback) {
  struct stat st;
  if (fstat(handle, &st) != 0) {
    const int err = errno;
    ZV_THROW(xFileReadFailed, "ReadFile failed: %! (%d)", FormatSystemError(err), err);
  }
  const int64_t size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  if (size <= 0) return;
  callback->EndOfFileData();
  if (lseek(handle, 0, SEEK_SET) < 0) {
    const int err = errno;
    ZV_THROW(xFileReadFailed, "BackupFile:SetFilePointer failed: %! (%d)", FormatSystemError(err), err);
  }
  int64_t sent = 0;
  for (;;) {
    const ssize_t n = ReadRetrying(handle, buffer, kBackupBufferSize);
    if (n < 0) {
      const int err = errno;
      ZV_THROW(xFileReadFailed, "ReadFile failed: %! (%d)", FormatSystemError(err), err);
    }
    if (n == 0) break;
    sent += n;
    callback->WriteFileData(buffer, static_cast<uint32_t>(n), std::max<int64_t>(0, size - sent));
  }
}

}  // namespace

void FileSnapshotManager::SetUpSnapshots(bool useSnapshots) {
  Release();
  if (!useSnapshots) return;
  const int32_t version = GetWindowsVersion();
  const char* library = version >= kFirstVersionOfServerSnapshots ? kSnapshotLibraryName
                        : version == kVersionXP                   ? kSnapshotLibraryNameXP
                                                                  : nullptr;
  if (library == nullptr) return;
  // Volume-snapshot libraries do not exist on this system: the library is
  // missing, and without it snapshots stay disabled.
  ZTRACE(5, "Backup: Volume snapshot library %s is not available", library);
}

void FileSnapshotManager::Release() { snapshotsEnabled_ = false; }

CStr FileSnapshotManager::AttemptSnapshot(const char* path) {
  // Snapshots are never enabled here (SetUpSnapshots), so every file is read
  // from its own path.
  ZTRACE(5, "Backup: Volume snapshots not enabled for \"%s\"", path == nullptr ? "" : path);
  return CStr(path);
}

ZorvikFileHandle FileSnapshotManager::OpenForBackup(const char* path, bool forReading) {
  if (!forReading) return CreateFileUTF8(path, kFileAccessWrite, kShareReadWriteDelete, kCreateAlways, kBackupOpenFlags);
  const CStr readPath = AttemptSnapshot(path);
  ZorvikFileHandle handle =
      CreateFileUTF8(readPath.c_str(), kFileAccessRead, kShareReadWriteDelete, kOpenExisting, kBackupOpenFlags);
  if (handle == kInvalidFileHandle && path != nullptr && readPath != CStr(path)) {
    handle = CreateFileUTF8(path, kFileAccessRead, kShareReadWriteDelete, kOpenExisting, kBackupOpenFlags);
  }
  return handle;
}

ZorvikFileHandle FileSnapshotManager::OpenUTF8(const char* path, bool forReading) {
  const ZorvikFileHandle handle = OpenForBackup(path, forReading);
  if (handle != kInvalidFileHandle) return handle;
  const int err = errno;
  if (err == ENAMETOOLONG || path == nullptr) ZV_THROW(xInvalidFilename, "%s", kInvalidFilenameText);
  ZV_THROW(xFileOpenFailed, "%! (%d)", FormatSystemError(err), err);
}

void FileSnapshotManager::TestFileReadable(ZorvikFileHandle handle) {
  char probe[kReadableTestSize];
  if (ReadRetrying(handle, probe, sizeof probe) < 0) {
    const int err = errno;
    ZV_THROW(xFileReadFailed, "%! (%d)", FormatSystemError(err), err);
  }
  lseek(handle, 0, SEEK_SET);
}

void FileSnapshotManager::BackupFileAttributes(ZorvikFileHandle handle, const char* path, IBackupCallback* callback) {
  struct stat st;
  if (fstat(handle, &st) != 0) {
    const int err = errno;
    ZV_THROW(xFileReadFailed, "BackupFileAttributes failed: %! (%d)", FormatSystemError(err), err);
  }
  callback->SetFileProperty(kPropertyAttributes, CStrFormat("%u", FileAttributesFromStatus(st, path)).c_str());
  callback->SetFileProperty(kPropertyModified, TimeText(st.st_mtim.tv_sec).c_str());
  callback->SetFileProperty(kPropertyCreated, TimeText(CreationTime(handle, st)).c_str());
  callback->SetFileProperty(kPropertyAccessed, TimeText(st.st_atim.tv_sec).c_str());
  callback->SetFileProperty(kPropertyMode, CStrFormat("%u", static_cast<uint32_t>(st.st_mode & kMaxModeBits)).c_str());
  callback->SetFileProperty(kPropertyOwner, CStrFormat("%u", static_cast<uint32_t>(st.st_uid)).c_str());
  callback->SetFileProperty(kPropertyGroup, CStrFormat("%u", static_cast<uint32_t>(st.st_gid)).c_str());
  callback->SetFileProperty(kPropertyModifiedNanoseconds, CStrFormat("%ld", st.st_mtim.tv_nsec).c_str());
  callback->SetFileProperty(kPropertyAccessedNanoseconds, CStrFormat("%ld", st.st_atim.tv_nsec).c_str());
}

void FileSnapshotManager::BackupFile(uint32_t flags, const char* path, IBackupCallback* callback) {
  ZV_ASSERT(0 != path && 0 != callback);
  const ZorvikFileHandle handle = OpenForBackup(path, true);
  if (handle == kInvalidFileHandle) {
    const int err = errno;
    ZV_THROW(xFileOpenFailed, "%! (%d)", FormatSystemError(err), err);
  }
  ScopedFileHandle closer(handle);
  try {
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBackupBufferSize]);
    BackupFileAttributes(handle, path, callback);
    SendStreamPart(handle, buffer.get(), streamReadLimit_, callback);
    if ((flags & kBackupFlagDirectory) == 0) SendMainData(handle, buffer.get(), callback);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupWriteHelper(const void* bytes, uint32_t length, uint32_t restoreFlags, ZorvikBackupStreamWriter& context) {
  size_t written = 0;
  const int err = context.Write(bytes, length, (restoreFlags & kRestoreFlagNoSecurity) == 0, &written);
  if (err == kInvalidStreamData) {
    ZV_THROW(xInvalidFileData, "RestoreFile:BackupWrite invalid file data: %! (%d)", FormatSystemError(err), err);
  }
  if (err != 0) ZV_THROW(xFileWriteFailed, "RestoreFile:BackupWrite failed: %! (%d)", FormatSystemError(err), err);
  if (written != length) {
    ZV_THROW(xFileWriteFailed, "BackupFile:BackupWrite failed to write requested length (%d/%d)",
             static_cast<int32_t>(written), static_cast<int32_t>(length));
  }
}

void FileSnapshotManager::RestoreFile(bool isDirectory, const char* path, IRestoreCallback* callback,
                                      uint32_t restoreFlags) {
  ZV_ASSERT(0 != path && 0 != callback);
  ZorvikFileHandle handle;
  if (isDirectory) {
    errno = 0;
    if (!CreateDirUTF8(path) && errno != EEXIST) {
      const int err = errno != 0 ? errno : ENAMETOOLONG;
      ZV_THROW(xCreateDirectoryFailed, "Failed create directory during restore: %! (%d)", FormatSystemError(err), err);
    }
    handle = CreateFileUTF8(path, kFileAccessRead, kShareReadWriteDelete, kOpenExisting, kBackupOpenFlags);
  } else {
    handle = CreateFileUTF8(path, kFileAccessRead | kFileAccessWrite, kShareReadWriteDelete, kCreateAlways,
                            kBackupOpenFlags);
  }
  if (handle == kInvalidFileHandle) {
    const int err = errno;
    ZV_THROW(xFileOpenFailed, "%! (%d)", FormatSystemError(err), err);
  }
  ScopedFileHandle closer(handle);
  try {
    RestoreFileToHandle(handle, path, callback, restoreFlags);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void FileSnapshotManager::RestoreFileToHandle(ZorvikFileHandle handle, const char* shownPath,
                                              IRestoreCallback* callback, uint32_t restoreFlags) {
  ZV_ASSERT(handle != kInvalidFileHandle && 0 != callback);
  try {
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBackupBufferSize]);
    // Asked once: whether it is a folder, and its owner and mode for the
    // properties (writing data changes neither).
    struct stat status;
    const bool known = fstat(handle, &status) == 0;
    ZorvikBackupStreamWriter writer(handle, known ? (S_ISDIR(status.st_mode) ? 1 : 0) : -1);
    int32_t type = 0;
    int64_t metadataLength = 0;
    callback->ReadStreamHeader(&type, &metadataLength);
    const uint32_t onlyMainData = kRestoreFlagNoSecurity | kRestoreFlagOnlyMainData;
    if (type == 0 && metadataLength > 0 && (restoreFlags & onlyMainData) != onlyMainData) {
      while (metadataLength > 0) {
        const int32_t bufLen = callback->ReadData(buffer.get(), kBackupBufferSize);
        ZV_ASSERT(0 < bufLen && bufLen <= metadataLength);
        metadataLength -= bufLen;
        BackupWriteHelper(buffer.get(), static_cast<uint32_t>(bufLen), restoreFlags, writer);
      }
    }

    int64_t dataLength = 0;
    callback->GetRemainingSize(&dataLength);
    if (dataLength > 0) {
      BackupStreamId id;
      id.id = kBackupStreamData;
      id.size = static_cast<uint64_t>(dataLength);
      unsigned char idBytes[kBackupStreamIdSize];
      EncodeBackupStreamId(id, idBytes);
      BackupWriteHelper(idBytes, kBackupStreamIdSize, restoreFlags, writer);
      while (dataLength > 0) {
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(dataLength, kBackupBufferSize));
        const int32_t bufLen = callback->ReadFileData(buffer.get(), want);
        ZV_ASSERT(0 < bufLen && bufLen <= dataLength);
        BackupWriteHelper(buffer.get(), static_cast<uint32_t>(bufLen), restoreFlags, writer);
        dataLength -= bufLen;
      }
    }
    int64_t excess = 0;
    for (int32_t n; (n = callback->ReadFileData(buffer.get(), kBackupBufferSize)) > 0;) excess += n;
    if (excess > 0) ZV_THROW(xExcessRestoreData, "%lld", excess);

    RestoreFileAttributes(shownPath, handle, callback, restoreFlags, known ? &status : nullptr);
    writer.Finish();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void FileSnapshotManager::RestoreFileAttributes(const char* path, ZorvikFileHandle handle, IRestoreCallback* callback,
                                                uint32_t restoreFlags, const struct stat* status) {
  ZV_ASSERT(0 != callback);
  const char* shownPath = path == nullptr ? "" : path;
  uint32_t attributes = 0;
  if (ParseWhole(callback->GetFileProperty(kPropertyAttributes), &attributes) && attributes != 0) {
    SetFileAttributesOnHandle(handle, attributes, status);
    if ((attributes & kFileAttributeCompressed) != 0) AskForCompression(handle);
  }

  if ((restoreFlags & kRestoreFlagNoSecurity) == 0) {
    // The owner first: changing it clears the set-id bits of the mode.
    bool ownerInPlace = true;
    uint32_t uid = 0;
    uint32_t gid = 0;
    struct stat st;
    if (status != nullptr) st = *status;
    if (ParseWhole(callback->GetFileProperty(kPropertyOwner), &uid) &&
        ParseWhole(callback->GetFileProperty(kPropertyGroup), &gid) && uid != UINT32_MAX && gid != UINT32_MAX &&
        (status != nullptr || fstat(handle, &st) == 0) && (st.st_uid != uid || st.st_gid != gid) &&
        fchown(handle, uid, gid) != 0) {
      const int err = errno;
      ownerInPlace = false;
      ZTRACE(5, "Restore: owner %u:%u of \"%s\" not set (%d)", uid, gid, shownPath, err);
    }
    uint64_t mode = 0;
    if (ParseWhole(callback->GetFileProperty(kPropertyMode), &mode) && mode <= kMaxModeBits) {
      // Set-id bits are only kept for the owner they were meant for.
      if (!ownerInPlace) mode &= ~static_cast<uint64_t>(S_ISUID | S_ISGID);
      if (fchmod(handle, static_cast<mode_t>(mode)) != 0) {
        const int err = errno;
        ZTRACE(5, "Restore: mode of \"%s\" not set (%d)", shownPath, err);
      }
    }
  }

  // The creation time ("ctime") cannot be set on this system.
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  const bool accessed = StoredTime(callback, kPropertyAccessed, kPropertyAccessedNanoseconds, &times[0]);
  const bool modified = StoredTime(callback, kPropertyModified, kPropertyModifiedNanoseconds, &times[1]);
  if ((accessed || modified) && futimens(handle, times) != 0) {
    const int err = errno;
    ZTRACE(5, "Restore: times of \"%s\" not set (%d)", shownPath, err);
  }
}
