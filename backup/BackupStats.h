// BackupStats: the sizes of a vault that the statistics view shows, as
// BackupDB::GetBackupStats measures them, and their XML form inside a ZXR
// value:
//   <backupStats currentBackupFiles='1' oldBackupFiles='2' ... garbageSize='7'  />
// (single quotes, two blanks before "/>"; the monitor reads this exact text).
//
// "Current" is what the newest backups hold (versions kept for ever count as
// current); "old" is what only earlier backups hold. File sizes are those of
// the stored streams, headers included; block sizes are the records in the
// chunks; garbage is the bytes of expired records still stored in chunks.
#pragma once

#include <cstdint>

#include "core/ZXRSerializable.h"

struct BackupStats : public ZXRDirectlySerializable {
  int32_t currentBackupFiles = 0;
  int32_t oldBackupFiles = 0;
  int64_t currentBackupTotalSize = 0;
  int64_t oldBackupTotalSize = 0;
  int64_t currentBackupBlockSize = 0;
  int64_t oldBackupBlockSize = 0;
  int64_t garbageSize = 0;

  // Appends the element.
  void SerializeTo(CStr& out) const override;
  // Reads the first child named "backupStats" (ignoring case) of element;
  // attribute names ignore case and a missing attribute reads 0. Without
  // such a child nothing changes.
  void DeserializeFrom(const ZXMLElement* element) override;
};
