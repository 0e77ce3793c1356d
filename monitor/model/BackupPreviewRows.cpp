#include "monitor/model/BackupPreviewRows.h"

#include <cstring>
#include <string_view>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "core/ZVException.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikUtil.h"

namespace {

template <class T>
int PreviewOrderOf(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int PreviewSign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int StatusKey(const _PreviewData& row) {
  if (!row.isFile) return 0;
  switch (row.file->fileStatus) {
    case kPreviewUnchanged: return 1;
    case kPreviewUpdated: return 2;
    case kPreviewNew: return 3;
    case kPreviewUnknown: return 5;
    default: return 6;
  }
}

// A row's remote folder and name: a file's remotePath and filename; a
// deleted path split at its last '/' (no folder when that is the first
// character or there is none).
void RemoteParts(const _PreviewData& row, CStr& folder, CStr& name) {
  if (row.isFile) {
    folder = row.file->remotePath;
    name = row.file->filename;
    return;
  }
  const std::string_view path(row.deleted->path);
  const size_t slash = path.rfind('/');
  folder = slash == std::string_view::npos || slash == 0 ? CStr() : CStr(path.substr(0, slash));
  name = slash == std::string_view::npos ? CStr(path) : CStr(path.substr(slash + 1));
}

int ComparePreviewColumn(const _PreviewData& a, const _PreviewData& b, int32_t column) {
  switch (column) {
    case -1:
      return 0;
    case PreviewRows::kLocalPath:
      if (a.isFile && b.isFile) {
        const int byFolder = PreviewSign(CompareStringNoCase(a.file->localPath, b.file->localPath));
        return byFolder != 0 ? byFolder : PreviewSign(CompareStringNoCase(a.file->filename, b.file->filename));
      }
      return PreviewOrderOf(a.isFile ? 0 : 1, b.isFile ? 0 : 1);
    case PreviewRows::kSize:
      return PreviewOrderOf(a.isFile ? a.file->fileSize : int64_t{-1}, b.isFile ? b.file->fileSize : int64_t{-1});
    case PreviewRows::kStatus:
      return PreviewOrderOf(StatusKey(a), StatusKey(b));
    case PreviewRows::kRemotePath: {
      CStr folderA, nameA, folderB, nameB;
      RemoteParts(a, folderA, nameA);
      RemoteParts(b, folderB, nameB);
      const int byFolder = PreviewSign(CompareStringNoCase(folderA.c_str(), folderB.c_str()));
      return byFolder != 0 ? byFolder : PreviewSign(CompareStringNoCase(nameA.c_str(), nameB.c_str()));
    }
    default:
      throw ZVException(ZVCode::xUnknownColumn, __FILE__, __LINE__, "ZVMBackupCleanupDialog::ComparePreviewListItems",
                        "xUnknownColumn", nullptr, CStr("Unexpected sort column"));
  }
}

}  // namespace

int PreviewRows::ComparePreviewListItems(const _PreviewData* a, const _PreviewData* b, void* list) {
  const auto& rows = *static_cast<const PreviewRows*>(list);
  int result = ComparePreviewColumn(*a, *b, rows.sortColumn);
  if (result == 0 && rows.sortColumn != -1) result = ComparePreviewColumn(*a, *b, rows.secondaryColumn);
  return rows.ascending ? result : -result;
}

void PreviewRows::SetData(const BackupThreadSearchData* search, const DeletedFileList* deleted) {
  hidden_.RemoveAll();
  visible_.RemoveAll();
  if (search != nullptr) {
    for (const BackupFile* file = search->GetFiles().GetHead(); file != nullptr; file = file->next) {
      if (file->fileStatus == 0) continue;
      _PreviewData* row = visible_.AddNew();
      row->isFile = true;
      row->file = file;
      row->deleted = nullptr;
    }
  }
  if (deleted != nullptr) {
    for (const DeletedFileEntry* entry = deleted->GetHead(); entry != nullptr; entry = entry->next) {
      _PreviewData* row = visible_.AddNew();
      row->isFile = false;
      row->file = nullptr;
      row->deleted = entry;
    }
  }
  SortItems();
}

bool PreviewRows::HideUnchanged(bool hide) {
  const int32_t count = visible_.GetCount();
  if (hide && hidden_.GetCount() == 0) {
    // From the last row to the first: an unchanged file goes to the hidden
    // rows, every other row moves to the next free place from the end, so
    // the kept rows end up behind each other in their order.
    int32_t write = count - 1;
    for (int32_t i = count - 1; i >= 0; --i) {
      _PreviewData* row = visible_.GetAt(i);
      if (row->isFile && row->file->fileStatus == kPreviewUnchanged) {
        hidden_.Add(row);
      } else {
        visible_.SetAt(write--, row);
      }
    }
    visible_.RemoveFront(write + 1);
    return hidden_.GetCount() > 0;
  }
  if (!hide && hidden_.GetCount() > 0) {
    for (int32_t i = hidden_.GetCount() - 1; i >= 0; --i) visible_.Add(hidden_.GetAt(i));
    hidden_.RemoveAll();
    SortItems();
    return true;
  }
  return false;
}

bool PreviewRows::SortItems() {
  const int32_t count = visible_.GetCount();
  bool inOrder = true;
  bool reversed = true;
  for (int32_t i = 0; i + 1 < count && (inOrder || reversed); ++i) {
    const int result = ComparePreviewListItems(visible_.GetAt(i), visible_.GetAt(i + 1), this);
    if (result > 0) inOrder = false;
    if (result < 0) reversed = false;
  }
  if (inOrder) return false;
  if (reversed) {
    for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
      _PreviewData* first = visible_.GetAt(i);
      visible_.SetAt(i, visible_.GetAt(j));
      visible_.SetAt(j, first);
    }
    return true;
  }
  visible_.QuickSort(0, count - 1, &PreviewRows::ComparePreviewListItems, this, random_);
  return true;
}

