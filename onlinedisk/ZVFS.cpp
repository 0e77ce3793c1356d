// The network drive and its FUSE adapter; see ZVFS.h.
#define FUSE_USE_VERSION 312
#include "onlinedisk/ZVFS.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUnicode.h"
#include "net/RequestDeadline.h"
#include "onlinedisk/DirectoryEntry.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZVFSCache.h"
#include "onlinedisk/ZVFSCallbacks.h"
#include "onlinedisk/ZVFSError.h"
#include "onlinedisk/ZVFSFile.h"
#include "onlinedisk/ZorvikNorm.h"

namespace {

constexpr const char* kArchiveFolderPrefix = "/~VersionArchive";
constexpr double kCacheSeconds = 1.0;  // a missed change notice heals after this
constexpr unsigned int kMaxThreads = 64;
constexpr unsigned int kIdleThreads = 10;

ZVFS* Drive() { return static_cast<ZVFS*>(fuse_get_context()->private_data); }

// Every operation of the mount bounds its storage calls from the moment it
// enters: a storage that stops answering, another operation's stalled
// request it waits for, or a program that gives up (a FUSE interrupt) ends
// them, and the drive's outage state lets later operations fail at once.
// A failure that escapes a handler is an I/O error (EINTR when interrupted),
// never an exception through libfuse.
template <class Body>
int Bounded(Body body) {
  ZVFS* drive = Drive();
  RequestDeadline deadline(
      std::chrono::milliseconds(drive->GetOutageLimitMs()), [] { return fuse_interrupted() != 0; }, &drive->Outage());
  deadline.SetTimeDivisor(drive->GetTimeDivisor());
  try {
    return body();
  } catch (const ZVFSError& e) {
    return -(e.GetSystemError() != 0 ? e.GetSystemError() : EIO);
  } catch (const ZVException& e) {
    ZTRACE(3, "ZVFS: an operation failed: %!", ZVException::GetSummary(e));
    return e.GetCode() == ZVCode::xOperationAborted ? -EINTR : -EIO;
  }
}

// The errno of a handler's answer.
int ToErrno(uint32_t code) {
  if (code == 0) return 0;
  if ((code & kZVFSErrorLocalFlag) != 0) return static_cast<int>(code & ~kZVFSErrorLocalFlag);
  switch (code) {
    case kZVFSErrorFileNotFound:
      return ENOENT;
    case kZVFSErrorAccessDenied:
      return EACCES;
    case kZVFSErrorNotSupported:
      return ENOTSUP;
    case kZVFSErrorFileExists:
      return EEXIST;
    case kZVFSErrorInvalidName:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// The executable that made the current request ("" when unknown).
CStr RequestProcess() {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(fuse_get_context()->pid));
  char target[1024];
  const ssize_t length = readlink(link, target, sizeof(target) - 1);
  if (length <= 0) return CStr();
  target[length] = '\0';
  return CStr(target);
}

ZVFSFileInfo* InfoOf(struct fuse_file_info* fi) {
  return fi != nullptr ? reinterpret_cast<ZVFSFileInfo*>(static_cast<uintptr_t>(fi->fh)) : nullptr;
}

void FillStat(const ZVFSEntryInfo& info, struct stat* st) {
  std::memset(st, 0, sizeof(*st));
  const bool directory = (info.attributes & kZVFSAttributeDirectory) != 0;
  mode_t mode = directory ? (S_IFDIR | 0700) : (S_IFREG | 0600);
  // A folder's read-only attribute (set on another system) does not keep
  // anything from being made in it: folders are always 0700.
  if (!directory && (info.attributes & kZVFSAttributeReadOnly) != 0) mode &= ~static_cast<mode_t>(0222);
  st->st_mode = mode;
  st->st_nlink = directory ? 2 : 1;
  st->st_uid = getuid();  // the mounting account owns everything
  st->st_gid = getgid();
  st->st_size = info.endOfFile;
  st->st_blocks = (info.endOfFile + 511) / 512;
  st->st_blksize = 4096;
  st->st_mtim.tv_sec = ZVFSFromFileTime(info.lastWriteTime);
  st->st_atim = st->st_mtim;
  st->st_ctim.tv_sec = ZVFSFromFileTime(info.creationTime);
}

// libfuse passes no path for an open file whose name a rename gave to
// another file (the kernel asks with the handle once the attributes it
// holds are older than their time-out): the handle answers for its copy.
int OpGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  ZVFSEntryInfo info;
  if (path == nullptr && InfoOf(fi) == nullptr) return -ESTALE;
  const uint32_t code = path != nullptr ? CbFsGetFileInfo(Drive(), CStr(path), &info)
                                        : CbFsGetHandleInfo(Drive(), InfoOf(fi), &info);
  if (code != 0) return -ToErrno(code);
  if (!info.exists) return -ENOENT;
  FillStat(info, st);
  return 0;
}

int OpReaddir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
  ZVFS* drive = Drive();
  const CStr process = RequestProcess();
  ZVFSEnumeration* enumeration = nullptr;
  filler(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  filler(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (;;) {
    bool found = false;
    ZVFSEntryInfo info;
    const uint32_t code = CbFsEnumerateDirectory(drive, CStr(path), &enumeration, CStr("*"), false, process, &found,
                                                 &info);
    if (code != 0) {
      CbFsCloseEnumeration(drive, &enumeration);
      return -ToErrno(code);
    }
    if (!found) break;
    // A name from the disk is outside input: one the kernel could take for
    // a path or for this folder itself is left out.
    const std::string_view name = info.name.View();
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos) continue;
    struct stat st;
    FillStat(info, &st);
    if (filler(buffer, info.name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  CbFsCloseEnumeration(drive, &enumeration);
  return 0;
}

int OpMkdir(const char* path, mode_t) {
  ZVFSFileInfo info;
  return -ToErrno(CbFsCreateFile(Drive(), CStr(path), 0, kZVFSAttributeDirectory, 0, &info));
}

uint32_t DesiredAccess(int flags) {
  uint32_t access = 0x1;  // read data
  if ((flags & O_ACCMODE) != O_RDONLY) access |= kZVFSWriteData;
  if ((flags & O_APPEND) != 0) access |= kZVFSAppendData;
  return access;
}

int OpCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  auto* info = new ZVFSFileInfo;
  const uint32_t attributes = (mode & S_IWUSR) != 0 ? kZVFSAttributeNormal : kZVFSAttributeReadOnly;
  const uint32_t code = CbFsCreateFile(Drive(), CStr(path), DesiredAccess(fi->flags), attributes, 3, info);
  if (code != 0) {
    delete info;
    return -ToErrno(code);
  }
  fi->fh = reinterpret_cast<uintptr_t>(info);
  fi->direct_io = 0;
  Drive()->TrackOpenFile(info);
  return 0;
}

int OpOpen(const char* path, struct fuse_file_info* fi) {
  auto* info = new ZVFSFileInfo;
  const uint32_t access = DesiredAccess(fi->flags) | ((fi->flags & O_TRUNC) != 0 ? kZVFSWriteData : 0);
  uint32_t code = CbFsOpenFile(Drive(), CStr(path), access, 0, 3, info);
  // O_TRUNC comes with the open: the file starts empty, nothing downloaded.
  if (code == 0 && (fi->flags & O_TRUNC) != 0 && info->context != nullptr) {
    code = CbFsSetEndOfFile(Drive(), info, 0);
    if (code != 0) CbFsCloseFile(Drive(), info);
  }
  if (code != 0) {
    delete info;
    return -ToErrno(code);
  }
  fi->fh = reinterpret_cast<uintptr_t>(info);
  Drive()->TrackOpenFile(info);
  return 0;
}

int OpRead(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  uint32_t done = 0;
  const uint32_t code = CbFsReadFile(Drive(), InfoOf(fi), offset, buffer, static_cast<uint32_t>(size), &done);
  return code != 0 ? -ToErrno(code) : static_cast<int>(done);
}

int OpWrite(const char*, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  uint32_t done = 0;
  const uint32_t code = CbFsWriteFile(Drive(), InfoOf(fi), offset, buffer, static_cast<uint32_t>(size), &done);
  return code != 0 ? -ToErrno(code) : static_cast<int>(done);
}

int OpTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  ZVFS* drive = Drive();
  if (ZVFSFileInfo* info = InfoOf(fi)) return -ToErrno(CbFsSetEndOfFile(drive, info, size));
  // By path: a short open of its own, uploaded at its close.
  ZVFSFileInfo info;
  uint32_t code = CbFsOpenFile(drive, CStr(path), kZVFSWriteData, 0, 3, &info);
  if (code != 0) return -ToErrno(code);
  if (info.context == nullptr) return -EISDIR;
  code = CbFsSetEndOfFile(drive, &info, size);
  const uint32_t closed = CbFsCloseFile(drive, &info);
  return -ToErrno(code != 0 ? code : closed);
}

// The upload of a changed file happens here, so close(2) reports a failure.
int OpFlush(const char*, struct fuse_file_info* fi) {
  ZVFSFileInfo* info = InfoOf(fi);
  if (info == nullptr || info->context == nullptr) return 0;
  Drive()->NoteProgramClosed(info);
  CbFsFlushFile(Drive(), info);
  try {
    // Times and attributes a program set are stored by its close as well.
    if (!info->context->IsDirty()) {
      info->context->CommitAttributes(Drive()->GetDisk());
      return 0;
    }
    info->context->Flush(Drive()->GetDisk());
  } catch (const ZVFSError& e) {
    return -(e.GetSystemError() != 0 ? e.GetSystemError() : ToErrno(e.GetCode()));
  }
  return 0;
}

int OpRelease(const char*, struct fuse_file_info* fi) {
  ZVFSFileInfo* info = InfoOf(fi);
  const ZVFSFile* file = info != nullptr ? info->context : nullptr;
  if (info == nullptr || !Drive()->ForgetOpenFile(info)) return 0;
  CbFsCloseFile(Drive(), info);  // a failure keeps the copy in FailedUploads and is reported there
  Drive()->ReleaseDone(file);
  delete info;
  return 0;
}

int OpRename(const char* from, const char* to, unsigned int flags) {
  if ((flags & RENAME_EXCHANGE) != 0) return -EINVAL;
  ZVFS* drive = Drive();
  if ((flags & RENAME_NOREPLACE) != 0) {
    ZVFSEntryInfo target;
    if (CbFsGetFileInfo(drive, CStr(to), &target) == 0 && target.exists) return -EEXIST;
  }
  return -ToErrno(CbFsRenameOrMoveFile(drive, CStr(from), CStr(to), RequestProcess()));
}

int OpUnlink(const char* path) {
  return -ToErrno(CbFsDeleteFile(Drive(), CStr(path)));
}

int OpRmdir(const char* path) {
  bool empty = false;
  const uint32_t code = CbFsIsDirectoryEmpty(Drive(), CStr(path), &empty);
  if (code != 0) return -ToErrno(code);
  if (!empty) return -ENOTEMPTY;
  return -ToErrno(CbFsDeleteFile(Drive(), CStr(path)));
}

int64_t FileTimeOf(const struct timespec& time) {
  if (time.tv_nsec == UTIME_OMIT) return 0;
  if (time.tv_nsec == UTIME_NOW) return ZVFSToFileTime(std::time(nullptr));
  return ZVFSToFileTime(time.tv_sec);
}

int OpUtimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
  ZVFSFileInfo byPath{CStr(path), nullptr};
  ZVFSFileInfo* info = InfoOf(fi) != nullptr ? InfoOf(fi) : &byPath;
  const int64_t access = tv != nullptr ? FileTimeOf(tv[0]) : ZVFSToFileTime(std::time(nullptr));
  const int64_t write = tv != nullptr ? FileTimeOf(tv[1]) : access;
  return -ToErrno(CbFsSetFileAttributes(Drive(), info, 0, access, write, 0));
}

// The stored attributes are the drive's attribute bits, shared with every
// computer using the disk: the owner's write bit is the read-only attribute;
// there is no execute bit. As Linux file systems that cannot keep modes do,
// a mode is accepted whole and only what the disk keeps is stored: the
// read-only bit. The rest (execute bits, a folder without its search bit,
// the group's and others' bits: the mount is its owner's alone) is dropped,
// and the mode shown stays what the disk says; a folder keeps no bit and
// stays 0700. Copy tools (rsync -a, cp -a, tar x, install -m) set the
// source's mode and would leave files out over a refusal.
int OpChmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (path == nullptr) return InfoOf(fi) != nullptr ? 0 : -ESTALE;  // a replaced file's handle: nothing to keep
  ZVFS* drive = Drive();
  ZVFSEntryInfo current;
  const uint32_t code = CbFsGetFileInfo(drive, CStr(path), &current);
  if (code != 0) return -ToErrno(code);
  if (!current.exists) return -ENOENT;
  if ((current.attributes & kZVFSAttributeDirectory) != 0) return 0;  // folders keep no mode: 0700
  uint32_t attributes = current.attributes & ~(kZVFSAttributeReadOnly | kZVFSAttributeNormal);
  if ((mode & S_IWUSR) == 0) attributes |= kZVFSAttributeReadOnly;
  if (attributes == 0) attributes = kZVFSAttributeNormal;
  ZVFSFileInfo byPath{CStr(path), nullptr};
  ZVFSFileInfo* info = InfoOf(fi) != nullptr ? InfoOf(fi) : &byPath;
  return -ToErrno(CbFsSetFileAttributes(drive, info, 0, 0, 0, attributes));
}

