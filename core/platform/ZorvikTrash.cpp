// The recycle bin as the freedesktop.org trash.
//
// A trashed entry is renamed into "files/" of a trash folder, next to an info
// file "info/<name>.trashinfo" that records where it came from and when, so
// desktop file managers can list and restore it. The home trash
// ($XDG_DATA_HOME/Trash) takes entries of its own file system; an entry on
// another file system goes to the trash at the top of that file system
// ($topdir/.Trash/$uid when an administrator prepared a sticky .Trash there,
// else $topdir/.Trash-$uid), because a trash move is always a rename.
//
// Invariants:
//   1. The info file is created (exclusively, which claims the name) before
//      the entry moves, and removed again when the move fails: the trash never
//      holds an entry without its info file.
//   2. Trash folders the program creates are 0700.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikUtil.h"
#include "core/platform/ZorvikPosixPath.h"

namespace {

constexpr int kMaxNameAttempts = 10000;
constexpr const char* kFilesFolder = "files";
constexpr const char* kInfoFolder = "info";

CStr InfoFilePath(const CStr& trash, const CStr& name) {
  return JoinPath(JoinPath(trash, kInfoFolder, true), (name + ".trashinfo").c_str(), true);
}

CStr HomeTrashFolder() {
  const CStr dataHome = GetSpecialFolderPathUTF8(kFolderLocalAppData);
  return dataHome.IsEmpty() ? CStr() : JoinPath(dataHome, "Trash", true);
}

// Creates folder (0700) unless it exists as a real folder. 0 or an errno value.
int EnsurePrivateFolder(const CStr& folder) {
  if (mkdir(folder.c_str(), kSecretFolderMode) == 0) return 0;
  if (errno != EEXIST) return errno;
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int EnsureTrashFolder(const CStr& trash) {
  int err = CreateDirectoryPathForDir(trash, kSecretFolderMode) ? 0 : EACCES;
  if (err == 0) err = EnsurePrivateFolder(JoinPath(trash, kFilesFolder, true));
  if (err == 0) err = EnsurePrivateFolder(JoinPath(trash, kInfoFolder, true));
  return err;
}

// The top of the file system holding folder (an absolute, resolved path).
CStr MountTop(const CStr& folder, dev_t device) {
  CStr top = folder;
  while (top.Length() > 1) {
    const PosixPathParts parts = SplitPosixPath(top.c_str());
    struct stat st;
    if (lstat(parts.folder.c_str(), &st) != 0 || st.st_dev != device) break;
    top = parts.folder;
  }
  return top;
}

// The trash of the file system whose top is topdir; empty when none can be made.
CStr TopTrashFolder(const CStr& topdir) {
  const CStr uid = CStrFormat("%u", static_cast<unsigned>(getuid()));
  const CStr shared = JoinPath(topdir, ".Trash", true);
  struct stat st;
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const CStr mine = JoinPath(shared, uid.c_str(), true);
    if (EnsurePrivateFolder(mine) == 0) return mine;
  }
  const CStr mine = JoinPath(topdir, (".Trash-" + uid).c_str(), true);
  if (EnsurePrivateFolder(mine) != 0) return CStr();
  if (lstat(mine.c_str(), &st) != 0 || st.st_uid != getuid()) return CStr();
  return mine;
}

CStr TrashInfoText(const CStr& recordedPath) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  return CStrFormat("[Trash Info]\nPath=%!\nDeletionDate=%s\n", URLEncode(recordedPath.c_str(), false, false), date);
}

// Claims a free name in trash/info by creating its info file; 0 and the name,
// or an errno value.
int ClaimTrashName(const CStr& trash, const CStr& leaf, const CStr& info, CStr* name) {
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    *name = attempt == 1 ? leaf : CStrFormat("%!.%d", leaf, attempt);
    const CStr infoPath = InfoFilePath(trash, *name);
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSecretFileMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const ssize_t written = write(fd, info.c_str(), info.Length());
    const bool complete = written == static_cast<ssize_t>(info.Length());
    const int err = complete ? 0 : (written < 0 ? errno : EIO);
    if (close(fd) != 0 || !complete) {
      unlink(infoPath.c_str());
      return err != 0 ? err : EIO;
    }
    return 0;
  }
  return EEXIST;
}

int MoveToTrash(const CStr& trash, const CStr& source, const CStr& leaf, const CStr& recordedPath) {
  CStr name;
  if (const int err = ClaimTrashName(trash, leaf, TrashInfoText(recordedPath), &name); err != 0) return err;
  const CStr target = JoinPath(JoinPath(trash, kFilesFolder, true), name.c_str(), true);
  if (rename(source.c_str(), target.c_str()) == 0) return 0;
  const int err = errno;
  unlink(InfoFilePath(trash, name).c_str());
  return err;
}

}  // namespace

int MoveToRecycleBinUTF8(const char* path) {
  if (!IsConvertiblePath(path)) return -1;
  struct stat entry;
  if (lstat(path, &entry) != 0) return errno;
  const PosixPathParts parts = SplitPosixPath(path);
  if (parts.leaf.IsEmpty() || parts.leaf == "." || parts.leaf == "..") return EINVAL;
  char resolved[PATH_MAX];
  if (realpath(parts.folder.c_str(), resolved) == nullptr) return errno;
  const CStr folder(resolved);
  const CStr source = JoinPath(folder, parts.leaf.c_str(), true);

  const CStr home = HomeTrashFolder();
  struct stat trashStat;
  if (!home.IsEmpty() && EnsureTrashFolder(home) == 0 &&
      stat(JoinPath(home, kFilesFolder, true).c_str(), &trashStat) == 0 &&
      trashStat.st_dev == entry.st_dev) {
    return MoveToTrash(home, source, parts.leaf, source);
  }
  const CStr top = MountTop(folder, entry.st_dev);
  const CStr trash = TopTrashFolder(top);
  if (trash.IsEmpty() || EnsureTrashFolder(trash) != 0) return EACCES;
  // Entries of a top-level trash record their path relative to that top.
  const uint32_t skip = top == kPathSeparatorText ? 1 : top.Length() + 1;
  CStr relative;
  source.Mid(skip, source.Length() - skip, relative);
  return MoveToTrash(trash, source, parts.leaf, relative);
}
