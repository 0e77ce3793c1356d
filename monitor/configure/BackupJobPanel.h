// The page of one backup job: switches the job on or off, removes it (the
// dialog's RemoveBackupJob, at once, without a question) and exports it to
// a file that the backup pages import on another machine.
#ifndef ZORVIK_MONITOR_CONFIGURE_BACKUPJOBPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_BACKUPJOBPANEL_H

#include "monitor/configure/BackupPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"

class BackupJobPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kRemoveId = 10089;
  static constexpr wxWindowID kExportId = 10090;

  BackupJobPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                 BackupJobConfig* job, const BackupPageSeams& seams)
      : SettingsPanel(parent, dialog, config, bucket, job), seams_(seams) {}

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxCheckBox* GetRunBox() const { return run_; }
  wxWindow* GetRemoveText() const { return removeText_; }
  void ExportBackupJob(wxCommandEvent& event);

 private:
  void OnRemove(wxCommandEvent& event);

  BackupPageSeams seams_;  // a copy: the dialog may be given new seams
  wxCheckBox* run_ = nullptr;
  wxWindow* removeText_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_BACKUPJOBPANEL_H
