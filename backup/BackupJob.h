// BackupJob: one job that writes into a backup vault, as the backup database
// records it, and the list of them that BackupDB::GetBackupJobs hands out.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZorvikList.h"

struct BackupJob {
  int32_t backupjobid = 0;
  CStr backupjobguid;
  int32_t cleanupdays = 0;  // -1 keeps old versions for ever

  BackupJob* prev = nullptr;
  BackupJob* next = nullptr;
};

// A list that owns its jobs.
class BackupJobList : public ZorvikList<BackupJob> {
 public:
  ~BackupJobList() override { RemoveAll(); }
};
