// BackupStats: the sizes of a vault that the statistics view shows, as
// BackupDB::GetBackupStats measures them.
//
// "Current" is what the newest backups hold (versions kept for ever count as
// current); "old" is what only earlier backups hold. File sizes are those of
// the stored streams, headers included; block sizes are the records in the
// chunks; garbage is the bytes of expired records still stored in chunks.
#pragma once

#include <cstdint>

struct BackupStats {
  int32_t currentBackupFiles = 0;
  int32_t oldBackupFiles = 0;
  int64_t currentBackupTotalSize = 0;
  int64_t oldBackupTotalSize = 0;
  int64_t currentBackupBlockSize = 0;
  int64_t oldBackupBlockSize = 0;
  int64_t garbageSize = 0;
};
