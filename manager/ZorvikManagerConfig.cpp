// The manager's configuration: loading, installing and applying it, saving,
// copying and deleting the settings file, handing copies to the monitor, and
// taking an online disk out of it.
//
// Reconfigure restarts as little as it can: proxy, limits and log retention
// change in place; a disk's drive is remapped only when one of its drive
// settings changed; every disk restarts only for a new cache folder (whose
// files move there) or a new account.
//
// The cache folder move is all or nothing (MoveCacheFolder): after it the
// files lie either all in the new folder or all in the old one, and the
// configuration names the folder that holds them.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikPaths.h"
#include "core/platform/ZorvikPathChars.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "manager/BucketManager.h"
#include "manager/ZorvikManager.h"
#include "net/QuibbetClientSingleton.h"
#include "net/RemoteRequestSigner.h"
#include "net/ZorvikOnlineCheck.h"
#include "sync/SyncDB.h"
#include "sync/SyncManager.h"

namespace {

RateLimitSettings LimitsOf(const ConfigRateLimit& setting) {
  RateLimitSettings limits;
  limits.enableLimit = setting.enableLimit.GetValue();
  limits.rateLimit = setting.rateLimit.GetValue();
  limits.limitTimeRange = setting.limitTimeRange.GetValue();
  limits.startTime = setting.startTime.GetValue();
  limits.endTime = setting.endTime.GetValue();
  return limits;
}

// The folder with exactly one trailing separator.
CStr FolderForm(const CStr& folder) {
  std::string text(folder.View());
  while (text.size() > 1 && text.back() == kPathSeparator) text.pop_back();
  text.push_back(kPathSeparator);
  return CStr(text.c_str());
}

CStr Child(const CStr& folder, const CStr& name) { return CStr((std::string(FolderForm(folder).View()) + std::string(name.View())).c_str()); }

// SQLite keeps the pointer: every text it was given stays for the process.
// A cache folder is absolute: a relative one would lie below whatever the
// service's working folder is, and folders would be made there.
void RequireAbsoluteCacheFolder(const GlobalConfig& configuration) {
  const CStr& cache = configuration.cacheDirectory.GetValue();
  if (!cache.IsEmpty() && cache[0] != kPathSeparator) {
    ZV_THROW(xInvalidSettingsData, "The cache folder \"%s\" is not an absolute path", cache.c_str());
  }
}

void SetSQLiteTempFolder(const CStr& cacheDirectory) {
  static std::mutex lock;
  static std::deque<std::string> texts;
  if (cacheDirectory.IsEmpty()) return;
  const CStr folder = Child(cacheDirectory, CStr("temp"));
  // The cache folder (made here first) holds copies of the disks' files.
  CreateDirectoryPathForDir(folder, kSecretFolderMode);
  std::lock_guard<std::mutex> hold(lock);
  if (!texts.empty() && texts.back() == folder.View()) return;
  texts.emplace_back(folder.View());
  sqlite3_temp_directory = texts.back().data();
}

// True when one folder is the other or lies inside it.
bool Nested(const CStr& a, const CStr& b) {
  const std::string x(FolderForm(a).View());
  const std::string y(FolderForm(b).View());
  return x.starts_with(y) || y.starts_with(x);
}

// True when the folder exists and holds an entry.
bool HoldsEntries(const CStr& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(std::string(folder.View()), error);
  return !error && it != std::filesystem::directory_iterator();
}

// Copies a file's bytes and mode to a new target and syncs it; 0 or errno.
int CopyFileSynced(const CStr& source, const CStr& target) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  struct stat info {};
  if (fstat(in, &info) != 0) {
    const int error = errno;
    close(in);
    return error;
  }
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  char buffer[65536];
  while (error == 0) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t wrote = write(out, buffer + done, static_cast<size_t>(got - done));
      if (wrote < 0) {
        if (errno != EINTR) error = errno;
      } else {
        done += wrote;
      }
    }
  }
  if (error == 0 && fsync(out) != 0) error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  close(in);
  if (error != 0) unlink(target.c_str());
  return error;
}