// Everything belongs to the mounting account: giving a file to that account
// (what cp -a and tar do) changes nothing and succeeds; any other owner is
// refused.
int OpChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info*) {
  if ((uid != static_cast<uid_t>(-1) && uid != getuid()) || (gid != static_cast<gid_t>(-1) && gid != getgid())) {
    return -EPERM;
  }
  ZVFSEntryInfo current;
  const uint32_t code = CbFsGetFileInfo(Drive(), CStr(path), &current);
  if (code != 0) return -ToErrno(code);
  return current.exists ? 0 : -ENOENT;
}
int OpLink(const char*, const char*) { return -EPERM; }
int OpSymlink(const char*, const char*) { return -EPERM; }
int OpSetxattr(const char*, const char*, const char*, size_t, int) { return -ENOTSUP; }
int OpGetxattr(const char*, const char*, char*, size_t) { return -ENOTSUP; }
int OpListxattr(const char*, char*, size_t) { return 0; }
int OpRemovexattr(const char*, const char*) { return -ENOTSUP; }

// The storage answers no size or use for a disk: no made-up figures (df
// shows none), only the block and name sizes.
int OpStatfs(const char*, struct statvfs* st) {
  std::memset(st, 0, sizeof(*st));
  st->f_bsize = st->f_frsize = 4096;
  st->f_namemax = 255;
  st->f_fsid = Drive()->GetVolumeId();
  return 0;
}

