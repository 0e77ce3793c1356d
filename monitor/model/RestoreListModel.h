// The restore list of the restore windows without its window: one row per
// add (a folder or a file) with its group id, the RestoreFileList the rows
// stand for, the totals line and whether "Start Restore" may be pressed.
//
// Invariants:
//   1. Every row has its own group id, handed out in add order from a
//      counter that only grows; every list entry an add made carries the
//      add's group id (RestoreFileInfo::viewIndex).
//   2. Removing a row removes exactly the entries of its group, so the
//      list's count and total size always equal those of the rows left.
//   3. "Start Restore" is enabled exactly while the list has entries.
//   4. Files an add left out for their names are counted with the add's row
//      (or, for a single file that made no row, on their own) and leave
//      with it; the totals line names them while there are any.
#ifndef ZORVIK_MONITOR_MODEL_RESTORELISTMODEL_H
#define ZORVIK_MONITOR_MODEL_RESTORELISTMODEL_H

#include <cstdint>
#include <memory>
#include <vector>

#include "backup/RestoreFileList.h"
#include "core/CStr.h"

struct RestoreListRow {
  CStr item;    // "Item to Restore": the remote path as shown (ShownRestoreItem)
  CStr target;  // "Restore To"
  bool folder = false;
  int32_t group = 0;
  int32_t fileCount = 0;
  int64_t size = 0;
  int32_t skipped = 0;  // files of this add left out for their names
};

// The "Item to Restore" cell of a row: its remote path, or "/" for the top
// of the disk (whose path is empty), so that row has a name too.
CStr RestoreItemText(const RestoreListRow& row);

class RestoreListModel {
 public:
  RestoreListModel();

  // A folder with everything below it (isDir entry) or one file, restored as
  // of backupID (carried in the entry's lastModified). Each add is one row.
  const RestoreListRow& AddFolder(const CStr& remotePath, const CStr& target, int32_t backupID, int32_t fileCount,
                                  int64_t totalSize);
  const RestoreListRow& AddFile(const CStr& remotePath, const CStr& target, int32_t backupID, int64_t size);

  // An add of many entries, in three steps: a group id, its entries, then
  // its row (or DropGroup when the add is given up: its entries go).
  int32_t BeginGroup() { return groupCounter_++; }
  void AddGroupEntry(int32_t group, const CStr& remotePath, const CStr& target, bool hasResourceFork,
                     int64_t lastModified, bool isLocalRestore, int64_t size);
  void DropGroup(int32_t group) { list_->RemoveView(group); }
  const RestoreListRow& AddGroupRow(RestoreListRow row);
  // A file left out for its name that made no row of its own.
  void CountSkippedFile() { ++looseSkipped_; }

  // Removes the rows at the selected indexes (any order) with their
  // entries; answers the row to select afterwards, -1 for none: the row
  // above the last removed one, else the first row.
  int32_t RemoveRows(std::vector<int32_t> selected);

  const std::vector<RestoreListRow>& Rows() const { return rows_; }
  // "Total files to restore: %d", with " (<size>)" while there are entries
  // and ", %d files skipped (unsafe names)" while any were left out.
  CStr TotalsText() const;
  // Whether files were left out for their names (the totals line warns).
  bool HasSkipped() const;
  bool CanStart() const { return list_ != nullptr && list_->GetCount() > 0; }

  const RestoreFileList& List() const { return *list_; }
  // Hands the list to the caller with options set; the model is then empty
  // and keeps no rows.
  std::unique_ptr<RestoreFileList> TakeList(int32_t restoreOptions);

 private:
  std::unique_ptr<RestoreFileList> list_;
  std::vector<RestoreListRow> rows_;
  int32_t groupCounter_ = 0;
  int32_t looseSkipped_ = 0;
};

#endif  // ZORVIK_MONITOR_MODEL_RESTORELISTMODEL_H
