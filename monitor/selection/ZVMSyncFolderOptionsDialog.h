// "Sync Folder Configuration": one sync folder of an online disk, edited in
// place. The local folder is a folder of the service's machine (where the
// sync runs): "Browse..." browses that machine through the manager, and OK
// checks and creates it there (CheckSyncFolderEntries). The remote name
// follows the local folder for a new sync folder until a remote folder is
// picked with "Advanced...". The config is written only when every check
// passed, except the wildcards, which "Edit Wildcards..." stores at once.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMSYNCFOLDEROPTIONSDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMSYNCFOLDEROPTIONSDIALOG_H

#include <wx/dialog.h>

#include <cstdint>

#include "core/CStr.h"
#include "monitor/WxUserPrompter.h"

class BackupDirectoryConfig;
class BackupDirectoryRows;
class FileTypesList;
class IZVManager;
class wxBoxSizer;
class wxButton;
class wxComboBox;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;

class ZVMSyncFolderOptionsDialog : public wxDialog {
 public:
  static constexpr wxWindowID kLocalFolderId = 10148;
  static constexpr wxWindowID kAdvancedId = 10149;
  static constexpr wxWindowID kWhatToSyncId = 10150;
  static constexpr wxWindowID kEditWildcardsId = 10151;
  static constexpr wxWindowID kBrowseLocalId = 10152;

  ZVMSyncFolderOptionsDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                             long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "dialogBox");

  // config: the folder edited (not owned); rows: the list it is checked
  // against (config itself may be one of them). 89 "manager != NULL" without
  // a manager. prompter null: the toolkit's message boxes.
  void Init(IZVManager* manager, BackupDirectoryConfig* config, const BackupDirectoryRows* rows, int32_t bucketID,
            bool newFolder, IUserPrompter* prompter = nullptr);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  int32_t GetWhatToSync() const;
  void SetWhatToSync(int32_t includeType);

  void OnBrowseLocal(wxCommandEvent& event);
  void OnAdvanced(wxCommandEvent& event);
  void OnEditWildcards(wxCommandEvent& event);
  void OnWhatToSyncChanged(wxCommandEvent& event);
  void OnLocalFolderChanged(wxCommandEvent& event);
  void OnFileTypeToggled(wxListEvent& event);

  wxTextCtrl* LocalFolderText() const { return localText_; }
  wxTextCtrl* RemoteNameText() const { return remoteText_; }
  wxButton* AdvancedButton() const { return advanced_; }
  wxComboBox* WhatToSyncChoice() const { return whatToSync_; }
  wxComboBox* HowToSyncChoice() const { return howToSync_; }
  FileTypesList* TypesList() const { return typesList_; }
  bool TypesAreaShown() const;
  bool FollowsLocalFolder() const { return autoName_; }

 private:
  void ShowTypesArea();
  void ReportFailure(const class ZVException& e, const char* method);

  IZVManager* manager_ = nullptr;
  BackupDirectoryConfig* config_ = nullptr;
  const BackupDirectoryRows* rows_ = nullptr;
  int32_t bucketID_ = 0;
  int32_t platform_ = 0;
  bool autoName_ = false;
  IUserPrompter* prompter_ = nullptr;
  WxUserPrompter ownPrompter_;
  wxTextCtrl* localText_ = nullptr;
  wxTextCtrl* remoteText_ = nullptr;
  wxButton* advanced_ = nullptr;
  wxComboBox* whatToSync_ = nullptr;
  wxComboBox* howToSync_ = nullptr;
  wxBoxSizer* typesArea_ = nullptr;
  wxStaticText* typesLabel_ = nullptr;
  FileTypesList* typesList_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMSYNCFOLDEROPTIONSDIALOG_H
