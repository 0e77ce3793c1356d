// The setup wizard's sync pages and its last page:
// - SyncPage (17): the sync folders of the one disk that has sync folders;
// - SyncSeveralPage (18): one notebook tab per such disk, rebuilt on each
//   showing from the disks' lists, each tab written back only into its own
//   disk;
// - CompletePage (21): the closing text (first-time or add-disk variant).
// GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_SYNCSETUPPAGES_H
#define ZORVIK_MONITOR_WIZARD_SYNCSETUPPAGES_H

#include "monitor/model/SetupWizardFlows.h"
#include "monitor/wizard/ZVMWizardPage.h"

class SyncFoldersMiniPanel;
class wxNotebook;

class SyncPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = SetupPage::kSync;
  SyncPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return "Sync Folders"; }
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  SyncFoldersMiniPanel* GetPanel() const { return syncFoldersMiniPanel; }

 private:
  SyncFoldersMiniPanel* syncFoldersMiniPanel = nullptr;
};

class SyncSeveralPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = SetupPage::kSyncSeveral;
  SyncSeveralPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return "Sync Folders"; }
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxNotebook* GetNotebook() const { return notebook_; }
  // The panel of tab i, or null.
  SyncFoldersMiniPanel* GetTabPanel(size_t i) const;

 private:
  wxNotebook* notebook_ = nullptr;
};

class CompletePage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = SetupPage::kComplete;
  CompletePage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager, bool addBucketMode);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return addBucketMode_ ? "Online Disk Created" : "Initial Setup Complete"; }
  wxBitmap GetIcon() override;

 private:
  bool addBucketMode_;
};

#endif  // ZORVIK_MONITOR_WIZARD_SYNCSETUPPAGES_H
