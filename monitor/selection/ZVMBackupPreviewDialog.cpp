#include "monitor/selection/ZVMBackupPreviewDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "monitor/WxText.h"
#include "monitor/model/ZVMConfiguration.h"

ZVMBackupPreviewDialog::ZVMBackupPreviewDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                               const wxPoint& position, const wxSize& size, long style,
                                               const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name) {}

ZVMBackupPreviewDialog::~ZVMBackupPreviewDialog() {
  if (uiState != nullptr && list_ != nullptr) {
    uiState->SaveWindowPlacement("backuppreview", this);
    uiState->SaveColumnWidths("backuppreview.prewviewList", list_);
  }
}

void ZVMBackupPreviewDialog::Init(const BackupThreadSearchData* search, const DeletedFileList* deleted) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  list_ = new ZVMPreviewListBox(this);
  sizer->Add(list_, 1, wxEXPAND | wxALL, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  hideUnchanged_ = new wxCheckBox(this, wxID_ANY, "Hide unchanged files");
  hideUnchanged_->SetValue(true);
  row->Add(hideUnchanged_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  // The summary has a line of its own: beside the buttons a small window
  // cut it before its total.
  summary_ = new wxStaticText(this, wxID_ANY, wxString());
  sizer->Add(summary_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  row->AddStretchSpacer();
  auto* start = new wxButton(this, wxID_OK, "Start Backup");
  start->SetDefault();
  row->Add(start, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  row->Add(new wxButton(this, wxID_CANCEL, "Close"), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  SetSizer(sizer);

  list_->SetData(search, deleted);
  list_->HideUnchanged(true);
  const PreviewSummary summary = SummarizePreview(search, deleted);
  if (summary.unchanged == 0) hideUnchanged_->Hide();
  summary_->SetLabel(Utf8ToWx(summary.Text()));
  hideUnchanged_->Bind(wxEVT_CHECKBOX, &ZVMBackupPreviewDialog::OnHideUnchanged, this);
  Layout();
  if (uiState != nullptr) {
    uiState->RestoreWindowPlacement("backuppreview", this);
    uiState->RestoreColumnWidths("backuppreview.prewviewList", list_);
  }
}

void ZVMBackupPreviewDialog::OnHideUnchanged(wxCommandEvent&) { list_->HideUnchanged(hideUnchanged_->GetValue()); }
