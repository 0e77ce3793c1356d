// The operation types of online disks, backup vaults, sync and manager tasks:
// the code an ActiveOperation and an OperationReportEntry carry, the tag name
// of XML reports, the text the monitor shows, and the display flags the
// monitor's operation panel receives with the type. One constant table
// indexed by the code; the codes travel on the wire and are never renumbered.
#pragma once

#include <cstdint>

enum OperationType : int32_t {
  otCopyFile = 0,
  otWrite = 1,
  otDeleteFile = 2,
  otDeleteDir = 3,
  otCreateDir = 4,
  otRead = 5,
  otGetDirectoryListing = 6,
  otCopyDir = 7,
  otSetAttr = 8,
  otChkDsk = 9,
  otArchiveCleanup = 10,
  otWriteCache = 11,
  otStartUpdate = 12,
  otWriteUpdate = 13,
  otMoveFile = 14,
  otMoveDir = 15,
  otNone = 16,
  otBackupSearch = 17,
  otBackup = 18,
  otBackupCleanup = 19,
  otRestore = 20,
  otDeleteBucket = 21,
  otUpgradeBucket = 22,
  otOpenBackupDB = 23,
  otUploadBackupDB = 24,
  otCompressBackupDB = 25,
  otSyncFiles = 26,
  otDeleteVault = 27,
  otBlockBackup = 28,
  otBlockBackupUpload = 29,
  otVerifyDB = 30,
  otBackupOptimization = 31,
  otCleanupChunkValidate = 32,
};

constexpr int32_t kOperationTypeCount = 33;

struct OperationTypeInfo {
  const char* tagName;      // element name in XML reports
  const char* displayText;  // what the monitor shows
  int32_t displayFlags;     // passed to the monitor's operation panel
};

// Indexed by OperationType.
extern const OperationTypeInfo kOperationTypes[kOperationTypeCount];

// The row of a code, or null for a code outside the table (codes come from
// the wire too).
const OperationTypeInfo* GetOperationTypeInfo(int32_t type);
