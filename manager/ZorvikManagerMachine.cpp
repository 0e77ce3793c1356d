// The manager's questions about the machine the service runs on: the system
// version, whether the service may read every file, the folders of a local
// path, creating one folder, and whether the storage provider's internal
// network answers. They act as the service's own account on any path, which
// is why they are served only over the authenticated monitor link.
#include <linux/capability.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZFileFinder.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "manager/ZorvikManager.h"
#include "net/ZorvikHTTP.h"
#include "onlinedisk/DirectoryList.h"

namespace {

constexpr int32_t kServiceNetTimeout = 10;

// Whether this process's effective capabilities hold cap (from
// /proc/self/status, "CapEff:" in hexadecimal).
bool HasEffectiveCapability(int cap) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    const unsigned long long bits = std::strtoull(line.c_str() + 7, nullptr, 16);
    return ((bits >> cap) & 1ULL) != 0;
  }
  return false;
}

// Whether path names its folder without passing through a symbolic link:
// listings never enter a folder through one.
bool IsDirectPath(const char* path) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) == nullptr) return false;
  std::string given(path);
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  return given == resolved;
}

// The internal-network host of a Cloud Files account: the access key up to
// its first "/" (when one follows the first character), "snet-" in front.
CStr ServiceNetHost(const CStr& accessKey) {
  const std::string_view key = accessKey.View();
  const size_t slash = key.find('/');
  const std::string_view host = slash != std::string_view::npos && slash > 0 ? key.substr(0, slash) : key;
  return CStrFormat("snet-%s", std::string(host).c_str());
}

}  // namespace

int32_t ZorvikManager::GetWindowsVersion() { return ::GetWindowsVersion(); }

bool ZorvikManager::HasBackupPrivilege() {
  // The privilege to read every file: the superuser, or the capability to
  // read and search past file permissions.
  return geteuid() == 0 || HasEffectiveCapability(CAP_DAC_READ_SEARCH);
}

DirectoryList* ZorvikManager::GetLocalDirectoryListing(const char* path, bool includeFiles) {
  auto list = std::make_unique<DirectoryList>();
  if (path == nullptr || *path == '\0') {
    // The machine's one drive: its root.
    list->AddEntry("/", true, 0, 0, 0);
    return list.release();
  }
  if (!IsDirectPath(path)) return list.release();
  ZFileFinder finder;
  for (ZFoundFile* found = finder.FindFirst(path, "*", true, true); found != nullptr; found = finder.FindNext()) {
    // A link is listed as what it is, never as a folder to open.
    const bool folder = found->IsDirectory() && !found->IsReparsePoint();
    if (!folder && !includeFiles) continue;
    list->AddEntry(found->fileName, folder, found->fileSize, found->modifiedTime, 0);
  }
  return list.release();
}

bool ZorvikManager::CreateLocalDirectory(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  // A relative path would be made below the service's working folder.
  if (path[0] != kPathSeparator) ZV_THROW(xInvalidDirectory, "\"%s\" is not an absolute path", path);
  if (GetFileAttributesUTF8(path) != kInvalidFileAttributes) return false;
  return CreateDirUTF8(path);
}

bool ZorvikManager::TestServiceNetConnection() {
  CStr host;
  {
    // The configuration is read under the lock (a reconfiguration may replace
    // it); the request runs without it.
    ZFastMutexLock hold(*this);
    if (configuration_ == nullptr) return false;
    for (BucketConfig* bucket = configuration_->buckets.GetHead(); bucket != nullptr;
         bucket = configuration_->buckets.Next(bucket)) {
      if (!AcquireBucketManager(bucket->bucketID.GetValue())) continue;
      if (bucket->accountType.GetValue() != atCloudFiles) continue;
      host = ServiceNetHost(bucket->accessKey.GetValue());
      break;
    }
  }
  if (host.IsEmpty()) return false;
  if (environment_.probeServiceNet) return environment_.probeServiceNet(host);
  try {
    ZorvikHTTP http;
    http.marksOffline = false;
    ZorvikHTTPResult result;
    http.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), "/", nullptr, kServiceNetTimeout);
    return true;  // any answer, whatever its status
  } catch (ZVException&) {
    return false;
  }
}