const _PreviewData* PreviewRows::At(int32_t row) const {
  return const_cast<ZorvikArrayLAS<_PreviewData>&>(visible_).GetAt(row);
}

CStr PreviewRows::Text(int32_t row, int32_t column) const {
  const _PreviewData* data = At(row);
  if (data == nullptr) return CStr();
  if (!data->isFile) {
    if (column == kStatus) return "Deleted";
    if (column == kRemotePath) return data->deleted->path;
    return CStr();
  }
  const BackupFile& file = *data->file;
  switch (column) {
    case kLocalPath: return MakeAbsolutePath(file.localPath, file.filename);
    case kSize: return FormatByteSize(file.fileSize, false);
    case kStatus:
      switch (file.fileStatus) {
        case kPreviewUnknown: return "Unknown";
        case kPreviewNew: return "New";
        case kPreviewUpdated: return "Updated";
        case kPreviewUnchanged: return "Unchanged";
        default: return CStr();
      }
    case kRemotePath: return MakeAbsolutePath(file.remotePath, file.filename);
    default: return CStr();
  }
}

PreviewColour PreviewRows::Colour(int32_t row) const {
  const _PreviewData* data = At(row);
  if (data == nullptr) return PreviewColour::Black;
  if (!data->isFile) return PreviewColour::Red;
  switch (data->file->fileStatus) {
    case kPreviewNew: return PreviewColour::ForestGreen;
    case kPreviewUpdated: return PreviewColour::Magenta;
    case kPreviewUnchanged: return PreviewColour::Grey;
    default: return PreviewColour::Black;
  }
}

CStr PreviewSummary::Text() const {
  return CStrFormat("%d deleted, %d new, %d updated, %! total.", deleted, added, updated,
                    FormatByteSize(changedBytes, false));
}

PreviewSummary SummarizePreview(const BackupThreadSearchData* search, const DeletedFileList* deleted) {
  PreviewSummary summary;
  summary.deleted = deleted != nullptr ? deleted->GetCount() : 0;
  if (search == nullptr) return summary;
  for (const BackupFile* file = search->GetFiles().GetHead(); file != nullptr; file = file->next) {
    if (file->fileStatus == kPreviewNew || file->fileStatus == kPreviewUpdated) {
      ++(file->fileStatus == kPreviewNew ? summary.added : summary.updated);
      summary.changedBytes += file->fileSize;
    } else if (file->fileStatus == kPreviewUnchanged) {
      ++summary.unchanged;
    }
  }
  return summary;
}

CStr CleanupCountsText(const DeletedFileList& deleted) {
  int32_t files = 0;
  int32_t folders = 0;
  for (const DeletedFileEntry* entry = deleted.GetHead(); entry != nullptr; entry = entry->next) {
    ++(entry->isDir ? folders : files);
  }
  return CStrFormat("%d files and %d directories were found that are no longer present locally.", files, folders);
}

std::vector<CStr> CleanupPreviewLines(const DeletedFileList& deleted) {
  std::vector<CStr> lines;
  lines.reserve(static_cast<size_t>(deleted.GetCount()));
  for (const DeletedFileEntry* entry = deleted.GetHead(); entry != nullptr; entry = entry->next) {
    lines.push_back(entry->isDir ? CStrFormat("%s (directory)", entry->path) : CStr(entry->path));
  }
  return lines;
}
