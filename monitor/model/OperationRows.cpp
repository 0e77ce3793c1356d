#include "monitor/model/OperationRows.h"

#include "monitor/model/LogViewerCells.h"

void OperationRows::Set(OperationInfoList* list) {
  rows_.clear();
  list_.reset(list);
  if (list_ == nullptr) return;
  rows_.reserve(static_cast<size_t>(list_->GetCount()));
  for (_OperationInfo* record = list_->GetTail(); record != nullptr; record = list_->Prev(record)) {
    rows_.push_back(record);
  }
}

const _OperationInfo* OperationRows::GetRecord(long row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  return rows_[static_cast<size_t>(row)];
}

CStr OperationRows::GetCellText(long row, long column) const {
  const _OperationInfo* record = GetRecord(row);
  if (record == nullptr) return CStr();
  return OperationCellText(*record, static_cast<int>(column));
}
