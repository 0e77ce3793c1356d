// The configuration dialog's page tree without windows: which nodes the tree
// holds for a working copy of the settings (labels, page kinds, images, the
// disk, job and vault each node is about), and the nodes of the online disks
// found in the storage accounts that are not connected. The dialog mirrors
// these nodes into its tree control.
//
// Nodes point into the working copy they were built from (and, for found
// disks, into configurations the caller keeps); they are rebuilt whenever the
// working copy is replaced.
#ifndef ZORVIK_MONITOR_MODEL_CONFIGTREEBUILDER_H
#define ZORVIK_MONITOR_MODEL_CONFIGTREEBUILDER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/CStr.h"
#include "onlinedisk/BackupUtil.h"

class BackupJobConfig;
class BucketConfig;
class FoundBucketInfoList;
class GlobalConfig;
class IZVManager;

// The tree's images, in the order of the tree's image list.
enum class ConfigTreeImage : int32_t {
  AppOptions,
  Account,
  Network,
  Bandwidth,
  Bucket,
  Encryption,
  NetworkDrive,
  DriveMapping,
  PreviousVersions,
  SyncFolders,
  SimpleBackup,
  BackupJob,
  Schedule,
  WhatToBackup,
  BackupOptions,
  OwnVault,
  OtherVault,
  DisconnectedBucket,
  AddBucket,
};
inline constexpr int32_t kConfigTreeImageCount = 19;
// The image record name (as in ZVImages, without "_zpm") of each image.
const char* GetConfigTreeImageName(ConfigTreeImage image);

struct ConfigTreeNode {
  CStr label;
  int32_t pageKind = 0;
  ConfigTreeImage image = ConfigTreeImage::AppOptions;
  BucketConfig* bucket = nullptr;   // not owned
  BackupJobConfig* job = nullptr;   // not owned
  std::optional<BackupVaultInfo> vault;
  bool expanded = false;
  std::vector<std::unique_ptr<ConfigTreeNode>> children;

  ConfigTreeNode* Add(const CStr& label, int32_t pageKind, ConfigTreeImage image, BucketConfig* bucket = nullptr,
                      BackupJobConfig* job = nullptr);
};

inline constexpr const char* kAddBucketLabel = "Create an online disk...";

// The whole tree under a hidden root: the four application nodes; when
// online, one branch per disk in display order (GetBucketDisplayNames) and
// "Create an online disk..." last. Vault nodes come from
// IZVManager::GetBackupVaultList; a disk whose vault list fails shows none.
std::unique_ptr<ConfigTreeNode> BuildConfigTree(GlobalConfig& workingCopy, IZVManager& manager, bool online);

// One found disk to show: its label and its configuration (owned by the
// caller from here on; its owner is workingCopy, but it is not in its list).
struct DisconnectedBucketNode {
  CStr label;
  std::unique_ptr<BucketConfig> bucket;
};

// The found disks that the working copy does not hold (the same bucketName
// and accessKey), in the list's order, labelled by the number of accounts
// (distinct access keys) and their layout.
std::vector<DisconnectedBucketNode> GetDisconnectedBuckets(const FoundBucketInfoList& found,
                                                           GlobalConfig& workingCopy);

#endif  // ZORVIK_MONITOR_MODEL_CONFIGTREEBUILDER_H
