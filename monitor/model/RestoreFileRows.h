// The file list of the restore windows without its window: one record per
// listed file of the selected folder, in display order (the list shows row
// n from record n and asks for texts of the rows it paints), the texts of
// the four columns, and the sort by a clicked column.
//
// Sorting: a click on column c makes it the sort column (ascending) or, when
// it already is, turns the direction; the previous sort column breaks ties;
// the direction applies to both. Rows already in order are not moved.
#ifndef ZORVIK_MONITOR_MODEL_RESTOREFILEROWS_H
#define ZORVIK_MONITOR_MODEL_RESTOREFILEROWS_H

#include <cstdint>
#include <vector>

#include "core/CStr.h"

struct DirectoryEntry;

struct RestoreFileListData {
  CStr name;        // shown name (an archived version's without its prefix)
  CStr remotePath;  // full path of the listed entry
  bool hasResourceFork = false;
  int64_t size = 0;
  int64_t time = 0;         // modified time; an archived version's "btime"
  int64_t archiveTime = 0;  // 0 unless an archived version
  int32_t image = 0;        // file-type picture, 0 to 18
};

// The record of one listed file; the base name is the part of the entry's
// fileName after its last '/'.
RestoreFileListData MakeFileListRecord(const CStr& remotePath, const DirectoryEntry& entry, bool hasResourceFork);

// A date and time of the file list: seconds since 1970 in the local zone,
// the user's short date and time with seconds.
CStr FormatListDateTime(int64_t seconds);

class RestoreFileRows {
 public:
  enum Column : int32_t { kName = 0, kSize = 1, kTime = 2, kArchiveTime = 3 };

  void Clear() { rows_.clear(); }
  void Reserve(size_t count) { rows_.reserve(count); }
  void Add(RestoreFileListData record) { rows_.push_back(std::move(record)); }
  size_t Count() const { return rows_.size(); }
  const RestoreFileListData* At(int64_t row) const {
    return row >= 0 && row < static_cast<int64_t>(rows_.size()) ? &rows_[row] : nullptr;
  }
  // The text of a cell; empty for a time of 0 and outside the rows.
  CStr Text(int64_t row, int32_t column) const;

  // A click on the header of column; answers whether rows moved.
  bool ClickColumn(int32_t column);
  // Orders the rows by the current columns; answers whether rows moved.
  bool SortRows();
  // Negative, 0 or positive: a before, equal to or after b.
  int Compare(const RestoreFileListData& a, const RestoreFileListData& b) const;

  int32_t SortColumn() const { return sortColumn_; }
  int32_t PreviousSortColumn() const { return previousSortColumn_; }
  bool SortAscending() const { return sortAscending_; }

 private:
  std::vector<RestoreFileListData> rows_;
  int32_t sortColumn_ = 0;
  int32_t previousSortColumn_ = 0;
  bool sortAscending_ = true;
};

#endif  // ZORVIK_MONITOR_MODEL_RESTOREFILEROWS_H
