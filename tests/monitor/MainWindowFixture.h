// The main window over a service configuration of two online disks, "Docs"
// (a vault job "Documents" and a file job "Mail") and "Photos" (a vault job
// "Pictures"), on the computer "SERVER1"; its manager is a FakeManager.
#ifndef ZORVIK_TESTS_MONITOR_MAINWINDOWFIXTURE_H
#define ZORVIK_TESTS_MONITOR_MAINWINDOWFIXTURE_H

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"

inline BackupJobConfig* MakeJob(const char* name, BackupJobType type) {
  auto* job = new BackupJobConfig();
  job->jobName.SetValue(name);
  job->backupJobType.SetValue(type);
  return job;
}

inline GlobalConfig* MakeTwoDiskConfiguration() {
  auto* configuration = new GlobalConfig();
  configuration->computerName.SetValue("SERVER1");
  auto* docs = new BucketConfig();
  docs->bucketName.SetValue("Docs");
  configuration->AddBucket(docs);
  docs->AddBackupJob(MakeJob("Documents", bjtBlockBackup));
  docs->AddBackupJob(MakeJob("Mail", bjtFileLevel));
  auto* photos = new BucketConfig();
  photos->bucketName.SetValue("Photos");
  configuration->AddBucket(photos);
  photos->AddBackupJob(MakeJob("Pictures", bjtBlockBackup));
  return configuration;
}

#endif  // ZORVIK_TESTS_MONITOR_MAINWINDOWFIXTURE_H
