// The page orders of the three setup wizards, as functions of a small flow
// state: which page follows a page, given what the pages collected so far
// (network test, login, storage accounts, found disks, the current disk's
// type and password, vaults, the backup choice, network drive and sync
// counts). Window-free; the wizards (ZVMSetupWizards.h) answer the state
// from their records.
//
// Some answers cost a service call (the disk search, the password check);
// the state answers them on demand, so a flow asks only what its table
// reaches. The flows run whenever a page is shown (to set the Next label),
// so an answer may be asked more than once: the state caches what is dear.
// An unknown page raises 89 "0 && currentPage".
#ifndef ZORVIK_MONITOR_MODEL_SETUPWIZARDFLOWS_H
#define ZORVIK_MONITOR_MODEL_SETUPWIZARDFLOWS_H

// Page ids of the setup wizards.
namespace SetupPage {
inline constexpr int kStart = 3;
inline constexpr int kProxy = 4;
inline constexpr int kAmazonAccount = 5;
inline constexpr int kZorvikAccount = 6;
inline constexpr int kUsage = 8;
inline constexpr int kExistingBuckets = 9;
inline constexpr int kCreateBucket = 10;
inline constexpr int kNewPassword = 11;
inline constexpr int kExistingPassword1 = 12;
inline constexpr int kExistingPassword2 = 13;
inline constexpr int kBackupSchedule = 14;
inline constexpr int kNetworkDrive = 15;
inline constexpr int kNetworkDriveSeveral = 16;
inline constexpr int kSync = 17;
inline constexpr int kSyncSeveral = 18;
inline constexpr int kExistingBackups = 19;
inline constexpr int kBackupBucketSelect = 20;
inline constexpr int kComplete = 21;
}  // namespace SetupPage

class ISetupFlowState {
 public:
  virtual ~ISetupFlowState() = default;
  virtual bool NetworkTestPassed() = 0;
  virtual bool LoggedIn() = 0;
  virtual bool HasAwsAccounts() = 0;
  virtual bool HasExistingBuckets() = 0;
  virtual bool CreateNewBucket() = 0;
  // Of the current disk.
  virtual int BucketType() = 0;
  virtual bool BucketNeedsPassword() = 0;
  virtual bool HighSecurity() = 0;
  virtual bool CurrentBucketHasVaults() = 0;
  // Disks with a backup job; of the first such disk: vaults and the choice.
  virtual int BackupJobCount() = 0;
  virtual bool BackupBucketHasVaults() = 0;
  virtual bool BackupCreateOrReplace() = 0;
  // Disks to be a network drive; disks with sync folders.
  virtual int NetworkDriveCount() = 0;
  virtual int SyncCount() = 0;
};

// The general first-time wizard's flow.
int FirstTimeSetupNextPage(int currentPage, ISetupFlowState& state);
// The server wizard's flow. Without a login (a service without an account)
// the network test leads to the product-account page, which then leads on
// as the test would after a login.
int FirstTimeServerSetupNextPage(int currentPage, ISetupFlowState& state);
// The add-online-disk wizard's flow.
int AddBucketNextPage(int currentPage, ISetupFlowState& state);

#endif  // ZORVIK_MONITOR_MODEL_SETUPWIZARDFLOWS_H