void* OpInit(struct fuse_conn_info*, struct fuse_config* config) {
  config->entry_timeout = kCacheSeconds;
  config->attr_timeout = static_cast<ZVFS*>(fuse_get_context()->private_data)->GetAttributeTimeout();
  config->negative_timeout = kCacheSeconds;
  config->hard_remove = 1;  // open files are never deleted, so no hidden renames
  config->use_ino = 0;
  // The kernel keeps a file's pages across opens while its time and size
  // stay the same (a change notice drops them as well).
  config->auto_cache = 1;
  CbFsMount(static_cast<ZVFS*>(fuse_get_context()->private_data));
  return fuse_get_context()->private_data;
}

void OpDestroy(void* data) { CbFsUnmount(static_cast<ZVFS*>(data)); }

struct fuse_operations MakeOperations() {
  struct fuse_operations ops;
  std::memset(&ops, 0, sizeof(ops));
  ops.getattr = [](const char* p, struct stat* st, struct fuse_file_info* fi) {
    return Bounded([&] { return OpGetattr(p, st, fi); });
  };
  ops.readdir = [](const char* p, void* b, fuse_fill_dir_t f, off_t o, struct fuse_file_info* fi,
                   enum fuse_readdir_flags fl) { return Bounded([&] { return OpReaddir(p, b, f, o, fi, fl); }); };
  ops.mkdir = [](const char* p, mode_t m) { return Bounded([&] { return OpMkdir(p, m); }); };
  ops.create = [](const char* p, mode_t m, struct fuse_file_info* fi) {
    return Bounded([&] { return OpCreate(p, m, fi); });
  };
  ops.open = [](const char* p, struct fuse_file_info* fi) { return Bounded([&] { return OpOpen(p, fi); }); };
  ops.read = [](const char* p, char* b, size_t n, off_t o, struct fuse_file_info* fi) {
    return Bounded([&] { return OpRead(p, b, n, o, fi); });
  };
  ops.write = [](const char* p, const char* b, size_t n, off_t o, struct fuse_file_info* fi) {
    return Bounded([&] { return OpWrite(p, b, n, o, fi); });
  };
  ops.truncate = [](const char* p, off_t n, struct fuse_file_info* fi) {
    return Bounded([&] { return OpTruncate(p, n, fi); });
  };
  ops.flush = [](const char* p, struct fuse_file_info* fi) { return Bounded([&] { return OpFlush(p, fi); }); };
  ops.release = [](const char* p, struct fuse_file_info* fi) { return Bounded([&] { return OpRelease(p, fi); }); };
  ops.rename = [](const char* a, const char* b, unsigned int f) { return Bounded([&] { return OpRename(a, b, f); }); };
  ops.unlink = [](const char* p) { return Bounded([&] { return OpUnlink(p); }); };
  ops.rmdir = [](const char* p) { return Bounded([&] { return OpRmdir(p); }); };
  ops.utimens = [](const char* p, const struct timespec tv[2], struct fuse_file_info* fi) {
    return Bounded([&] { return OpUtimens(p, tv, fi); });
  };
  ops.chmod = [](const char* p, mode_t m, struct fuse_file_info* fi) {
    return Bounded([&] { return OpChmod(p, m, fi); });
  };
  ops.chown = [](const char* p, uid_t u, gid_t g, struct fuse_file_info* fi) {
    return Bounded([&] { return OpChown(p, u, g, fi); });
  };
  ops.link = OpLink;
  ops.symlink = OpSymlink;
  ops.setxattr = OpSetxattr;
  ops.getxattr = OpGetxattr;
  ops.listxattr = OpListxattr;
  ops.removexattr = OpRemovexattr;
  ops.statfs = OpStatfs;
  ops.init = OpInit;
  ops.destroy = OpDestroy;
  return ops;
}

