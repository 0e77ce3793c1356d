#include "monitor/model/ConfigTreeBuilder.h"

#include <set>
#include <string>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/model/BucketConfigAndName.h"
#include "monitor/model/ConfigPageTable.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

using I = ConfigTreeImage;

const char* const kImageNames[kConfigTreeImageCount] = {
    "kcmsystem16",  "kgpg_identity16", "network16",   "pipe16",      "trashcan_empty16",    "encrypted16",
    "nfs_unmount16", "nfs_mount16",    "save_all16",  "filesync16",  "autobackup16",        "korganizer16",
    "clock16",      "view_text16",     "kcontrol16",  "kfm16",       "kfmbw16",             "trashcan_empty_gray",
    "trashcan_add16",
};

int32_t BucketType(const BucketConfig& bucket) {
  return GetBucketTypeFromName(bucket.bucketName.GetValue().c_str(), bucket.accessKey.GetValue().c_str(),
                               bucket.accountType.GetNumber());
}

bool IsAdvanced(int32_t type) { return type == btAdv || type == btAdvCF; }

void AddBackupJob(ConfigTreeNode& parent, BucketConfig* bucket, BackupJobConfig* job) {
  const CStr& name = job->jobName.GetValue();
  ConfigTreeNode* node = parent.Add(name.IsEmpty() ? CStr("Backup Job") : name, pkBackupJob, I::BackupJob, bucket, job);
  node->Add("Schedule", pkBackupSchedule, I::Schedule, bucket, job);
  node->Add("What to Backup", pkWhatToBackup, I::WhatToBackup, bucket, job);
  node->Add("Backup Options", pkBackupOptions, I::BackupOptions, bucket, job);
  node->expanded = true;
}

void AddJobsOfType(ConfigTreeNode& parent, BucketConfig* bucket, int32_t jobType) {
  for (BackupJobConfig* job = bucket->backupJobs.GetHead(); job != nullptr; job = job->next) {
    if (job->backupJobType.GetNumber() == jobType) AddBackupJob(parent, bucket, job);
  }
}

CStr VaultLabel(const BackupVaultInfo& vault) { return CStrFormat("%s Backup Vault", vault.computerName.c_str()); }

void AddVaults(ConfigTreeNode& diskNode, BucketConfig* bucket, int32_t type, IZVManager& manager) {
  std::unique_ptr<BackupVaultInfoList> vaults;
  try {
    vaults.reset(manager.GetBackupVaultList(bucket->bucketID.GetValue()));
  } catch (ZVException& e) {
    ZTRACE(3, "The backup vaults of online disk %d could not be listed: %s", bucket->bucketID.GetValue(),
           e.GetErrorDetails().c_str());
    return;
  }
  if (vaults == nullptr) return;
  const CStr& ownGUID = bucket->blockBackupGUID.GetValue();
  for (BackupVaultInfo* vault = vaults->GetHead(); vault != nullptr; vault = vaults->Next(vault)) {
    if (!(vault->backupGUID == ownGUID)) continue;
    ConfigTreeNode* node = diskNode.Add(VaultLabel(*vault), pkBackupVault, I::OwnVault, bucket);
    node->vault = *vault;
    AddJobsOfType(*node, bucket, 1);
    node->expanded = true;
  }
  if (ownGUID.IsEmpty() && IsAdvanced(type)) {
    diskNode.Add("Setup Automatic Backup...", pkBackupVault, I::OwnVault, bucket);
  }
  for (BackupVaultInfo* vault = vaults->GetHead(); vault != nullptr; vault = vaults->Next(vault)) {
    if (vault->backupGUID == ownGUID) continue;
    ConfigTreeNode* node = diskNode.Add(VaultLabel(*vault), pkDisconnectedVault, I::OtherVault, bucket);
    node->vault = *vault;
  }
}