struct MovedFile {
  CStr source;
  CStr target;
  bool copied;  // across file systems: the source is still there
};

}  // namespace

// --- loading and installing ------------------------------------------------------------

bool ZorvikManager::LoadConfig(const char* password, bool forceLoadOnProtectedKeyFailure,
                               const char* overrideConfigFilename) {
  std::unique_ptr<GlobalConfig> loaded;
  {
    ZFastMutexLock hold(*this);
    // The file is always the manager's own: a name from the caller would let
    // SaveConfig and DeleteConfig reach any file.
    if (overrideConfigFilename != nullptr && *overrideConfigFilename != '\0') {
      ZTRACE(3, "LoadConfig: ignoring the settings file name given; loading %!", settingsFileName_);
    }
    try {
      loaded.reset(ZorvikConfigFile::LoadGlobalConfigFromFile(password, forceLoadOnProtectedKeyFailure,
                                                              settingsFileName_.c_str()));
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }
  if (!loaded) return false;
  // SetConfig lets the lock go while it joins the manager's task threads.
  SetConfig(loaded.release());
  return true;
}

void ZorvikManager::SetConfig(GlobalConfig* configuration) {
  ZV_ASSERT_TEXT(configuration != nullptr, "newConfig != NULL");
  std::unique_ptr<GlobalConfig> incoming(configuration);
  RequireAbsoluteCacheFolder(*incoming);
  // A running manager runs on with the new settings, as after a Reconfigure
  // that restarts the disks: nothing else would start them again.
  const bool wasStarted = managerState_.load() == msStarted;
  Shutdown();
  {
    ZFastMutexLock hold(*this);
    managerState_.store(msConfigured);
    retiredConfigurations_.clear();  // no disk runs now
    delete configuration_;
    incoming->ApplyDisabledFeatures();
    configuration_ = incoming.release();
    // No database is open now: the disks are shut down.
    SetSQLiteTempFolder(configuration_->cacheDirectory.GetValue());
    ApplyConfigurationSettings();
    SetPublicSharing(configuration_->publishConfig.publishActive.GetValue());
  }
  if (wasStarted) Startup();
}

void ZorvikManager::ApplyConfigurationSettings() {
  const CStr proxyURL = configuration_->proxyServer.GetProxyURL();
  ZorvikOnlineCheck::GetShared().SetProxyServer(proxyURL.c_str());
  QuibbetClientSingleton::Get().SetProxyServer(proxyURL.c_str());
  requestSigner_->SetProxyServer(configuration_->proxyServer);
  limiters_.download.SetLimits(LimitsOf(configuration_->downloadLimit));
  limiters_.upload.SetLimits(LimitsOf(configuration_->uploadLimit));
  if (logger_ != nullptr) {
    logger_->SetRetention(configuration_->logDuration.GetValue());
    const CStr& cache = configuration_->cacheDirectory.GetValue();
    if (!cache.IsEmpty()) logger_->SetLogDirectory(Child(cache, CStr("logs")));
  }
}

void ZorvikManager::Reconfigure(GlobalConfig* configuration) {
  std::unique_ptr<GlobalConfig> incoming(configuration);
  if (incoming != nullptr) RequireAbsoluteCacheFolder(*incoming);
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr && managerState_.load() != msUnconfigured,
                 "globalConfig != NULL && managerState != msUnconfigured");
  ZV_ASSERT_TEXT(incoming != nullptr, "newConfig != NULL");
  if (cloudFolderMonitor_) cloudFolderMonitor_->RemoveAllWatches();

  // The running disks point into the old tree: it stays retired until a
  // later Reconfigure has moved every disk off it.
  incoming->ApplyDisabledFeatures();
  retiredConfigurations_.emplace_back(configuration_);
  const GlobalConfig* previous = retiredConfigurations_.back().get();
  configuration_ = incoming.release();
  GlobalConfig& live = *configuration_;

  SetIconOverlays(live.enableSyncOverlays.GetValue());
  SetPublicSharing(live.publishConfig.publishActive.GetValue());
  if (live.proxyServer.IsModified()) {
    const CStr proxyURL = live.proxyServer.GetProxyURL();
    ZorvikOnlineCheck::GetShared().SetProxyServer(proxyURL.c_str());
    ZorvikOnlineCheck::GetShared().IsOnline(false, nullptr);
    QuibbetClientSingleton::Get().SetProxyServer(proxyURL.c_str());
    requestSigner_->SetProxyServer(live.proxyServer);
  }
  if (live.downloadLimit.IsModified()) limiters_.download.SetLimits(LimitsOf(live.downloadLimit));
  if (live.uploadLimit.IsModified()) limiters_.upload.SetLimits(LimitsOf(live.uploadLimit));
  if (live.logDuration.IsModified() && logger_ != nullptr) logger_->SetRetention(live.logDuration.GetValue());

  if (!live.cacheDirectory.IsModified() && !live.loginAccount.IsModified()) {
    const bool driverChanged = live.useFileSystemDriver.IsModified() || live.useFileSystemNetworkRedirector.IsModified();
    for (BucketConfig* bucket = live.buckets.GetHead(); bucket != nullptr; bucket = live.buckets.Next(bucket)) {
      std::shared_ptr<BucketManager> running = AcquireBucketManager(bucket->bucketID.GetValue());
      if (!running) continue;
      const bool remap = driverChanged || bucket->networkDrive.IsModified() || bucket->linuxAllowOthers.IsModified() ||
                         bucket->asyncOperations.IsModified() || bucket->uploadDsstore.IsModified() ||
                         bucket->localhostDriveMapping.IsModified();
      if (remap) {
        driveMapper_->QueueUnmap(running);
        if (!driveMapper_->WaitIdle()) ZTRACE(3, "Timed out while waiting to remap a network drive");
      }
      try {
        running->Reconfigure(bucket);
      } catch (ZVException& e) {
        if (remap) driveMapper_->EndPause();
        ZV_RETHROW(e);
      }
      if (remap) {
        driveMapper_->EndPause();
        driveMapper_->QueueMap(running);
      }
    }
    std::vector<int32_t> dropped;
    for (const std::shared_ptr<BucketManager>& running : AcquireBucketManagers()) {
      bool kept = false;
      for (BucketConfig* bucket = live.buckets.GetHead(); bucket != nullptr && !kept; bucket = live.buckets.Next(bucket)) {
        kept = bucket->bucketID.GetValue() == running->GetBucketID();
      }
      if (!kept) dropped.push_back(running->GetBucketID());
    }
    for (int32_t bucketID : dropped) RemoveBucket(bucketID, false);
  } else {
    const bool wasStarted = managerState_.load() == msStarted;
    if (wasStarted) ShutdownBuckets();
    if (live.cacheDirectory.IsModified()) {
      const CStr oldFolder = previous->cacheDirectory.GetValue();
      const CStr newFolder = live.cacheDirectory.GetValue();
      // A folder inside the other would make the move copy into itself.
      if (HoldsEntries(newFolder) || newFolder.IsEmpty() || newFolder.View() == oldFolder.View() ||
          Nested(newFolder, oldFolder)) {
        ZTRACE(3, "Rejecting new cache directory setting: '%!'.  Reverting to old: '%!'.", newFolder, oldFolder);
        live.cacheDirectory.SetValue(oldFolder);
      } else {
        try {
          MoveCacheFolder(oldFolder, newFolder);
          if (logger_ != nullptr) logger_->SetLogDirectory(Child(newFolder, CStr("logs")));
        } catch (ZVException& e) {
          // Nothing moved: the old folder stays the cache folder and its disks
          // run on.
          live.cacheDirectory.SetValue(oldFolder);
          if (wasStarted) {
            try {
              StartBuckets(true);
            } catch (ZVException& restart) {
              ZREPORT(3, 2, restart, "Unable to restart the online disks on the old cache folder");
            }
          }
          ZV_RETHROW(e);
        }
      }
    }
    if (wasStarted) {
      try {
        Login(true);
        StartBuckets(true);
      } catch (ZVException& e) {
        ZV_RETHROW(e);
      }
    }
  }
  // Every running disk now has its settings from the new tree. A run that
  // began before may still hold parts of a replaced one (a job's folders,
  // the layer's settings while a request runs): the replaced trees are
  // freed only while no disk is busy, and the tree just replaced stays.
  bool busy = false;
  for (const std::shared_ptr<BucketManager>& running : AcquireBucketManagers()) {
    busy = busy || (running->GetDisk() != nullptr && running->IsActive());
  }
  if (!busy) retiredConfigurations_.erase(retiredConfigurations_.begin(), retiredConfigurations_.end() - 1);
  if (events_ != nullptr) events_->OnConfigurationChanged();
}

