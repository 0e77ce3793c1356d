#include "monitor/dialogs/BadSecretKeyDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <utility>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/RepairDialogResults.h"

namespace {

const int kVerifyId = 10080;

}  // namespace

BadSecretKeyDialog::ModelFirst BadSecretKeyDialog::MakeModel(IZVManager* manager, int32_t bucketID,
                                                             IUserPrompter* prompter, RepairErrorReporter reporter) {
  ModelFirst first;
  if (prompter == nullptr) {
    first.wxPrompter = std::make_unique<WxUserPrompter>(nullptr);
    prompter = first.wxPrompter.get();
  }
  first.model =
      std::make_unique<BadSecretKeyModel>(*manager, *prompter, bucketID, ReporterOrErrorDialog(std::move(reporter)));
  return first;
}

BadSecretKeyDialog::BadSecretKeyDialog(const char* text, IZVManager* manager, int32_t bucketID, wxWindow* parent,
                                       IUserPrompter* prompter, RepairErrorReporter reporter)
    : BadSecretKeyDialog(MakeModel(manager, bucketID, prompter, std::move(reporter)), text, parent) {}

BadSecretKeyDialog::BadSecretKeyDialog(ModelFirst first, const char* text, wxWindow* parent)
    : RepairDialogBase(parent, wxID_ANY, "Secret Key Error", wxDefaultPosition, wxSize(500, 250),
                       wxDEFAULT_DIALOG_STYLE),
      wxPrompter_(std::move(first.wxPrompter)),
      model_(std::move(first.model)) {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(this, wxID_ANY, Utf8ToWx(text));
  label->Wrap(GetClientSize().x - 20);
  outer->Add(label, 0, wxEXPAND | wxALL, 10);
  auto* grid = new wxFlexGridSizer(3, 10, 10);
  grid->AddGrowableCol(1, 100);
  grid->Add(new wxStaticText(this, wxID_ANY, "Secret key:"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
  keyField_ = new wxTextCtrl(this, wxID_ANY);
  grid->Add(keyField_, 0, wxEXPAND);
  auto* verify = new wxButton(this, kVerifyId, "Verify");
  verify->SetDefault();
  grid->Add(verify);
  grid->Add(0, 0);
  grid->Add(1, 1);
  grid->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALIGN_RIGHT);
  outer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  outer->Add(new wxButton(this, kRepairRestartSetup, "Restart First Time Setup"), 0,
             wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(outer);
  Bind(wxEVT_BUTTON, &BadSecretKeyDialog::OnVerifyClick, this, kVerifyId);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(kRepairRestartSetup); }, kRepairRestartSetup);
  CentreOnScreen();
}

void BadSecretKeyDialog::OnVerifyClick(wxCommandEvent&) {
  if (model_->Verify(WxToUtf8(keyField_->GetValue()))) Finish(kRepairOk);
}
