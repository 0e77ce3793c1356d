#include "sync/SyncManager.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikMonitorLock.h"
#include "net/ZorvikOnlineCheck.h"
#include "sync/SyncDB.h"

namespace {

CStr DatabasePath(const CStr& localFolder) {
  CStr path = localFolder;
  if (!path.EndsWith('/')) path += "/";
  path += SyncDB::kFileName;
  return path;
}

}  // namespace

SyncManager::Environment SyncManager::DefaultEnvironment() {
  Environment environment;
  environment.isOnline = [] { return ZorvikOnlineCheck::GetShared().IsOnline(true, nullptr); };
  environment.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  environment.nowSeconds = [] { return static_cast<int64_t>(time(nullptr)); };
  environment.isCaseSensitive = [](const CStr& folder) { return IsFileSystemCaseSensitive(folder); };
  environment.isMonitorRunning = [] { return IsMonitorRunning(); };
  return environment;
}

SyncManager::SyncManager(ISyncOwner* owner, ZorvikAPI* disk) : SyncManager(owner, disk, DefaultEnvironment()) {}

SyncManager::SyncManager(ISyncOwner* owner, ZorvikAPI* disk, Environment environment)
    : owner_(owner), disk_(disk), environment_(std::move(environment)) {
  ZV_ASSERT_TEXT(owner_ != nullptr, "bucketManager");
  const Environment defaults = DefaultEnvironment();
  if (!environment_.isOnline) environment_.isOnline = defaults.isOnline;
  if (!environment_.sleepMs) environment_.sleepMs = defaults.sleepMs;
  if (!environment_.nowSeconds) environment_.nowSeconds = defaults.nowSeconds;
  if (!environment_.isCaseSensitive) environment_.isCaseSensitive = defaults.isCaseSensitive;
  if (!environment_.isMonitorRunning) environment_.isMonitorRunning = defaults.isMonitorRunning;
}

SyncManager::~SyncManager() = default;

bool SyncManager::WaitForOnline() {
  while (!cancelRequested_.load()) {
    if (environment_.isOnline()) break;
    environment_.sleepMs(kOnlineWaitMs);
  }
  return cancelRequested_.load();
}

void SyncManager::DeleteSyncDatabaseSideFiles(const CStr& localFolder) {
  const CStr path = DatabasePath(localFolder);
  for (const char* suffix : {"-journal", "-shm", "-wal"}) {
    UnlinkUTF8((path + suffix).c_str());
  }
}

void SyncManager::DeleteSyncDatabaseFromFolder(const CStr& localFolder) {
  try {
    DeleteSyncDatabaseSideFiles(localFolder);
    const CStr path = DatabasePath(localFolder);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (UnlinkUTF8(path.c_str()) == 0) return;
    SyncDB database;
    try {
      database.Open(path);
    } catch (ZVException&) {
      ZV_THROW(xDatabaseCantOpen, "Unable to open sync database: %s", path);
    }
    database.DeleteAll();
    database.AddOrUpdateMeta();
    database.Close();
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "Error");
  }
}