// --- the cache folder move -----------------------------------------------------------

void ZorvikManager::MoveCacheFolder(const CStr& from, const CStr& to) {
  namespace fs = std::filesystem;
  if (from.View() == to.View()) return;
  if (!CreateDirectoryPathForDir(to, kSecretFolderMode)) {
    ZV_THROW(xFileOpenFailed, "Unable to create the cache folder %!", to);
  }
  std::vector<MovedFile> moved;
  auto undo = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (it->copied) {
        unlink(it->target.c_str());
      } else if (rename(it->target.c_str(), it->source.c_str()) != 0) {
        ZTRACE(1, "Unable to put %! back into the cache folder: %!", it->target, FormatSystemError(errno));
      }
    }
  };
  // Depth first, folders made on the way; folders whose names begin with
  // "." stay where they are.
  std::vector<std::pair<CStr, CStr>> folders{{FolderForm(from), FolderForm(to)}};
  while (!folders.empty()) {
    const auto [source, target] = folders.back();
    folders.pop_back();
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(std::string(source.View()), error), end; !error && it != end; it.increment(error)) {
      entries.push_back(*it);
    }
    int failure = error ? error.value() : 0;
    CStr failedPath = source;
    for (const fs::directory_entry& entry : entries) {
      if (failure != 0) break;
      const CStr name(entry.path().filename().string().c_str());
      const CStr sourcePath = Child(source, name);
      const CStr targetPath = Child(target, name);
      std::error_code kindError;
      if (entry.is_directory(kindError) && !entry.is_symlink(kindError)) {
        if (name.View().starts_with(".")) continue;
        if (mkdir(targetPath.c_str(), 0700) != 0 && errno != EEXIST) {
          failure = errno;
          failedPath = targetPath;
          break;
        }
        folders.emplace_back(FolderForm(sourcePath), FolderForm(targetPath));
        continue;
      }
      failedPath = sourcePath;
      failure = environment_.cacheMoveFault ? environment_.cacheMoveFault(sourcePath) : 0;
      if (failure != 0) break;
      if (rename(sourcePath.c_str(), targetPath.c_str()) == 0) {
        moved.push_back(MovedFile{sourcePath, targetPath, false});
      } else if (errno != EXDEV) {
        failure = errno;
      } else if ((failure = CopyFileSynced(sourcePath, targetPath)) == 0) {
        moved.push_back(MovedFile{sourcePath, targetPath, true});
      }
    }
    if (failure != 0) {
      undo();
      ZV_THROW(xFileOpenFailed, "Unable to move %! to the new cache folder: %! (%d)", failedPath,
               FormatSystemError(failure), failure);
    }
  }
  // Every file has its copy: only now do the sources of the copies go.
  for (const MovedFile& file : moved) {
    if (file.copied && unlink(file.source.c_str()) != 0) {
      ZTRACE(3, "Unable to remove %! from the old cache folder: %!", file.source, FormatSystemError(errno));
    }
  }
}

