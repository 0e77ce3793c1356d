#include "monitor/model/FolderCountMachine.h"

#include "backup/IBackupJobOracle.h"
#include "config/BackupJobConfig.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"

namespace {

BackupDirectoryConfig* FolderWithID(const BackupJobConfig& job, int32_t folderID) {
  return job.backupDirectories.FindFirst(
      [folderID](const BackupDirectoryConfig& folder) { return folder.backupDirectoryID.GetValue() == folderID; });
}

}  // namespace

void FolderCountMachine::Start(const BackupJobConfig& job) {
  rows_.clear();
  for (BackupDirectoryConfig* folder = job.backupDirectories.GetHead(); folder != nullptr;
       folder = ConfigList<BackupDirectoryConfig>::Next(folder)) {
    FolderCountRow row;
    row.folderID = folder->backupDirectoryID.GetValue();
    row.name = folder->directoryName.GetValue();
    rows_.push_back(row);
  }
  totalFiles_ = 0;
  totalBytes_ = 0;
  finished_ = false;
  running_ = false;
  if (rows_.empty()) return;
  current_ = rows_.front().folderID;
  oracle_.StartBackupEnumeration(*job.backupDirectories.GetHead(), false);
  running_ = true;
}

int32_t FolderCountMachine::RowOf(int32_t folderID) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].folderID == folderID) return static_cast<int32_t>(i);
  }
  return -1;
}

FolderCountMachine::Step FolderCountMachine::Tick(const BackupJobConfig& job) {
  Step step;
  if (!running_) return step;
  const int32_t row = RowOf(current_);
  if (row < 0) {
    running_ = false;
    return step;
  }
  try {
    // Whether it is still active first: counts read after a finished
    // enumeration are its final ones.
    const bool active = oracle_.BackupEnumerationActive();
    int32_t files = 0;
    int64_t bytes = 0;
    oracle_.GetEnumerationCounts(files, bytes);
    FolderCountRow& counted = rows_[static_cast<size_t>(row)];
    counted.shown = true;
    counted.files = files;
    counted.bytes = bytes;
    step.changedRow = row;
    if (active) return step;

    totalFiles_ += files;
    totalBytes_ += bytes;
    BackupDirectoryConfig* folder = FolderWithID(job, current_);
    const BackupDirectoryConfig* next =
        folder != nullptr ? ConfigList<BackupDirectoryConfig>::Next(folder) : nullptr;
    if (next != nullptr && next->backupDirectoryID.GetValue() >= 0) {
      current_ = next->backupDirectoryID.GetValue();
      oracle_.StartBackupEnumeration(*next, false);
      return step;
    }
    running_ = false;
    finished_ = true;
    step.totalChanged = true;
    oracle_.CancelBackupEnumeration();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(2, 2, e, "Counting the backup folders stopped");
    running_ = false;
    step.failed = true;
    step.failurePath = ClassifySelectionFailure(e);
  }
  return step;
}

void FolderCountMachine::Cancel() {
  running_ = false;
  oracle_.CancelBackupEnumeration();
}

CStr FolderCountMachine::TotalText() const {
  if (!finished_ || (totalFiles_ == 0 && totalBytes_ == 0)) return CStr();
  return CStrFormat("Total Backup Size: %d files (%s)", totalFiles_, FormatByteSize(totalBytes_, false).c_str());
}

CStr FolderCountMachine::FilesText(const FolderCountRow& row) {
  return row.shown ? CStrFormat("%d", row.files) : CStr();
}

CStr FolderCountMachine::SizeText(const FolderCountRow& row) {
  return row.shown ? FormatByteSize(row.bytes, false) : CStr();
}
