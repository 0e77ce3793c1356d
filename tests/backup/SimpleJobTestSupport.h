// The file-by-file backup job in a test: settings with one online disk and
// one job whose folders lie in a temporary folder, an activity logger in
// another, a clock the test moves, recorded sleeps and recorded reports.
// The disk is the test's (in memory or on the storage peer).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup/BackupReports.h"
#include "backup/SimpleBackupJob.h"
#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikLogRecords.h"
#include "core/ZorvikLogger.h"
#include "core/ZorvikPort.h"
#include "support/ScopedTempFolder.h"

struct SimpleJobWorld {
  // disk: the settings of the disk the job is to use (another settings
  // tree's); null: a disk of the world's own settings.
  explicit SimpleJobWorld(BucketConfig* disk = nullptr) {
    global.cacheDirectory.SetValue(CStr((cache / "").c_str()));
    global.loginTicket.SetValue(CStr("ticket"));
    bucket = disk;
    if (bucket == nullptr) {
      bucket = new BucketConfig();
      bucket->bucketName.SetValue(CStr("disk"));
      global.AddBucket(bucket);
    }
    bucket->retryCount.SetValue(1);
    job = AddJob("Files", "/B/");
    logger.SetLogDirectory(CStr((logs / "").c_str()));
  }

  // A new job of the disk with one folder (local: "<tree>/<name>") mapped
  // to basePath.
  BackupJobConfig* AddJob(const std::string& name, const std::string& basePath) {
    auto* made = new BackupJobConfig();
    made->jobName.SetValue(CStr(name.c_str()));
    made->backupJobType.SetValue(bjtFileLevel);
    bucket->AddBackupJob(made);
    AddFolder(made, name, basePath);
    return made;
  }
  BackupDirectoryConfig* AddFolder(BackupJobConfig* owner, const std::string& name, const std::string& basePath) {
    auto* folder = new BackupDirectoryConfig();
    folder->directoryName.SetValue(CStr((tree / name).c_str()));
    folder->basePath.SetValue(CStr(basePath.c_str()));
    owner->AddBackupDirectory(folder);
    return folder;
  }

  // A local file of the job's tree with its modification time.
  void Write(const std::string& relative, const std::string& content, int64_t modified = 1700000000) {
    const std::filesystem::path path = tree.Path() / relative;
    std::filesystem::create_directories(path.parent_path());
    tree.WriteFile(relative, content);
    SetFileTimesUTF8(path.c_str(), modified);
  }

  SimpleBackupJob::Environment MakeEnvironment() {
    SimpleBackupJob::Environment env;
    env.logger = [this] { return &logger; };
    env.isOnline = [] { return true; };
    env.sleepMs = [this](uint32_t ms) {
      std::lock_guard<std::mutex> hold(lock);
      sleeps.push_back(ms);
    };
    env.now = [this] { return clock.load(); };
    env.submitReport = [this](const BackupUtil::BackupReport& report, ZorvikSemaphore*, std::atomic<int32_t>*) {
      std::lock_guard<std::mutex> hold(lock);
      reports.push_back(report);
    };
    env.setWakeTimer = [](int64_t) {};
    env.isFATVolume = [this](const CStr&) { return fatVolume; };
    return env;
  }

  // Waits (at most 20 s) until the job is idle and its report was handed
  // over.
  static bool WaitIdle(SimpleBackupJob& running) {
    for (int i = 0; i < 20000; ++i) {
      if (!running.IsActive() && running.GetPendingReports() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Starts a backup and waits for its end.
  static void RunBackup(SimpleBackupJob& running) {
    ASSERT_TRUE(running.StartThreadedBackup());
    ASSERT_TRUE(WaitIdle(running));
  }

  // The summary line of the latest run.
  _BackupLog LastSummary() {
    std::unique_ptr<BackupLogList> list(logger.LoadBackupLog());
    _BackupLog copy;
    if (list && list->GetHead() != nullptr) {
      copy = *list->GetHead();
      copy.prev = copy.next = nullptr;
    }
    return copy;
  }
  std::vector<BackupUtil::BackupReport> Reports() {
    std::lock_guard<std::mutex> hold(lock);
    return reports;
  }

  ScopedTempFolder tree;
  ScopedTempFolder cache;
  ScopedTempFolder logs;
  GlobalConfig global;
  BucketConfig* bucket;  // owned by its settings tree
  BackupJobConfig* job;  // owned by bucket
  ZorvikLogger logger{30};
  std::atomic<int64_t> clock{1800000000};
  bool fatVolume = false;
  std::mutex lock;
  std::vector<uint32_t> sleeps;
  std::vector<BackupUtil::BackupReport> reports;
};