// --- the settings file ------------------------------------------------------------------

void ZorvikManager::SaveConfig(int32_t /*allowUserInteraction*/) {
  ZFastMutexLock hold(*this);
  if (configuration_ == nullptr) return;
  try {
    ZorvikConfigFile::SaveConfigToFile(settingsFileName_.c_str(), *configuration_);
  } catch (ZVException& e) {
    if (e.GetCode() == 80) return;  // the user declined: nothing to report
    ZREPORT(3, 2, e, "Failed to save configuration file");
  }
}

void ZorvikManager::BackupConfig() {
  ZFastMutexLock hold(*this);
  if (settingsFileName_.IsEmpty()) return;
  try {
    ZorvikConfigFile::BackupConfigFile(settingsFileName_.c_str());
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Unable to backup configurationfile");
  }
}

void ZorvikManager::DeleteConfig() {
  ZFastMutexLock hold(*this);
  try {
    const CStr path = ZorvikConfigFile::GetConfigFilePath(settingsFileName_.c_str(), kConfigLocationAllUsers);
    if (UnlinkUTF8(path.c_str()) != 0 && errno != ENOENT) {
      ZV_THROW(xFileOpenFailed, "Unable to delete %!: %! (%d)", path, FormatSystemError(errno), errno);
    }
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Failed to delete configuration file");
  }
}

