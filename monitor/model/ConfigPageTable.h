// The pages of the configuration dialog: the page kinds its tree nodes carry,
// the page class each kind shows, what a page is given (the node's online
// disk and backup job), and the header of each page class (title, icon,
// description). The dialog's page factory turns a choice into a window; this
// table is the part of it that needs no window.
#ifndef ZORVIK_MONITOR_MODEL_CONFIGPAGETABLE_H
#define ZORVIK_MONITOR_MODEL_CONFIGPAGETABLE_H

#include <cstdint>

class BucketConfig;

// Page kinds, as the tree's nodes carry them.
enum ConfigPageKind : int32_t {
  pkWelcome = 1,
  pkAppOptions = 2,
  pkAccount = 3,
  pkNetworkSettings = 4,
  pkBandwidthLimiting = 5,
  pkBucket = 6,
  pkBucketSettings = 7,
  pkDriveMapping = 8,
  pkEncryption = 9,
  pkPreviousVersions = 10,
  pkSimpleBackup = 11,
  pkBackupJob = 12,
  pkBackupSchedule = 13,
  pkBackupOptions = 14,
  pkWhatToBackup = 15,
  pkAddBucket = 16,
  pkDisconnectedBucket = 17,
  pkSyncFolder = 18,
  pkBackupVault = 19,
  pkDisconnectedVault = 20,
};

// The page classes.
enum class ConfigPageClass : int32_t {
  Welcome,
  AppOptions,
  Account,
  NetworkSettings,
  BandwidthLimiting,
  Bucket,
  BucketSettings,
  DriveMapping,
  EncryptionCompat,
  EncryptionZV10,
  EncryptionZV20,
  EncryptionZV20Disabled,
  PreviousVersions,
  SimpleBackup,
  BackupJob,
  BackupSchedule,
  BackupOptions,
  WhatToBackup,
  AddBucket,
  DisconnectedBucket,
  SyncFolder,
  BackupVault,
  DisconnectedVault,
};
inline constexpr int32_t kConfigPageClassCount = 23;

// What the factory builds for a node.
struct ConfigPageChoice {
  ConfigPageClass pageClass = ConfigPageClass::Welcome;
  bool getsBucket = false;    // the node's online disk
  bool getsJob = false;       // the node's backup job
  int32_t newJobType = -1;    // backupJobType of a new job on the page; -1 none
  bool getsVault = false;     // a copy of the node's vault record
};

// The page of a node of kind pageKind about bucket (may be null). A kind
// outside 2 to 20 gives the welcome page. Kind 9 goes by the disk's layout:
// compat, 1.0, or 2.0 with a stored key (the reply of the service marks an
// encryption key it blanked) or a key of the copy's own, else 2.0 disabled;
// without a disk, the welcome page.
ConfigPageChoice ChooseConfigPage(int32_t pageKind, const BucketConfig* bucket);

// The header of a page class: title, icon (an image record name, as in
// ZVImages, without "_zpm") and description (may be empty). Welcome has none (empty texts).
struct ConfigPageHeader {
  const char* className;
  const char* title;
  const char* icon;
  const char* description;
};
const ConfigPageHeader& GetConfigPageHeader(ConfigPageClass pageClass);

// True when the disk's 2.0 encryption key is set: held in the copy, or
// blanked by the service with the stored mark.
bool HasEncryptionKey(const BucketConfig& bucket);

#endif  // ZORVIK_MONITOR_MODEL_CONFIGPAGETABLE_H
