// The setup wizard's backup pages, over the backup disk (the first disk with
// a backup job):
// - BackupBucketSelectPage (20): which online disk carries the backup;
// - ExistingBackupsPage (19): a new computer backup, the continuation of an
//   existing one (its vault replaced), or a restore after the setup;
// - BackupSchedulePage (14): the job's schedule and folders, with the
//   platform's common folders offered once.
// What they collect stays in the wizard's disk records until Finish.
// GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_BACKUPSETUPPAGES_H
#define ZORVIK_MONITOR_WIZARD_BACKUPSETUPPAGES_H

#include <functional>
#include <memory>
#include <vector>

#include "backup/IBackupSelectionController.h"
#include "monitor/model/SetupDiskModel.h"
#include "monitor/model/SetupWizardFlows.h"
#include "monitor/wizard/ZVMWizardPage.h"

class BackupJobConfig;
class ZVMBackupDirectoryListCtrl;
class ZVMBackupScheduleMiniPanel;
class ZVMFirstTimeSetupWizard;
class wxButton;
class wxChoice;
class wxListEvent;
class wxRadioButton;

class BackupBucketSelectPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = SetupPage::kBackupBucketSelect;
  BackupBucketSelectPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return "Backup Online Disk Selection"; }
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxChoice* GetBucketChoice() const { return choice_; }

 private:
  std::vector<BucketListItem> items_;
  wxChoice* choice_ = nullptr;
};

class ExistingBackupsPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = SetupPage::kExistingBackups;
  static constexpr wxWindowID kCreateTextId = 10161;
  static constexpr wxWindowID kReplaceTextId = 10162;
  static constexpr wxWindowID kRestoreTextId = 10163;
  ExistingBackupsPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return "Existing Backups"; }
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;
  void OnOptionTextClicked(wxCommandEvent& event);

  wxRadioButton* GetCreateRadio() const { return create_; }
  wxRadioButton* GetReplaceRadio() const { return replace_; }
  wxRadioButton* GetRestoreRadio() const { return restore_; }
  wxChoice* GetBackupChoice() const { return choice_; }

 private:
  wxRadioButton* create_ = nullptr;
  wxRadioButton* replace_ = nullptr;
  wxRadioButton* restore_ = nullptr;
  wxChoice* choice_ = nullptr;
};

class BackupSchedulePage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = SetupPage::kBackupSchedule;
  static constexpr wxWindowID kFoldersId = 10040;

  // The remote controller that lists the common folders; the folder
  // dialog's (a new remote controller each) when empty.
  using ControllerFactory = std::function<std::unique_ptr<IBackupSelectionController>()>;
  // Runs the folder selection dialog on job; answers the new job (the
  // caller's), or none when it was cancelled.
  using FolderChooser = std::function<std::unique_ptr<BackupJobConfig>(wxWindow* parent, const BackupJobConfig& job)>;

  BackupSchedulePage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return "Automatic Backup"; }
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  void ReloadBackupDirectoryListCtrl();
  void OnFolderCheckToggled(wxListEvent& event);
  void OnSelectOtherFolders(wxCommandEvent& event);

  void SetControllerFactory(ControllerFactory factory) { makeController_ = std::move(factory); }
  void SetFolderChooser(FolderChooser chooser) { chooseFolders_ = std::move(chooser); }
  ZVMBackupScheduleMiniPanel* GetSchedulePanel() const { return schedule_; }
  ZVMBackupDirectoryListCtrl* GetFolderList() const { return list_; }
  wxButton* GetOtherFoldersButton() const { return other_; }

 private:
  ZVMBackupScheduleMiniPanel* schedule_ = nullptr;
  ZVMBackupDirectoryListCtrl* list_ = nullptr;
  wxButton* other_ = nullptr;
  bool commonFoldersAdded_ = false;
  BackupJobConfig* rowsJob_ = nullptr;  // the job whose folders the rows show
  ControllerFactory makeController_;
  FolderChooser chooseFolders_;
};

// The message of the backup pages when no disk can carry a backup.
void ShowNoBackupDiskMessage(ZVMSetupWizard& wizard);

#endif  // ZORVIK_MONITOR_WIZARD_BACKUPSETUPPAGES_H
