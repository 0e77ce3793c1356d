// The rows of the selection dialog's "Selected Files" list, without the
// toolkit: one row per file of the selected folder as the service's
// selection controller reports it, with the texts, pictures and order the
// virtual list shows. The list only shows; it never changes a state itself.
//
// Invariants:
//   1. The array order is the display order: row i of the list is element i.
//   2. Rows are cells of the array's own pool; Clear returns all of them.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_SELECTEDFILEROWS_H
#define ZORVIK_MONITOR_MODEL_SELECTEDFILEROWS_H

#include <cstdint>
#include <random>

#include "core/CStr.h"
#include "core/ZorvikArrayLAS.h"

struct _FileListEntry {
  int32_t checkState = 0;
  CStr filename;
  int64_t size = 0;
  _FileListEntry* next = nullptr;  // the pool's free link
};

// Picture indexes of the list's image list, in the order they are added.
enum SelectedFileImage : int { kFileImageUnchecked = 0, kFileImageChecked, kFileImageRedX, kFileImageUncheckedGray };

class SelectedFileRows {
 public:
  void Add(const CStr& filename, int64_t size, int32_t checkState);
  void Clear() { rows_.RemoveAll(); }
  int32_t GetCount() const { return rows_.GetCount(); }

  // The first row whose name equals filename byte for byte gets the state;
  // answers its index, -1 when no row matches.
  int32_t SetFileCheckState(const char* filename, int32_t checkState);
  // The row's name; the empty text past the end.
  CStr GetFileName(int32_t row);
  // Column 0 the name, 1 the size ("0 bytes" for 0); "" past the end.
  CStr GetItemText(int32_t row, int32_t column);
  // The check-box picture of the row's state; the first past the end.
  int GetItemImage(int32_t row);

  // Orders the rows by primary, ties by secondary (when primary was used),
  // descending when not ascending; rows already in order stay as they are.
  // Not stable. Answers whether anything was sorted.
  bool Sort(int32_t primary, int32_t secondary, bool ascending);

 private:
  struct SortKeys {
    int32_t primary;
    int32_t secondary;
    bool ascending;
  };
  static int CompareEntries(const _FileListEntry* a, const _FileListEntry* b, void* keys);

  ZorvikArrayLAS<_FileListEntry> rows_{50, 50};
  // The list's own pivot source, never the process-wide rand().
  std::minstd_rand random_{0x5e1ec7u};
};

#endif  // ZORVIK_MONITOR_MODEL_SELECTEDFILEROWS_H
