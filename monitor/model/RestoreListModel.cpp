#include "monitor/model/RestoreListModel.h"

#include <algorithm>

#include "core/ZorvikUtil.h"

RestoreListModel::RestoreListModel() : list_(std::make_unique<RestoreFileList>()) {}

CStr RestoreItemText(const RestoreListRow& row) { return row.item.IsEmpty() ? CStr("/") : row.item; }

const RestoreListRow& RestoreListModel::AddFolder(const CStr& remotePath, const CStr& target, int32_t backupID,
                                                  int32_t fileCount, int64_t totalSize) {
  const int32_t group = groupCounter_++;
  list_->AddFile(remotePath.c_str(), target.c_str(), true, false, backupID, true, totalSize, nullptr, false, group);
  rows_.push_back({remotePath, target, true, group, fileCount, totalSize});
  return rows_.back();
}

const RestoreListRow& RestoreListModel::AddFile(const CStr& remotePath, const CStr& target, int32_t backupID,
                                                int64_t size) {
  const int32_t group = groupCounter_++;
  list_->AddFile(remotePath.c_str(), target.c_str(), false, false, backupID, true, size, nullptr, false, group);
  rows_.push_back({remotePath, target, false, group, 1, size});
  return rows_.back();
}

void RestoreListModel::AddGroupEntry(int32_t group, const CStr& remotePath, const CStr& target, bool hasResourceFork,
                                     int64_t lastModified, bool isLocalRestore, int64_t size) {
  list_->AddFile(remotePath.c_str(), target.c_str(), false, hasResourceFork, lastModified, isLocalRestore, size,
                 nullptr, false, group);
}

const RestoreListRow& RestoreListModel::AddGroupRow(RestoreListRow row) {
  rows_.push_back(std::move(row));
  return rows_.back();
}

int32_t RestoreListModel::RemoveRows(std::vector<int32_t> selected) {
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  int32_t removed = 0;
  int32_t lastPosition = -1;  // where the last removed row stood when it went
  for (int32_t index : selected) {
    const int32_t position = index - removed;
    if (position < 0 || position >= static_cast<int32_t>(rows_.size())) continue;
    list_->RemoveView(rows_[position].group);
    rows_.erase(rows_.begin() + position);
    ++removed;
    lastPosition = position;
  }
  if (rows_.empty()) return -1;
  return lastPosition > 0 ? lastPosition - 1 : 0;
}

CStr RestoreListModel::TotalsText() const {
  int32_t files = 0;
  int32_t skipped = looseSkipped_;
  for (const RestoreListRow& row : rows_) {
    files += row.fileCount;
    skipped += row.skipped;
  }
  CStr text = CStrFormat("Total files to restore: %d", files);
  if (CanStart()) {
    text.Append(" (");
    text.Append(FormatByteSize(list_->GetTotalSize(), false));
    text.Append(")");
  }
  if (skipped > 0) text.AppendFormat(", %d files skipped (unsafe names)", skipped);
  return text;
}

bool RestoreListModel::HasSkipped() const {
  if (looseSkipped_ > 0) return true;
  return std::any_of(rows_.begin(), rows_.end(), [](const RestoreListRow& row) { return row.skipped > 0; });
}

std::unique_ptr<RestoreFileList> RestoreListModel::TakeList(int32_t restoreOptions) {
  std::unique_ptr<RestoreFileList> taken = std::move(list_);
  taken->SetRestoreOptions(restoreOptions);
  list_ = std::make_unique<RestoreFileList>();
  rows_.clear();
  looseSkipped_ = 0;
  return taken;
}
