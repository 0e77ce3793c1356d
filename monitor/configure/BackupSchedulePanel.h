// The page of a backup job's schedule: when the job runs (the schedule
// mini panel), what happens to a run whose time was missed, whether the
// computer wakes for it and, for simple jobs, how long a run may last
// (monitor/model/JobPageTransfers.h). It edits the job of the dialog's
// working copy and calls nothing in the service.
#ifndef ZORVIK_MONITOR_CONFIGURE_BACKUPSCHEDULEPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_BACKUPSCHEDULEPANEL_H

#include "monitor/configure/ZVMConfigurePanel.h"

class ZVMBackupScheduleMiniPanel;
class wxCheckBox;
class wxComboBox;
class wxSpinCtrl;

class BackupSchedulePanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kMissedTimeId = 10021;

  using SettingsPanel::SettingsPanel;

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  ZVMBackupScheduleMiniPanel* GetSchedulePanel() const { return schedule_; }
  wxCheckBox* GetTimeLimitBox() const { return limitBox_; }  // null unless a simple job
  wxSpinCtrl* GetTimeLimitHours() const { return limitHours_; }
  wxPanel* GetMissedTimePanel() const { return missedPanel_; }
  wxComboBox* GetMissedTimeChoice() const { return missedChoice_; }
  wxCheckBox* GetWakeBox() const { return wakeBox_; }

 private:
  void FollowInterval();

  ZVMBackupScheduleMiniPanel* schedule_ = nullptr;
  wxCheckBox* limitBox_ = nullptr;
  wxSpinCtrl* limitHours_ = nullptr;
  wxPanel* missedPanel_ = nullptr;
  wxComboBox* missedChoice_ = nullptr;
  wxCheckBox* wakeBox_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_BACKUPSCHEDULEPANEL_H
