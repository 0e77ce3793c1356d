// BucketConfig: the settings of one online disk (element "BucketConfig"):
// where it lives at the storage service and with which credentials, how its
// local cache and uploads behave, its encryption keys, how previous versions
// are kept, how it is presented as a drive, which features are switched off
// for it, and its backup jobs and sync folders.
//
// GlobalConfig keeps one BucketConfig per online disk in its buckets list;
// the backup manager builds one storage stack per BucketConfig, the monitor
// edits copies, and the account web services make new ones from the disks
// found in an account (CreateFromFoundBucketInfo).
//
// Account-type rule, run after every load and copy: an accountType of 3 (not
// yet known) becomes 0 (own Amazon account) when the disk has its own secret
// key, else 1 (storage of the maker's service), marked modified.
//
// Invariants:
//   1. Every job of backupJobs points to this disk once the disk was
//      constructed, copied or loaded; sync folders have no owner.
//   2. After a load or copy accountType is not 3.
//   3. backendBucketID is copied with the disk but never written to or read
//      from XML, and does not count for IsModified.
#pragma once

#include <cstdint>

#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/ConfigArchiveCleanup.h"
#include "config/ConfigArchiveSettings.h"
#include "config/ConfigItem.h"
#include "config/ConfigNetworkDrive.h"

class GlobalConfig;
struct FoundBucketInfo;

// Kind of storage account of an online disk.
enum BucketAccountType : int32_t {
  atAmazonPersonal = 0,  // the user's own Amazon S3 account ("s3personal")
  atAmazonShared = 1,    // Amazon S3 storage of the maker's service ("s3shared")
  atCloudFiles = 2,      // Rackspace Cloud Files ("cloudfiles")
  atUnknown = 3,         // not yet known: resolved by the account-type rule
};

// Bits of bucketDisabledFeatures; other bits are kept as they are.
inline constexpr int32_t kDisableOnlineDisk = 1;      // drive cleared, no online disk use
inline constexpr int32_t kDisableSync = 2;            // sync folders removed
inline constexpr int32_t kDisableFileBackupJobs = 4;  // no jobs of type 0
inline constexpr int32_t kDisableAllBackupJobs = 8;   // no jobs of type 0 or 1
// What a disk on the user's own Amazon account may not do: everything but
// backups into a vault (every bit but kDisableAllBackupJobs).
inline constexpr int32_t kOwnAccountDisabledFeatures = ~kDisableAllBackupJobs;

// Host of the maker's managed-storage server, the default of plusServer.
inline constexpr const char* kDefaultPlusServer = "s0.zorvikserver.com";

class BucketConfig : public ConfigAggregate {
 public:
  BucketConfig();
  // The copy's owner is null until attached; its jobs point to the copy; the
  // account-type rule runs on the copy.
  BucketConfig(const BucketConfig& source, bool keepModified);

  // Reads the element as a group, always renumbering below (so the folders
  // of every job get fresh numbers on every load), then AttachJobs(renumber)
  // and the account-type rule.
  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;

  // Points every job to this disk; with renumber each job, in list order,
  // gets the next job number.
  void AttachJobs(bool renumber);
  // Takes ownership of job: it points to this disk, gets the next job number
  // and is appended; the list is marked modified.
  void AddBackupJob(BackupJobConfig* job);

  // A new disk with its defaults and the found disk's account type, access
  // key, bucket name, access, disabled features, password, number and
  // managed-storage server (setter rule); its owner is set, but it is not
  // added to the owner's buckets. The secret key is not taken over. The
  // caller owns the result.
  static BucketConfig* CreateFromFoundBucketInfo(const FoundBucketInfo& found, GlobalConfig* owner);

  bool IsOnlineDiskAllowed() const;
  // The disk's layout allows sync (not compat) and bit 1 is clear.
  bool IsSyncAllowed() const;
  // Enforces bucketDisabledFeatures: clears the drive (bit 0), removes the
  // sync folders (bit 1, or a compat disk), removes jobs of type 0 (bits 2,
  // 3) and of type 1 (bit 3). Changes are marked modified.
  void ApplyDisabledFeatures();

  // The name of the disk's account: the nickname of its Amazon account entry
  // (type 0; "Unknown" when none), "Amazon S3", "Rackspace Cloud Files", or
  // "Unknown". Needs an owner (89 "xAssertFailed" otherwise).
  CStr GetAccountName() const;
  // The secret key of the owner's account entry for accessKey; empty when
  // none. Needs an owner.
  CStr GetSecretKey() const;
  // bucketName without its layout prefix.
  CStr GetDisplayName() const;
  // -1, 0 or 1: the display names of a and b compared ignoring ASCII case
  // (the order the monitor lists online disks in).
  static int CompareDisplayNames(const BucketConfig& a, const BucketConfig& b);
  // The owner's cacheDirectory, the bucket name and a separator: the disk's
  // cache folder, inside cacheDirectory. Needs an owner; a bucket name with a
  // ".." part is refused with 86 "xInvalidPath".
  CStr GetCacheDirectory() const;

  ConfigString bucketName{"bucketName"};
  ConfigString plusServer{"plusServer", kDefaultPlusServer};
  ConfigInt bucketID{"bucketID", 0};
  ConfigEnum<BucketAccountType> accountType{"accountType", atUnknown};
  ConfigString accessKey{"accessKey"};
  ConfigEncryptedString secretKey{"secretKey"};
  ConfigInt cacheCheckInterval{"cacheCheckInterval", 120};  // seconds; -1 never
  ConfigInt maxCacheSize{"maxCacheSize", 1000};             // MB
  ConfigInt retryCount{"retryCount", 6};
  ConfigBool asyncOperations{"asyncOperations", true};
  ConfigBool uploadDsstore{"uploadDsstore", false};
  ConfigEncryptedString encryptionKey{"encryptionKey"};
  ConfigEncryptedStringArray decryptionKeys{"decryptionKeys"};
  ConfigBool useFastCopy{"useFastCopy", true};
  ConfigBool uploadResume{"uploadResume", true};
  ConfigBool deltaUpdates{"deltaUpdates", true};
  ConfigBool plusFallback{"plusFallback", false};
  ConfigInt archiveFlag{"archiveFlag", 3};  // bit 0 file-level job writes, bit 1 all other writes
  ConfigArchiveSettings archiveConfig;
  ConfigArchiveCleanup archiveCleanupConfig;
  ConfigNetworkDrive networkDrive;
  ConfigBool localhostDriveMapping{"localhostDriveMapping", false};
  ConfigString archivePath{"archivePath", "/~VersionArchive"};
  ConfigInt bucketAccess{"bucketAccess", 3};  // bit 0 read, bit 1 write
  ConfigInt bucketDisabledFeatures{"bucketDisabledFeatures", 0};
  ConfigString blockBackupGUID{"blockBackupGUID"};
  ConfigList<BackupJobConfig> backupJobs{"backupJobs"};
  ConfigList<BackupDirectoryConfig> syncConfig{"syncConfig"};
  ConfigBool linuxAllowOthers{"linuxAllowOthers", false};
  ConfigInt lastBackupValidationResult{"lastBackupValidationResult", 0};

  // The disk's number at the account web services, in decimal; not a child.
  ConfigEncryptedString backendBucketID{"backendBucketID", "0"};
  // The settings whose buckets list holds this disk; null until attached.
  GlobalConfig* globalConfig = nullptr;
  // Links of the buckets list.
  BucketConfig* prev = nullptr;
  BucketConfig* next = nullptr;

 private:
  void RegisterItems();
  void ApplyAccountTypeRule();
  int32_t GetBucketType() const;
};
