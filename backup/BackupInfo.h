// BackupInfo: one completed backup of a vault as the browsing dialogs list
// it, and the list of them that BackupDB::GetBackupList hands out.
#pragma once

#include <cstdint>

#include "core/ZorvikList.h"

struct BackupInfo {
  int32_t backupID = 0;
  int32_t startTime = 0;  // Unix seconds

  BackupInfo* prev = nullptr;
  BackupInfo* next = nullptr;
};

// A list that owns its entries.
class BackupInfoList : public ZorvikList<BackupInfo> {
 public:
  ~BackupInfoList() override { RemoveAll(); }
};
