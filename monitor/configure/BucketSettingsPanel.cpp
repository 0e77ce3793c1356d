#include "monitor/configure/BucketSettingsPanel.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "config/BucketConfig.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/DiskPageTransfers.h"

namespace {

const ConfigPageHeader& BucketSettingsHeader() { return GetConfigPageHeader(ConfigPageClass::BucketSettings); }

constexpr const char* kCacheExplanation =
    "Zorvik Server Dazived stores recently accessed files and directories locally to minimize network traffic. If "
    "you use the same online disk from multiple computers or use sync folders, Zorvik Server Dazived is notified of "
    "changes made by other computers. Zorvik Server Dazived will also check for changes at the interval you specify.";
constexpr const char* kRetryExplanation =
    "If a network or file system error occurs while uploading, Zorvik Server Dazived will retry automatically. You "
    "can configure the number of retries here. If the retry count is exceeded Zorvik Server Dazived will move on to "
    "the next file to be uploaded.";

// A row of a label, a spin control and a trailing text.
wxSizer* LabelSpinRow(wxWindow* parent, const char* label, wxSpinCtrl*& spin, int min, int max, int initial,
                      const char* trailing) {
  return SpinRow(parent, new wxStaticText(parent, wxID_ANY, label), spin, min, max, initial, trailing);
}

}  // namespace

const char* BucketSettingsPanel::GetTitle() const { return BucketSettingsHeader().title; }
wxBitmap BucketSettingsPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(BucketSettingsHeader().icon)); }
const char* BucketSettingsPanel::GetDescription() const { return BucketSettingsHeader().description; }

void BucketSettingsPanel::CreateControls() {
  SettingsPanel::CreateControls();
  const bool choiceEnabled = bucket_ == nullptr || BucketSettingsChoiceEnabled(*bucket_);

  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Local Cache Validation");
  wxWindow* boxWindow = box->GetStaticBox();
  wxBoxSizer* boxContent = AddBoxContent(box);
  CStr explanation(kCacheExplanation);
  if (!choiceEnabled) explanation += kSyncFoldersLockNote;
  explanation_ = CreateStaticText(boxWindow, wxID_ANY, explanation.c_str(), 8, 0, 400);
  boxContent->Add(explanation_);
  boxContent->AddSpacer(10);
  single_ = new wxRadioButton(boxWindow, kCacheModeId, "I use this online disk only on this computer",
                              wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  boxContent->Add(single_, 0, wxLEFT, 20 - kBoxPadding);
  boxContent->AddSpacer(10);
  multiple_ = new wxRadioButton(boxWindow, kCacheModeId, "I use this online disk on multiple computers");
  boxContent->Add(multiple_, 0, wxLEFT, 20 - kBoxPadding);

  intervalPanel_ = new wxPanel(boxWindow, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
  auto* intervalRow = new wxBoxSizer(wxHORIZONTAL);
  intervalRow->AddSpacer(24);
  intervalRow->Add(LabelSpinRow(intervalPanel_, "Check for changes every:", interval_, 1, 120, 2, "minutes"), 0,
                   wxALIGN_CENTER_VERTICAL);
  intervalPanel_->SetSizer(intervalRow);
  boxContent->Add(intervalPanel_, 0, wxEXPAND);
  explanation_->Enable(choiceEnabled);
  single_->Enable(choiceEnabled);
  multiple_->Enable(choiceEnabled);
  content_->Add(box, 0, wxEXPAND);

  content_->AddSpacer(15);
  content_->Add(LabelSpinRow(this, "Retry failed uploads:", retry_, 0, 100, 5, "times"));
  content_->AddSpacer(5);
  content_->Add(CreateStaticText(this, wxID_ANY, kRetryExplanation, 8, 0, 400), 0, wxLEFT, 20);
  content_->AddSpacer(20);
  resume_ = new wxCheckBox(this, wxID_ANY, "Enable upload resume for large files");
  content_->Add(resume_);
  content_->AddSpacer(10);
  delta_ = new wxCheckBox(this, wxID_ANY, "Only upload changed portions of large files");
  content_->Add(delta_);

  Bind(wxEVT_RADIOBUTTON, &BucketSettingsPanel::OnCacheMode, this, kCacheModeId);
}

void BucketSettingsPanel::OnCacheMode(wxCommandEvent&) { FollowCacheMode(); }

void BucketSettingsPanel::FollowCacheMode() { intervalPanel_->Enable(multiple_->GetValue()); }

bool BucketSettingsPanel::TransferDataToWindow() {
  if (bucket_ == nullptr) return true;
  BucketSettingsFields fields;
  LoadBucketSettingsPage(*bucket_, fields);
  retry_->SetValue(fields.retryCount);
  resume_->SetValue(fields.uploadResume);
  delta_->SetValue(fields.deltaUpdates);
  (fields.singleComputer ? single_ : multiple_)->SetValue(true);
  interval_->SetValue(fields.intervalMinutes);
  FollowCacheMode();
  return true;
}

bool BucketSettingsPanel::TransferDataFromWindow() {
  if (bucket_ == nullptr) return true;
  BucketSettingsFields fields;
  fields.retryCount = retry_->GetValue();
  fields.uploadResume = resume_->GetValue();
  fields.deltaUpdates = delta_->GetValue();
  fields.singleComputer = single_->GetValue();
  fields.intervalMinutes = interval_->GetValue();
  StoreBucketSettingsPage(*bucket_, fields);
  return true;
}
