// BackupSearchFile: one entry of the backup search's queue as the engine
// reads it back (BackupDB::GetNextBackupSearchFile).
#pragma once

#include <cstdint>

#include "core/CStr.h"

struct BackupSearchFile {
  // Queue status bits; a reader asks for several kinds with a mask.
  static constexpr int32_t kNew = 1;
  static constexpr int32_t kMissing = 2;
  static constexpr int32_t kChanged = 4;

  int64_t oldfileid = 0;  // the previous version, -1 when there is none
  int64_t size = 0;
  CStr path;              // the directory's path
  CStr filename;
  int32_t type = 0;
  int32_t status = 0;
};
