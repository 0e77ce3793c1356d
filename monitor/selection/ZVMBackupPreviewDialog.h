// "Backup Preview": what the next backup of a job would do, from the
// service's finished search: the preview list with its summary line, "Hide
// unchanged files", and "Start Backup" (wxID_OK) or "Close". The opener
// keeps the search result and the deleted list alive while the dialog runs
// and starts the backup on wxID_OK.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMBACKUPPREVIEWDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMBACKUPPREVIEWDIALOG_H

#include <wx/dialog.h>

#include "monitor/selection/ZVMPreviewListBox.h"

class wxCheckBox;
class wxStaticText;
class ZVMConfiguration;

class ZVMBackupPreviewDialog : public wxDialog {
 public:
  ZVMBackupPreviewDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(600, 450),
                         long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX,
                         const wxString& name = "dialogBox");
  // Saves the placement and column widths when Init ran with a UI state.
  ~ZVMBackupPreviewDialog() override;

  // The UI state the layout is kept in (not owned; null: none); set before
  // Init.
  ZVMConfiguration* uiState = nullptr;

  void Init(const BackupThreadSearchData* search, const DeletedFileList* deleted);

  void OnHideUnchanged(wxCommandEvent& event);

  ZVMPreviewListBox* PreviewList() const { return list_; }
  wxCheckBox* HideUnchangedBox() const { return hideUnchanged_; }
  wxStaticText* Summary() const { return summary_; }

 private:
  ZVMPreviewListBox* list_ = nullptr;
  wxCheckBox* hideUnchanged_ = nullptr;
  wxStaticText* summary_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMBACKUPPREVIEWDIALOG_H
