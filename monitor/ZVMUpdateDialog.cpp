#include "monitor/ZVMUpdateDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "monitor/WxText.h"
#include "monitor/ZVMUpdater.h"

ZVMUpdateDialog::ZVMUpdateDialog(ZVMUpdater* updater, const UpdateOffer& offer)
    : wxDialog(nullptr, wxID_ANY, "Zorvik Server Dazived Update Available", wxDefaultPosition, wxSize(300, 200),
               wxDEFAULT_DIALOG_STYLE, "dialogBox"),
      updater_(updater),
      offer_(offer) {
  Bind(wxEVT_BUTTON, &ZVMUpdateDialog::OnShowDownload, this, kShowDownloadId);
  Bind(wxEVT_BUTTON, &ZVMUpdateDialog::OnSkipVersion, this, kSkipVersionId);
  Bind(wxEVT_BUTTON, &ZVMUpdateDialog::OnRemindLater, this, kRemindLaterId);
}

void ZVMUpdateDialog::Init() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(sizer);
  auto* text = new wxStaticText(this, wxID_ANY, Utf8ToWx(UpdateOfferText(offer_)));
  text->Wrap(300);
  sizer->Add(text, 0, wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kShowDownloadId, "Show Download"), 0, wxRIGHT, 5);
  buttons->Add(new wxButton(this, kSkipVersionId, "Skip this Version"), 0, wxRIGHT, 5);
  buttons->Add(new wxButton(this, kRemindLaterId, "Remind Me Later"));
  sizer->Add(buttons, 0, wxALL, 10);
  Layout();
  sizer->Fit(this);
}

bool ZVMUpdateDialog::Destroy() {
  if (updater_ != nullptr) updater_->OnDialogClosed();
  updater_ = nullptr;
  return wxDialog::Destroy();
}

void ZVMUpdateDialog::OnShowDownload(wxCommandEvent&) {
  if (updater_ != nullptr) ShowUpdateDownload(offer_, updater_->opener_, updater_->prompter_);
  Destroy();
}

void ZVMUpdateDialog::OnSkipVersion(wxCommandEvent&) {
  if (updater_ != nullptr) SkipUpdateVersion(offer_, updater_->settings_, updater_->prompter_);
  Destroy();
}

void ZVMUpdateDialog::OnRemindLater(wxCommandEvent&) {
  // The installer stays; the next check finds it and offers it again.
  Destroy();
}
