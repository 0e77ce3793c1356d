#include "monitor/model/ZVMSetupWizards.h"

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

namespace {

bool HasVaults(const WizardBucket* b) { return b != nullptr && b->backupVaults != nullptr && !b->backupVaults->IsEmpty(); }

}  // namespace

ZVMFirstTimeSetupWizard::ZVMFirstTimeSetupWizard(IUserPrompter& prompter, IWizardFeedback& feedback,
                                                 IZVManager* manager)
    : ZVMSetupWizard(prompter, feedback) {
  SetManager(manager);
  buckets.Append(new WizardBucket(this));
  currentBucket = buckets.GetHead();
}

int ZVMFirstTimeSetupWizard::Run(IWizardView& view) { return RunWizard(view) ? kWizardOk : kWizardCancel; }

int ZVMFirstTimeSetupWizard::Finish() {
  const int result = ZVMSetupWizard::Finish();
  // The failure was shown; the person may try again or cancel.
  return result == 2 ? SetupPage::kComplete : result;
}

bool ZVMFirstTimeSetupWizard::HasBackupJob() { return GetBackupJobBucket() != nullptr; }

WizardBucket* ZVMFirstTimeSetupWizard::GetBackupJobBucket() {
  for (WizardBucket* b = buckets.GetHead(); b != nullptr; b = buckets.Next(b)) {
    if (b->backupJobConfig != nullptr) return b;
  }
  return nullptr;
}

bool ZVMFirstTimeSetupWizard::CurrentBucketHasVaults() { return HasVaults(currentBucket); }

int ZVMFirstTimeSetupWizard::BackupJobCount() {
  int count = 0;
  for (WizardBucket* b = buckets.GetHead(); b != nullptr; b = buckets.Next(b)) count += b->backupJobConfig != nullptr;
  return count;
}

bool ZVMFirstTimeSetupWizard::BackupBucketHasVaults() { return HasVaults(GetBackupJobBucket()); }

bool ZVMFirstTimeSetupWizard::BackupCreateOrReplace() {
  const WizardBucket* b = GetBackupJobBucket();
  return b != nullptr && (b->createNewBackup || b->replaceBackup);
}

int ZVMFirstTimeSetupWizard::NetworkDriveCount() {
  int count = 0;
  for (WizardBucket* b = buckets.GetHead(); b != nullptr; b = buckets.Next(b)) count += b->useAsNetworkDrive;
  return count;
}

int ZVMFirstTimeSetupWizard::SyncCount() {
  int count = 0;
  for (WizardBucket* b = buckets.GetHead(); b != nullptr; b = buckets.Next(b)) count += b->syncFolders != nullptr;
  return count;
}

int ZVMFirstTimeServerSetupWizard::Run(IWizardView& view) {
  try {
    std::unique_ptr<GlobalConfig> active(manager->GetActiveConfiguration());
    if (active->loginAccount.userName.GetValue().IsEmpty()) {
      ZTRACE(3, "Setup: the service has no account yet; the account page logs it in");
    } else {
      manager->Login(true);
      manager->Startup();
      PostLogin();
    }
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVMFirstTimeServerSetupWizard::Run");
    Report(e, "Error during initial configuration");
    return kWizardCancel;
  }
  return ZVMFirstTimeSetupWizard::Run(view);
}

ZVMAddBucketWizard::ZVMAddBucketWizard(IUserPrompter& prompter, IWizardFeedback& feedback, IZVManager* manager,
                                       const SetupGatewayLink& gateway)
    : ZVMSetupWizard(prompter, feedback) {
  SetManager(manager);
  SetGatewayLink(gateway);
  buckets.Append(new WizardBucket(this));
  currentBucket = buckets.GetHead();
  try {
    std::unique_ptr<GlobalConfig> active(manager->GetActiveConfiguration());
    if (active->amazonAccounts.IsEmpty()) {
      currentBucket->accountType = 3;
    } else {
      currentBucket->accountType = 0;
      currentBucket->accessKey = active->amazonAccounts.GetHead()->accessKey.GetValue();
    }
    computerName = gateway.throughGateway ? gateway.serviceName : active->loginAccount.userName.GetValue();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVMAddBucketWizard::ZVMAddBucketWizard");
    Report(e, "Error configuring wizard");
  }
  currentBucket->bucketType = currentBucket->accountType == 2 ? 3 : 2;
  loggedIn = true;
}

int ZVMAddBucketWizard::Run(IWizardView& view, int& bucketID) {
  const bool finished = RunWizard(view);
  bucketID = currentBucket->bucketID;
  return finished ? kWizardOk : kWizardCancel;
}
