// The page of a backup job's options: for simple jobs local deletions and
// the job's own previous versions, for vault jobs simultaneous uploads and
// how long old data is kept, for every job in-use files (where the
// service's platform has them), timezone shifts, result reporting and the
// scripts (monitor/model/JobPageTransfers.h). It edits the job of the
// dialog's working copy; it asks the service for its platform and whether
// it holds the backup privilege.
#ifndef ZORVIK_MONITOR_CONFIGURE_BACKUPOPTIONSPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_BACKUPOPTIONSPANEL_H

#include "monitor/configure/JobPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/model/JobPageTransfers.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxCommandEvent;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;
class wxRadioButton;
class wxSpinCtrl;

class BackupOptionsPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kArchiveChoiceId = 10177;
  static constexpr wxWindowID kScriptsCheckId = 10169;
  static constexpr wxWindowID kConfigureScriptsId = 10168;

  BackupOptionsPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                     BackupJobConfig* job, const JobPageSeams& seams);

  // Asks the service for its platform and privilege (failures leave).
  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  const BackupOptionGroups& GetGroups() const { return groups_; }
  wxCheckBox* GetRemoveDeletedBox() const { return removeDeleted_; }
  wxCheckBox* GetInUseBox() const { return inUse_; }
  wxCheckBox* GetTimezoneBox() const { return timezone_; }
  wxRadioButton* GetDiskSettingsButton() const { return diskSettings_; }
  wxRadioButton* GetCustomSettingsButton() const { return customSettings_; }
  wxPanel* GetArchivePanel() const { return archivePanel_; }
  wxCheckBox* GetSizeBox() const { return sizeBox_; }
  wxSpinCtrl* GetSizeSpin() const { return sizeSpin_; }
  wxCheckBox* GetExpireBox() const { return expireBox_; }
  wxSpinCtrl* GetDaysSpin() const { return daysSpin_; }
  wxSpinCtrl* GetUploadsSpin() const { return uploadsSpin_; }
  wxComboBox* GetReportingChoice() const { return reporting_; }
  wxHyperlinkCtrl* GetReportingLink() const { return reportingLink_; }
  wxCheckBox* GetScriptsBox() const { return scriptsBox_; }
  wxButton* GetConfigureScriptsButton() const { return configureScripts_; }

 private:
  void CreatePreviousVersions();
  void CreateVaultOptions();
  void CreateReporting();
  void CreateScripts();
  void FollowArchiveChoice();
  void FollowScriptsBox();
  void OnArchiveChoice(wxCommandEvent& event);
  void OnScriptsCheck(wxCommandEvent& event);
  void OnConfigureScripts(wxCommandEvent& event);
  void OnReportingLink(wxHyperlinkEvent& event);

  JobPageSeams seams_;
  BackupOptionGroups groups_;
  wxCheckBox* removeDeleted_ = nullptr;
  wxCheckBox* inUse_ = nullptr;
  wxCheckBox* timezone_ = nullptr;
  wxRadioButton* diskSettings_ = nullptr;
  wxRadioButton* customSettings_ = nullptr;
  wxPanel* archivePanel_ = nullptr;
  wxCheckBox* keepChanged_ = nullptr;
  wxCheckBox* keepDeleted_ = nullptr;
  wxCheckBox* sizeBox_ = nullptr;
  wxSpinCtrl* sizeSpin_ = nullptr;
  wxCheckBox* countBox_ = nullptr;
  wxSpinCtrl* countSpin_ = nullptr;
  wxSpinCtrl* uploadsSpin_ = nullptr;
  wxCheckBox* expireBox_ = nullptr;
  wxSpinCtrl* daysSpin_ = nullptr;
  wxPanel* reportingPanel_ = nullptr;
  wxComboBox* reporting_ = nullptr;
  wxHyperlinkCtrl* reportingLink_ = nullptr;
  wxPanel* scriptsPanel_ = nullptr;
  wxCheckBox* scriptsBox_ = nullptr;
  wxButton* configureScripts_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_BACKUPOPTIONSPANEL_H
