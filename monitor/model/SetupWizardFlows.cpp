#include "monitor/model/SetupWizardFlows.h"

#include "core/ZVException.h"

namespace {

using namespace SetupPage;

[[noreturn]] void UnknownPage() {
  throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, "ZVMSetupWizard::GetNextPage", "xAssertFailed", nullptr,
                    CStr("0 && currentPage"));
}

// After the login: the storage account, the found disks or a new disk.
int AfterLogin(ISetupFlowState& s) {
  if (s.HasAwsAccounts()) return kAmazonAccount;
  if (s.HasExistingBuckets()) return kExistingBuckets;
  return kCreateBucket;
}

// General flow from page 14 on.
int FirstTimeAfterSchedule(ISetupFlowState& s) {
  const int drives = s.NetworkDriveCount();
  if (drives > 0) return drives == 1 ? kNetworkDrive : kNetworkDriveSeveral;
  const int syncs = s.SyncCount();
  if (syncs > 0) return syncs == 1 ? kSync : kSyncSeveral;
  return kComplete;
}

int FirstTimeAfterBackups(ISetupFlowState& s) {
  if (s.BackupJobCount() > 0 && s.BackupCreateOrReplace()) return kBackupSchedule;
  return FirstTimeAfterSchedule(s);
}

int FirstTimeAfterDiskChoice(ISetupFlowState& s) {
  if (s.BackupJobCount() > 0) return s.BackupBucketHasVaults() ? kExistingBackups : kBackupSchedule;
  return FirstTimeAfterBackups(s);
}

// Server flow: the vaults of the current disk decide.
int ServerVaultRule(ISetupFlowState& s) { return s.CurrentBucketHasVaults() ? kExistingBackups : kBackupSchedule; }

}  // namespace

int FirstTimeSetupNextPage(int currentPage, ISetupFlowState& s) {
  switch (currentPage) {
    case 0: return kStart;
    case kStart:
    case kProxy: return s.NetworkTestPassed() ? kZorvikAccount : kProxy;
    case kZorvikAccount: return AfterLogin(s);
    case kAmazonAccount: return kExistingBuckets;
    case kExistingBuckets:
      if (s.CreateNewBucket()) return kCreateBucket;
      switch (s.BucketType()) {
        case 1: return kExistingPassword1;
        case 2:
        case 3: return s.BucketNeedsPassword() ? kExistingPassword2 : kUsage;
        default: return kUsage;
      }
    case kCreateBucket: return s.HighSecurity() ? kNewPassword : kUsage;
    case kNewPassword:
    case kExistingPassword1:
    case kExistingPassword2: return kUsage;
    case kUsage:
      if (s.BackupJobCount() > 1) return kBackupBucketSelect;
      return FirstTimeAfterDiskChoice(s);
    case kBackupBucketSelect: return FirstTimeAfterDiskChoice(s);
    case kExistingBackups: return FirstTimeAfterBackups(s);
    case kBackupSchedule: return FirstTimeAfterSchedule(s);
    case kNetworkDrive:
    case kNetworkDriveSeveral: {
      const int syncs = s.SyncCount();
      if (syncs > 0) return syncs == 1 ? kSync : kSyncSeveral;
      return kComplete;
    }
    case kSync:
    case kSyncSeveral: return kComplete;
    case kComplete: return 0;
    default: UnknownPage();
  }
}

int FirstTimeServerSetupNextPage(int currentPage, ISetupFlowState& s) {
  switch (currentPage) {
    case 0: return kStart;
    case kStart:
    case kProxy:
      if (!s.NetworkTestPassed()) return kProxy;
      return s.LoggedIn() ? AfterLogin(s) : kZorvikAccount;
    case kZorvikAccount: return AfterLogin(s);
    case kAmazonAccount: return kExistingBuckets;
    case kExistingBuckets: {
      if (s.CreateNewBucket()) return kCreateBucket;
      const int type = s.BucketType();
      if (type == 1) return kExistingPassword1;
      if ((type == 2 || type == 3) && s.BucketNeedsPassword()) return kExistingPassword2;
      return ServerVaultRule(s);
    }
    case kCreateBucket: return s.HighSecurity() ? kNewPassword : ServerVaultRule(s);
    case kNewPassword:
    case kExistingPassword1:
    case kExistingPassword2: return ServerVaultRule(s);
    case kExistingBackups:
      return s.BackupJobCount() > 0 && s.BackupCreateOrReplace() ? kBackupSchedule : kComplete;
    case kBackupSchedule: return kComplete;
    case kComplete: return 0;
    default: UnknownPage();
  }
}

int AddBucketNextPage(int currentPage, ISetupFlowState& s) {
  switch (currentPage) {
    case 0: return kCreateBucket;
    case kCreateBucket: return s.HighSecurity() ? kNewPassword : kComplete;
    case kNewPassword: return kComplete;
    case kComplete: return 0;
    default: UnknownPage();
  }
}
