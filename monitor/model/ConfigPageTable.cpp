#include "monitor/model/ConfigPageTable.h"

#include "config/BucketConfig.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

using C = ConfigPageClass;

// Indexed by ConfigPageClass.
const ConfigPageHeader kHeaders[kConfigPageClassCount] = {
    {"WelcomePanel", "", "", ""},
    {"AppOptionsPanel", "Application Settings", "kcmsystem",
     "These settings apply to all online disks and backup jobs."},
    {"AccountPanel", "Zorvik Server Dazived Account", "kgpg_identity",
     "Your storage accounts and the removal of this computer's configuration."},
    {"NetworkSettingsPanel", "Network Settings", "network",
     "These settings control all network connections made by Zorvik Server Dazived.\nZorvik Server Dazived makes only "
     "outgoing TCP connections on ports 80 and 443."},
    {"BandwidthLimitingPanel", "Bandwidth Limiting", "pipe",
     "Zorvik Server Dazived can limit how much of your Internet bandwidth it uses, to make sure that bandwidth is "
     "available for other applications like web browsing, VOIP and games. You can change these settings without "
     "interrupting transfers in progress."},
    {"BucketPanel", "Online Disk", "trashcan_empty", ""},
    {"BucketSettingsPanel", "Network Drive Settings", "nfs_unmount",
     "These settings apply only to this specific online disk, for both the network drive and automatic backup."},
    {"DriveMappingPanel", "Local Drive Mapping", "nfs_mount",
     "Zorvik Server Dazived can make your online storage space appear as a local network drive. This allows you to "
     "easily copy files back and forth via drag and drop, and open files directly from your online storage."},
    {"EncryptionCompatPanel", "Encryption", "encrypted",
     "Encryption is not available on Compatibility mode online disks. Please create a new disk to enable "
     "encryption."},
    {"EncryptionZV10Panel", "Encryption", "encrypted",
     "Zorvik Server Dazived encrypts all network traffic to Amazon automatically. In addition, you can choose to "
     "store your files encrypted on Amazon's servers. Your data is encrypted before being uploaded and can only be "
     "decrypted using your personal encryption key."},
    {"EncryptionZV20Panel", "Encryption", "encrypted",
     "Encryption is currently enabled on this online disk. You can disable encryption or change your password."},
    {"EncryptionZV20DisabledPanel", "Encryption", "encrypted",
     "Zorvik Server Dazived encrypts all network traffic automatically. In addition, you can choose to store your "
     "files encrypted. Your data is encrypted before being uploaded and can only be decrypted using your personal "
     "online disk password."},
    {"PreviousVersionsPanel", "Previous Versions", "save_all",
     "Zorvik Server Dazived can optionally keep copies of previous versions of files when they are modified or "
     "deleted. This allows you to restore an earlier version if a file is accidentally deleted or overwritten."},
    {"SimpleBackupPanel", "Automatic Backup", "autobackup",
     "The Simple Backup feature allows you to backup files to your Network Drive. The new Backup Vault feature "
     "provides faster, more efficient backups into a separate Backup Vault."},
    {"BackupJobPanel", "Backup Job", "korganizer",
     "Each backup job has a schedule and a set of files to backup at that time. You can temporarily disable this "
     "backup job using the option below, or remove it entirely."},
    {"BackupSchedulePanel", "Automatic Backup Schedule", "clock",
     "Your Automatic Backup will run at the time you configure below. You can also start a backup any time in the "
     "Zorvik Server Dazived Monitor window."},
    {"BackupOptionsPanel", "Automatic Backup Options", "kcontrol",
     "These options control various settings for this backup job."},
    {"WhatToBackupPanel", "What To Backup", "view_text",
     "This is a list of the folders you are currently backing up. Use the button below to open the Backup Selection "
     "window and change your selections."},
    {"AddBucketPanel", "Create an Online Disk", "trashcan_add",
     "Zorvik Server Dazived allows you to connect to multiple online disks at the same time. Each disk can have its "
     "own network drive and automatic backup settings. Use the button below to create an online disk."},
    {"DisconnectedBucketPanel", "Disconnected Online Disk", "trashcan_empty", ""},
    {"SyncFolderPanel", "Sync Folders", "filesync",
     "These are the sync folders on this online disk. Checked folders are currently synced to a local folder on "
     "this computer."},
    {"BackupVaultPanel", "Backup Vault", "kfm",
     "Zorvik Server Dazived can backup your important files automatically.  Zorvik Server Dazived can backup your "
     "important files automatically.  Zorvik Server Dazived can backup your important files automatically.  "},
    {"DisconnectedVaultPanel", "Backup Vault", "kfmbw", ""},
};

struct KindRow {
  ConfigPageClass pageClass;
  bool getsBucket;
  bool getsJob;
};

// Indexed by page kind - 2 (kinds 2 to 20); kind 9 is decided by the disk.
const KindRow kKinds[] = {
    {C::AppOptions, false, false},        {C::Account, false, false},
    {C::NetworkSettings, false, false},   {C::BandwidthLimiting, false, false},
    {C::Bucket, true, false},             {C::BucketSettings, true, false},
    {C::DriveMapping, true, false},       {C::EncryptionCompat, true, false},
    {C::PreviousVersions, true, false},   {C::SimpleBackup, true, false},
    {C::BackupJob, true, true},           {C::BackupSchedule, true, true},
    {C::BackupOptions, true, true},       {C::WhatToBackup, true, true},
    {C::AddBucket, false, false},         {C::DisconnectedBucket, true, false},
    {C::SyncFolder, true, false},         {C::BackupVault, true, false},
    {C::DisconnectedVault, true, false},
};

}  // namespace

bool HasEncryptionKey(const BucketConfig& bucket) {
  return !bucket.encryptionKey.IsEmpty() || bucket.encryptionKey.IsStored();
}

ConfigPageChoice ChooseConfigPage(int32_t pageKind, const BucketConfig* bucket) {
  ConfigPageChoice choice;
  if (pageKind < pkAppOptions || pageKind > pkDisconnectedVault) return choice;
  const KindRow& row = kKinds[pageKind - pkAppOptions];
  if (row.getsBucket && bucket == nullptr) return choice;  // a disk page without its disk
  choice.pageClass = row.pageClass;
  choice.getsBucket = row.getsBucket;
  choice.getsJob = row.getsJob;
  if (pageKind == pkEncryption) {
    const int32_t type = GetBucketTypeFromName(bucket->bucketName.GetValue().c_str(),
                                               bucket->accessKey.GetValue().c_str(), bucket->accountType.GetNumber());
    if (type == btCompat) {
      choice.pageClass = C::EncryptionCompat;
    } else if (type == btLegacy) {
      choice.pageClass = C::EncryptionZV10;
    } else {
      choice.pageClass = HasEncryptionKey(*bucket) ? C::EncryptionZV20 : C::EncryptionZV20Disabled;
    }
  }
  if (pageKind == pkSimpleBackup) choice.newJobType = 0;
  if (pageKind == pkBackupVault) choice.newJobType = 1;
  choice.getsVault = pageKind == pkBackupVault || pageKind == pkDisconnectedVault;
  return choice;
}

const ConfigPageHeader& GetConfigPageHeader(ConfigPageClass pageClass) {
  const auto index = static_cast<int32_t>(pageClass);
  return kHeaders[index >= 0 && index < kConfigPageClassCount ? index : 0];
}
