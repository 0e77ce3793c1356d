#include "core/ZorvikPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikSystemInfo.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr int32_t kOnlineRetryWaitMs = 250;
constexpr uint32_t kMaxExecutableFolderForMarker = 1006;
// The write probe: ".$$$is-writeable-test$$$.<random>.tmp".
constexpr const char* kWriteProbePrefix = ".$$$is-writeable-test$$$.";
constexpr const char* kWriteProbeSuffix = ".tmp";
constexpr const char* kUSBMarkerName = "zorvikusb.txt";

bool IsDotEntry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

bool AllSeparators(std::string_view text, char separator) {
  return !text.empty() && text.find_first_not_of(separator) == std::string_view::npos;
}

CStr Substring(const CStr& text, size_t start, size_t count) { return CStr(text.c_str() + start, count, 0); }

// Replaces every run of two separators found from position `from` on by one.
void CollapseSeparatorRuns(CStr& path, char separator, uint32_t from) {
  const char pair[3] = {separator, separator, 0};
  for (;;) {
    const size_t at = path.View().find(pair, from);
    if (at == std::string_view::npos) return;
    path.Delete(static_cast<uint32_t>(at), 1);
  }
}

enum class EntryKind { kFolder, kLink, kOther };

EntryKind KindOf(int folderFd, const dirent* entry) {
  switch (entry->d_type) {
    case DT_DIR: return EntryKind::kFolder;
    case DT_LNK: return EntryKind::kLink;
    case DT_UNKNOWN: break;
    default: return EntryKind::kOther;
  }
  struct stat st;
  if (fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  return S_ISLNK(st.st_mode) ? EntryKind::kLink : EntryKind::kOther;
}

struct FolderEntry {
  std::string name;
  EntryKind kind;
};

// Calls visit(entry) for each entry of an open folder ("." and ".." left
// out) until it returns true; whether it did. The descriptor stays open.
template <class Visit>
bool VisitFolder(int folderFd, Visit visit) {
  const int listing = dup(folderFd);
  if (listing < 0) return false;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return false;
  }
  bool stopped = false;
  while (const dirent* entry = readdir(dir)) {
    if (!IsDotEntry(entry->d_name) && visit(FolderEntry{entry->d_name, KindOf(folderFd, entry)})) {
      stopped = true;
      break;
    }
  }
  closedir(dir);
  return stopped;
}

// Deletes the folder `name` below parentFd and everything in it, without
// following any link; true when the folder itself went.
bool DeleteTreeAt(int parentFd, const char* name) {
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Names first, deletions after: the listing is not changed while it is read.
  std::vector<FolderEntry> entries;
  VisitFolder(fd, [&entries](FolderEntry entry) {
    entries.push_back(std::move(entry));
    return false;
  });
  for (const FolderEntry& entry : entries) {
    if (entry.kind == EntryKind::kFolder) {
      DeleteTreeAt(fd, entry.name.c_str());
    } else if (entry.kind == EntryKind::kOther) {
      unlinkat(fd, entry.name.c_str(), 0);
    }
  }
  close(fd);
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// VisitFolder on a folder named by path; false when it cannot be opened.
template <class Visit>
bool AnyEntry(const char* folder, Visit visit) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool found = VisitFolder(fd, [&](const FolderEntry& entry) { return visit(fd, entry); });
  close(fd);
  return found;
}

