// The operations a log viewer shows: one list of logged operations, the last
// one logged in the first row.
//
// The list control asks for one cell at a time, by row, and a day's log can
// hold hundreds of thousands of records: the rows index the list once when it
// is set, so a cell costs the same whatever its row.
//
// Invariants:
//   1. At most one list is held; Set frees the one before, and the rows always
//      index the list held (none: no rows).
//   2. Row r shows the record at position count - 1 - r.
#ifndef ZORVIK_MONITOR_MODEL_OPERATIONROWS_H
#define ZORVIK_MONITOR_MODEL_OPERATIONROWS_H

#include <memory>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikLogRecords.h"

class OperationRows {
 public:
  // Takes list (null: no rows) and frees the one held before.
  void Set(OperationInfoList* list);
  void Clear() { Set(nullptr); }

  long GetCount() const { return static_cast<long>(rows_.size()); }
  // Null for a row outside the list.
  const _OperationInfo* GetRecord(long row) const;
  // The cell's text (see OperationCellText); empty for a row outside the list.
  CStr GetCellText(long row, long column) const;

 private:
  std::unique_ptr<OperationInfoList> list_;
  std::vector<const _OperationInfo*> rows_;
};

#endif  // ZORVIK_MONITOR_MODEL_OPERATIONROWS_H
