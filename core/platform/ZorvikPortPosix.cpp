// The UTF-8 file functions over POSIX calls. Paths are already in the local
// form; each function checks that the path is acceptable, makes its call and
// maps the outcome onto the failure value declared in core/ZorvikPort.h.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/platform/ZorvikPosixPath.h"

PosixPathParts SplitPosixPath(const char* path) {
  size_t end = std::strlen(path);
  while (end > 1 && path[end - 1] == kPathSeparator) --end;
  size_t cut = end;
  while (cut > 0 && path[cut - 1] != kPathSeparator) --cut;
  PosixPathParts parts;
  parts.leaf = CStr(path + cut, end - cut, 0);
  if (cut == 0) {
    parts.folder = ".";
    return parts;
  }
  size_t folderEnd = cut - 1;
  while (folderEnd > 0 && path[folderEnd - 1] == kPathSeparator) --folderEnd;
  parts.folder = folderEnd == 0 ? CStr(kPathSeparatorText) : CStr(path, folderEnd, 0);
  if (end == 1 && path[0] == kPathSeparator) parts.leaf.Empty();
  return parts;
}

uint32_t FileAttributesFromMode(mode_t mode, bool linkToFolder, const char* leaf) {
  uint32_t attributes = 0;
  if (S_ISLNK(mode)) {
    attributes |= kFileAttributeReparsePoint;
    if (linkToFolder) attributes |= kFileAttributeDirectory;
  } else {
    if (S_ISDIR(mode)) attributes |= kFileAttributeDirectory;
    else if (!S_ISREG(mode)) attributes |= kFileAttributeSystem;
    if ((mode & 0222) == 0) attributes |= kFileAttributeReadOnly;
  }
  if (leaf[0] == '.' && std::strcmp(leaf, ".") != 0 && std::strcmp(leaf, "..") != 0) {
    attributes |= kFileAttributeHidden;
  }
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

bool IsDotName(const CStr& leaf) { return leaf == "." || leaf == ".."; }


int OpenFlagsFor(uint32_t access, uint32_t disposition, bool* valid) {
  int flags = O_CLOEXEC;
  const bool read = (access & kFileAccessRead) != 0;
  const bool write = (access & kFileAccessWrite) != 0;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  *valid = true;
  switch (disposition) {
    case kCreateNew: return flags | O_CREAT | O_EXCL;
    case kCreateAlways: return flags | O_CREAT | O_TRUNC;
    case kOpenExisting: return flags;
    case kOpenAlways: return flags | O_CREAT;
    case kTruncateExisting: return flags | O_TRUNC;
    default: *valid = false; return flags;
  }
}

void SyncFolder(const CStr& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

ZorvikFileHandle CreateFileUTF8(const char* path, uint32_t access, uint32_t /*shareMode*/, uint32_t disposition,
                                uint32_t fileFlags) {
  if (!IsConvertiblePath(path)) {
    errno = path == nullptr ? EINVAL : ENAMETOOLONG;
    return kInvalidFileHandle;
  }
  bool valid = false;
  int flags = OpenFlagsFor(access, disposition, &valid);
  if (!valid) {
    errno = EINVAL;
    return kInvalidFileHandle;
  }
  if ((fileFlags & kFileFlagBackupSemantics) != 0) flags |= O_NONBLOCK;
  if ((fileFlags & kFileFlagOpenReparsePoint) != 0) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kInvalidFileHandle : fd;
}

void CloseHandleRef(ZorvikFileHandle* handle) {
  if (handle == nullptr || *handle == kInvalidFileHandle) return;
  close(*handle);
  *handle = kInvalidFileHandle;
}

FILE* OpenFileUTF8(const char* path, const char* mode) {
  if (!IsConvertiblePath(path) || mode == nullptr) return nullptr;
  char native[24];
  size_t n = 0;
  for (const char* m = mode; *m != 0; ++m) {
    if (n >= 19) return nullptr;
    if (*m != 't') native[n++] = *m;
  }
  native[n++] = 'e';  // close-on-exec
  native[n] = 0;
  return std::fopen(path, native);
}

bool CreateDirUTF8(const char* path, mode_t mode) {
  ZV_ASSERT(0 != path);
  if (!IsConvertiblePath(path)) return false;
  return mkdir(path, mode) == 0;
}

int RemoveDirUTF8(const char* path) {
  if (!IsConvertiblePath(path)) return -1;
  return rmdir(path) == 0 ? 0 : 1;
}

int UnlinkUTF8(const char* path) {
  if (!IsConvertiblePath(path)) return -1;
  return unlink(path) == 0 ? 0 : -1;
}

int RenameUTF8(const char* oldPath, const char* newPath) {
  if (!IsConvertiblePath(oldPath) || !IsConvertiblePath(newPath)) return -1;
  if (renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace flag: test, then rename.
  struct stat st;
  if (lstat(newPath, &st) == 0) return EEXIST;
  return rename(oldPath, newPath) == 0 ? 0 : errno;
}

void CreateHardlinkUTF8(const char* newLink, const char* existingFile) {
  if (!IsConvertiblePath(newLink)) ZV_THROW(xInvalidFilename, "%s", newLink == nullptr ? "" : newLink);
  if (!IsConvertiblePath(existingFile)) ZV_THROW(xInvalidFilename, "%s", existingFile == nullptr ? "" : existingFile);
  if (link(existingFile, newLink) != 0) {
    const int err = errno;
    ZV_THROW(xCreateHardlinkFailed, "%! (%d)", FormatSystemError(err), err);
  }
}

uint32_t GetFileAttributesUTF8(const char* path) {
  if (!IsConvertiblePath(path)) return kInvalidFileAttributes;
  struct stat st;
  if (lstat(path, &st) != 0) return kInvalidFileAttributes;
  bool linkToFolder = false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    linkToFolder = stat(path, &target) == 0 && S_ISDIR(target.st_mode);
  }
  return FileAttributesFromMode(st.st_mode, linkToFolder, SplitPosixPath(path).leaf.c_str());
}

uint32_t FileAttributesFromStatus(const struct stat& status, const char* path) {
  return FileAttributesFromMode(status.st_mode, false, path == nullptr ? "" : SplitPosixPath(path).leaf.c_str());
}

bool SetFileAttributesOnHandle(ZorvikFileHandle handle, uint32_t attributes, const struct stat* status) {
  struct stat st;
  if (status == nullptr) {
    if (fstat(handle, &st) != 0) return false;
    status = &st;
  }
  if (S_ISLNK(status->st_mode)) return true;  // a link has no mode of its own
  const mode_t mode = status->st_mode & 07777;
  mode_t wanted = mode;
  if ((attributes & kFileAttributeReadOnly) != 0) {
    wanted = mode & ~static_cast<mode_t>(0222);
  } else if ((mode & 0222) == 0) {
    wanted = mode | S_IWUSR;
  }
  return wanted == mode || fchmod(handle, wanted) == 0;
}

int64_t GetFileModifiedTimeUTF8(const char* path) {
  if (!IsConvertiblePath(path)) return 0;
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

bool SetFileTimesUTF8(const char* path, int64_t unixTime) {
  if (!IsConvertiblePath(path)) return false;
  if (unixTime == 0) {
    struct stat st;
    return stat(path, &st) == 0;
  }
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(unixTime);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) == 0;
}

int StatUTF8(const char* path, struct stat* record) {
  if (!IsConvertiblePath(path) || record == nullptr) return -1;
  if (stat(path, record) != 0) return -1;
  struct statx extended;
  if (statx(AT_FDCWD, path, 0, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME) != 0) {
    record->st_ctim.tv_sec = static_cast<time_t>(extended.stx_btime.tv_sec);
    record->st_ctim.tv_nsec = static_cast<long>(extended.stx_btime.tv_nsec);
  }
  return 0;
}

int64_t GetFileSizeUTF8(const char* path) {
  struct stat st;
  if (StatUTF8(path, &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

CStr GetActualFileNameUTF8(const char* path) {
  if (!IsConvertiblePath(path)) return CStr();
  struct stat st;
  if (lstat(path, &st) != 0) return CStr();
  const PosixPathParts parts = SplitPosixPath(path);
  if (parts.leaf.IsEmpty() || IsDotName(parts.leaf)) return parts.leaf;
  DIR* dir = opendir(parts.folder.c_str());
  if (dir == nullptr) return parts.leaf;
  CStr folded;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, parts.leaf.c_str()) == 0) {
      folded = parts.leaf;
      break;
    }
    if (folded.IsEmpty() && strcasecmp(entry->d_name, parts.leaf.c_str()) == 0) folded = entry->d_name;
  }
  closedir(dir);
  return folded.IsEmpty() ? parts.leaf : folded;
}

namespace {

std::atomic<AtomicWriteHook> atomicWriteHook{nullptr};

// The steps of an atomic write, for the exception of the step that failed.
enum class AtomicWriteStep { kPath, kOpen, kWrite, kRename };

// The atomic write itself: 0, or the errno value of the failed step (in
// *step), the temporary file removed.
int WriteAtomically(const CStr& path, const void* data, size_t size, mode_t mode, AtomicWriteStep* step) {
  *step = AtomicWriteStep::kPath;
  if (!IsConvertiblePath(path.c_str()) || path.Length() + 8 >= PATH_MAX) return EINVAL;
  CStr temporary = path + ".XXXXXX";
  char* name = temporary.Reserve(temporary.Length());
  const int fd = mkostemp(name, O_CLOEXEC);
  temporary.ReleaseBuffer();
  *step = AtomicWriteStep::kOpen;
  if (fd < 0) return errno;
  *step = AtomicWriteStep::kWrite;
  bool written = fchmod(fd, mode) == 0 && WriteAll(fd, data, size) && fsync(fd) == 0;
  int err = written ? 0 : errno;
  if (close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    return err;
  }
  *step = AtomicWriteStep::kRename;
  const AtomicWriteHook hook = atomicWriteHook.load();
  if (hook != nullptr && !hook(temporary.c_str())) {
    unlink(temporary.c_str());
    return EIO;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    err = errno;
    unlink(temporary.c_str());
    return err;
  }
  SyncFolder(SplitPosixPath(path.c_str()).folder);
  return 0;
}

}  // namespace

void WriteFileAtomically(const CStr& path, const void* data, size_t size, mode_t mode) {
  AtomicWriteStep step;
  const int err = WriteAtomically(path, data, size, mode, &step);
  if (err == 0) return;
  switch (step) {
    case AtomicWriteStep::kPath: ZV_THROW(xInvalidFilename, "%!", path);
    case AtomicWriteStep::kOpen: ZV_THROW(xFileOpenFailed, "%!: %! (%d)", path, FormatSystemError(err), err);
    case AtomicWriteStep::kWrite: ZV_THROW(xFileWriteFailed, "%!: %! (%d)", path, FormatSystemError(err), err);
    case AtomicWriteStep::kRename: ZV_THROW(xFileRenameFailed, "%!: %! (%d)", path, FormatSystemError(err), err);
  }
}

int TryWriteFileAtomically(const CStr& path, const void* data, size_t size, mode_t mode) {
  AtomicWriteStep step;
  return WriteAtomically(path, data, size, mode, &step);
}

void SetAtomicWriteHook(AtomicWriteHook hook) { atomicWriteHook.store(hook); }

bool IsFATVolume(const char* path) {
  if (!IsConvertiblePath(path)) return false;
  struct statfs info;
  if (statfs(path, &info) != 0) return false;
  return info.f_type == MSDOS_SUPER_MAGIC;
}

CStr FormatSystemError(int code) {
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  if (text == nullptr || *text == 0 || std::strncmp(text, "Unknown error", 13) == 0) return CStr("Unknown Error");
  CStr message(text);
  message.ReplaceAll("\r\n", " ");
  return message;
}
