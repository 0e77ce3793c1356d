// The backup preview and cleanup windows without their windows: the rows of
// the preview list (records pointing into a finished backup search, never
// copies), their texts, colours and order, hiding the unchanged files, the
// preview's summary line, and the cleanup dialog's counts and preview lines.
//
// Invariants:
//   1. Row i of the list is element i of the visible rows: the array order
//      is the display order.
//   2. Every row is a cell of the visible array's pool; a hidden row sits in
//      the hidden array (pointers only) and is in exactly one of the two.
//   3. Hiding removes the unchanged rows and keeps the order of the rest,
//      so it never sorts; showing them again sorts unless the rows happen
//      to be in order.
//   4. The rows point into the search result and the deleted list they
//      were made from, which outlive them.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_BACKUPPREVIEWROWS_H
#define ZORVIK_MONITOR_MODEL_BACKUPPREVIEWROWS_H

#include <cstdint>
#include <random>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikArrayLAS.h"

class BackupThreadSearchData;
class DeletedFileList;
struct BackupFile;
struct DeletedFileEntry;

// A file's status in a search result.
enum : int32_t { kPreviewUnknown = 1, kPreviewNew = 2, kPreviewUpdated = 3, kPreviewUnchanged = 4 };

struct _PreviewData {
  bool isFile = false;                     // a file of the search, else a deleted path
  const BackupFile* file = nullptr;        // isFile
  const DeletedFileEntry* deleted = nullptr;  // !isFile
  _PreviewData* next = nullptr;            // the pool's free link
};

// A row's text colour.
enum class PreviewColour { Black, ForestGreen, Magenta, Grey, Red };

class PreviewRows {
 public:
  enum Column : int32_t { kLocalPath = 0, kSize = 1, kStatus = 2, kRemotePath = 3 };

  // A row per file entry of status other than 0 (search order), then one
  // per deleted path (list order); then sorted. Either may be null.
  void SetData(const BackupThreadSearchData* search, const DeletedFileList* deleted);
  // Hides (true) or shows again (false) the unchanged files; answers
  // whether the rows changed.
  bool HideUnchanged(bool hide);
  // Sorts by the columns below unless the rows are in order already; rows
  // in exactly the reverse order (a click on the sort column) are turned
  // round in one pass. Answers whether rows moved.
  bool SortItems();

  int32_t GetCount() const { return visible_.GetCount(); }
  int32_t HiddenCount() const { return hidden_.GetCount(); }
  const _PreviewData* At(int32_t row) const;
  // The text of a cell; "" outside the rows.
  CStr Text(int32_t row, int32_t column) const;
  PreviewColour Colour(int32_t row) const;

  // Negative, 0 or positive: a before, equal to or after b by the list's
  // columns and direction. A column other than the four throws 119
  // "xUnknownColumn".
  static int ComparePreviewListItems(const _PreviewData* a, const _PreviewData* b, void* list);

  int32_t sortColumn = kRemotePath;
  int32_t secondaryColumn = kStatus;
  bool ascending = true;

 private:
  ZorvikArrayLAS<_PreviewData> visible_{1024, 1024};
  ZorvikArray<_PreviewData> hidden_{false, 50};
  // The list's own pivot source, never the process-wide rand().
  std::minstd_rand random_{0x9e3779b1u};
};

// The counts of a preview and its summary line.
struct PreviewSummary {
  int32_t deleted = 0;
  int32_t added = 0;
  int32_t updated = 0;
  int32_t unchanged = 0;
  int64_t changedBytes = 0;  // sizes of the new and the updated files
  // "%d deleted, %d new, %d updated, %s total."
  CStr Text() const;
};
PreviewSummary SummarizePreview(const BackupThreadSearchData* search, const DeletedFileList* deleted);

// The cleanup dialog's first line: "%d files and %d directories were found
// that are no longer present locally."
CStr CleanupCountsText(const DeletedFileList& deleted);
// One line per deleted entry, in list order: the path, or "%s (directory)".
std::vector<CStr> CleanupPreviewLines(const DeletedFileList& deleted);

#endif  // ZORVIK_MONITOR_MODEL_BACKUPPREVIEWROWS_H
