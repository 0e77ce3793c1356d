// "Remote Sync Folder": the online-disk folder of a sync folder, chosen by a
// name (a folder under "/sync") or as any path of the disk, typed or picked
// in the disk's folder browser. The opener passes the remote path as it
// shows it and reads GetRemotePath after wxID_OK; a cancelled run leaves the
// path as it was passed. The rules are ResolveRemoteSyncChoice's.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMREMOTESYNCFOLDERDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMREMOTESYNCFOLDERDIALOG_H

#include <wx/dialog.h>

#include <cstdint>

#include "core/CStr.h"
#include "monitor/WxUserPrompter.h"

class IZVManager;
class wxButton;
class wxRadioButton;
class wxTextCtrl;

class ZVMRemoteSyncFolderDialog : public wxDialog {
 public:
  ZVMRemoteSyncFolderDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 200),
                            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, const wxString& name = "dialogBox");

  // Builds the controls; 89 "manager != NULL" without a manager. prompter
  // null: the toolkit's message boxes.
  void Init(IZVManager* manager, int32_t bucketID, const CStr& remotePath, IUserPrompter* prompter = nullptr);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  const CStr& GetRemotePath() const { return remotePath_; }

  void OnModeChanged(wxCommandEvent& event);
  void OnBrowse(wxCommandEvent& event);

  wxRadioButton* NameRadio() const { return nameRadio_; }
  wxRadioButton* PathRadio() const { return pathRadio_; }
  wxTextCtrl* NameText() const { return nameText_; }
  wxTextCtrl* PathText() const { return pathText_; }
  wxButton* BrowseButton() const { return browse_; }

 private:
  void EnableForMode();

  IZVManager* manager_ = nullptr;
  int32_t bucketID_ = 0;
  CStr remotePath_;
  IUserPrompter* prompter_ = nullptr;
  WxUserPrompter ownPrompter_;
  wxRadioButton* nameRadio_ = nullptr;
  wxTextCtrl* nameText_ = nullptr;
  wxRadioButton* pathRadio_ = nullptr;
  wxTextCtrl* pathText_ = nullptr;
  wxButton* browse_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMREMOTESYNCFOLDERDIALOG_H
