#include "service/ZVManagerProxyTable.h"

#include <cstring>

#include "core/ZVException.h"

namespace {

using T = ManagerWireType;
using F = ZVProxyFailureClass;

constexpr ManagerWireParam I(const char* name) { return {name, T::Int, false}; }
constexpr ManagerWireParam B(const char* name) { return {name, T::Boolean, false}; }
constexpr ManagerWireParam S(const char* name) { return {name, T::String, false}; }
constexpr ManagerWireParam OptS(const char* name) { return {name, T::String, true}; }
constexpr ManagerWireParam L(const char* name) { return {name, T::Int64, false}; }
constexpr ManagerWireParam X(const char* name) { return {name, T::XmlText, false}; }
constexpr ManagerWireParam OptX(const char* name) { return {name, T::XmlText, true}; }
constexpr ManagerWireParam V(const char* name) { return {name, T::Value, false}; }
constexpr ManagerWireParam OptV(const char* name) { return {name, T::Value, true}; }

constexpr uint32_t kConfigIn = kStepConfigurationText | kStepSecretsIn;
constexpr uint32_t kConfigOut = kStepConfigurationReply | kStepSecretsOut;

constexpr int32_t kShort = 60;    // every call unless the row says otherwise
constexpr int32_t kListing = 300; // listings of backups and online disks

// clang-format off
const ZVManagerProxyRow kRows[] = {
  // method, wire name, {params}, {replies}, steps, time-out, attempts, failure, fallback, takes over, report
  {"LoadConfig", "mgr.LoadConfig", {S("password"), B("forceLoadOnProtectedKeyFailure"), S("overrideConfigFilename")}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"SetConfig", "mgr.SetConfig", {X("configuration")}, {}, kConfigIn, kShort, 1, F::TransportOnly, 0, true, nullptr},
  {"Reconfigure", "mgr.Reconfigure", {X("configuration")}, {}, kConfigIn, kShort, 1, F::Rethrow, 0, true, nullptr},
  {"SaveConfig", "mgr.SaveConfig", {I("allowUserInteraction")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"DeleteConfig", "mgr.DeleteConfig", {}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"GetManagerState", "mgr.GetManagerState", {}, {I("return")}, kStepNone, kShort, 1, F::Report, 0, false, "Unable to get manager state"},
  {"AddBucket", "mgr.AddBucket", {X("configuration")}, {I("return")}, kConfigIn, kShort, 1, F::Rethrow, 0, true, nullptr},
  {"AddBackupJob", "mgr.AddBackupJob", {I("bucketID"), X("configuration")}, {I("return")}, kStepConfigurationText, kShort, 1, F::Warning, 0, true, nullptr},
  {"RemoveBackupJob", "mgr.RemoveBackupJob", {I("bucketID"), I("backupJobID")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"RemoveBucket", "mgr.RemoveBucket", {I("bucketID")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"Login", "mgr.Login", {B("firstLogin")}, {}, kStepNone, kShort, 1, F::Rethrow, 0, false, nullptr},
  {"Startup", "mgr.Startup", {}, {}, kStepNone, kShort, 1, F::Rethrow, 0, false, nullptr},
  {"Shutdown", "mgr.Shutdown", {}, {}, kStepNone, kShort, 1, F::Error, 0, false, nullptr},
  {"CopyLastOnlineException", "mgr.CopyLastOnlineException", {}, {S("exception")}, kStepExceptionReply, kShort, 1, F::Report, 0, false, "Unable to copy last exception"},
  {"GetActiveConfiguration", "mgr.GetActiveConfiguration", {}, {X("return")}, kConfigOut, kShort, 1, F::Propagate, 0, false, nullptr},
  {"GetEmptyConfiguration", "mgr.GetEmptyConfiguration", {}, {X("return")}, kConfigOut, kShort, 1, F::Propagate, 0, false, nullptr},
  {"FlushLogs", "mgr.FlushLogs", {}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"GetLastBackupLogEntry", "mgr.GetLastBackupLogEntry", {I("lastModifiedTime")}, {I("lastModifiedTime"), OptV("backup")}, kStepNone, kShort, 1, F::Warning, 0, false, nullptr},
  {"GetActiveOperationReport", "mgr.GetActiveOperationReport", {I("bucketID")}, {V("return")}, kStepNone, kShort, 1, F::Error, 0, false, nullptr},
  {"GetPendingOperationReport", "mgr.GetPendingOperationReport", {I("bucketID")}, {V("return")}, kStepNone, kShort, 1, F::Error, 0, false, nullptr},
  {"CancelActiveOperation", "mgr.CancelActiveOperation", {I("bucketID"), I("operationID")}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"CancelQueuedOperations", "mgr.CancelQueuedOperations", {I("bucketID")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"ExpireClearCache", "mgr.ExpireClearCache", {I("bucketID"), I("cacheType"), B("clear")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"RunBackup", "mgr.RunBackup", {I("bucketID"), I("backupJobID")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"CancelBackupRestore", "mgr.CancelBackupRestore", {I("bucketID"), I("backupJobID")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"RunConsistencyCheck", "mgr.RunConsistencyCheck", {I("bucketID")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"GetDirectoryListing", "mgr.GetDirectoryListing", {I("bucketID"), S("path")}, {V("return")}, kStepNone, kListing, 3, F::Rethrow, 0, false, nullptr},
  {"GetBackupVaultList", "mgr.GetBackupVaultList", {I("bucketID")}, {X("return")}, kStepListReply, kShort, 1, F::Propagate, 0, false, nullptr},
  {"GetBackupList", "mgr.GetBackupList", {I("bucketID"), S("backupGUID")}, {X("return")}, kStepListReply, kShort, 1, F::Propagate, 0, false, nullptr},
  {"OpenBackupVaultForRestore", "mgr.OpenBackupVaultForRestore", {I("bucketID"), S("backupGUID"), B("openIfNotPresent")}, {I("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"GetBackupDirectoryListing", "mgr.GetBackupDirectoryListing", {I("bucketID"), S("backupGUID"), I("backupID"), S("path"), B("includeDirectories"), B("includeFiles")}, {V("return")}, kStepNone, kListing, 1, F::Propagate, 0, false, nullptr},
  {"GetBackupDirectorySize", "mgr.GetBackupDirectorySize", {I("bucketID"), S("backupGUID"), I("backupID"), S("path"), B("includeSubdirs")}, {I("fileCount"), L("totalSize")}, kStepNone, kListing, 1, F::Propagate, 0, false, nullptr},
  {"GetSnapshotDirectoryListing", "mgr.GetSnapshotDirectoryListing", {I("bucketID"), S("path"), L("snapshotTime")}, {V("return")}, kStepNone, kListing, 3, F::Rethrow, 0, false, nullptr},
  {"StartBlockBackupRestore", "mgr.StartBlockRestore", {I("bucketID"), S("backupGUID"), V("rfList")}, {}, kStepRestoreFileList, kShort, 1, F::TransportOnly, 0, true, nullptr},
  {"StartLegacyRestore", "mgr.StartLegacyRestore", {I("bucketID"), V("rfList")}, {}, kStepRestoreFileList, kShort, 1, F::TransportOnly, 0, true, nullptr},
  {"StartBackupSearch", "mgr.StartBackupSearch", {I("bucketID"), I("backupJobID"), I("notifyParam")}, {B("return")}, kStepNone, kShort, 1, F::Warning, 0, false, nullptr},
  {"StartBackupCleanup", "mgr.StartBackupCleanup", {X("list")}, {B("return")}, kStepDeletedFileList, kShort, 1, F::Warning, 0, true, nullptr},
  {"StartBackupGarbageCollection", "mgr.StartBackupGarbageCollection", {I("bucketID")}, {B("return")}, kStepNone, kShort, 1, F::Warning, 0, false, nullptr},
  {"StartBackupOptimization", "mgr.StartBackupOptimization", {I("bucketID")}, {B("return")}, kStepNone, kShort, 1, F::Warning, 0, false, nullptr},
  {"GetNextBackupJobInfo", "mgr.GetNextBackupJobInfo", {}, {I("time"), S("name"), B("return")}, kStepNone, kShort, 1, F::Warning, 0, false, nullptr},
  {"RestartKeyManagerForBucketByID", "mgr.RestartKeyManagerForBucketByID", {I("bucketID")}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"StartDrives", "mgr.StartDrives", {}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"ShutdownDrives", "mgr.ShutdownDrives", {}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"RemapDrive", "mgr.RemapDrive", {I("bucketID")}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"EnableAllBackups", "mgr.EnableAllBackups", {B("enable")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"IsAllBackupsEnabled", "mgr.IsAllBackupsEnabled", {}, {B("return")}, kStepNone, kShort, 1, F::Warning, 1, false, nullptr},
  {"EnableSync", "mgr.EnableSync", {B("enable")}, {}, kStepNone, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"IsSyncEnabled", "mgr.IsSyncEnabled", {}, {B("return")}, kStepNone, kShort, 1, F::Warning, 1, false, nullptr},
  {"IsActive", "mgr.IsActive", {}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"IsConfigured", "mgr.IsConfigured", {}, {B("return")}, kStepNone, kShort, 1, F::Warning, 0, false, nullptr},
  {"UpgradeBucket", "mgr.UpgradeBucket", {I("bucketID"), S("name"), B("highSecurity"), S("password"), B("encryptFilenames"), B("delete")}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"GetPlatform", "mgr.GetPlatform", {}, {I("return")}, kStepNone, kShort, 1, F::Error, 0, false, nullptr},
  {"GetWindowsVersion", "mgr.GetWindowsVersion", {}, {I("return")}, kStepNone, kShort, 1, F::Error, 0, false, nullptr},
  {"GetMacVersion", "mgr.GetMacVersion", {}, {I("return")}, kStepNone, kShort, 1, F::Error, 0, false, nullptr},
  {"GetAvailableDrives", "mgr.GetAvailableDrives", {}, {I("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"NetAddConnection", "mgr.NetAddConnection", {S("path"), S("username"), S("password")}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"NetCancelConnection", "mgr.NetCancelConnection", {S("path")}, {I("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"ImpersonateNetworkUser", "mgr.ImpersonateNetworkUser", {S("username"), S("password")}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"RevertNetworkUserToSelf", "mgr.kMMgrRevertNetworkUserToSelf", {}, {}, kStepNone, kShort, 1, F::Error, 0, false, nullptr},
  {"DirectoryExistsUTF8", "mgr.DirectoryExistsUTF8", {S("path")}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"IsDirectoryWriteableUTF8", "mgr.IsDirectoryWriteableUTF8", {S("path")}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"HasBackupPrivilege", "mgr.HasBackupPrivilege", {}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"TestServiceNetConnection", "mgr.TestServiceNetConnection", {}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"GetLocalDirectoryListing", "mgr.GetLocalDirectoryListing", {S("path"), B("includeFiles")}, {V("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"CreateLocalDirectory", "mgr.CreateLocalDirectory", {S("path")}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"GetWebAccessURLByBucketID", "mgr.GetWebAccessURLByBucketID", {I("bucketID")}, {S("return")}, kStepNone, kShort, 1, F::Warning, 0, false, nullptr},
  {"RunSingleOnlineCheck", "mgr.RunSingleOnlineCheck", {S("configuration")}, {B("return"), S("lastException")}, kStepExceptionReply, kShort, 1, F::OutSlot, 0, false, nullptr},
  {"IsOnline", "mgr.IsOnline", {B("useCache")}, {B("return"), S("lastException")}, kStepExceptionReply, kShort, 1, F::OutSlot, 0, false, nullptr},
  {"UpdateNetworkDrives", "mgr.UpdateNetworkDrives", {}, {}, kStepNone, kShort, 1, F::Error, 0, false, nullptr},
  {"CheckAmazonS3Credentials", "mgr.CheckAmazonS3Credentials", {S("accessKey"), S("secretKey")}, {B("return")}, kStepNone, kShort, 1, F::Rethrow, 0, false, nullptr},
  {"CheckBucketPassword", "mgr.CheckBucketPassword", {X("configuration"), S("password")}, {B("return")}, kConfigIn, kShort, 1, F::Rethrow, 0, false, nullptr},
  {"CreateBucket", "mgr.CreateBucket", {I("bucketType"), I("accountType"), S("name"), I("location"), S("accessKey")}, {OptX("return")}, kStepCreateBucket, kShort, 1, F::Propagate, 0, false, nullptr},
  {"ChangeBucketPassword", "mgr.ChangeBucketPassword", {I("bucketID"), OptS("oldPassword"), OptS("password"), B("encryptFilenames"), OptV("legacyKeys")}, {B("return")}, kStepChangePassword, kShort, 1, F::Propagate, 0, false, nullptr},
  {"GetBucketList", "mgr.GetBucketList", {}, {X("return")}, kStepListReply | kStepSecretsOut, kShort, 1, F::Propagate, 0, false, nullptr},
  {"DeleteBucket", "mgr.DeleteBucket", {I("accountType"), S("name"), S("accessKey")}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"DeleteBackupVault", "mgr.DeleteBackupVault", {I("bucketID"), S("backupGUID")}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"CreateBackupVault", "mgr.CreateBackupVault", {I("bucketID")}, {}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"AsyncQueryBackupStats", "mgr.AsyncQueryBackupStats", {I("bucketID"), S("backupGUID"), B("startNewQuery")}, {V("stats"), B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"UpdateSubAccount", "mgr.UpdateSubAccount", {S("password")}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  {"IsSubAccountPasswordUpdatable", "mgr.IsSubAccountPasswordUpdatable", {}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
  // The proxy's own methods.
  {"BackupConfig", "mgr.BackupConfig", {}, {}, kStepManagerOwn, kShort, 1, F::TransportOnly, 0, false, nullptr},
  {"IsConfiguredStrict", "mgr.IsConfigured", {}, {B("return")}, kStepNone, kShort, 1, F::Propagate, 0, false, nullptr},
};
// clang-format on

template <size_t N>
size_t CountNamed(const ManagerWireParam (&params)[N]) {
  size_t count = 0;
  while (count < N && params[count].name != nullptr) ++count;
  return count;
}

}  // namespace

size_t ZVManagerProxyRow::ParamCount() const { return CountNamed(params); }
size_t ZVManagerProxyRow::ReplyCount() const { return CountNamed(replies); }

const ZVManagerProxyRow* GetManagerProxyTable(size_t& count) {
  count = sizeof(kRows) / sizeof(kRows[0]);
  return kRows;
}

const ZVManagerProxyRow* FindManagerProxyRow(const char* method) {
  if (method == nullptr) return nullptr;
  for (const ZVManagerProxyRow& row : kRows) {
    if (std::strcmp(row.method, method) == 0) return &row;
  }
  return nullptr;
}

const ZVManagerProxyRow& ManagerProxyRow(const char* method) {
  const ZVManagerProxyRow* row = FindManagerProxyRow(method);
  ZV_ASSERT_TEXT(row != nullptr, "FindManagerProxyRow(method)");
  return *row;
}
