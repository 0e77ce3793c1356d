#include "monitor/configure/BackupSchedulePanel.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "config/BackupJobConfig.h"
#include "monitor/dialogs/ZVMBackupScheduleMiniPanel.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/JobPageTransfers.h"

namespace {
const ConfigPageHeader& Header() { return GetConfigPageHeader(ConfigPageClass::BackupSchedule); }
}  // namespace

const char* BackupSchedulePanel::GetTitle() const { return Header().title; }
wxBitmap BackupSchedulePanel::GetIcon() const { return wxBitmap(ImageFromRecordName(Header().icon)); }
const char* BackupSchedulePanel::GetDescription() const { return Header().description; }

void BackupSchedulePanel::CreateControls() {
  SettingsPanel::CreateControls();
  schedule_ = new ZVMBackupScheduleMiniPanel(this, "panel");
  schedule_->SetIntervalChangedHandler([this](int32_t) { FollowInterval(); });
  content_->Add(schedule_, 0, wxEXPAND);
  content_->AddSpacer(10);

  if (job_ != nullptr && job_->backupJobType.GetValue() == bjtFileLevel) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    limitBox_ = new wxCheckBox(this, wxID_ANY, "Stop the backup if it runs longer than");
    row->Add(limitBox_, 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(5);
    limitHours_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxSP_ARROW_KEYS, 1, 24, kTimeLimitHoursFirst);
    row->Add(limitHours_, 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(5);
    row->Add(new wxStaticText(this, wxID_ANY, "hours"), 0, wxALIGN_CENTER_VERTICAL);
    content_->Add(row);
    content_->AddSpacer(10);
  }

  missedPanel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
  auto* missed = new wxBoxSizer(wxVERTICAL);
  missedPanel_->SetSizer(missed);
  missed->Add(new wxStaticText(missedPanel_, wxID_ANY, "When a scheduled backup time is missed:"));
  missed->AddSpacer(5);
  wxArrayString choices;
  choices.Add("Backup at the next scheduled time");
  choices.Add("Backup as soon as possible");
  missedChoice_ = new wxComboBox(missedPanel_, kMissedTimeId, choices[0], wxDefaultPosition, wxDefaultSize, choices,
                                 wxCB_READONLY);
  missed->Add(missedChoice_);
  missed->AddSpacer(10);
  wakeBox_ = new wxCheckBox(missedPanel_, wxID_ANY, "Wake my computer from sleep for scheduled backups");
  missed->Add(wakeBox_);
  content_->Add(missedPanel_, 0, wxEXPAND);
}

void BackupSchedulePanel::FollowInterval() {
  missedPanel_->Enable(MissedTimeApplies(schedule_->GetIntervalList()->GetSelection()));
}

bool BackupSchedulePanel::TransferDataToWindow() {
  if (job_ == nullptr) return true;
  const ConfigBackupSchedule& s = job_->schedule;
  schedule_->SetSchedule(s.interval.GetNumber(), s.dayOfWeek.GetValue(), s.hourOfDay.GetValue(),
                         s.minOfHour.GetValue());
  SchedulePageFields fields;
  if (limitHours_ != nullptr) fields.limitHours = limitHours_->GetValue();
  LoadSchedulePage(*job_, fields);
  missedChoice_->SetSelection(fields.missedIndex);
  if (limitBox_ != nullptr) {
    limitBox_->SetValue(fields.limitChecked);
    limitHours_->SetValue(fields.limitHours);
  }
  wakeBox_->SetValue(fields.wake);
  FollowInterval();
  return true;
}

bool BackupSchedulePanel::TransferDataFromWindow() {
  if (job_ == nullptr) return true;
  schedule_->GetSchedule(job_->schedule);
  SchedulePageFields fields;
  fields.hasTimeLimit = limitBox_ != nullptr;
  if (limitBox_ != nullptr) {
    fields.limitChecked = limitBox_->GetValue();
    fields.limitHours = limitHours_->GetValue();
  }
  fields.missedIndex = missedChoice_->GetSelection();
  fields.wake = wakeBox_->GetValue();
  StoreSchedulePage(*job_, fields);
  return true;
}