bool ProgramOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Detaches a FUSE mount at path (one a crash left behind): umount2 as root,
// else fusermount3. Bounded: fusermount3 is waited for, never retried.
void DetachMount(const CStr& path) {
  if (geteuid() == 0) {
    umount2(path.c_str(), MNT_DETACH);
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    execlp("fusermount3", "fusermount3", "-u", "-q", "-z", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    waitpid(child, &status, 0);
  }
}

// Ends the kernel connection of a mount whose last users hold it open.
// Ends a FUSE connection through the kernel's control file system, mounting
// it where nothing has (many systems leave it out; mounting it needs root).
void AbortConnection(dev_t device) {
  constexpr const char* kConnections = "/sys/fs/fuse/connections";
  const std::string abort = std::string(kConnections) + "/" + std::to_string(minor(device)) + "/abort";
  int fd = open(abort.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && mount("fusectl", kConnections, "fusectl", 0, nullptr) == 0) {
    fd = open(abort.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    ZTRACE(3, "ZVFS: the busy drive's connection cannot be ended (%s)", std::strerror(errno));
    return;
  }
  (void)!write(fd, "1", 1);
  close(fd);
}

}  // namespace

ZVFS::ZVFS(const CStr& volumeLabel, int32_t accountType, int32_t bucketType, const CStr& cacheFolder,
           const CStr& serviceCacheFolder, ZorvikAPI* disk)
    : accountType_(accountType), bucketType_(bucketType) {
  ZV_ASSERT_TEXT(disk != nullptr, "zorvikDisk");
  ZV_ASSERT_TEXT(!volumeLabel.IsEmpty(), "this->volumeLabel.Len() > 0");
  std::string label(volumeLabel.View());
  for (char& c : label) {
    if (c == ' ') c = '_';
  }
  volumeLabel_ = CStr(label.c_str());
  disk_ = std::make_unique<ZorvikNorm>(disk, ZorvikNorm::kComposed, true);  // names listed as stored
  cache_ = std::make_unique<ZVFSCache>(cacheFolder, serviceCacheFolder, disk_.get());
  if (bucketType_ == 0) {
    cache_->SetDownloadNotifier([this](const CStr& path) { NotifyDirectoryChange(path, kModified); });
  }
}

ZVFS::~ZVFS() {
  if (mounted_) Unmount();
  cache_.reset();
  disk_.reset();
}

CStr ZVFS::GetVolumeLabel() {
  std::lock_guard<std::mutex> hold(labelLock_);
  return volumeLabel_;
}

void ZVFS::SetVolumeLabel(const CStr& label) {
  std::lock_guard<std::mutex> hold(labelLock_);
  volumeLabel_ = label;
}

bool ZVFS::IsMounted() {
  ZFastMutexLock hold(*this);
  return mounted_;
}

bool ZVFS::IsDriverInstalled() {
  const bool device = access("/dev/fuse", R_OK | W_OK) == 0;
  const bool right = geteuid() == 0 || ProgramOnPath("fusermount3");
  ZTRACE(5, "ZVFS: /dev/fuse usable: %s, may mount: %s", device ? "Yes" : "No", right ? "Yes" : "No");
  return device && right;
}

bool ZVFS::InstallDriver() { return false; }

bool ZVFS::IsLegacyFilterBlocked() { return false; }

CStr ZVFS::CheckMountPath(const CStr& path) {
  if (path.IsEmpty() || path.c_str()[0] != '/') return CStr("the mount path is not an absolute path");
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 && errno == ENOTCONN) {
    ZTRACE(3, "ZVFS: Detaching a stale mount at %!", path);
    DetachMount(path);
  }
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return CStrFormat("the mount path cannot be read (%s)", std::strerror(errno));
    if (mkdir(path.c_str(), 0700) != 0) return CStrFormat("the mount folder cannot be made (%s)", std::strerror(errno));
    if (lstat(path.c_str(), &st) != 0) return CStr("the mount folder cannot be read");
  }
  if (S_ISLNK(st.st_mode)) return CStr("the mount path is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return CStr("the mount path is not a folder");
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return CStr("the mount path cannot be resolved");
  if (std::strcmp(resolved, "/") == 0) return CStr("the mount path is the root folder");
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return CStrFormat("the mount folder cannot be listed (%s)", std::strerror(errno));
  bool empty = true;
  while (const struct dirent* item = readdir(folder)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(folder);
  if (!empty) return CStr("the mount folder is not empty");
  return CStr();
}

void ZVFS::Mount(const CStr& mountPath) {
  ZFastMutexLock hold(*this);
  if (mounted_) Unmount();
  ZV_ASSERT_TEXT(!mounted_, "!isMounted");
  const CStr reason = CheckMountPath(mountPath);
  if (!reason.IsEmpty()) ZV_THROW(xMountFailed, "Could not mount the drive at %!: %!.", mountPath, reason);
  if (!IsDriverInstalled()) {
    ZV_THROW(xMountFailed, "Could not mount the drive at %!: /dev/fuse or the right to mount is missing.",
             mountPath);
  }
  const std::string base(mountPath.View().substr(mountPath.View().rfind('/') + 1));
  volumeId_.store(0x5A00 + static_cast<uint32_t>(static_cast<unsigned char>(base.empty() ? 'Z' : base[0])));

  static const struct fuse_operations kOperations = MakeOperations();
  struct fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  fuse_opt_add_arg(&args, "zorvik");
  fuse_opt_add_arg(&args, "-o");
  fuse_opt_add_arg(&args, "default_permissions,fsname=zorvik,subtype=zorvik");
  struct fuse* session = fuse_new(&args, &kOperations, sizeof(kOperations), this);
  fuse_opt_free_args(&args);
  if (session == nullptr) ZV_THROW(xMountFailed, "Could not mount the drive at %!: libfuse refused.", mountPath);
  if (fuse_mount(session, mountPath.c_str()) != 0) {
    fuse_destroy(session);
    ZV_THROW(xMountFailed, "Could not mount the drive at %!: the kernel refused the mount.", mountPath);
  }
  {
    std::lock_guard<std::mutex> guard(fuseLock_);
    fuse_ = session;
  }
  // Programs call together (a desktop, a shell and a sync tool): each call
  // gets a thread of its own, up to kMaxThreads, so none waits in the
  // kernel's queue behind calls that wait for the storage.
  loop_ = std::thread([session] {
    struct fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, kMaxThreads);
    fuse_loop_cfg_set_idle_threads(config, kIdleThreads);
    fuse_loop_mt(session, config);
    fuse_loop_cfg_destroy(config);
  });
  mountPath_ = mountPath;
  mounted_ = true;
  ZTRACE(5, "ZVFS: Mounted %! as a local drive", mountPath);
}

