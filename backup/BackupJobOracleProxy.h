// BackupJobOracleProxy: the monitor's stand-in for a backup-job oracle in
// the service, counting what a folder of a job would back up. Each
// operation is one "bjo." ZXR call through the process's transport,
// addressed by the handle "bjo.Create" returned. Every failure reaches the
// caller (with this frame added), except in the destructor, where it is
// reported ("Error", severity 2). No shared state: one thread at a time.
#pragma once

#include <cstdint>

#include "backup/IBackupJobOracle.h"

class BackupJobConfig;

class BackupJobOracleProxy : public IBackupJobOracle {
 public:
  // "bjo.Create" over the job's settings; takes ownership of jobConfig and
  // frees it once the call is built.
  explicit BackupJobOracleProxy(BackupJobConfig* jobConfig);
  // "bjo.Delete".
  ~BackupJobOracleProxy() override;
  BackupJobOracleProxy(const BackupJobOracleProxy&) = delete;
  BackupJobOracleProxy& operator=(const BackupJobOracleProxy&) = delete;

  // Sends the folder's settings document (the folder stays the caller's).
  void StartBackupEnumeration(const BackupDirectoryConfig& folder, bool countTypes) override;
  void CancelBackupEnumeration() override;
  void GetEnumerationCounts(int32_t& fileCount, int64_t& byteCount) override;
  bool BackupEnumerationActive() override;

  int32_t GetObjectHandle() const { return handle_; }

 private:
  int32_t handle_ = 0;
};
