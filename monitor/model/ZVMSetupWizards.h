// The three setup wizards over ZVMSetupWizard's state: the general
// first-time setup, the server edition's first-time setup (the one the
// monitor runs for a service without settings) and the add-online-disk
// wizard of the configuration dialog. Each answers its page order from
// SetupWizardFlows.h and runs through an IWizardView; the dialog and the
// pages are built by monitor/wizard/ZVMSetupWizardWindows.h.
//
// A first-time wizard whose final step fails goes back to the completion
// page (the failure was shown), so that nothing the person chose is lost;
// only Cancel ends it unfinished.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_ZVMSETUPWIZARDS_H
#define ZORVIK_MONITOR_MODEL_ZVMSETUPWIZARDS_H

#include "monitor/model/SetupWizardFlows.h"
#include "monitor/model/ZVMSetupWizard.h"

class ZVMFirstTimeSetupWizard : public ZVMSetupWizard, protected ISetupFlowState {
 public:
  ZVMFirstTimeSetupWizard(IUserPrompter& prompter, IWizardFeedback& feedback, IZVManager* manager);

  // Runs the wizard through view: 5100 when it ended well, else 5101.
  virtual int Run(IWizardView& view);
  bool IsLoggedIn() override { return loggedIn; }
  int GetNextPage(int pageId) override { return FirstTimeSetupNextPage(pageId, *this); }
  // ZVMSetupWizard::Finish; a failure reopens the completion page.
  int Finish() override;

  // Some disk has a backup job; the first such disk (or none).
  bool HasBackupJob();
  WizardBucket* GetBackupJobBucket();

  bool openRestoreAfterSetup = false;

 protected:
  // ISetupFlowState over the wizard's records.
  bool NetworkTestPassed() override { return networkTestPassed; }
  bool LoggedIn() override { return IsLoggedIn(); }
  bool HasAwsAccounts() override { return ZVMSetupWizard::HasAwsAccounts(); }
  bool HasExistingBuckets() override { return ZVMSetupWizard::HasExistingBuckets(); }
  bool CreateNewBucket() override { return createNewBucket; }
  int BucketType() override { return currentBucket->bucketType; }
  bool BucketNeedsPassword() override { return currentBucket->BucketNeedsPassword(); }
  bool HighSecurity() override { return currentBucket->highSecurity; }
  bool CurrentBucketHasVaults() override;
  int BackupJobCount() override;
  bool BackupBucketHasVaults() override;
  bool BackupCreateOrReplace() override;
  int NetworkDriveCount() override;
  int SyncCount() override;
};

class ZVMFirstTimeServerSetupWizard : public ZVMFirstTimeSetupWizard {
 public:
  using ZVMFirstTimeSetupWizard::ZVMFirstTimeSetupWizard;

  // Logs the service in with its configured account and starts it, then
  // runs the wizard. A service without an account is logged in by the
  // product-account page instead.
  int Run(IWizardView& view) override;
  int GetNextPage(int pageId) override { return FirstTimeServerSetupNextPage(pageId, *this); }
};

class ZVMAddBucketWizard : public ZVMSetupWizard, protected ISetupFlowState {
 public:
  // gateway: the relay link the monitor reaches the service through (new
  // disks are named after the service's name there), or none.
  ZVMAddBucketWizard(IUserPrompter& prompter, IWizardFeedback& feedback, IZVManager* manager,
                     const SetupGatewayLink& gateway = SetupGatewayLink());

  // 5100 or 5101; bucketID: the new disk's id (0 when none was added).
  int Run(IWizardView& view, int& bucketID);
  bool IsFirstTimeSetup() override { return false; }
  bool IsLoggedIn() override { return true; }
  int GetNextPage(int pageId) override { return AddBucketNextPage(pageId, *this); }

 protected:
  bool NetworkTestPassed() override { return true; }
  bool LoggedIn() override { return true; }
  bool HasAwsAccounts() override { return false; }
  bool HasExistingBuckets() override { return false; }
  bool CreateNewBucket() override { return true; }
  int BucketType() override { return currentBucket->bucketType; }
  bool BucketNeedsPassword() override { return false; }
  bool HighSecurity() override { return currentBucket->highSecurity; }
  bool CurrentBucketHasVaults() override { return false; }
  int BackupJobCount() override { return 0; }
  bool BackupBucketHasVaults() override { return false; }
  bool BackupCreateOrReplace() override { return false; }
  int NetworkDriveCount() override { return 0; }
  int SyncCount() override { return 0; }
};

#endif  // ZORVIK_MONITOR_MODEL_ZVMSETUPWIZARDS_H