void ZVFS::Unmount() {
  ZFastMutexLock hold(*this);
  ZTRACE(5, "ZVFS: Unmount %!", mountPath_);
  struct fuse* session = nullptr;
  {
    std::lock_guard<std::mutex> guard(fuseLock_);
    session = fuse_;
    fuse_ = nullptr;
  }
  if (session != nullptr) {
    struct stat st;
    const bool known = stat(mountPath_.c_str(), &st) == 0;
    fuse_exit(session);
    fuse_unmount(session);
    // A lazily detached mount still in use keeps its connection: end it, so
    // the loop always returns.
    auto done = std::async(std::launch::async, [this] { loop_.join(); });
    if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready && known) AbortConnection(st.st_dev);
    done.wait();
    CloseFilesLeftOpen();
    fuse_destroy(session);
  }
  mounted_ = false;
}

void ZVFS::TrackOpenFile(ZVFSFileInfo* info) {
  std::lock_guard<std::mutex> hold(openLock_);
  openFiles_.insert(info);
}

bool ZVFS::ForgetOpenFile(ZVFSFileInfo* info) {
  std::lock_guard<std::mutex> hold(openLock_);
  if (openFiles_.erase(info) == 0) return false;
  if (info->context != nullptr) ++releasing_[info->context];
  return true;
}

