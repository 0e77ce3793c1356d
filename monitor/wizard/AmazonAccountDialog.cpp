#include "monitor/wizard/AmazonAccountDialog.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>

#include "config/ConfigAmazonAccount.h"
#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/AddModifyAmazonAccountDialog.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/dialogs/ZVMControls.h"

namespace {

IZVManager& RequiredManager(IZVManager* manager) {
  ZV_ASSERT_TEXT(manager != nullptr, "manager != NULL");
  return *manager;
}

}  // namespace

AmazonAccountDialog::AmazonAccountDialog(wxWindow* parent, const wxString& title, const wxString& nickname,
                                         IZVManager* manager, RepairErrorReporter reporter)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialogBox"),
      manager_(manager),
      choices_(RequiredManager(manager), ReporterOrErrorDialog(std::move(reporter))) {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* content = new wxBoxSizer(wxVERTICAL);
  content->Add(CreateStaticText(this, wxID_ANY,
                                "Choose the Amazon account for this online disk or add a new Amazon account.", 8,
                                wxFONTWEIGHT_NORMAL, 400));
  content->AddSpacer(10);
  choice_ = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1), wxArrayString(),
                           wxCB_READONLY);
  content->Add(choice_, 0, wxEXPAND);
  outer->Add(content, 0, wxEXPAND | wxALL, 10);
  outer->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 5);
  PopulateComboxBox(WxToUtf8(nickname));
  SetSizerAndFit(outer);
  Centre();
  choice_->Bind(wxEVT_COMBOBOX, &AmazonAccountDialog::OnAccountSelected, this);
}

AmazonAccountDialog::~AmazonAccountDialog() = default;

void AmazonAccountDialog::PopulateComboxBox(const CStr& nickname) {
  const int selected = choices_.Populate(nickname);
  choice_->Clear();
  for (const auto& entry : choices_.GetEntries()) choice_->Append(Utf8ToWx(entry.text));
  choice_->SetSelection(selected >= 0 ? selected : wxNOT_FOUND);
  UpdateOkButton();
}

void AmazonAccountDialog::UpdateOkButton() {
  if (wxWindow* ok = FindWindow(wxID_OK)) ok->Enable(choice_->GetSelection() != wxNOT_FOUND);
}

const ConfigAmazonAccount* AmazonAccountDialog::GetChosenAccount() const {
  const int selected = choice_->GetSelection();
  if (selected < 0 || static_cast<size_t>(selected) >= choices_.GetEntries().size()) return nullptr;
  const auto& entry = choices_.GetEntries()[static_cast<size_t>(selected)];
  return entry.IsAddMarker() ? nullptr : entry.account.get();
}

void AmazonAccountDialog::OnAccountSelected(wxCommandEvent&) {
  UpdateOkButton();
  const int selected = choice_->GetSelection();
  if (selected < 0 || !choices_.GetEntries()[static_cast<size_t>(selected)].IsAddMarker()) return;
  AddModifyAmazonAccountDialog add(this, nullptr, manager_);
  if (add.ShowModal() == wxID_OK) {
    ConfigAmazonAccount* account = add.TakeAccount();
    if (account != nullptr) {
      const CStr nickname = account->nickname.GetValue();
      choices_.AddAccount(account);
      PopulateComboxBox(nickname);
      return;
    }
  }
  choice_->SetSelection(0);
  UpdateOkButton();
}