bool CharsEqual(char a, char b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

int ReadHeader(const char* path, unsigned char* header) {
  ZV_ASSERT(0 != path && 0 != header);
  std::memset(header, 0, 4);
  FILE* file = OpenFileUTF8(path, "rb");
  if (file == nullptr) return 0;
  const size_t n = std::fread(header, 1, 4, file);
  std::fclose(file);
  return static_cast<int>(n);
}

int64_t GetOpenFileSize(FILE* file) {
  std::fflush(file);
  std::fseek(file, 0, SEEK_END);
  const int64_t size = static_cast<int64_t>(ftello(file));
  std::fseek(file, 0, SEEK_SET);
  return size;
}

CStr JoinPath(const CStr& folder, const char* name, bool localForm) {
  const char separator = localForm ? kPathSeparator : kRemotePathSeparator;
  CStr path = folder;
  if (!path.EndsWith(separator)) path.Append(separator);
  if (name != nullptr) path.Append(name);
  return path;
}

CStr MakeAbsolutePath(const CStr& folder, const CStr& name) {
  const std::string_view text = folder.View();
  const bool secondIsSlash = text.size() > 1 && text[1] == '/';
  const bool driveForm = (text.size() > 1 && text[1] == ':') ||
                         (!secondIsSlash && text.find('\\') != std::string_view::npos);
  const char separator = driveForm ? '\\' : '/';
  if (text.empty()) return name;
  CStr path = folder;
  std::string_view rest = name.View();
  if (path.EndsWith(separator)) {
    if (!rest.empty() && rest[0] == separator) rest.remove_prefix(1);
  } else if (rest.empty() || rest[0] != separator) {
    path.Append(separator);
  }
  path.Append(rest.data(), rest.size());
  return path;
}

CStr JoinPathLikeFolder(const CStr& folder, const char* name) {
  return JoinPath(folder, name, !IsRelativePath(folder.c_str()));
}

CStr ConvertToBackslashes(const CStr& path) {
  CStr local = path;
  if constexpr (kRemotePathSeparator != kPathSeparator) {
    if (!local.IsEmpty()) local.ReplaceChar(kRemotePathSeparator, kPathSeparator);
  }
  return local;
}

void ConvertPathSeparators(CStr& path, int trailing, bool remoteForm) {
  const char separator = remoteForm ? kRemotePathSeparator : kPathSeparator;
  const char other = remoteForm ? kPathSeparator : kRemotePathSeparator;
  if (other != separator && !path.IsEmpty()) path.ReplaceChar(other, separator);
  if (remoteForm) {
    CollapseSeparatorRuns(path, separator, 0);
    const char lead[2] = {separator, 0};
    if (path.IsEmpty() || path[0] != separator) path.Insert(0, lead);
  } else if (path.Length() > 1) {
    CollapseSeparatorRuns(path, separator, 1);  // a leading pair survives
  }
  if (trailing == kTrailingEnsure) {
    if (!path.EndsWith(separator)) path.Append(separator);
  } else if (trailing == kTrailingRemove) {
    while (path.EndsWith(separator)) path.Delete(path.Length() - 1, 1);
  }
}

CStr GetParentDirectory(const CStr& path, bool throwIfNone, char separator) {
  const size_t cut = path.View().rfind(separator);
  if (cut == std::string_view::npos) {
    if (throwIfNone) ZV_THROW(xInvalidDirectory, "Path separator not found in \"%!\"", path);
    return CStr();
  }
  if (cut == 1 && path[0] == separator) return CStr();
  return Substring(path, 0, cut);
}

CStr StripLastPathComponent(const CStr& path, char separator) {
  const std::string_view text = path.View();
  if (text.empty()) return CStr();
  const bool local = separator == kPathSeparator;
  if (local && AllSeparators(text, separator)) return CStr();  // the root
  if (!local && (text.back() == kDriveColon || (text.size() >= 2 && text.back() == separator &&
                                                text[text.size() - 2] == kDriveColon))) {
    return CStr();  // a drive root
  }
  const size_t cut = text.rfind(separator);
  if (cut == std::string_view::npos) return CStr();
  CStr parent = Substring(path, 0, cut);
  if (local) {
    if (AllSeparators(parent.View(), separator) || (parent.IsEmpty() && text[0] == separator)) {
      return CStr(kPathSeparatorText);
    }
    return parent;
  }
  if (parent.EndsWith(kDriveColon)) parent.Append(separator);
  if (parent.Length() == 1 && parent[0] == separator) return CStr();
  return parent;
}

void RemoveInvalidFilenameChars(CStr& path) {
  const bool keepColons = path.Length() > 0 && path[0] == kRemotePathSeparator;
  for (uint32_t i = path.Length(); i-- > 0;) {
    const char c = path[i];
    const bool invalid = c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|' ||
                         (c == kDriveColon && i != 1 && !keepColons);
    if (invalid) path.Delete(i, 1);
  }
}

bool IsPathUnder(const CStr& folder, const CStr& path, char separator) {
  const std::string_view f = folder.View();
  const std::string_view p = path.View();
  if (!p.starts_with(f)) return false;
  if (!f.empty() && f.back() == separator) return true;
  return p.size() == f.size() || p[f.size()] == separator;
}

bool WildcardMatch(const char* pattern, const char* text, bool ignoreCase, bool stopAtSeparator, char separator) {
  while (*pattern != 0 && *text != 0) {
    if (*pattern == '*') {
      const char next = pattern[1];
      // A trailing "*" takes the rest, within the current name when asked.
      if (next == 0) return !stopAtSeparator || std::strchr(text, separator) == nullptr;
      for (; *text != 0; ++text) {
        if (CharsEqual(*text, next, ignoreCase) &&
            WildcardMatch(pattern + 1, text, ignoreCase, stopAtSeparator, separator)) {
          return true;
        }
        if (stopAtSeparator && *text == separator) return false;
      }
      return false;
    }
    if (*pattern == '?') {
      if (stopAtSeparator && *text == separator) return false;
    } else if (!CharsEqual(*pattern, *text, ignoreCase)) {
      return false;
    }
    ++pattern;
    ++text;
  }
  return (pattern[0] == '*' && pattern[1] == 0) || (*pattern == 0 && *text == 0);
}

bool DeleteDirectoryTree(const CStr& folder) {
  if (folder.IsEmpty()) return false;
  CStr path = folder;
  // A trailing separator would make the open follow a link given as the folder.
  while (path.Length() > 1 && path.EndsWith(kPathSeparator)) path.Delete(path.Length() - 1, 1);
  return DeleteTreeAt(AT_FDCWD, path.c_str());
}

bool FindExistingAncestor(CStr& path) {
  if (path.Length() > 1 && path.EndsWith(kPathSeparator)) path.Delete(path.Length() - 1, 1);
  while (!path.IsEmpty()) {
    const uint32_t attributes = GetFileAttributesUTF8(path.c_str());
    if (attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory) != 0) return true;
    path = StripLastPathComponent(path, kPathSeparator);
  }
  return false;
}