void ZVFS::ReleaseDone(const ZVFSFile* file) {
  if (file == nullptr) return;
  std::lock_guard<std::mutex> hold(openLock_);
  const auto found = releasing_.find(file);
  if (found != releasing_.end() && --found->second <= 0) releasing_.erase(found);
}

void ZVFS::NoteProgramClosed(ZVFSFileInfo* info) {
  std::lock_guard<std::mutex> hold(openLock_);
  info->programClosed = true;
}

bool ZVFS::OnlyReleasesPending(const ZVFSFile* file, int32_t references) {
  std::lock_guard<std::mutex> hold(openLock_);
  int32_t closed = 0;
  for (const ZVFSFileInfo* info : openFiles_) {
    if (info->context != file) continue;
    if (!info->programClosed) return false;
    ++closed;
  }
  const auto found = releasing_.find(file);
  if (found != releasing_.end()) closed += found->second;
  return references <= closed;
}

// Runs after the loop has ended, so no operation can touch these any more.
void ZVFS::CloseFilesLeftOpen() {
  std::unordered_set<ZVFSFileInfo*> left;
  {
    std::lock_guard<std::mutex> hold(openLock_);
    left.swap(openFiles_);
  }
  RequestDeadline bound{std::chrono::milliseconds(GetOutageLimitMs()), nullptr, &outage_};
  bound.SetTimeDivisor(GetTimeDivisor());
  for (ZVFSFileInfo* info : left) {
    ZTRACE(4, "ZVFS: %! was still open at the unmount; closed", info->name);
    CbFsCloseFile(this, info);
    delete info;
  }
}

