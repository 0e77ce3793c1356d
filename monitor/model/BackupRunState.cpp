#include "monitor/model/BackupRunState.h"

#include "monitor/model/MainWindowText.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

// The steps of a vault backup run after its backup step.
bool IsVaultRunStep(int32_t type) {
  return IsBackupDatabaseStep(type) || type == otBackupCleanup || type == otBlockBackupUpload;
}

}  // namespace

void BackupRunState::Begin() {
  seenStep_ = false;
  seenType_ = type_;
  seenDisks_.clear();
}

void BackupRunState::See(int32_t bucketID, const OperationReportEntry& entry) {
  const int32_t type = entry.opType;
  if (IsRunningBackupOperation(type)) {
    seenStep_ = true;
    seenType_ = type;
  } else if (!IsVaultRunStep(type) || entry.path == nullptr || *entry.path == '\0') {
    return;
  }
  seenDisks_.insert(bucketID);
}

void BackupRunState::End() {
  running_ = !seenDisks_.empty();
  if (running_ && !seenStep_ && seenType_ == otBackupSearch) seenType_ = otBackup;
  type_ = seenType_;
  disks_ = std::move(seenDisks_);
  seenDisks_.clear();
}

const char* StartStopToolLabel(bool running, int32_t type) {
  if (!running) return "Start Backup";
  return type == otBackupSearch ? "Stop Search" : "Stop Backup";
}
