// WizardBucket: everything the setup pages decide about one online disk (its
// storage account and name, password, network drive, sync folders, backup
// job) and the steps that create the disk, check its password and add it to
// the service's configuration.
//
// Invariants:
//   1. bucketConfig is the configuration last added to the service for this
//      disk (or created for it at the storage service); each later
//      ConfigureExistingBucket removes it from the service and adds the new
//      one, and when that addition fails the earlier one is added back.
//   2. A disk CreateNewBucket created is created once per name: a repeated
//      call for that name goes on with the add and password steps.
//   3. password and legacyKeys stay in memory: never traced, shown or
//      written to the monitor's files.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_WIZARDBUCKET_H
#define ZORVIK_MONITOR_MODEL_WIZARDBUCKET_H

#include <memory>

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "core/CStr.h"
#include "core/ZorvikStringArray.h"
#include "onlinedisk/BackupUtil.h"

class ZVMSetupWizard;

inline constexpr const char* kDriveDisabled = "(Disabled)";

class WizardBucket {
 public:
  explicit WizardBucket(ZVMSetupWizard* wizard) : wizard(wizard) {}
  virtual ~WizardBucket();
  WizardBucket(const WizardBucket&) = delete;
  WizardBucket& operator=(const WizardBucket&) = delete;

  // Takes over an existing online disk's values; drops backupVaults.
  void SetFromFoundBucket(const CStr& name, int access, int disabled, const CStr& diskPassword, int account,
                          const CStr& key, int type);
  // The disk's configuration: existing (updated, kept by the caller) or a new
  // one (the caller's); none without a name, or for account type 0 without
  // an access key. final adds network drive, cache size and sync folders.
  BucketConfig* MakeBucketConfig(BucketConfig* existing, bool final);
  // Whether the service cannot open the disk with password; cached while
  // access key, name, password and the wizard's proxy stay the same.
  bool BucketNeedsPassword();
  // Creates the disk named name at the storage service and adds it to the
  // service; false after a failure it reported.
  bool CreateNewBucket(const CStr& name);
  // Adds the disk to the service, replacing this wizard's earlier addition;
  // the bucket id, 0 on failure (or when there is nothing to add). failed is
  // set when something was to be added and did not get added in full.
  int ConfigureExistingBucket(bool final, bool* failed = nullptr);
  void SetSync(bool on);
  void SetBackupJob(bool on);

  ZVMSetupWizard* wizard;
  int accountType = 3;  // 0 own Amazon S3, 1 Amazon S3, 2 Cloud Files, 3 not chosen
  CStr accessKey;
  CStr bucketName;
  int bucketAccess = 3;  // 1 read, 2 write
  CStr password;
  CStr driveLetter;  // drive, volume or mount point; kDriveDisabled: none
  bool useAsNetworkDrive = false;
  int maxCacheSizeMB = 0;
  ZorvikStringArray legacyKeys;
  bool highSecurity = false;
  bool encryptFilenames = false;
  int bucketType = 2;  // 0 compat, 1 legacy, 2 advanced on S3, 3 advanced on Cloud Files
  int location = 0;
  int bucketID = 0;
  int disabledFeatures = kOwnAccountDisabledFeatures;  // every bit but bit 3
  bool createNewBackup = false;
  bool replaceBackup = false;
  CStr replaceBackupGUID;
  std::unique_ptr<BucketConfig> bucketConfig;
  std::unique_ptr<BackupJobConfig> backupJobConfig;
  std::unique_ptr<ConfigList<BackupDirectoryConfig>> syncFolders;
  std::unique_ptr<BackupVaultInfoList> backupVaults;

  WizardBucket* prev = nullptr;
  WizardBucket* next = nullptr;

 private:
  // Reports a failure through the wizard.
  void Report(const ZVException& e, const char* text);

  // The inputs of the last BucketNeedsPassword check and its answer.
  CStr checkedAccessKey_;
  CStr checkedBucketName_;
  CStr checkedPassword_;
  CStr checkedProxyURL_;
  bool checkedAnswer_ = false;
  bool checked_ = false;
  // The name CreateNewBucket created a disk under (bucketConfig describes it).
  CStr createdName_;
};

#endif  // ZORVIK_MONITOR_MODEL_WIZARDBUCKET_H