void ZVFS::NoteEntriesChanged(const CStr& folder) {
  const int64_t now = cache_->Now();
  std::lock_guard<std::mutex> hold(changedLock_);
  if (changedFolders_.size() >= kMaxChangedFolders && changedFolders_.count(std::string(folder.View())) == 0) {
    auto oldest = changedFolders_.begin();
    for (auto it = changedFolders_.begin(); it != changedFolders_.end(); ++it) {
      if (it->second < oldest->second) oldest = it;
    }
    changedFolders_.erase(oldest);
  }
  changedFolders_[std::string(folder.View())] = now;
}

int64_t ZVFS::GetEntriesChangedTime(const CStr& folder) {
  std::lock_guard<std::mutex> hold(changedLock_);
  const auto found = changedFolders_.find(std::string(folder.View()));
  return found != changedFolders_.end() ? found->second : 0;
}

void ZVFS::ForgetEntriesChanged(const CStr& folder) {
  std::lock_guard<std::mutex> hold(changedLock_);
  changedFolders_.erase(std::string(folder.View()));
}

void ZVFS::SetNotifySink(void (*sink)(void*, const CStr&, int32_t), void* context) {
  notifySink_ = sink;
  notifyContext_ = context;
}

void ZVFS::NotifyDirectoryChange(const CStr& path, int32_t action) {
  const std::string_view view = path.View();
  if (view.substr(0, 16) == kArchiveFolderPrefix && (view.size() == 16 || view[16] == '/')) return;
  Notify(path, action);
  if (!IsNormalizedText(path.c_str())) Notify(ZorvikUnicode::NormalizePath(path, false), action);
}

