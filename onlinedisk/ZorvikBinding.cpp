#include "onlinedisk/ZorvikBinding.h"

#include <cerrno>
#include <cstring>

namespace {

bool FolderExists(const CStr& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether any folder above (or at) folder exists; a relative folder lies in
// the working folder, which counts.
bool HasExistingAncestor(CStr folder) {
  while (!folder.IsEmpty()) {
    while (folder.Length() > 1 && folder.EndsWith('/')) folder.Delete(folder.Length() - 1, 1);
    if (FolderExists(folder)) return true;
    const char* slash = std::strrchr(folder.c_str(), '/');
    if (slash == nullptr) return FolderExists(CStr("."));
    if (slash == folder.c_str()) return FolderExists(CStr("/"));
    folder.Delete(static_cast<uint32_t>(slash - folder.c_str()), folder.Length() - static_cast<uint32_t>(slash - folder.c_str()));
  }
  return false;
}

}  // namespace

CStr PrepareCacheFolder(const BucketConfig& config) {
  try {
    ZV_ASSERT(config.globalConfig != nullptr);
    if (config.globalConfig->cacheDirectory.GetValue().IsEmpty()) {
      ZV_THROW(xCreateCacheDirectoryFailed, "%s", "Invalid cache directory in configuration.");
    }
    const CStr folder = config.GetCacheDirectory();
    if (!HasExistingAncestor(folder)) {
      ZV_THROW(xCreateCacheDirectoryFailed, "Unable to create cache directory; resides on missing volume: %!", folder);
    }
    if (!CreateDirectoryPathForDir(folder, 0700)) {
      ZV_THROW(xCreateCacheDirectoryFailed, "Failed to create cache directory: %!", folder);
    }
    return folder;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
