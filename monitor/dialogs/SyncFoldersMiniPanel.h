// The sync folders of one online disk as a check list: the folders
// configured on this computer together with the folders under "/sync" on the
// disk that are not (MergeSyncFolders), so the user can join them by ticking.
// Ticking a folder without a local folder, "Add Sync Folder" and "Folder
// Options" open the sync folder options dialog. The holder writes the
// ticked rows back with GetList()->SaveToConfigList.
#ifndef ZORVIK_MONITOR_DIALOGS_SYNCFOLDERSMINIPANEL_H
#define ZORVIK_MONITOR_DIALOGS_SYNCFOLDERSMINIPANEL_H

#include <wx/panel.h>

#include <cstdint>

#include "config/BackupDirectoryConfig.h"
#include "config/ConfigItem.h"

class IUserPrompter;
class IZVManager;
class SyncFoldersList;
class wxButton;
class wxListEvent;

class SyncFoldersMiniPanel : public wxPanel {
 public:
  static constexpr wxWindowID kListId = 10145;
  static constexpr wxWindowID kAddId = 10146;
  static constexpr wxWindowID kOptionsId = 10147;

  // prompter: handed to the options dialog; null: the toolkit's boxes.
  explicit SyncFoldersMiniPanel(wxWindow* parent, IUserPrompter* prompter = nullptr);

  // Replaces the rows by the disk's folders (copies of folders, read only) and
  // its "/sync" listing. A listing that fails is reported; the configured
  // folders are shown all the same.
  void SetSyncFolders(IZVManager* manager, int32_t bucketID, const ConfigList<BackupDirectoryConfig>& folders);

  SyncFoldersList* GetList() const { return list_; }
  wxButton* AddButton() const { return add_; }
  wxButton* OptionsButton() const { return options_; }

  virtual void OnItemCheckToggled(wxListEvent& event);
  virtual void OnItemSelected(wxListEvent& event);
  virtual void OnItemDeselected(wxListEvent& event);
  virtual void CreateControls();
  void OnAddSyncFolder(wxCommandEvent& event);
  void OnFolderOptions(wxCommandEvent& event);
  // Runs the options dialog for config; answers its result.
  int ShowFolderOptions(BackupDirectoryConfig* config, bool newFolder);

 private:
  IUserPrompter* prompter_;
  IZVManager* manager_ = nullptr;
  int32_t bucketID_ = 0;
  SyncFoldersList* list_ = nullptr;
  wxButton* add_ = nullptr;
  wxButton* options_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_SYNCFOLDERSMINIPANEL_H