bool IsSafeRelativePath(const CStr& name) {
  const std::string_view text = name.View();
  if (text.empty() || text.find('\0') != std::string_view::npos || text[0] == kPathSeparator) return false;
  bool namesSomething = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(kPathSeparator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view component = text.substr(start, end - start);
    if (component == "..") return false;
    if (!component.empty() && component != ".") namesSomething = true;
    start = end + 1;
  }
  return namesSomething;
}

CStr JoinPathChecked(const CStr& folder, const CStr& name) {
  if (!IsSafeRelativePath(name)) ZV_THROW(xInvalidPath, "Invalid path name \"%!\"", name);
  return JoinPath(folder, name.c_str(), true);
}

bool HasSubdirectory(const CStr& folder) {
  return AnyEntry(folder.c_str(), [](int, const FolderEntry& entry) { return entry.kind == EntryKind::kFolder; });
}

bool IsDirectoryEmpty(const CStr& folder) {
  return !AnyEntry(folder.c_str(), [](int, const FolderEntry&) { return true; });
}

CStr RandomProbeName(const char* prefix, const char* suffix) {
  char digits[17];
  RandomHexString(digits, sizeof digits);
  return CStrFormat("%s%s%s", prefix, digits, suffix);
}

int CreateProbeFile(const CStr& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
}

bool IsDirectoryWriteable(const CStr& folder) {
  const CStr probe = JoinPath(folder, RandomProbeName(kWriteProbePrefix, kWriteProbeSuffix).c_str(), true);
  const int fd = CreateProbeFile(probe);
  if (fd < 0) return false;
  close(fd);
  UnlinkUTF8(probe.c_str());
  return true;
}

bool IsDirectoryOnlineHelper(const char* backupDir, bool walkUp) {
  ZV_ASSERT(0 != backupDir);
  const bool listed = AnyEntry(backupDir, [](int folderFd, const FolderEntry& entry) {
    if (entry.kind == EntryKind::kOther) {
      const int fd = openat(folderFd, entry.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
    return true;
  });
  if (listed || IsDirectoryWriteable(CStr(backupDir))) return true;
  if (!walkUp) return false;
  const CStr parent = StripLastPathComponent(CStr(backupDir), kPathSeparator);
  return !parent.IsEmpty() && IsDirectoryOnlineHelper(parent.c_str(), true);
}

void ZorvikSleepMilliseconds(int32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool IsDirectoryOnline(const char* folder, bool walkUp, ZorvikSleepFunction sleep) {
  if (IsDirectoryOnlineHelper(folder, walkUp)) return true;
  sleep(kOnlineRetryWaitMs);
  return IsDirectoryOnlineHelper(folder, walkUp);
}

bool IsRunningFromUSB() {
  const CStr folder = GetExecutableDirectory();
  if (folder.Length() > kMaxExecutableFolderForMarker) return false;
  return GetFileAttributesUTF8((folder + kUSBMarkerName).c_str()) != kInvalidFileAttributes;
}
