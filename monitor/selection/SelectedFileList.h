// "Selected Files" of the backup selection dialog: a virtual list of the
// selected folder's files with a check box each, filled by the service's
// selection controller through the dialog (rows: SelectedFileRows). A press
// on a check box only announces the toggle (CheckListCtrl).
#ifndef ZORVIK_MONITOR_SELECTION_SELECTEDFILELIST_H
#define ZORVIK_MONITOR_SELECTION_SELECTEDFILELIST_H

#include "monitor/selection/CheckRowsList.h"
#include "monitor/model/SelectedFileRows.h"

class ZFoundBackupFileList;

class SelectedFileList : public CheckRowsList<SelectedFileRows> {
 public:
  static constexpr wxWindowID kId = 10118;

  explicit SelectedFileList(wxWindow* parent, const wxSize& size = wxDefaultSize);

  void AddFile(const CStr& filename, int64_t size, int32_t checkState);
  // The whole batch is drawn once.
  void AddFiles(const ZFoundBackupFileList& files);
  void ClearFileList();
  void SetFileCheckState(const char* filename, int32_t checkState);
  CStr GetFileName(long row) { return rows_.GetFileName(static_cast<int32_t>(row)); }

 private:
  wxDECLARE_ABSTRACT_CLASS(SelectedFileList);
};

#endif  // ZORVIK_MONITOR_SELECTION_SELECTEDFILELIST_H
