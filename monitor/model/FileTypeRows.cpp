#include "monitor/model/FileTypeRows.h"

#include <cstring>
#include <memory>

#include "backup/BackupDirectorySearch.h"
#include "config/BackupDirectoryConfig.h"
#include "core/ZorvikFileTypes.h"
#include "core/ZorvikUtil.h"
#include "monitor/model/SortUnlessOrdered.h"

namespace {

// Byte order of unsigned bytes, shorter first on a common prefix.
int CompareNameBytes(const char* a, const char* b) {
  const int result = std::strcmp(a, b);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// The default order new rows are placed by: groups first, then by name.
bool SortsBefore(const FileTypeCounts& a, const FileTypeCounts& b) {
  if (IsGroupRow(a) != IsGroupRow(b)) return IsGroupRow(a);
  return CompareNameBytes(a.name, b.name) < 0;
}

}  // namespace

bool IsGroupRow(const FileTypeCounts& row) { return BackupDirectorySearch::IsFileTypeGroupEntry(row.name); }

int32_t GroupRowNumber(const FileTypeCounts& row) { return BackupDirectorySearch::FileTypeGroupNumber(row.name); }

CStr FormatCommonFolderGroupEntry(int32_t group) { return BackupDirectorySearch::FormatFileTypeGroupEntry(group); }

FileTypeRows::~FileTypeRows() { byName_.RemoveAll([](FileTypeCounts*) {}); }

FileTypeCounts* FileTypeRows::AddRow(const char* name, int32_t count, int64_t size, int32_t state) {
  FileTypeCounts* row = rows_.AddNew();
  row->SetName(name);
  row->count = count;
  row->totalSize = size;
  row->checkState = state;
  row->extensions.RemoveAll();
  row->prev = row->next = nullptr;
  byName_.Add(row);
  // Moves toward the front while it sorts before the row in front of it.
  for (int32_t i = rows_.GetCount() - 1; i > 0; --i) {
    FileTypeCounts* before = rows_.GetAt(i - 1);
    if (!SortsBefore(*row, *before)) break;
    rows_.SetAt(i, before);
    rows_.SetAt(i - 1, row);
  }
  return row;
}

bool FileTypeRows::UpdateFileTypeCount(const char* name, int32_t count, int64_t size,
                                       const ZorvikStringArray* extensions) {
  // Looked up as stored, so a long name finds the row it made before.
  char stored[FileTypeCounts::kNameSize];
  FileTypeCounts::CutName(name, stored);
  FileTypeCounts* row = byName_.Find(stored);
  const bool added = row == nullptr;
  if (added) {
    row = AddRow(stored, count, size, 1);
  } else {
    row->count = count;
    row->totalSize = size;
  }
  if (extensions != nullptr) {
    for (int32_t i = 0; i < extensions->GetCount(); ++i) {
      const CStr* extension = const_cast<ZorvikStringArray*>(extensions)->GetAt(i);
      if (extension != nullptr && row->extensions.Find(extension->c_str()) < 0) row->extensions.Add(*extension);
    }
  }
  refreshPending = true;
  return added;
}

void FileTypeRows::AddGroup(int32_t group, int32_t state) {
  AddRow(FormatCommonFolderGroupEntry(group).c_str(), 0, 0, state);
  refreshPending = true;
}

void FileTypeRows::UpdateFileTypeChecked(const char* name, int32_t state) {
  FileTypeCounts* row = byName_.Find(name);
  if (row == nullptr) return;
  if (IsGroupRow(*row)) {
    std::unique_ptr<ZorvikStringArray> members(GetFileTypeExtensions(GroupRowNumber(*row)));
    const int32_t memberState = state == 0 ? 2 : 1;
    for (int32_t i = 0; members != nullptr && i < members->GetCount(); ++i) {
      // The table writes the empty extension as "."; its row is named "".
      const char* extension = members->GetAt(i)->c_str();
      if (std::strcmp(extension, ".") == 0) extension = "";
      if (FileTypeCounts* member = byName_.Find(extension)) member->checkState = memberState;
    }
  }
  row->checkState = state;
  refreshPending = true;
}

void FileTypeRows::ClearTypesList() {
  byName_.RemoveAll([](FileTypeCounts*) {});
  rows_.RemoveAll();
}

CStr FileTypeRows::GetItemName(int32_t index) {
  FileTypeCounts* row = rows_.GetAt(index);
  return row != nullptr ? CStr(row->name) : CStr();
}

CStr FileTypeRows::GetItemText(int32_t index, int32_t column) {
  FileTypeCounts* row = rows_.GetAt(index);
  if (row == nullptr) return CStr();
  switch (column) {
    case 0: {
      if (IsGroupRow(*row)) return GetFileTypeGroupName(GroupRowNumber(*row));
      const FileTypeEntry* entry = LookupFileType(row->name);
      return entry != nullptr ? CStr(entry->description) : CStrFormat("%s File", row->name);
    }
    case 1: return CStrFormat("%d", row->count);
    case 2: return FormatByteSize(row->totalSize, false);
    case 3: {
      if (!IsGroupRow(*row)) return CStr(row->name);
      CStr joined;
      for (int32_t i = 0; i < row->extensions.GetCount(); ++i) {
        if (i > 0) joined += ", ";
        const CStr* extension = row->extensions.GetAt(i);
        joined += extension->IsEmpty() ? CStr("(none)") : *extension;
      }
      return joined;
    }
    default: return CStr();
  }
}

int FileTypeRows::GetItemImage(int32_t index) {
  FileTypeCounts* row = rows_.GetAt(index);
  if (row == nullptr) return -1;
  return row->checkState == 0 ? kTypeImageChecked : row->checkState == 2 ? kTypeImageGroupChecked : kTypeImageUnchecked;
}

void FileTypeRows::GetCheckedGroups(BackupDirectoryConfig& directory) {
  ZorvikStringArray groups;
  for (int32_t i = 0; i < rows_.GetCount(); ++i) {
    FileTypeCounts* row = rows_.GetAt(i);
    if (row->checkState == 0 && IsGroupRow(*row)) groups.Add(FormatCommonFolderGroupEntry(GroupRowNumber(*row)));
  }
  directory.excludeDirectories.SetValues(groups);
}

// Groups stay in front of types whatever the direction; File Type and
// Extensions put higher names first when ascending (as the list always did).
int FileTypeRows::CompareFileTypeRows(const FileTypeCounts* a, const FileTypeCounts* b, void* context) {
  const auto& keys = *static_cast<const SortKeys*>(context);
  if (keys.column == -1) return 0;
  if (IsGroupRow(*a) != IsGroupRow(*b)) return IsGroupRow(*a) ? -1 : 1;
  int32_t column = keys.column;
  int result = 0;
  for (;;) {
    switch (column) {
      case 0:
      case 3: result = -CompareNameBytes(a->name, b->name); break;
      case 1: result = a->count < b->count ? -1 : a->count > b->count ? 1 : 0; break;
      case 2: result = a->totalSize < b->totalSize ? -1 : a->totalSize > b->totalSize ? 1 : 0; break;
      default: result = 0; break;
    }
    if (result != 0 || column != keys.column) break;
    column = keys.secondary;
  }
  return keys.ascending ? result : -result;
}

bool FileTypeRows::Sort(int32_t sortColumn, int32_t secondaryColumn, bool ascending) {
  SortKeys keys{sortColumn, secondaryColumn, ascending};
  return SortUnlessOrdered(rows_, &FileTypeRows::CompareFileTypeRows, &keys, random_);
}
