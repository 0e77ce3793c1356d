#include "monitor/model/SelectedFileRows.h"

#include <cstring>

#include "core/ZorvikUtil.h"
#include "monitor/model/SortUnlessOrdered.h"

namespace {

int Sign(int64_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// ASCII letters without case, every other byte by its value.
int CompareNamesAsciiNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb || ca == 0) return Sign(static_cast<int>(ca) - static_cast<int>(cb));
  }
}

}  // namespace

void SelectedFileRows::Add(const CStr& filename, int64_t size, int32_t checkState) {
  _FileListEntry* entry = rows_.AddNew();
  entry->checkState = checkState;
  entry->filename = filename;
  entry->size = size;
}

int32_t SelectedFileRows::SetFileCheckState(const char* filename, int32_t checkState) {
  const int32_t count = rows_.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    _FileListEntry* entry = rows_.GetAt(i);
    if (std::strcmp(entry->filename.c_str(), filename != nullptr ? filename : "") == 0) {
      entry->checkState = checkState;
      return i;
    }
  }
  return -1;
}

CStr SelectedFileRows::GetFileName(int32_t row) {
  _FileListEntry* entry = rows_.GetAt(row);
  return entry != nullptr ? entry->filename : CStr();
}

CStr SelectedFileRows::GetItemText(int32_t row, int32_t column) {
  _FileListEntry* entry = rows_.GetAt(row);
  if (entry == nullptr) return CStr();
  if (column == 0) return entry->filename;
  if (column == 1) return FormatByteSize(entry->size, false);
  return CStr();
}

int SelectedFileRows::GetItemImage(int32_t row) {
  _FileListEntry* entry = rows_.GetAt(row);
  if (entry == nullptr) return kFileImageUnchecked;
  switch (entry->checkState) {
    case 0: return kFileImageChecked;
    case 3: return kFileImageRedX;
    case 1:
    case 4:
    case 5:
    case 6: return kFileImageUncheckedGray;
    default: return kFileImageUnchecked;
  }
}

int SelectedFileRows::CompareEntries(const _FileListEntry* a, const _FileListEntry* b, void* context) {
  const auto& keys = *static_cast<const SortKeys*>(context);
  int32_t column = keys.primary;
  while (column != -1) {
    int result = 0;
    if (column == 0) {
      result = CompareNamesAsciiNoCase(a->filename.c_str(), b->filename.c_str());
    } else if (column == 1) {
      result = Sign(a->size < b->size ? -1 : a->size > b->size ? 1 : 0);
    }
    if (result != 0) return keys.ascending ? result : -result;
    if (column != keys.primary) break;
    column = keys.secondary;
  }
  return 0;
}

bool SelectedFileRows::Sort(int32_t primary, int32_t secondary, bool ascending) {
  SortKeys keys{primary, secondary, ascending};
  return SortUnlessOrdered(rows_, &SelectedFileRows::CompareEntries, &keys, random_);
}
