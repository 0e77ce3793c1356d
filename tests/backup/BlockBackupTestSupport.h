// Shared pieces of the backup-run tests: a vault disk held in memory (the
// database versions a run uploads), a vault engine opened on it with chunks
// in MemoryChunkStorage, jobs of one or more folders, a run that hands its
// counters to the test when the worker deletes it, and the status line of
// the run's log.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BackupDBTestSupport.h"
#include "MemoryChunkStorage.h"
#include "RestoreTestSupport.h"
#include "backup/BackupReports.h"
#include "backup/BlockBackupManager.h"
#include "core/ZorvikLogger.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/InMemoryLayout.h"
#include "support/RecordingEventSink.h"
#include "support/ScopedTempFolder.h"

// Sets the modification and access times of path (a link itself).
inline void SetTimes(const std::filesystem::path& path, int64_t seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The vault storage of a disk in memory: the database versions' sizes and
// the vault's name record. Chunks go to a MemoryChunkStorage of the test.
class MemoryVaultDisk : public InMemoryLayout {
 public:
  BackupVaultInfoList* GetBackupVaultList() override {
    auto* list = new BackupVaultInfoList();
    std::lock_guard<std::mutex> hold(vaultLock_);
    for (const auto& [guid, info] : vaults_) {
      list->Append(new BackupVaultInfo(C(guid), info.configGUID, info.machineID, info.computerName, info.timeStamp));
    }
    return list;
  }
  BackupDatabaseInfoList* GetBackupDatabases(const CStr& vaultGUID) override {
    auto* list = new BackupDatabaseInfoList();
    std::lock_guard<std::mutex> hold(vaultLock_);
    const bool hiding = hiddenLooks_ > 0;
    if (hiding) --hiddenLooks_;
    for (const auto& [index, size] : databases_) {
      if (hiding && index == hiddenIndex_) continue;
      auto* d = new BackupDatabaseInfo();
      d->backupGUID = vaultGUID;
      d->index = index;
      d->size = size;
      list->Append(d);
    }
    return list;
  }
  BackupGCJournalInfoList* GetBackupGCJournals(const CStr&) override { return new BackupGCJournalInfoList(); }
  bool CanRunValidation() override { return false; }
  int64_t WriteBackupDatabase(const CStr&, int32_t index, int32_t, bool, int64_t, ZorvikGetDataCallback source,
                              void* context, int32_t) override {
    int64_t total = 0;
    if (source != nullptr) {
      char buffer[65536];
      uint32_t n = 0;
      while (source(buffer, n, sizeof buffer, context)) total += n;
    }
    std::lock_guard<std::mutex> hold(vaultLock_);
    databases_[index] = total;
    hiddenIndex_ = index;
    hiddenLooks_ = hideNewDatabaseLooks.load();
    return total;
  }
  // The next listings after a database version is written leave it out this
  // many times (a listing that shows a new object late).
  std::atomic<int32_t> hideNewDatabaseLooks{0};
  void DeleteBackupDatabase(const CStr&, int32_t index, int32_t) override {
    std::lock_guard<std::mutex> hold(vaultLock_);
    databases_.erase(index);
  }
  void WriteBackupInfo(const CStr& backupGUID, const CStr& configGUID, const CStr& machineID,
                       const CStr& computerName, int64_t timeStamp, const CStr*, const CStr*, const CStr*) override {
    std::lock_guard<std::mutex> hold(vaultLock_);
    vaults_[std::string(backupGUID.c_str())] = {configGUID, machineID, computerName, timeStamp};
  }
  std::map<int32_t, int64_t> Databases() {
    std::lock_guard<std::mutex> hold(vaultLock_);
    return databases_;
  }
  // Chunk objects: their sizes by chunk id.
  void WriteChunkFile(const CStr&, int64_t chunkID, int64_t, ZorvikGetDataCallback source, void* context,
                      int32_t) override {
    int64_t total = 0;
    char buffer[65536];
    uint32_t n = 0;
    while (source(buffer, n, sizeof buffer, context)) total += n;
    std::lock_guard<std::mutex> hold(vaultLock_);
    chunkFiles_[chunkID] = total;
  }
  std::map<int64_t, int64_t> ChunkFiles() {
    std::lock_guard<std::mutex> hold(vaultLock_);
    return chunkFiles_;
  }

 private:
  struct Info {
    CStr configGUID, machineID, computerName;
    int64_t timeStamp = 0;
  };
  std::mutex vaultLock_;
  std::map<int32_t, int64_t> databases_;
  int32_t hiddenIndex_ = -1;
  int32_t hiddenLooks_ = 0;
  std::map<int64_t, int64_t> chunkFiles_;
  std::map<std::string, Info> vaults_;
};

struct RunOutcome {
  int32_t filesFound = -1;
  int32_t filesBackedUp = -1;
  int32_t filesRemoved = -1;
  int32_t errorCount = -1;
  int64_t bytesToBackUp = -1;
  int64_t storedBytes = -1;
  int32_t backupID = -1;
  bool done = false;
};

// A backup run whose counters reach the test when the worker deletes it;
// onStart (may be empty) runs when the worker takes it, before its step.
class RecordedRun : public BackupOperationRunBackup {
 public:
  RecordedRun(std::unique_ptr<BackupJobConfig> job, RunOutcome& outcome, std::mutex& lock,
              std::condition_variable& signal)
      : BackupOperationRunBackup(std::move(job)), outcome_(outcome), lock_(lock), signal_(signal) {}
  ~RecordedRun() override {
    std::lock_guard<std::mutex> hold(lock_);
    outcome_ = {filesFound.load(), filesBackedUp.load(), filesRemoved.load(), errorCount.load(),
                bytesToBackUp.load(), storedBytes.load(), backupID, true};
    signal_.notify_all();
  }

 private:
  RunOutcome& outcome_;
  std::mutex& lock_;
  std::condition_variable& signal_;
};

// A vault engine on a MemoryVaultDisk, opened as a new vault, with its own
// cache and log folders. Random bytes of records come from a counter, so
// runs are repeatable. Chunks go to the MemoryChunkStorage (scripted
// faults), or with chunksOnDisk where the open vault puts them: its disk.
class BackupRunHarness {
 public:
  static constexpr const char* kVault = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

  explicit BackupRunHarness(const std::filesystem::path& folder, int32_t encodingWorkers = 0, bool chunksOnDisk = false)
      : trace_(3), cache_(folder / "cache"), logs_(folder / "logs"), logger(30) {
    std::filesystem::create_directories(cache_);
    std::filesystem::create_directories(logs_);
    BackupUtil::SetEventHost(CStr("127.0.0.1:1"));
    logger.SetLogDirectory(C(logs_.string()));
    VaultDatabaseEnvironment environment;
    environment.cacheFolder = C(cache_.string() + "/");
    environment.configGUID = CStr("config-1");
    environment.machineKey = CStr("machine-1");
    environment.computerName = CStr("host-1");
    environment.sleep = [this](int32_t milliseconds) {
      if (onSleep) onSleep(milliseconds);
    };
    environment.freeSpace = [](const CStr&) { return int64_t{100} << 30; };
    environment.isOnline = [] { return true; };
    manager.SetDatabaseEnvironment(environment);
    manager.logger = &logger;
    manager.OpenBackup(&disk, CStr(kVault), vomCreate);
    ChunkManager::Hooks hooks;
    hooks.sleepMs = [](uint32_t) {};
    hooks.isOnline = [](bool) { return true; };
    hooks.random = [this](unsigned char* bytes, size_t n) {
      for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(randomCounter_++);
    };
    manager.GetChunkManager().SetHooks(hooks);
    if (!chunksOnDisk) {
      manager.GetChunkManager().SetVault(&manager.GetBackupDB(), &chunks, CStr(kVault), C(cache_.string() + "/"));
    }
    manager.GetChunkManager().SetEncodingWorkers(encodingWorkers);
  }
  ~BackupRunHarness() {
    manager.Shutdown();
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
  }

  // A block-backup job of the folders, without reports.
  static std::unique_ptr<BackupJobConfig> Job(const std::vector<std::string>& folders,
                                              const char* guid = "1111222233334444") {
    auto job = std::make_unique<BackupJobConfig>();
    job->backupJobGUID.SetValue(CStr(guid));
    job->backupJobType.SetValue(bjtBlockBackup);
    job->reportSummaries.SetValue(false);
    job->useSnapshots.SetValue(false);
    for (const std::string& folder : folders) {
      auto* d = new BackupDirectoryConfig();
      d->directoryName.SetValue(C(folder));
      job->AddBackupDirectory(d);
    }
    return job;
  }

  // Runs a backup of a copy of the job and waits (bounded: 60 s) until the
  // worker deleted it. cancelAfter: cancels the run from the chunk storage's
  // write of that chunk (0: never).
  RunOutcome Run(const BackupJobConfig& job) {
    RunOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    auto* run = new RecordedRun(std::make_unique<BackupJobConfig>(job, false), outcome, lock, signal);
    current = run;
    manager.QueueOperation(run, false);
    std::unique_lock<std::mutex> hold(lock);
    signal.wait_for(hold, std::chrono::seconds(60), [&] { return outcome.done; });
    current = nullptr;
    return outcome;
  }

  // The status of the newest run in "backuplog.csv" (COMPLETE, FAILED, ...).
  std::string LastStatus() {
    logger.Flush();
    std::ifstream in(logs_ / "backuplog.csv");
    std::string line, last;
    while (std::getline(in, line)) {
      if (!line.empty()) last = line;
    }
    for (const char* status : {"COMPLETE WITH ERRORS", "COMPLETE", "CANCELED", "FAILED"}) {
      if (last.find(status) != std::string::npos) return status;
    }
    return "(none: " + last + ")";
  }

  // The error count of the newest run in "backuplog.csv" (the field before
  // its status), -1 without one.
  int LastErrorCount() {
    logger.Flush();
    std::ifstream in(logs_ / "backuplog.csv");
    std::string line, last;
    while (std::getline(in, line)) {
      if (!line.empty()) last = line;
    }
    const std::string status = LastStatus();
    const size_t at = last.find(status);
    if (at == std::string::npos) return -1;
    size_t end = last.rfind(',', at);
    if (end == std::string::npos || end == 0) return -1;
    const size_t begin = last.rfind(',', end - 1);
    if (begin == std::string::npos) return -1;
    return std::stoi(last.substr(begin + 1, end - begin - 1));
  }

  std::vector<std::string> Query(const std::string& sql) { return QueryCells(manager.GetBackupDB(), sql); }
  int64_t Count(const std::string& sql) { return std::stoll(Query(sql).at(0)); }

  // The codes of the failures the engine reported, oldest first.
  std::vector<int32_t> ReportedCodes() {
    std::vector<int32_t> codes;
    for (const auto& r : sink.reports()) codes.push_back(r.code);
    return codes;
  }
  std::string ReportsText() {
    std::string text;
    for (const auto& r : sink.reports()) {
      text += std::to_string(r.code) + " " + r.message + ": " + r.details;
      for (const auto& f : r.frames) text += " < " + f;
      text += "\n";
    }
    return text;
  }

  // Called on the worker for each of the engine's sleeps (the database
  // upload's pause before its check), which never wait.
  std::function<void(int32_t)> onSleep;
  RecordingEventSink sink;
  TraceLevelScope trace_;
  std::filesystem::path cache_;
  std::filesystem::path logs_;
  ZorvikLogger logger;
  MemoryVaultDisk disk;
  MemoryChunkStorage chunks;
  BlockBackupManager manager;
  std::atomic<BackupOperationRunBackup*> current{nullptr};

 private:
  uint32_t randomCounter_ = 0;
};
