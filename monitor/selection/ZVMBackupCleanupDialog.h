// "Backup Cleanup Confirmation": asks whether the files and folders a
// backup search found deleted locally are to be deleted from the online
// disk too, and lists them on request. "OK" (wxID_OK) is enabled only while
// "Yes" is chosen; the opener starts the cleanup on wxID_OK. The deleted
// list belongs to the opener and outlives the dialog.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMBACKUPCLEANUPDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMBACKUPCLEANUPDIALOG_H

#include <wx/dialog.h>

class DeletedFileList;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxRadioButton;

class ZVMBackupCleanupDialog : public wxDialog {
 public:
  ZVMBackupCleanupDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(600, 450),
                         long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX,
                         const wxString& name = "dialogBox");

  void Init(const DeletedFileList* deleted);

  void OnYesNo(wxCommandEvent& event);
  void OnPreviewCheck(wxCommandEvent& event);

  wxRadioButton* YesRadio() const { return yes_; }
  wxRadioButton* NoRadio() const { return no_; }
  wxButton* OkButton() const { return ok_; }
  wxCheckBox* PreviewBox() const { return preview_; }
  wxListBox* PreviewLines() const { return lines_; }

 private:
  const DeletedFileList* deleted_ = nullptr;
  wxRadioButton* yes_ = nullptr;
  wxRadioButton* no_ = nullptr;
  wxButton* ok_ = nullptr;
  wxCheckBox* preview_ = nullptr;
  wxListBox* lines_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMBACKUPCLEANUPDIALOG_H
