#include "monitor/dialogs/ZVMBackupScheduleMiniPanel.h"

#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "config/ConfigBackupSchedule.h"
#include "monitor/WxText.h"

ZVMBackupScheduleMiniPanel::ZVMBackupScheduleMiniPanel(wxWindow* parent, const wxString& name)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, name) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  SetSizer(column);

  auto* everyRow = new wxBoxSizer(wxHORIZONTAL);
  auto* everyText = new wxStaticText(this, wxID_ANY, "Automatically backup my files every:");
  everyRow->Add(everyText, 0, wxALIGN_CENTER_VERTICAL);
  everyRow->AddSpacer(5);
  wxArrayString names;
  for (const char* entry : kScheduleIntervalNames) names.Add(entry);
  intervals_ = new wxComboBox(this, kIntervalId, "Day", wxDefaultPosition, wxDefaultSize, names, wxCB_READONLY);
  everyRow->Add(intervals_, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(everyRow);
  column->AddSpacer(5);

  timeRow_ = new wxBoxSizer(wxHORIZONTAL);
  timeRow_->SetMinSize(400, -1);
  // "At:" ends under the end of the first row's text.
  const wxSize everySize = everyText->GetBestSize();
  auto* atText = new wxStaticText(this, wxID_ANY, "At:", wxDefaultPosition, everySize,
                                  wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  timeRow_->Add(atText, 0, wxALIGN_CENTER_VERTICAL);
  timeRow_->AddSpacer(5);
  slider_ = new wxSlider(this, kSliderId, 0, 0, kScheduleSliderWeekMax, wxDefaultPosition, wxDefaultSize,
                         wxSL_HORIZONTAL);
  slider_->SetLineSize(1);
  slider_->SetPageSize(1);
  timeRow_->Add(slider_, 1, wxALIGN_CENTER_VERTICAL);
  timeRow_->AddSpacer(5);
  timeText_ = new wxStaticText(this, wxID_ANY, "12:00 AM");
  timeText_->SetMinSize(wxSize(150, everySize.y));
  timeRow_->Add(timeText_, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(timeRow_, 0, wxEXPAND);
  column->Show(timeRow_, false);

  intervals_->Bind(wxEVT_COMBOBOX, &ZVMBackupScheduleMiniPanel::OnIntervalChanged, this);
  slider_->Bind(wxEVT_SCROLL_THUMBTRACK, &ZVMBackupScheduleMiniPanel::OnSliderChanged, this);
  slider_->Bind(wxEVT_SCROLL_CHANGED, &ZVMBackupScheduleMiniPanel::OnSliderChanged, this);
}

bool ZVMBackupScheduleMiniPanel::IsTimeRowShown() const {
  const wxSizerItem* item = GetSizer()->GetItem(timeRow_);
  return item != nullptr && item->IsShown();
}

void ZVMBackupScheduleMiniPanel::SetSchedule(int32_t interval, int32_t dayOfWeek, int32_t hourOfDay,
                                             int32_t minOfHour) {
  if (interval < 0 || interval >= kScheduleIntervalCount) interval = kScheduleDaily;
  intervals_->SetSelection(interval);
  ApplyInterval();
  slider_->SetValue(ScheduleSliderPosition(interval, dayOfWeek, hourOfDay, minOfHour));
  FollowSlider();
}

void ZVMBackupScheduleMiniPanel::GetSchedule(ConfigBackupSchedule& schedule) const {
  StoreSchedule(schedule, intervals_->GetSelection(), time_);
}

void ZVMBackupScheduleMiniPanel::ApplyInterval() {
  const int32_t interval = intervals_->GetSelection();
  const int32_t max = ScheduleSliderMax(interval, slider_->GetMax());
  if (max != slider_->GetMax()) {
    const int position = slider_->GetValue();
    slider_->SetRange(slider_->GetMin(), max);
    if (position > max) slider_->SetValue(max);
  }
  GetSizer()->Show(timeRow_, ShowsScheduleTime(interval));
  Layout();
  if (GetParent() != nullptr && GetParent()->GetSizer() != nullptr) GetParent()->Layout();
  FollowSlider();
}

void ZVMBackupScheduleMiniPanel::FollowSlider() {
  const int32_t interval = intervals_->GetSelection();
  const int32_t position = slider_->GetValue();
  time_ = ScheduleTimeAt(interval, position);
  timeText_->SetLabel(Utf8ToWx(ScheduleTimeText(interval, position)));
}

void ZVMBackupScheduleMiniPanel::OnIntervalChanged(wxCommandEvent&) {
  ApplyInterval();
  if (intervalChanged_) intervalChanged_(intervals_->GetSelection());
}

void ZVMBackupScheduleMiniPanel::OnSliderChanged(wxScrollEvent&) { FollowSlider(); }
