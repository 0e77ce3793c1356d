#include "tests/support/monitor/ManagerFailureTable.h"

#include <cstring>

namespace {

using C = ManagerFailureClass;

const ManagerFailureEntry kEntries[] = {
    {"LoadConfig", C::Propagate, 0},
    {"SetConfig", C::TransportOnly, 0},
    {"Reconfigure", C::Rethrow, 0},
    {"SaveConfig", C::TransportOnly, 0},
    {"DeleteConfig", C::TransportOnly, 0},
    {"GetManagerState", C::Report, 0},
    {"AddBucket", C::Rethrow, 0},
    {"AddBackupJob", C::Warning, 0},
    {"RemoveBackupJob", C::TransportOnly, 0},
    {"RemoveBucket", C::TransportOnly, 0},
    {"Login", C::Rethrow, 0},
    {"Startup", C::Rethrow, 0},
    {"Shutdown", C::Error, 0},
    {"CopyLastOnlineException", C::Report, 0},
    {"GetActiveConfiguration", C::Propagate, 0},
    {"GetEmptyConfiguration", C::Propagate, 0},
    {"FlushLogs", C::Propagate, 0},
    {"GetLastBackupLogEntry", C::Warning, 0},
    {"GetActiveOperationReport", C::Error, 0},
    {"GetPendingOperationReport", C::Error, 0},
    {"CancelActiveOperation", C::Propagate, 0},
    {"CancelQueuedOperations", C::TransportOnly, 0},
    {"ExpireClearCache", C::TransportOnly, 0},
    {"RunBackup", C::TransportOnly, 0},
    {"CancelBackupRestore", C::TransportOnly, 0},
    {"RunConsistencyCheck", C::TransportOnly, 0},
    {"GetDirectoryListing", C::Rethrow, 0},
    {"GetBackupVaultList", C::Propagate, 0},
    {"GetBackupList", C::Propagate, 0},
    {"OpenBackupVaultForRestore", C::Propagate, 0},
    {"GetBackupDirectoryListing", C::Propagate, 0},
    {"GetBackupDirectorySize", C::Propagate, 0},
    {"GetSnapshotDirectoryListing", C::Rethrow, 0},
    {"StartBlockBackupRestore", C::TransportOnly, 0},
    {"StartLegacyRestore", C::TransportOnly, 0},
    {"StartBackupSearch", C::Warning, 0},
    {"StartBackupCleanup", C::Warning, 0},
    {"StartBackupGarbageCollection", C::Warning, 0},
    {"StartBackupOptimization", C::Warning, 0},
    {"GetNextBackupJobInfo", C::Warning, 0},
    {"RestartKeyManagerForBucketByID", C::Propagate, 0},
    {"StartDrives", C::Propagate, 0},
    {"ShutdownDrives", C::Propagate, 0},
    {"RemapDrive", C::Propagate, 0},
    {"EnableAllBackups", C::TransportOnly, 0},
    {"IsAllBackupsEnabled", C::Warning, 1},
    {"EnableSync", C::TransportOnly, 0},
    {"IsSyncEnabled", C::Warning, 1},
    {"IsActive", C::Propagate, 0},
    {"IsConfigured", C::Warning, 0},
    {"UpgradeBucket", C::Propagate, 0},
    {"GetPlatform", C::Error, 0},
    {"GetWindowsVersion", C::Error, 0},
    {"GetMacVersion", C::Error, 0},
    {"GetAvailableDrives", C::Propagate, 0},
    {"NetAddConnection", C::Propagate, 0},
    {"NetCancelConnection", C::Propagate, 0},
    {"ImpersonateNetworkUser", C::Propagate, 0},
    {"RevertNetworkUserToSelf", C::Error, 0},
    {"DirectoryExistsUTF8", C::Propagate, 0},
    {"IsDirectoryWriteableUTF8", C::Propagate, 0},
    {"HasBackupPrivilege", C::Propagate, 0},
    {"TestServiceNetConnection", C::Propagate, 0},
    {"GetLocalDirectoryListing", C::Propagate, 0},
    {"CreateLocalDirectory", C::Propagate, 0},
    {"GetWebAccessURLByBucketID", C::Warning, 0},
    {"RunSingleOnlineCheck", C::OutSlot, 0},
    {"IsOnline", C::OutSlot, 0},
    {"UpdateNetworkDrives", C::Error, 0},
    {"CheckAmazonS3Credentials", C::Rethrow, 0},
    {"CheckBucketPassword", C::Rethrow, 0},
    {"CreateBucket", C::Propagate, 0},
    {"ChangeBucketPassword", C::Propagate, 0},
    {"GetBucketList", C::Propagate, 0},
    {"DeleteBucket", C::Propagate, 0},
    {"DeleteBackupVault", C::Propagate, 0},
    {"CreateBackupVault", C::Propagate, 0},
    {"AsyncQueryBackupStats", C::Propagate, 0},
    {"UpdateSubAccount", C::Propagate, 0},
    {"IsSubAccountPasswordUpdatable", C::Propagate, 0},
};

}  // namespace

const ManagerFailureEntry* FindManagerFailureEntry(const char* method) {
  for (const ManagerFailureEntry& entry : kEntries) {
    if (std::strcmp(entry.method, method) == 0) return &entry;
  }
  return nullptr;
}
