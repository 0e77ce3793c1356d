// The searches of ZFileFinder over opendir/readdir, with the attributes,
// size and times of each entry from an lstat-like statx (a symbolic link is
// described as itself, not as its target).
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/ZFileFinder.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/platform/ZorvikPathChars.h"
#include "core/platform/ZorvikPosixPath.h"

namespace {

bool IsAbsolutePath(const CStr& path) { return path.Length() > 0 && path[0] == kPathSeparator; }

bool IsDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// The pattern test of a search. A backslash is an ordinary character of a
// name here, so it escapes nothing.
bool NameMatches(const CStr& pattern, const char* name) {
  if (pattern == "*") return true;
  return fnmatch(pattern.c_str(), name, FNM_NOESCAPE) == 0;
}

// The find data of the entry name in the open folder; false when the entry
// vanished since it was listed.
bool DescribeEntry(int folderFd, const char* name, ZFindData* data) {
  struct statx record;
  if (statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &record) != 0) {
    return false;
  }
  const mode_t mode = record.stx_mode;
  bool linkToFolder = false;
  if (S_ISLNK(mode)) {
    struct stat target;
    linkToFolder = fstatat(folderFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
  }
  data->name = name;
  data->attributes = FileAttributesFromMode(mode, linkToFolder, name);
  data->size = S_ISREG(mode) ? static_cast<int64_t>(record.stx_size) : 0;
  data->modifiedTime = record.stx_mtime.tv_sec;
  data->lastAccessTime = record.stx_atime.tv_sec;
  data->createTime = (record.stx_mask & STATX_BTIME) != 0 ? record.stx_btime.tv_sec : record.stx_ctime.tv_sec;
  return true;
}

}  // namespace

ZFoundFile* ZFileFinder::FindFirst(const char* folder, const char* pattern, bool includeDirectories,
                                   bool includeReparsePoints) {
  CStr searchPath(folder);
  if (folder != nullptr && folder[0] != 0 && !IsAbsolutePath(searchPath)) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) searchPath = JoinPath(CStr(cwd), folder, true);
  }
  ZV_ASSERT(IsAbsolutePath(searchPath));
  FindClose();
  if (pattern == nullptr || !IsConvertiblePath(searchPath.c_str())) return nullptr;
  const int fd = open(searchPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  handle_ = fdopendir(fd);
  if (handle_ == kInvalidFindHandle) {
    close(fd);
    return nullptr;
  }
  pattern_ = pattern;
  includeDirectories_ = includeDirectories;
  includeReparsePoints_ = includeReparsePoints;
  return NextMatch();
}

ZFoundFile* ZFileFinder::FindNext() {
  if (handle_ == kInvalidFindHandle) return nullptr;
  return NextMatch();
}

void ZFileFinder::FindClose() {
  if (handle_ == kInvalidFindHandle) return;
  closedir(handle_);
  handle_ = kInvalidFindHandle;
}

ZFoundFile* ZFileFinder::NextMatch() {
  const int folderFd = dirfd(handle_);
  while (const dirent* entry = readdir(handle_)) {
    if (IsDotOrDotDot(entry->d_name) || !NameMatches(pattern_, entry->d_name)) continue;
    if (!includeDirectories_ && entry->d_type == DT_DIR) continue;
    ZFindData data;
    if (!DescribeEntry(folderFd, entry->d_name, &data)) continue;
    if (!includeDirectories_ && (data.attributes & kFileAttributeDirectory) != 0) continue;
    if (!includeReparsePoints_ && (data.attributes & kFileAttributeReparsePoint) != 0) continue;
    if (current_.FromFindData(data)) return &current_;
  }
  FindClose();
  return nullptr;
}
