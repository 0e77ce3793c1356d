// The small panel that edits when a backup job runs: how often (a list of
// intervals) and, for daily and weekly runs, when (a slider whose position
// is a time of the day in quarter hours, or of the week in hours; see
// monitor/model/BackupScheduleSlider.h). Pages that hold it load it with
// SetSchedule, save it with GetSchedule, and may be told of every change of
// the interval.
//
// The kept day, hour and minute always match the slider's position under
// the selected interval once SetSchedule ran or the user moved a control.
// GUI thread only.
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMBACKUPSCHEDULEMINIPANEL_H
#define ZORVIK_MONITOR_DIALOGS_ZVMBACKUPSCHEDULEMINIPANEL_H

#include <wx/panel.h>

#include <functional>

#include "monitor/model/BackupScheduleSlider.h"

class ConfigBackupSchedule;
class wxBoxSizer;
class wxComboBox;
class wxCommandEvent;
class wxScrollEvent;
class wxSlider;
class wxStaticText;

class ZVMBackupScheduleMiniPanel : public wxPanel {
 public:
  static constexpr wxWindowID kIntervalId = 10021;
  static constexpr wxWindowID kSliderId = 10022;

  ZVMBackupScheduleMiniPanel(wxWindow* parent, const wxString& name);

  void SetSchedule(int32_t interval, int32_t dayOfWeek, int32_t hourOfDay, int32_t minOfHour);
  // Writes the shown schedule; items change (and are marked) only when
  // their values differ. Nothing before a first SetSchedule.
  void GetSchedule(ConfigBackupSchedule& schedule) const;

  // Called with the new interval after each change of the list (the
  // panel's own handling done).
  void SetIntervalChangedHandler(std::function<void(int32_t interval)> handler) {
    intervalChanged_ = std::move(handler);
  }

  wxComboBox* GetIntervalList() const { return intervals_; }
  wxSlider* GetSlider() const { return slider_; }
  wxStaticText* GetTimeText() const { return timeText_; }
  bool IsTimeRowShown() const;

 private:
  void OnIntervalChanged(wxCommandEvent& event);
  void OnSliderChanged(wxScrollEvent& event);
  void ApplyInterval();
  void FollowSlider();

  wxComboBox* intervals_ = nullptr;
  wxBoxSizer* timeRow_ = nullptr;
  wxSlider* slider_ = nullptr;
  wxStaticText* timeText_ = nullptr;
  ScheduleTime time_;
  std::function<void(int32_t)> intervalChanged_;
};

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMBACKUPSCHEDULEMINIPANEL_H
