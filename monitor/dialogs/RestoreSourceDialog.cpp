#include "monitor/dialogs/RestoreSourceDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"

RestoreSourceDialog::RestoreSourceDialog(wxWindow* parent, IZVManager* manager, int32_t bucketID,
                                         const BackupVaultInfoList* vaults, bool showNetworkDrive,
                                         const CStr& preselectedGUID, Seams seams)
    : RepairDialogBase(parent, wxID_ANY, "Select restore source", wxDefaultPosition, wxSize(500, 250),
                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      ownPrompter_(nullptr),
      seams_(std::move(seams)),
      manager_(manager),
      bucketID_(bucketID),
      timer_(this) {
  ZV_ASSERT_TEXT(manager_ != nullptr, "manager != NULL");
  model_ = std::make_unique<RestoreSourceModel>(
      *manager_, bucketID_, vaults, preselectedGUID, seams_.prompter != nullptr ? *seams_.prompter : ownPrompter_,
      ReporterOrErrorDialog(seams_.reporter), seams_.onServiceLost);
  Init(vaults, showNetworkDrive, preselectedGUID);
  Bind(wxEVT_BUTTON, &RestoreSourceDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_TIMER, &RestoreSourceDialog::OnTimer, this);
}

RestoreSourceDialog::~RestoreSourceDialog() { timer_.Stop(); }

void RestoreSourceDialog::Init(const BackupVaultInfoList* vaults, bool showNetworkDrive, const CStr&) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(CreateStaticText(this, wxID_ANY, "Please select the source location to restore files from:", 0, 0,
                              GetSize().GetWidth() - 20),
             0, wxALL, 10);
  const bool hasVaults = vaults != nullptr && vaults->GetCount() > 0;
  if (hasVaults) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::kfm_zpm))), 0, wxRIGHT, 10);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* choiceRow = new wxBoxSizer(wxHORIZONTAL);
    vaultOption_ = new wxRadioButton(this, wxID_ANY, "Backup Vault:", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    choiceRow->Add(vaultOption_, 0, wxALIGN_CENTER_VERTICAL);
    choiceRow->AddSpacer(10);
    choice_ = new wxChoice(this, wxID_ANY);
    for (const CStr& label : model_->Labels()) choice_->Append(Utf8ToWx(label));
    choice_->SetSelection(model_->InitialSelection());
    choiceRow->Add(choice_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(choiceRow);
    column->AddSpacer(10);
    column->Add(CreateStaticText(
        this, wxID_ANY, "Restore files that were backed up using the Automatic Backup feature into a Backup Vault.",
        0, 0, 400));
    row->Add(column);
    sizer->Add(row, 0, wxLEFT | wxRIGHT, 10);
  }
  sizer->AddSpacer(10);
  if (showNetworkDrive) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::nfs_unmount_zpm))), 0, wxRIGHT, 10);
    auto* column = new wxBoxSizer(wxVERTICAL);
    networkOption_ = new wxRadioButton(this, wxID_ANY, "Network Drive", wxDefaultPosition, wxDefaultSize,
                                       hasVaults ? 0 : wxRB_GROUP);
    column->Add(networkOption_);
    column->AddSpacer(10);
    column->Add(CreateStaticText(this, wxID_ANY,
                                 "Restore files that were stored on your Network Drive or backed up using the Legacy "
                                 "Automatic Backup feature. You can also restore previous versions and deleted "
                                 "files from your Network Drive.",
                                 0, 0, 400));
    row->Add(column);
    sizer->Add(row, 0, wxLEFT | wxRIGHT, 10);
  }
  sizer->AddSpacer(10);
  progressText_ = new wxStaticText(this, wxID_ANY, "Downloading Backup Database...");
  sizer->Add(progressText_, 0, wxLEFT | wxRIGHT, 10);
  sizer->AddSpacer(5);
  gauge_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(200, 10), wxGA_HORIZONTAL | wxGA_SMOOTH);
  sizer->Add(gauge_, 0, wxLEFT | wxRIGHT, 10);
  sizer->Add(CreateOkCancelRow(this, &ok_), 0, wxALIGN_RIGHT | wxALL, 5);
  progressText_->Hide();
  gauge_->Hide();
  SetSizer(sizer);
  Layout();
  Fit();
  CentreOnParent(wxBOTH);
  if (vaultOption_ != nullptr) {
    vaultOption_->SetValue(true);
  } else if (networkOption_ != nullptr) {
    networkOption_->SetValue(true);
  }
}

CStr RestoreSourceDialog::GetSelectedBackupGuid() {
  return model_->SelectedBackupGuid(vaultOption_ != nullptr && vaultOption_->GetValue(),
                                    choice_ != nullptr ? choice_->GetSelection() : -1);
}

void RestoreSourceDialog::OnOK(wxCommandEvent&) {
  Apply(model_->OnOK(networkOption_ != nullptr && networkOption_->GetValue(),
                     vaultOption_ != nullptr && vaultOption_->GetValue(),
                     choice_ != nullptr ? choice_->GetSelection() : -1));
}

void RestoreSourceDialog::OnTimer(wxTimerEvent&) {
  // A tick that comes while the last one is still busy (its error box runs
  // an event loop) is not a second poll.
  if (!downloading_ || inTick_) return;
  inTick_ = true;
  const RestoreSourceModel::Step step = model_->OnTick();
  inTick_ = false;
  Apply(step);
}

void RestoreSourceDialog::Apply(RestoreSourceModel::Step step) {
  if (step == RestoreSourceModel::Step::Ended) {
    downloading_ = false;
    timer_.Stop();
    Finish(model_->Result());
    return;
  }
  gauge_->SetValue(model_->Progress());
  if (!downloading_) {
    downloading_ = true;
    progressText_->Show();
    gauge_->Show();
    Layout();
    Fit();
    ok_->Disable();
    timer_.Start(1000);
  }
}
