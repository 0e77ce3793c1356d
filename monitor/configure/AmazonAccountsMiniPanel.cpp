#include "monitor/configure/AmazonAccountsMiniPanel.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/AmazonAccountsListCtrl.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/AddModifyAmazonAccountDialog.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/AppPageRules.h"

namespace {

constexpr int kAccountButtonWidth = 84;

}  // namespace

AmazonAccountsMiniPanel::AmazonAccountsMiniPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                                 AppPageSeams seams)
    : wxPanel(parent, wxID_ANY), config_(config), dialog_(dialog), seams_(std::move(seams)) {
  auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, "Amazon S3 Accounts");
  wxWindow* boxWindow = box->GetStaticBox();
  list_ = new AmazonAccountsListCtrl(boxWindow, config_);
  box->Add(list_, 1, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->AddSpacer(5);
  add_ = new wxButton(boxWindow, kAddId, "Add...", wxDefaultPosition, wxSize(kAccountButtonWidth, -1));
  buttons->Add(add_);
  buttons->AddSpacer(15);
  change_ = new wxButton(boxWindow, kChangeId, "Change...", wxDefaultPosition, wxSize(kAccountButtonWidth, -1));
  buttons->Add(change_);
  buttons->AddSpacer(15);
  remove_ = new wxButton(boxWindow, kRemoveId, "Remove", wxDefaultPosition, wxSize(kAccountButtonWidth, -1));
  buttons->Add(remove_);
  box->Add(buttons, 0, wxRIGHT | wxBOTTOM, 5);
  change_->Disable();
  remove_->Disable();
  SetSizer(box);

  list_->Bind(wxEVT_LIST_ITEM_SELECTED, &AmazonAccountsMiniPanel::OnSelection, this);
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, &AmazonAccountsMiniPanel::OnSelection, this);
  add_->Bind(wxEVT_BUTTON, &AmazonAccountsMiniPanel::OnAdd, this);
  change_->Bind(wxEVT_BUTTON, &AmazonAccountsMiniPanel::OnChange, this);
  remove_->Bind(wxEVT_BUTTON, &AmazonAccountsMiniPanel::OnRemove, this);
}

AmazonAccountsMiniPanel::~AmazonAccountsMiniPanel() = default;

bool AmazonAccountsMiniPanel::TransferDataToWindow() {
  list_->SetItemCount(config_->amazonAccounts.GetCount());
  list_->Refresh();
  UpdateButtons();
  return true;
}

bool AmazonAccountsMiniPanel::TransferDataFromWindow() { return true; }

IUserPrompter& AmazonAccountsMiniPanel::Prompter() {
  if (seams_.prompter != nullptr) return *seams_.prompter;
  if (ownPrompter_ == nullptr) ownPrompter_ = std::make_unique<WxUserPrompter>(dialog_);
  return *ownPrompter_;
}

AmazonAccountWebAccess AmazonAccountsMiniPanel::Web() const {
  return seams_.accountWeb ? seams_.accountWeb() : AmazonAccountWebAccess();
}

void AmazonAccountsMiniPanel::OnSelection(wxListEvent& event) {
  UpdateButtons();
  event.Skip();
}

void AmazonAccountsMiniPanel::UpdateButtons() {
  const bool selected = list_->GetSelectedItemCount() > 0;
  change_->Enable(selected);
  remove_->Enable(selected);
}

void AmazonAccountsMiniPanel::Persist() {
  try {
    dialog_->PersistConfigChanges(pkAccount, 0);
    dialog_->NoteActionSent();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "AmazonAccountsMiniPanel::Persist");
    ZREPORT(2, 2, e, "%s", "Error applying new configuration settings");
    if (IsConfigServiceLost(e)) {
      dialog_->EndDialog(kConfigureResultServiceLost);
    } else if (seams_.reporter) {
      seams_.reporter(2, e, "Error applying new configuration settings");
    } else {
      ReportErrorToUser(2, e, "Error applying new configuration settings");
    }
  }
}

void AmazonAccountsMiniPanel::OnAdd(wxCommandEvent&) {
  AddModifyAmazonAccountDialog add(dialog_, nullptr, dialog_->GetManager(), Web(), seams_.reporter);
  if (add.ShowModal() != wxID_OK) return;
  ConfigAmazonAccount* account = add.TakeAccount();
  if (account == nullptr) return;
  config_->amazonAccounts.Append(account);
  Persist();
}

void AmazonAccountsMiniPanel::OnChange(wxCommandEvent&) {
  const int selected = list_->GetSelectedItemCount();
  if (selected != 1) {
    Prompter().ShowMessage(selected > 1 ? "You can only change one account at a time." : "No account is selected.",
                           "Change S3 Account", PromptButtons::Ok, PromptIcon::Information);
    return;
  }
  ConfigAmazonAccount* account = list_->AccountAt(list_->GetFirstSelected());
  if (account == nullptr) return;
  AddModifyAmazonAccountDialog change(dialog_, account, dialog_->GetManager(), Web(), seams_.reporter);
  if (change.ShowModal() != wxID_OK) return;
  Persist();
}

void AmazonAccountsMiniPanel::OnRemove(wxCommandEvent&) {
  std::vector<ConfigAmazonAccount*> accounts;
  for (long row = list_->GetFirstSelected(); row != -1; row = list_->GetNextSelected(row)) {
    if (ConfigAmazonAccount* account = list_->AccountAt(row)) accounts.push_back(account);
  }
  if (accounts.empty()) return;
  std::vector<BucketConfig*> disks;
  for (ConfigAmazonAccount* account : accounts) {
    for (BucketConfig* disk = config_->buckets.GetHead(); disk != nullptr; disk = config_->buckets.Next(disk)) {
      if (disk->accessKey.GetValue() == account->accessKey.GetValue()) disks.push_back(disk);
    }
  }
  const CStr message = AccountRemovalMessage(list_->GetSelectedItemCount(), static_cast<int>(disks.size()));
  if (Prompter().ShowMessage(message, "Remove Account", PromptButtons::YesNo, PromptIcon::Question) !=
      PromptAnswer::Yes) {
    return;
  }
  for (ConfigAmazonAccount* account : accounts) {
    config_->amazonAccounts.Remove(account);
    config_->amazonAccounts.MarkModified();
  }
  for (BucketConfig* disk : disks) {
    config_->buckets.Remove(disk);
    config_->buckets.MarkModified();
  }
  for (ConfigAmazonAccount* account : accounts) delete account;
  for (BucketConfig* disk : disks) delete disk;
  Persist();
}
