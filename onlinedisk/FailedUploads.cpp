#include "onlinedisk/FailedUploads.h"

#include <sys/stat.h>

#include <string_view>

#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"

namespace {

// Room left for "FAILED<time>-" and a ".<n>" in a 255-byte local name.
constexpr size_t kMaxLocalNameLength = 255;

bool LocalPathTaken(const CStr& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

CStr MakeFailedUploadPath(const CStr& serviceCacheFolder, const CStr& remotePath, const CStr& fallbackName,
                          int64_t now) {
  const std::string_view path = remotePath.View();
  const size_t slash = path.rfind('/');
  CStr name(slash == std::string_view::npos ? remotePath : CStr(path.data() + slash + 1));
  if (!IsSafeRelativePath(name) || name.View().find('/') != std::string_view::npos ||
      name.Length() + 32 > kMaxLocalNameLength) {
    name = fallbackName;
  }
  CStr folder = serviceCacheFolder;
  if (!folder.EndsWith('/')) folder += "/";
  folder += kFailedUploadsFolder;
  folder += "/";
  if (!CreateDirectoryPathForDir(folder, kSecretFolderMode)) {
    ZV_THROW(xFileWriteFailed, "Could not create %!", folder);
  }
  CStr base;
  base.Format("FAILED%lld-%!", static_cast<long long>(now), name);
  CStr candidate = JoinPathChecked(folder, base);
  for (int32_t n = 1; LocalPathTaken(candidate); ++n) {
    CStr numbered;
    numbered.Format("%!.%d", base, n);
    candidate = JoinPathChecked(folder, numbered);
  }
  return candidate;
}
