#include "monitor/dialogs/BadBucketPasswordDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <utility>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"

BadBucketPasswordDialog::ModelFirst BadBucketPasswordDialog::MakeModel(IZVManager* manager, int32_t bucketID,
                                                                       IUserPrompter* prompter,
                                                                       RepairErrorReporter reporter) {
  ModelFirst first;
  if (prompter == nullptr) {
    first.wxPrompter = std::make_unique<WxUserPrompter>(nullptr);
    prompter = first.wxPrompter.get();
  }
  first.model = std::make_unique<BadBucketPasswordModel>(*manager, *prompter, bucketID,
                                                         ReporterOrErrorDialog(std::move(reporter)));
  return first;
}

BadBucketPasswordDialog::BadBucketPasswordDialog(wxWindow* parent, IZVManager* manager, int32_t bucketID,
                                                 IUserPrompter* prompter, RepairErrorReporter reporter)
    : BadBucketPasswordDialog(MakeModel(manager, bucketID, prompter, std::move(reporter)), parent) {}

BadBucketPasswordDialog::BadBucketPasswordDialog(ModelFirst first, wxWindow* parent)
    : RepairDialogBase(parent, wxID_ANY, "Incorrect online disk password", wxDefaultPosition, wxSize(500, 200),
                       wxDEFAULT_DIALOG_STYLE),
      wxPrompter_(std::move(first.wxPrompter)),
      model_(std::move(first.model)) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::encrypted_zpm))));
  row->AddSpacer(10);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(this, wxID_ANY, Utf8ToWx(model_->Explanation())));
  column->AddSpacer(10);
  auto* grid = new wxFlexGridSizer(3, 5, 5);
  grid->Add(new wxStaticText(this, wxID_ANY, "Online Disk Password: "), 0, wxALIGN_CENTER_VERTICAL);
  passwordField_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  grid->Add(passwordField_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxButton(this, kVerifyId, "Verify"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(0, 0);
  grid->Add(0, 0);
  grid->Add(new wxButton(this, wxID_SETUP, "Restart First Time Setup"), 0, wxEXPAND);
  grid->Add(0, 0);
  grid->Add(0, 0);
  grid->Add(new wxButton(this, wxID_CANCEL, "Exit"), 0, wxEXPAND);
  column->Add(grid);
  row->Add(column);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(row, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
  SetSizer(outer);
  CentreOnParent(wxBOTH);
  Fit();
  Bind(wxEVT_BUTTON, &BadBucketPasswordDialog::OnVerifyClick, this, kVerifyId);
  Bind(wxEVT_BUTTON, &BadBucketPasswordDialog::OnRestartSetup, this, wxID_SETUP);
}

void BadBucketPasswordDialog::OnVerifyClick(wxCommandEvent&) {
  if (model_->Verify(WxToUtf8(passwordField_->GetValue()))) Finish(wxID_OK);
}

void BadBucketPasswordDialog::OnRestartSetup(wxCommandEvent&) { Finish(wxID_SETUP); }
