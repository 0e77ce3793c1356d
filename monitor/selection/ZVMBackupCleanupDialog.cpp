#include "monitor/selection/ZVMBackupCleanupDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "backup/DeletedFileList.h"
#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/BackupPreviewRows.h"

ZVMBackupCleanupDialog::ZVMBackupCleanupDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                               const wxPoint& position, const wxSize& size, long style,
                                               const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name) {}

void ZVMBackupCleanupDialog::Init(const DeletedFileList* deleted) {
  ZV_ASSERT(deleted != nullptr);
  deleted_ = deleted;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* confirm = new wxStaticBoxSizer(wxVERTICAL, this, "Cleanup Confirmation");
  wxWindow* box = confirm->GetStaticBox();
  confirm->Add(new wxStaticText(box, wxID_ANY, Utf8ToWx(CleanupCountsText(*deleted))), 0, wxALL, 5);
  confirm->Add(new wxStaticText(box, wxID_ANY,
                                "Are you sure you want to delete these files and directories from your Zorvik?"),
               0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
  yes_ = new wxRadioButton(box, wxID_ANY, "Yes", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  no_ = new wxRadioButton(box, wxID_ANY, "No");
  no_->SetValue(true);
  confirm->Add(yes_, 0, wxLEFT | wxRIGHT, 5);
  confirm->Add(no_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
  wxSizer* buttons = CreateOkCancelRow(box, &ok_);
  ok_->Disable();
  confirm->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
  sizer->Add(confirm, 0, wxEXPAND | wxALL, 5);

  auto* previewBox = new wxStaticBoxSizer(wxVERTICAL, this, "Cleanup Preview");
  preview_ = new wxCheckBox(previewBox->GetStaticBox(), wxID_ANY, "Preview files and directories to clean up");
  previewBox->Add(preview_, 0, wxALL, 5);
  lines_ = new wxListBox(previewBox->GetStaticBox(), wxID_ANY);
  previewBox->Add(lines_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  sizer->Add(previewBox, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  SetSizer(sizer);
  Layout();

  yes_->Bind(wxEVT_RADIOBUTTON, &ZVMBackupCleanupDialog::OnYesNo, this);
  no_->Bind(wxEVT_RADIOBUTTON, &ZVMBackupCleanupDialog::OnYesNo, this);
  preview_->Bind(wxEVT_CHECKBOX, &ZVMBackupCleanupDialog::OnPreviewCheck, this);
}

void ZVMBackupCleanupDialog::OnYesNo(wxCommandEvent& event) {
  const bool yes = event.GetEventObject() == yes_;
  yes_->SetValue(yes);
  no_->SetValue(!yes);
  ok_->Enable(yes);
}

void ZVMBackupCleanupDialog::OnPreviewCheck(wxCommandEvent&) {
  lines_->Clear();
  if (!preview_->GetValue()) return;
  wxArrayString lines;
  for (const CStr& line : CleanupPreviewLines(*deleted_)) lines.Add(Utf8ToWx(line));
  lines_->Append(lines);
}
