// The counting on the what-to-back-up page without its window: one folder
// of a backup job after the other is enumerated by the service's job oracle,
// and each step (driven by the page's timer) reads how far the folder has
// got. Rows stand for the job's folders in list order.
//
// A step asks whether the enumeration is still active before it reads the
// counts, so the figures read after a finished enumeration are its final
// ones. A failing oracle call stops the counting where it is: the rows keep
// what they show, and the step says which of the application's connection
// paths the failure takes.
//
// Invariants:
//   1. While running, current names the row whose folder the oracle
//      enumerates; rows before it are counted.
//   2. The totals hold only folders whose count has finished; the total
//      text is shown only after the last one.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_FOLDERCOUNTMACHINE_H
#define ZORVIK_MONITOR_MODEL_FOLDERCOUNTMACHINE_H

#include <cstdint>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/BackupSelectionRules.h"

class BackupJobConfig;
class IBackupJobOracle;

inline constexpr int kFolderCountIntervalMs = 250;

struct FolderCountRow {
  int32_t folderID = 0;
  CStr name;
  bool shown = false;  // the cells hold counts
  int32_t files = 0;
  int64_t bytes = 0;
};

class FolderCountMachine {
 public:
  struct Step {
    int32_t changedRow = -1;  // the row whose cells changed, or -1
    bool totalChanged = false;
    bool failed = false;
    SelectionFailurePath failurePath = SelectionFailurePath::CloseOnly;
  };

  explicit FolderCountMachine(IBackupJobOracle& oracle) : oracle_(oracle) {}

  // Takes the job's folders as rows, clears the totals and starts the first
  // folder's enumeration. Oracle failures leave as ZVException.
  void Start(const BackupJobConfig& job);
  // One timer step; a failure is caught, reported to the trace and stops
  // the counting.
  Step Tick(const BackupJobConfig& job);
  // Stops the counting and cancels the enumeration (failures leave).
  void Cancel();

  bool IsRunning() const { return running_; }
  const std::vector<FolderCountRow>& Rows() const { return rows_; }
  // "Total Backup Size: %d files (%s)" once the last folder is counted with
  // anything in it; else empty.
  CStr TotalText() const;

  static CStr FilesText(const FolderCountRow& row);
  static CStr SizeText(const FolderCountRow& row);

 private:
  int32_t RowOf(int32_t folderID) const;

  IBackupJobOracle& oracle_;
  std::vector<FolderCountRow> rows_;
  int32_t current_ = 0;
  bool running_ = false;
  bool finished_ = false;
  int32_t totalFiles_ = 0;
  int64_t totalBytes_ = 0;
};

#endif  // ZORVIK_MONITOR_MODEL_FOLDERCOUNTMACHINE_H
