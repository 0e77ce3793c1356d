// IBackupJobOracle: the enumeration side of a backup job oracle, the part
// the monitor reaches over the wire ("bjo." methods) to count what a folder
// of a backup job would take.
#pragma once

#include <cstdint>

class BackupDirectoryConfig;

class IBackupJobOracle {
 public:
  virtual ~IBackupJobOracle() = default;

  // Replaces any enumeration by a new one over a copy of folder (the caller
  // keeps folder); countTypes also counts files per type.
  virtual void StartBackupEnumeration(const BackupDirectoryConfig& folder, bool countTypes) = 0;
  // Stops and forgets the enumeration; its thread has ended when this
  // returns.
  virtual void CancelBackupEnumeration() = 0;
  // The included files and bytes so far (0 and 0 without an enumeration).
  virtual void GetEnumerationCounts(int32_t& fileCount, int64_t& byteCount) = 0;
  // True while the enumeration's thread runs.
  virtual bool BackupEnumerationActive() = 0;
};
