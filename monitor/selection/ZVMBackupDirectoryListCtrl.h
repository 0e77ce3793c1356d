// The check-box list of folders (BackupDirectoryRows): a backup job's
// folders, or as SyncFoldersList an online disk's sync folders. The owner
// inserts the columns, fills the rows, handles the check-box toggle (it flips
// the row's mark and refreshes), and writes the ticked rows back with
// SaveToConfigList.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMBACKUPDIRECTORYLISTCTRL_H
#define ZORVIK_MONITOR_SELECTION_ZVMBACKUPDIRECTORYLISTCTRL_H

#include "monitor/model/SyncFolderRows.h"
#include "monitor/selection/CheckRowsList.h"

class ZVMBackupDirectoryListCtrl : public CheckRowsList<BackupDirectoryRows> {
 public:
  ZVMBackupDirectoryListCtrl(wxWindow* parent, wxWindowID id, const wxString& name = "listCtrl");

  // Take config; the row count follows. The caller refreshes the list.
  void AddDirectory(BackupDirectoryConfig* config, const CStr& shownName, int32_t unticked);
  bool UpdateDirectory(BackupDirectoryConfig* config, const CStr& shownName, int32_t unticked);
  void SetDirectory(BackupDirectoryConfig* config);
  bool ContainsPath(const char* text) const { return rows_.ContainsPath(text); }
  void SaveToConfigList(ConfigList<BackupDirectoryConfig>& list) const { rows_.SaveToConfigList(list); }
  // Empties the rows (their configs are deleted) and the list.
  void RemoveAllDirectories();

  BackupDirectoryRows& Rows() const { return rows_; }

 private:
  wxDECLARE_ABSTRACT_CLASS(ZVMBackupDirectoryListCtrl);
};

// The sync folders of an online disk; the same list under its own type.
class SyncFoldersList : public ZVMBackupDirectoryListCtrl {
 public:
  using ZVMBackupDirectoryListCtrl::ZVMBackupDirectoryListCtrl;

 private:
  wxDECLARE_ABSTRACT_CLASS(SyncFoldersList);
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMBACKUPDIRECTORYLISTCTRL_H
