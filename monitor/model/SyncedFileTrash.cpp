#include "monitor/model/SyncedFileTrash.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "config/BackupDirectoryConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"

namespace {

// The path with every link resolved; empty when it cannot be.
CStr RealPath(const CStr& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return CStr();
  return CStr(resolved);
}

bool HasDotDotComponent(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Whether resolved lies strictly below a sync folder of configuration.
bool IsInsideSyncFolder(const CStr& resolved, const GlobalConfig& configuration) {
  for (BucketConfig* disk = configuration.buckets.GetHead(); disk != nullptr;
       disk = ConfigList<BucketConfig>::Next(disk)) {
    for (BackupDirectoryConfig* folder = disk->syncConfig.GetHead(); folder != nullptr;
         folder = ConfigList<BackupDirectoryConfig>::Next(folder)) {
      const CStr root = RealPath(folder->directoryName.GetValue());
      if (root.IsEmpty() || root == resolved) continue;
      if (IsPathUnder(root, resolved, '/')) return true;
    }
  }
  return false;
}

}  // namespace

CStr ResolveSyncedFilePath(const CStr& path, const GlobalConfig& configuration) {
  std::string text(path.c_str(), path.Length());
  if (text.empty() || text[0] != '/' || text.find('\0') != std::string::npos || HasDotDotComponent(text)) {
    return CStr();
  }
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const size_t slash = text.rfind('/');
  const std::string name = text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return CStr();
  const CStr parent = RealPath(CStr(slash == 0 ? "/" : text.substr(0, slash).c_str()));
  if (parent.IsEmpty()) return CStr();
  CStr resolved = parent;
  if (!(resolved == "/")) resolved += "/";
  resolved += name.c_str();
  struct stat record {};
  if (lstat(resolved.c_str(), &record) != 0) return CStr();
  // A link is moved itself, but only when it leads to a place inside a
  // sync folder too.
  if (S_ISLNK(record.st_mode)) {
    const CStr target = RealPath(resolved);
    if (target.IsEmpty() || !IsInsideSyncFolder(target, configuration)) return CStr();
  }
  return IsInsideSyncFolder(resolved, configuration) ? resolved : CStr();
}

bool DeleteSyncedFile(const CStr& path, const GlobalConfig* configuration, bool serviceIsLocal) {
  const CStr resolved =
      serviceIsLocal && configuration != nullptr ? ResolveSyncedFilePath(path, *configuration) : CStr();
  if (!resolved.IsEmpty() && MoveToRecycleBinUTF8(resolved.c_str()) == 0) return true;
  ZTRACE(3, "Sync: Could not delete file \"%s\". It may be open in another program.", path.c_str());
  return false;
}
