// The folder picker of the machine the service runs on (which may be
// another machine, or this one under another account): it browses only
// through the manager (RemoteFolderChooserModel) and never the monitor's own
// file system. Shown modally; after wxID_OK GetSelectedPath is the choice.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMREMOTEFOLDERCHOOSERDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMREMOTEFOLDERCHOOSERDIALOG_H

#include <wx/dialog.h>

#include <memory>

#include "monitor/WxUserPrompter.h"
#include "monitor/model/RemoteFolderChooserModel.h"

class IZVManager;
class wxBitmapButton;
class wxComboBox;
class wxListCtrl;
class wxListEvent;

class ZVMRemoteFolderChooserDialog : public wxDialog {
 public:
  // serviceName: the gateway's name of the service (the path box's last
  // item); reporter null: ReportErrorToUser; prompter null: the toolkit's.
  ZVMRemoteFolderChooserDialog(IZVManager* manager, wxWindow* parent, const wxString& title, const wxString& message,
                               const wxSize& size, const wxString& name, const CStr& serviceName = CStr(),
                               RepairErrorReporter reporter = nullptr, IUserPrompter* prompter = nullptr);

  int ShowModal() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxString GetSelectedPath() const;
  CStr GetCurrentPath() const { return model_->CurrentPath(); }

  RemoteFolderChooserModel& Model() { return *model_; }
  wxListCtrl* FolderList() const { return list_; }
  wxComboBox* PathBox() const { return pathBox_; }
  wxBitmapButton* UpButton() const { return upButton_; }

  // The handlers, for window tests as well.
  void OnFolderUp(wxCommandEvent& event);
  void OnListActivate(wxListEvent& event);
  void OnPathSelected(wxCommandEvent& event);
  void OnCreateFolder(wxCommandEvent& event);

 private:
  // Shows the model's folder and path.
  void ShowFolder();
  int32_t SelectedRow() const;

  WxUserPrompter ownPrompter_;
  std::unique_ptr<RemoteFolderChooserModel> model_;
  wxComboBox* pathBox_ = nullptr;
  wxBitmapButton* upButton_ = nullptr;
  wxListCtrl* list_ = nullptr;
  CStr result_;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMREMOTEFOLDERCHOOSERDIALOG_H
