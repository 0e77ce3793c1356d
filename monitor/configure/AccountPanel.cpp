#include "monitor/configure/AccountPanel.h"

#include <wx/sizer.h>

#include "monitor/configure/AmazonAccountsMiniPanel.h"
#include "monitor/configure/AppOptionsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"

namespace {

const ConfigPageHeader& AccountHeader() { return GetConfigPageHeader(ConfigPageClass::Account); }

}  // namespace

AccountPanel::AccountPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, AppPageSeams seams)
    : SettingsPanel(parent, dialog, config, nullptr, nullptr), seams_(std::move(seams)) {}

const char* AccountPanel::GetTitle() const { return AccountHeader().title; }
wxBitmap AccountPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(AccountHeader().icon)); }
const char* AccountPanel::GetDescription() const { return AccountHeader().description; }

void AccountPanel::CreateControls() {
  SettingsPanel::CreateControls();
  content_->AddSpacer(10);
  accounts_ = new AmazonAccountsMiniPanel(this, dialog_, config_, seams_);
  content_->Add(accounts_, 0, wxEXPAND);
  content_->AddSpacer(10);
  auto* grid = new wxFlexGridSizer(2, 10, 10);
  grid->AddGrowableCol(1);
  AddRemoveConfigurationRow(this, grid);
  content_->Add(grid, 0, wxEXPAND | wxALL, 5);
  Bind(wxEVT_BUTTON, &AccountPanel::OnRemoveConfiguration, this, AppOptionsPanel::kRemoveConfigurationId);
}

void AccountPanel::RemoveConfiguration() { dialog_->Logout(); }

void AccountPanel::OnRemoveConfiguration(wxCommandEvent&) { RemoveConfiguration(); }

bool AccountPanel::TransferDataToWindow() { return accounts_ == nullptr || accounts_->TransferDataToWindow(); }

bool AccountPanel::TransferDataFromWindow() { return accounts_ == nullptr || accounts_->TransferDataFromWindow(); }
