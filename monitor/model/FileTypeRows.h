// The rows of the file types list, without the toolkit: one row per file
// extension found ('.jpg', '' for files without one) or per file-type group
// ("GROUP-3"), with the number of files, their total size, the check state
// and, for a group, the extensions seen. Used by the backup selection dialog
// and the sync folder options dialog; the list only shows what its host tells
// it and never changes a state by itself.
//
// Invariants:
//   1. The array order is the display order; every row is also in the name
//      hash (case-insensitive), and nothing else is.
//   2. A name is at most 19 bytes and never ends inside a UTF-8 character.
//   2a. A row's `next` link belongs to the hash while the row is in use and
//      to the pool once cleared, so the hash is emptied before the pool.
//   3. refreshPending is set by every change to a row and only cleared by
//      the host (TakeRefresh).
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_FILETYPEROWS_H
#define ZORVIK_MONITOR_MODEL_FILETYPEROWS_H

#include <cstdint>
#include <random>

#include "backup/FileTypeCounts.h"
#include "core/CStr.h"
#include "core/ZorvikArrayLAS.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikStringArray.h"

class BackupDirectoryConfig;

// Whether a row is a group row ("GROUP-" and a number), and its number.
bool IsGroupRow(const FileTypeCounts& row);
int32_t GroupRowNumber(const FileTypeCounts& row);

// "GROUP-%d": the name of file-type group n in a type list.
CStr FormatCommonFolderGroupEntry(int32_t group);

// Picture indexes of the list's image list, in the order they are added.
enum FileTypeImage : int { kTypeImageUnchecked = 0, kTypeImageChecked, kTypeImageGroupChecked };

class FileTypeRows {
 public:
  FileTypeRows() = default;
  ~FileTypeRows();
  FileTypeRows(const FileTypeRows&) = delete;
  FileTypeRows& operator=(const FileTypeRows&) = delete;

  // Adds a row (state 1, placed by the default order) or replaces the found
  // row's count and size and adds the extensions it lacks. Answers whether a
  // row was added.
  bool UpdateFileTypeCount(const char* name, int32_t count, int64_t size, const ZorvikStringArray* extensions);
  void AddGroup(int32_t group, int32_t state);
  void UpdateFileTypeChecked(const char* name, int32_t state);
  void ClearTypesList();

  int32_t GetCount() const { return rows_.GetCount(); }
  FileTypeCounts* GetRow(int32_t index) { return rows_.GetAt(index); }
  FileTypeCounts* Find(const char* name) { return byName_.Find(name); }
  CStr GetItemName(int32_t index);
  CStr GetItemText(int32_t index, int32_t column);
  int GetItemImage(int32_t index);
  void GetCheckedGroups(BackupDirectoryConfig& directory);

  // The list's sort state lives in the list control; it is handed in.
  // Answers whether anything was sorted.
  bool Sort(int32_t sortColumn, int32_t secondaryColumn, bool ascending);

  // Whether a change waits to be drawn; clears the flag.
  bool TakeRefresh() {
    const bool pending = refreshPending;
    refreshPending = false;
    return pending;
  }
  bool refreshPending = false;

 private:
  struct SortKeys {
    int32_t column;
    int32_t secondary;
    bool ascending;
  };
  static int CompareFileTypeRows(const FileTypeCounts* a, const FileTypeCounts* b, void* keys);
  FileTypeCounts* AddRow(const char* name, int32_t count, int64_t size, int32_t state);

  ZorvikArrayLAS<FileTypeCounts> rows_{50, 50};
  ZorvikHash<FileTypeCounts, const char*, 100> byName_{HashStringNoCase, CompareStringNoCase};
  std::minstd_rand random_{0x7e5u};
};

#endif  // ZORVIK_MONITOR_MODEL_FILETYPEROWS_H
