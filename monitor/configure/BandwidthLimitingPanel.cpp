#include "monitor/configure/BandwidthLimitingPanel.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "config/GlobalConfig.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"

namespace {

const ConfigPageHeader& BandwidthHeader() { return GetConfigPageHeader(ConfigPageClass::BandwidthLimiting); }

}  // namespace

BandwidthLimitingPanel::BandwidthLimitingPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config)
    : SettingsPanel(parent, dialog, config, nullptr, nullptr) {}

const char* BandwidthLimitingPanel::GetTitle() const { return BandwidthHeader().title; }
wxBitmap BandwidthLimitingPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(BandwidthHeader().icon)); }
const char* BandwidthLimitingPanel::GetDescription() const { return BandwidthHeader().description; }

void BandwidthLimitingPanel::CreateControls() {
  SettingsPanel::CreateControls();
  for (const CStr& text : HourEntryTexts()) hourTexts_.Add(Utf8ToWx(text));
  content_->Add(CreateDirection("Upload Bandwidth", "Limit upload bandwidth to:", kUploadBoxId, "up", upload_), 0,
                wxEXPAND);
  // Both directions fit the dialog's own size: the spacing is tight.
  content_->AddSpacer(10);
  content_->Add(
      CreateDirection("Download Bandwidth", "Limit download bandwidth to:", kDownloadBoxId, "down", download_), 0,
      wxEXPAND);
  Bind(wxEVT_CHECKBOX, &BandwidthLimitingPanel::OnControl, this, kUploadBoxId);
  Bind(wxEVT_CHECKBOX, &BandwidthLimitingPanel::OnControl, this, kDownloadBoxId);
  Bind(wxEVT_RADIOBUTTON, &BandwidthLimitingPanel::OnControl, this, kScheduleId);
}

wxSizer* BandwidthLimitingPanel::CreateDirection(const char* title, const char* label, wxWindowID boxId,
                                                 const char* picture, Direction& direction) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, title);
  box->SetMinSize(350, -1);
  wxWindow* boxWindow = box->GetStaticBox();
  wxBoxSizer* boxContent = AddBoxContent(box);
  auto* rateRow = new wxBoxSizer(wxHORIZONTAL);
  direction.limit = new wxCheckBox(boxWindow, boxId, label);
  rateRow->Add(direction.limit, 0, wxALIGN_CENTER_VERTICAL);
  rateRow->AddSpacer(5);
  direction.rate = new wxSpinCtrl(boxWindow, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, kMinRateLimit, kMaxRateLimit, 200);
  rateRow->Add(direction.rate, 0, wxALIGN_CENTER_VERTICAL);
  rateRow->AddSpacer(5);
  rateRow->Add(new wxStaticText(boxWindow, wxID_ANY, "kbps"), 0, wxALIGN_CENTER_VERTICAL);
  rateRow->AddSpacer(20);
  boxContent->Add(rateRow, 0, wxLEFT, 10 - kBoxPadding);
  boxContent->AddSpacer(5);

  direction.schedule = new wxPanel(boxWindow, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
  auto* scheduleRow = new wxBoxSizer(wxHORIZONTAL);
  scheduleRow->Add(new wxStaticBitmap(direction.schedule, wxID_ANY, wxBitmap(ImageFromRecordName(picture))));
  scheduleRow->AddSpacer(10);
  auto* choices = new wxBoxSizer(wxVERTICAL);
  direction.allTheTime = new wxRadioButton(direction.schedule, kScheduleId, "Enforce this limit all the time",
                                           wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  choices->Add(direction.allTheTime);
  choices->AddSpacer(5);
  direction.between = new wxRadioButton(direction.schedule, kScheduleId, "Enforce this limit between the hours of:");
  choices->Add(direction.between);
  choices->AddSpacer(5);
  direction.hours = new wxPanel(direction.schedule, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
  auto* hoursRow = new wxBoxSizer(wxHORIZONTAL);
  hoursRow->AddSpacer(20);
  direction.start = new wxComboBox(direction.hours, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   hourTexts_, wxCB_READONLY);
  hoursRow->Add(direction.start, 0, wxALIGN_CENTER_VERTICAL);
  hoursRow->Add(new wxStaticText(direction.hours, wxID_ANY, "  and  "), 0, wxALIGN_CENTER_VERTICAL);
  direction.end = new wxComboBox(direction.hours, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 hourTexts_, wxCB_READONLY);
  hoursRow->Add(direction.end, 0, wxALIGN_CENTER_VERTICAL);
  direction.hours->SetSizer(hoursRow);
  choices->Add(direction.hours);
  scheduleRow->Add(choices);
  direction.schedule->SetSizer(scheduleRow);
  boxContent->Add(direction.schedule, 0, wxLEFT, 10 - kBoxPadding);
  return box;
}

void BandwidthLimitingPanel::ShowLimit(const ConfigRateLimit& limit, Direction& direction) {
  const RateLimitForm form = RateLimitFormFromConfig(limit);
  direction.limit->SetValue(form.enabled);
  direction.rate->SetValue(form.rate);
  direction.allTheTime->SetValue(!form.timeRange);
  direction.between->SetValue(form.timeRange);
  direction.start->SetSelection(form.startHour);
  direction.end->SetSelection(form.endHour);
}

void BandwidthLimitingPanel::TakeLimit(const Direction& direction, ConfigRateLimit& limit) {
  RateLimitForm form;
  form.enabled = direction.limit->GetValue();
  form.rate = direction.rate->GetValue();
  form.timeRange = direction.between->GetValue();
  form.startHour = direction.start->GetSelection();
  form.endHour = direction.end->GetSelection();
  WriteRateLimitForm(form, limit);
}

bool BandwidthLimitingPanel::TransferDataToWindow() {
  ShowLimit(config_->uploadLimit, upload_);
  ShowLimit(config_->downloadLimit, download_);
  UpdateEnables();
  return true;
}

bool BandwidthLimitingPanel::TransferDataFromWindow() {
  TakeLimit(upload_, config_->uploadLimit);
  TakeLimit(download_, config_->downloadLimit);
  return true;
}

void BandwidthLimitingPanel::UpdateEnables() {
  for (Direction* direction : {&upload_, &download_}) {
    const RateLimitEnables enables = RateLimitEnablesOf(direction->limit->GetValue(), direction->between->GetValue());
    direction->rate->Enable(enables.rateAndSchedule);
    direction->schedule->Enable(enables.rateAndSchedule);
    direction->hours->Enable(enables.hours);
  }
}

void BandwidthLimitingPanel::OnControl(wxCommandEvent&) { UpdateEnables(); }