void AddBucket(ConfigTreeNode& root, BucketConfig* bucket, const CStr& label, IZVManager& manager) {
  ConfigTreeNode* disk = root.Add(label + " Online Disk", pkBucket, I::Bucket, bucket);
  disk->Add("Encryption", pkEncryption, I::Encryption, bucket);
  const int32_t bits = bucket->bucketDisabledFeatures.GetValue();
  const int32_t type = BucketType(*bucket);
  const bool drive = (bits & kDisableOnlineDisk) == 0;
  const bool sync = type != btCompat && (bits & kDisableSync) == 0;
  if (drive || sync) {
    ConfigTreeNode* network = disk->Add("Network Drive", pkBucketSettings, I::NetworkDrive, bucket);
    if (drive) {
      network->Add("Local Drive Mapping", pkDriveMapping, I::DriveMapping, bucket);
      network->Add("Previous Versions", pkPreviousVersions, I::PreviousVersions, bucket);
    }
    if (sync) network->Add("Sync Folders", pkSyncFolder, I::SyncFolders, bucket);
    if ((bits & (kDisableFileBackupJobs | kDisableAllBackupJobs)) == 0) {
      ConfigTreeNode* simple = network->Add("Simple Backup", pkSimpleBackup, I::SimpleBackup, bucket);
      AddJobsOfType(*simple, bucket, 0);
      simple->expanded = true;
    }
    network->expanded = true;
  }
  if ((bits & kDisableAllBackupJobs) == 0) AddVaults(*disk, bucket, type, manager);
  disk->expanded = true;
}

// "Compatible", "1.0", or "Unknown" for a layout other than 2.0.
const char* KindLabel(int32_t type) {
  if (type == btCompat) return "Compatible";
  if (type == btLegacy) return "1.0";
  return "Unknown";
}

}  // namespace

const char* GetConfigTreeImageName(ConfigTreeImage image) {
  const auto index = static_cast<int32_t>(image);
  return index >= 0 && index < kConfigTreeImageCount ? kImageNames[index] : kImageNames[0];
}

ConfigTreeNode* ConfigTreeNode::Add(const CStr& nodeLabel, int32_t kind, ConfigTreeImage nodeImage,
                                    BucketConfig* nodeBucket, BackupJobConfig* nodeJob) {
  auto node = std::make_unique<ConfigTreeNode>();
  node->label = nodeLabel;
  node->pageKind = kind;
  node->image = nodeImage;
  node->bucket = nodeBucket;
  node->job = nodeJob;
  children.push_back(std::move(node));
  return children.back().get();
}

std::unique_ptr<ConfigTreeNode> BuildConfigTree(GlobalConfig& workingCopy, IZVManager& manager, bool online) {
  auto root = std::make_unique<ConfigTreeNode>();
  root->label = "ROOT";
  root->Add("Application Settings", pkAppOptions, I::AppOptions);
  root->Add("Zorvik Account", pkAccount, I::Account);
  root->Add("Network Settings", pkNetworkSettings, I::Network);
  root->Add("Bandwidth Limiting", pkBandwidthLimiting, I::Bandwidth);
  if (!online) return root;
  std::unique_ptr<BucketConfigAndNameArray> disks(GetBucketDisplayNames(workingCopy));
  for (int32_t i = 0; i < disks->GetCount(); ++i) {
    const BucketConfigAndName* disk = disks->GetAt(i);
    AddBucket(*root, disk->bucketConfig, disk->label, manager);
  }
  root->Add(kAddBucketLabel, pkAddBucket, I::AddBucket);
  return root;
}

std::vector<DisconnectedBucketNode> GetDisconnectedBuckets(const FoundBucketInfoList& found,
                                                           GlobalConfig& workingCopy) {
  auto& list = const_cast<FoundBucketInfoList&>(found);  // the list's walk is not const
  std::set<std::string> accessKeys;
  for (FoundBucketInfo* info = list.GetHead(); info != nullptr; info = list.Next(info)) {
    accessKeys.insert(info->accessKey.c_str());
  }
  const bool severalAccounts = accessKeys.size() > 1;

  std::vector<DisconnectedBucketNode> nodes;
  for (FoundBucketInfo* info = list.GetHead(); info != nullptr; info = list.Next(info)) {
    const bool connected = workingCopy.buckets.FindFirst([&](const BucketConfig& b) {
      return b.bucketName.GetValue() == info->fileName && b.accessKey.GetValue() == info->accessKey;
    }) != nullptr;
    if (connected) continue;
    const bool advanced = IsAdvanced(info->type);
    CStr label;
    if (!severalAccounts) {
      label = advanced ? info->displayName : CStrFormat("%s (%s)", info->displayName.c_str(), KindLabel(info->type));
    } else if (advanced) {
      label = CStrFormat("%s (%s)", info->displayName.c_str(), info->accountNickname.c_str());
    } else {
      label = CStrFormat("%s (%s, %s)", info->displayName.c_str(), KindLabel(info->type),
                         info->accountNickname.c_str());
    }
    DisconnectedBucketNode node;
    node.label = label;
    node.bucket.reset(BucketConfig::CreateFromFoundBucketInfo(*info, &workingCopy));
    nodes.push_back(std::move(node));
  }
  return nodes;
}