void ZVFS::Notify(const CStr& path, int32_t action) {
  if (notifySink_ != nullptr) {
    notifySink_(notifyContext_, path, action);
    return;
  }
  std::lock_guard<std::mutex> guard(fuseLock_);
  if (fuse_ == nullptr) return;
  const CStr target = path.IsEmpty() ? CStr("/") : path;
  fuse_invalidate_path(fuse_, target.c_str());
  (void)action;
}

DirectoryEntry* ZVFS::GetDirectoryEntryCaseInsensitivePath(const CStr& path) {
  std::string working;
  DirectoryEntryPtr found;
  const std::string text(path.View());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string component = text.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    bool exists = false;
    std::unique_ptr<DirectoryList> listing(disk_->GetDirectoryListing(CStr(working.c_str()), &exists));
    if (!listing || !exists) return nullptr;
    const DirectoryEntry* match = nullptr;
    for (DirectoryEntry* e = listing->GetHead(); e != nullptr && match == nullptr; e = listing->Next(e)) {
      if (std::strcmp(e->GetBaseName(), component.c_str()) == 0) match = e;
    }
    for (DirectoryEntry* e = listing->GetHead(); e != nullptr && match == nullptr; e = listing->Next(e)) {
      if (CompareNamesNormalized(e->GetBaseName(), component.c_str(), false) == 0) match = e;
    }
    if (match == nullptr) return nullptr;
    working += "/";
    working += match->GetBaseName();
    found.reset(match->Clone());
    found->SetName(working.c_str());
  }
  return found.release();
}
