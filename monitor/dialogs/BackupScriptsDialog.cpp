#include "monitor/dialogs/BackupScriptsDialog.h"

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/BackupScriptsModel.h"

namespace {

constexpr int kNoteWrap = 292;

}  // namespace

BackupScriptsDialog::BackupScriptsDialog(wxWindow* parent, BackupJobConfig* job)
    : wxDialog(parent, wxID_ANY, "Backup Script Configuration", wxDefaultPosition, wxSize(700, 600)), job_(job) {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Pre/Post Backup Scripts");
  auto* grid = new wxFlexGridSizer(2, 10, 10);
  grid->AddGrowableCol(1);
  wxWindow* boxWindow = box->GetStaticBox();
  auto addRow = [&](const char* label, wxTextCtrl*& field, const char* note) {
    grid->Add(new wxStaticText(boxWindow, wxID_ANY, label), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    field = new wxTextCtrl(boxWindow, kScriptFieldId);
    grid->Add(field, 0, wxEXPAND);
    grid->AddSpacer(0);
    grid->Add(CreateStaticText(boxWindow, wxID_ANY, note, 8, wxFONTWEIGHT_NORMAL, kNoteWrap));
  };
  addRow("Pre-backup Script:", preBackup_,
         "Specifiy the script to run before execution of the backup job.  Failure (indicated by non-zero value) will "
         "result in a failed backup");
  addRow("Post-backup Script:", postBackup_, "Specifiy the script to run after successful execution of the backup job.");
  addRow("Failure Script:", failure_,
         "Specifiy the script to run in case of a failure. This script will only run if a failure occurs during the "
         "backup process or if a backup is cancelled by the user");
  box->Add(grid, 1, wxEXPAND | wxALL, 5);
  outer->Add(box, 1, wxEXPAND | wxALL, 10);
  errorLine_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  errorLine_->SetForegroundColour(*wxRED);
  outer->Add(errorLine_, 0, wxLEFT | wxRIGHT, 10);
  outer->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizer(outer);
  outer->Layout();
  Fit();
}

bool BackupScriptsDialog::TransferDataToWindow() {
  if (job_ == nullptr) return true;
  const BackupScriptPaths paths = LoadBackupScripts(*job_);
  preBackup_->ChangeValue(Utf8ToWx(paths.preBackup));
  postBackup_->ChangeValue(Utf8ToWx(paths.postBackup));
  failure_->ChangeValue(Utf8ToWx(paths.failure));
  return true;
}

bool BackupScriptsDialog::TransferDataFromWindow() {
  const BackupScriptPaths paths{WxToUtf8(preBackup_->GetValue()), WxToUtf8(postBackup_->GetValue()),
                                WxToUtf8(failure_->GetValue())};
  CStr message;
  const bool stored = StoreBackupScripts(job_, paths, message);
  errorLine_->SetLabel(Utf8ToWx(message));
  if (!stored) Layout();
  return stored;
}
