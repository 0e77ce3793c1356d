// The system-independent half of the platform layer: start-up, the folder
// creation walk, the case-sensitivity probe and the small path and text
// helpers. The system calls are in core/platform/ZorvikPortPosix.cpp.
#include "core/ZorvikPort.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/ZorvikPaths.h"
#include "core/ZorvikTraceFile.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr int kMaxCaseProbeNumber = 1000;

bool IsExistingFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of path ends at its last separator; a run of separators
// before a name counts as one.
char* FolderCut(char* path) {
  char* cut = std::strrchr(path, kPathSeparator);
  if (cut == nullptr) return nullptr;
  while (cut > path && cut[-1] == kPathSeparator) --cut;
  return cut;
}

// Creates the folder named by the whole text and its missing parents.
bool CreateFolderAndParents(char* folder, CreateDirectoryCallback onCreated, void* context, mode_t mode) {
  if (IsExistingFolder(folder)) return true;
  if (!CreateDirectoryPath(folder, onCreated, context, mode)) return false;
  if (!CreateDirUTF8(folder, mode)) {
    if (errno != EEXIST) return false;
    UnlinkUTF8(folder);  // a file in the way of the folder
    if (!CreateDirUTF8(folder, mode)) return false;
  }
  if (onCreated != nullptr) onCreated(folder, context);
  return true;
}

struct CaseSensitivityCache {
  std::mutex lock;
  std::unordered_map<std::string, bool> answers;
};

CaseSensitivityCache& TheCaseSensitivityCache() {
  static CaseSensitivityCache cache;
  return cache;
}

// Creates a probe file that nobody made before (CreateProbeFile); false
// when something of that name is there or the folder refuses.
bool CreateProbe(const CStr& path, int* error) {
  const int fd = CreateProbeFile(path);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  close(fd);
  return true;
}

bool ProbeCaseSensitivity(const CStr& folder) {
  CStr prefix = folder;
  if (!prefix.EndsWith(kPathSeparator)) prefix.Append(kPathSeparator);
  // Two names that differ in case only, with a random part nobody can plant
  // in advance: on a folder that ignores case the second one exists already.
  for (int n = 0; n < kMaxCaseProbeNumber; ++n) {
    const CStr random = RandomProbeName("", "");
    const CStr lower = CStrFormat("%!.%d.%!.aBa.$$$cs-test$$$", prefix, n, random);
    const CStr upper = CStrFormat("%!.%d.%!.AbA.$$$cs-test$$$", prefix, n, random);
    int error = 0;
    if (!CreateProbe(lower, &error)) {
      if (error == EEXIST) continue;
      return false;
    }
    const bool distinct = CreateProbe(upper, &error);
    if (distinct) UnlinkUTF8(upper.c_str());
    UnlinkUTF8(lower.c_str());
    return distinct;
  }
  return false;
}

}  // namespace

void InitializePort() { InstallTraceFile(); }

void ShutdownSSLThreadLocks() {}

bool IsFileSystemCaseSensitive(const CStr& folder) {
  CaseSensitivityCache& cache = TheCaseSensitivityCache();
  const std::string key(folder.c_str(), folder.Length());
  // The probe runs under the lock too: two workers probing one folder at once
  // would delete each other's probe files and both answer false.
  std::lock_guard<std::mutex> guard(cache.lock);
  if (auto found = cache.answers.find(key); found != cache.answers.end()) return found->second;
  const bool answer = ProbeCaseSensitivity(folder);
  cache.answers.emplace(key, answer);
  return answer;
}

bool IsRelativePath(const char* path) {
  if (path == nullptr || path[0] == 0) return true;
  if (path[1] == kRemotePathSeparator) return true;
  if (path[1] == kDriveColon) return false;
  return std::strchr(path, kForeignPathSeparator) == nullptr;
}

void ToBackslashPath(char* path) {
  if (path == nullptr) return;
  for (char* p = path; *p != 0; ++p) {
    if (*p == kRemotePathSeparator) *p = kPathSeparator;
  }
}

CStr ToBackslashPath(const CStr& path) {
  if (path.IsEmpty()) return CStr(kPathSeparatorText);
  CStr local = path;
  if constexpr (kRemotePathSeparator != kPathSeparator) local.ReplaceChar(kRemotePathSeparator, kPathSeparator);
  return local;
}

uint32_t MakeFileAttributeMask(uint32_t attributes, bool isDirectory) {
  if (attributes == kInvalidFileAttributes) return isDirectory ? kFileAttributeDirectory : kFileAttributeNormal;
  uint32_t mask = attributes & 0xb7;
  if (isDirectory) mask |= kFileAttributeDirectory;
  if (mask == 0) mask = kFileAttributeNormal;
  return mask;
}

const char* FindTextNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr || text[0] == 0) return nullptr;
  const size_t textLength = std::strlen(text);
  const size_t patternLength = std::strlen(pattern);
  if (patternLength > textLength) return nullptr;
  for (size_t i = 0; i + patternLength <= textLength; ++i) {
    if (strncasecmp(text + i, pattern, patternLength) == 0) return text + i;
  }
  return nullptr;
}

bool CreateDirectoryPath(char* path, CreateDirectoryCallback onCreated, void* context, mode_t mode) {
  if (path == nullptr) return false;
  char* cut = FolderCut(path);
  if (cut == nullptr || cut == path) return true;  // no folder part, or the root
  const char saved = *cut;
  *cut = 0;
  const bool created = CreateFolderAndParents(path, onCreated, context, mode);
  *cut = saved;
  return created;
}

bool CreateDirectoryPath(const CStr& path, CreateDirectoryCallback onCreated, void* context, mode_t mode) {
  char buffer[PATH_MAX];
  if (path.Length() >= sizeof buffer) return false;
  std::memcpy(buffer, path.c_str(), path.Length() + 1);
  return CreateDirectoryPath(buffer, onCreated, context, mode);
}

bool CreateDirectoryPathForDir(const CStr& folder, mode_t mode) {
  char buffer[PATH_MAX];
  if (folder.Length() + 1 >= sizeof buffer) return false;
  std::memcpy(buffer, folder.c_str(), folder.Length() + 1);
  if (!folder.EndsWith(kPathSeparator)) {
    buffer[folder.Length()] = kPathSeparator;
    buffer[folder.Length() + 1] = 0;
  }
  return CreateDirectoryPath(buffer, nullptr, nullptr, mode);
}