GlobalConfig* ZorvikManager::GetActiveConfiguration() {
  ZFastMutexLock hold(*this);
  if (configuration_ == nullptr) return GetEmptyConfiguration();
  // Fresh flags: those of the copy that comes back mark what the user changed.
  return new GlobalConfig(*configuration_, false);
}

GlobalConfig* ZorvikManager::GetEmptyConfiguration() {
  auto* empty = new GlobalConfig();
  if (delegate_ != nullptr) empty->proxyServer.SetProxyURL(delegate_->GetProxyServer());
  return empty;
}

// --- taking an online disk out -------------------------------------------------------------

void ZorvikManager::RemoveBucket(int32_t bucketID) { RemoveBucket(bucketID, true); }

void ZorvikManager::RemoveBucket(int32_t bucketID, bool notify) {
  ZFastMutexLock hold(*this);
  if (BucketManager* running = FindBucketManager(bucketID)) {
    running->ExpireClearCache(0, false);
    ShutdownBucket(running);
  } else {
    ZTRACE(3, "RemoveBucket() failed; bucketID=%d not found among %d online disks.", bucketID,
           GetBucketManagerCount());
  }
  if (configuration_ != nullptr) {
    ConfigList<BucketConfig>& buckets = configuration_->buckets;
    BucketConfig* bucket = buckets.GetHead();
    while (bucket != nullptr && bucket->bucketID.GetValue() != bucketID) bucket = buckets.Next(bucket);
    if (bucket != nullptr) {
      // The disk is shut down: no sync database of it is open.
      for (BackupDirectoryConfig* folder = bucket->syncConfig.GetHead(); folder != nullptr;
           folder = bucket->syncConfig.Next(folder)) {
        const CStr& local = folder->directoryName.GetValue();
        SyncManager::DeleteSyncDatabaseSideFiles(local);
        const CStr database = Child(local, CStr(SyncDB::kFileName));
        if (UnlinkUTF8(database.c_str()) != 0 && errno != ENOENT) {
          ZTRACE(2, "Unable to delete the sync database %!: %!", database, FormatSystemError(errno));
        }
      }
      buckets.Remove(bucket);
      buckets.MarkModified();
      delete bucket;
    }
  }
  if (notify && events_ != nullptr) events_->OnConfigurationChanged();
}
