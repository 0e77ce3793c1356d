// The list of file types and file-type groups with a check box each, for the
// backup selection dialog and the sync folder options dialog (rows:
// FileTypeRows). The host creates the columns, sets the states it is told to
// set and, on its timer, has the list show what changed (ShowChanges).
#ifndef ZORVIK_MONITOR_SELECTION_FILETYPESLIST_H
#define ZORVIK_MONITOR_SELECTION_FILETYPESLIST_H

#include "monitor/selection/CheckRowsList.h"
#include "monitor/model/FileTypeRows.h"

class FileTypesList : public CheckRowsList<FileTypeRows> {
 public:
  static constexpr wxWindowID kId = 10126;

  FileTypesList(wxWindow* parent, const wxSize& size, const wxString& name = "listCtrl");

  void UpdateFileTypeCount(const char* name, int32_t count, int64_t size, const ZorvikStringArray* extensions);
  void AddGroup(int32_t group, int32_t state);
  void UpdateFileTypeChecked(const char* name, int32_t state) { rows_.UpdateFileTypeChecked(name, state); }
  void ClearTypesList();
  CStr GetItemName(long index) { return rows_.GetItemName(static_cast<int32_t>(index)); }
  void GetCheckedGroups(BackupDirectoryConfig& directory) { rows_.GetCheckedGroups(directory); }
  // Whether a change waits to be drawn (clears the flag).
  bool TakeRefresh() { return rows_.TakeRefresh(); }
  // When a change waits: widens the columns to the texts and redraws.
  void ShowChanges();
  FileTypeRows& Rows() { return rows_; }

 private:
  wxDECLARE_ABSTRACT_CLASS(FileTypesList);
};

#endif  // ZORVIK_MONITOR_SELECTION_FILETYPESLIST_H
