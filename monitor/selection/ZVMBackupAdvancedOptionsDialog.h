// "Advanced Options" of a backup folder, and "Edit Wildcards" of a sync
// folder: the remote path with "Browse..." (kind 0, a folder of a file-level
// job), "Backup files with unchanged modification dates" (kind 1, a folder of
// a block-backup job), and the excluded folder and file wildcards (every
// kind; kind 2 is a sync folder). The opener fills the fields, runs the
// dialog modally and reads them back on wxID_OK.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMBACKUPADVANCEDOPTIONSDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMBACKUPADVANCEDOPTIONSDIALOG_H

#include <wx/dialog.h>

#include <cstdint>
#include <memory>

#include "core/CStr.h"

class IZVManager;
class ZorvikStringArray;
class wxButton;
class wxCheckBox;
class wxTextCtrl;

class ZVMBackupAdvancedOptionsDialog : public wxDialog {
 public:
  static constexpr int32_t kFileBackupFolder = 0;
  static constexpr int32_t kBlockBackupFolder = 1;
  static constexpr int32_t kSyncFolder = 2;

  ZVMBackupAdvancedOptionsDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                 long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
                                 const wxString& name = "dialogBox");

  // Builds the controls of the kind; 89 "manager != NULL" without a manager.
  void Init(IZVManager* manager, int32_t bucketID, int32_t kind);
  bool Layout() override;

  void SetFolderWildcards(const ZorvikStringArray& list);
  void SetFileWildcards(const ZorvikStringArray& list);
  // The text's lines as patterns (ParseWildcardLines, asking the service's
  // platform on every call); the caller owns the list.
  std::unique_ptr<ZorvikStringArray> GetWildcards(wxTextCtrl* text);
  // The remote path text (kind 0), else empty.
  CStr GetRemotePath() const;
  void SetRemotePath(const CStr& path);

  void OnBrowse(wxCommandEvent& event);

  int32_t GetKind() const { return kind_; }
  wxTextCtrl* RemotePathText() const { return remotePath_; }
  wxButton* BrowseButton() const { return browse_; }
  // Kind 1 only; null otherwise.
  wxCheckBox* UnchangedBox() const { return unchanged_; }
  wxTextCtrl* FolderWildcardsText() const { return folderWildcards_; }
  wxTextCtrl* FileWildcardsText() const { return fileWildcards_; }

 private:
  IZVManager* manager_ = nullptr;
  int32_t bucketID_ = 0;
  int32_t kind_ = kFileBackupFolder;
  wxTextCtrl* remotePath_ = nullptr;
  wxButton* browse_ = nullptr;
  wxCheckBox* unchanged_ = nullptr;
  wxTextCtrl* folderWildcards_ = nullptr;
  wxTextCtrl* fileWildcards_ = nullptr;
  bool focusRequested_ = false;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMBACKUPADVANCEDOPTIONSDIALOG_H
