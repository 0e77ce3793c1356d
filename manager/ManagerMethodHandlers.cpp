// The "mgr." wire methods: the table, the shared decoding and encoding, and
// the steps of the rows that need more than that.
#include "manager/ManagerMethodHandlers.h"

#include <cstring>
#include <memory>
#include <vector>

#include "config/ZorvikConfigFile.h"
#include "core/ZVException.h"
#include "core/ZXMLAttribute.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "manager/IZVManager.h"
#include "manager/ManagerReplyDocuments.h"
#include "manager/ManagerSecrets.h"

namespace {

using T = ManagerWireType;
using Args = ManagerWireArgs;
using Reply = ManagerWireReply;

// --- custom steps -------------------------------------------------------------------

[[noreturn]] void ThrowFrom(const char* origin, int32_t code, const char* codeString, const CStr& details) {
  throw ZVException(code, __FILE__, __LINE__, origin, codeString, nullptr, details);
}

// Parses text as a whole XML document; 10 "xXMLParseFailed" from origin with
// the parser's message (empty for a code it has none for) when it is not.
void ParseDocument(ZXMLDocument& document, const CStr& text, const char* origin) {
  if (document.Parse(text.c_str(), true) == 1 && document.GetRoot() != nullptr) return;
  const int error = document.GetLastError();
  const char* message = error >= 1 && error <= 40 ? ZXMLDocument::GetErrorString(error) : nullptr;
  ThrowFrom(origin, ZVCode::xXMLParseFailed, "xXMLParseFailed", CStr(message != nullptr ? message : ""));
}

void CopyChildren(const ZXMLElement* from, ZXMLElement* to) {
  for (const ZXMLElement* child = from->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    std::vector<const char*> attributes;
    for (const ZXMLAttribute* a = child->GetFirstAttribute(); a != nullptr; a = a->GetNext()) {
      attributes.push_back(a->GetName());
      attributes.push_back(a->GetValue());
    }
    attributes.push_back(nullptr);
    ZXMLElement* copy = to->AddChild(child->GetName(), child->GetText().c_str(), attributes.data());
    if (copy == nullptr) ZV_THROW(xXMLCreationError, "%s", "Unable to copy a settings element");
    CopyChildren(child, copy);
  }
}

// A settings group arrives as a document whose root element either wraps
// the group's own element (what the monitor's proxy and a job's ToXMLString
// write) or holds the group's children itself (the root's own name differs
// between groups: "BucketConfig", "BackupJob"). The group reads itself from a
// parent holding its element: the wrapped form is read as it stands, the
// other has the root's children copied below an element of the group's name.
void LoadGroupFromRoot(ConfigItem& group, const CStr& text, bool renumber, const char* origin) {
  ZXMLDocument received;
  ParseDocument(received, text, origin);
  const ZXMLElement* root = received.GetRoot();
  if (root->GetChildCount() == 1 && root->FindChild(group.GetName()) != nullptr) {
    group.LoadFromXML(root, nullptr, renumber);
    return;
  }
  ZXMLDocument shaped;
  ZXMLElement* parent = shaped.AddElement(nullptr, "document", nullptr);
  ZXMLElement* own = parent != nullptr ? parent->AddChild(group.GetName(), nullptr, nullptr) : nullptr;
  if (own == nullptr) ZV_THROW(xXMLCreationError, "%s", "Unable to create XML representation.");
  CopyChildren(received.GetRoot(), own);
  group.LoadFromXML(parent, nullptr, renumber);
}

// A settings group sent back: the root element wraps the group's own
// element, the form in which a reader loads the group from the root.
CStr WriteGroupBelowRoot(const ConfigAggregate& group, const char* rootName) {
  ZXMLDocument document;
  ZXMLElement* root = document.AddElement(nullptr, rootName, nullptr);
  if (root == nullptr) ZV_THROW(xXMLCreationError, "%s", "Unable to create XML representation.");
  group.SaveToXML(root, nullptr);
  return document.ToString();
}

GlobalConfig* ReadSettingsText(const Args& args, const char* origin) {
  std::unique_ptr<GlobalConfig> configuration(new GlobalConfig());
  CStr text = args.Text(0);
  if (!ZorvikConfigFile::LoadConfigFromBuffer(text, *configuration, nullptr, false, false)) {
    ThrowFrom(origin, ZVCode::xXMLParseFailed, "xXMLParseFailed", CStr("Error parsing configuration"));
  }
  return configuration.release();
}

CStr ExceptionText(ZVException* exception) {
  std::unique_ptr<ZVException> owned(exception);
  return owned != nullptr ? SerializeExceptionXml(*owned) : CStr("");
}

template <class Object>
CStr ValueText(Object* object) {
  std::unique_ptr<Object> owned(object);
  CStr xml;
  if (owned != nullptr) owned->SerializeTo(xml);
  return xml;
}

CStr LogEntryText(_BackupLog* entry) {
  std::unique_ptr<_BackupLog> owned(entry);
  std::unique_ptr<ZXRStruct> members(owned->ToStruct());
  CStr xml;
  members->SerializeTo(xml);
  return xml;
}

CStr ConfigurationReply(GlobalConfig* configuration) {
  std::unique_ptr<GlobalConfig> owned(configuration);
  if (owned == nullptr) return CStr("");
  ClearConfigurationSecrets(*owned);
  return ZorvikConfigFile::SaveConfigToBuffer(*owned, false);
}

// --- the calls ----------------------------------------------------------------------------

void CallSetConfig(IZVManager& m, const Args& a, Reply&) {
  std::unique_ptr<GlobalConfig> configuration(ReadSettingsText(a, "MgrSetConfig"));
  KeepLiveSecrets(m, *configuration);
  m.SetConfig(configuration.release());
}

void CallReconfigure(IZVManager& m, const Args& a, Reply&) {
  std::unique_ptr<GlobalConfig> configuration(ReadSettingsText(a, "MgrReconfigure"));
  KeepLiveSecrets(m, *configuration);
  m.Reconfigure(configuration.release());
}

void CallAddBucket(IZVManager& m, const Args& a, Reply& r) {
  std::unique_ptr<BucketConfig> bucket(new BucketConfig());
  LoadGroupFromRoot(*bucket, a.Text(0), true, "MgrAddBucket");
  KeepLiveBucketSecrets(m, *bucket);
  r.SetInt(0, m.AddBucket(bucket.release()));
}

void CallAddBackupJob(IZVManager& m, const Args& a, Reply& r) {
  std::unique_ptr<BackupJobConfig> job(new BackupJobConfig());
  LoadGroupFromRoot(*job, a.Text(1), true, "MgrAddBackupJob");
  r.SetInt(0, m.AddBackupJob(a.Int(0), job.release()));
}

void CallCheckBucketPassword(IZVManager& m, const Args& a, Reply& r) {
  std::unique_ptr<BucketConfig> bucket(new BucketConfig());
  LoadGroupFromRoot(*bucket, a.Text(0), false, "MgrCheckBucketPassword");
  KeepLiveBucketSecrets(m, *bucket);
  // The monitor never sees a disk's password: an empty one stands for the
  // password the service keeps for the disk (none: the check is of "").
  const char* password = a.Str(1);
  const CStr kept = bucket->encryptionKey.GetValue();
  if (password == nullptr || *password == '\0') password = kept.c_str();
  r.SetBool(0, m.CheckBucketPassword(bucket.get(), password));
}

void CallStartBackupCleanup(IZVManager& m, const Args& a, Reply& r) {
  ZXMLDocument document;
  ParseDocument(document, a.Text(0), "MgrStartBackupCleanup");
  std::unique_ptr<DeletedFileList> list(new DeletedFileList());
  list->LoadFromXML(document.GetRoot());
  r.SetBool(0, m.StartBackupCleanup(list.release()));
}

RestoreFileList* ReadRestoreList(const ZXMLElement* value) {
  std::unique_ptr<RestoreFileList> list(new RestoreFileList());
  list->DeserializeFrom(value);
  return list.release();
}

void CallChangeBucketPassword(IZVManager& m, const Args& a, Reply& r) {
  std::unique_ptr<ZorvikStringArray> legacyKeys;
  if (a.Present(4)) {
    std::unique_ptr<ZXRValue> value(ZXRValue::Deserialize(a.Value(4)));
    legacyKeys = std::make_unique<ZorvikStringArray>();
    value->GetStringArray(*legacyKeys);
  }
  r.SetBool(0, m.ChangeBucketPassword(a.Int(0), a.Str(1), a.Str(2), a.Bool(3), legacyKeys.get()));
}

void CallCreateBucket(IZVManager& m, const Args& a, Reply& r) {
  std::unique_ptr<BucketConfig> bucket(m.CreateBucket(a.Int(0), a.Int(1), a.Str(2), a.Int(3), a.Str(4)));
  if (bucket != nullptr) r.SetText(0, WriteGroupBelowRoot(*bucket, "BucketConfig"));
}

void CallGetNextBackupJobInfo(IZVManager& m, const Args&, Reply& r) {
  int64_t time = 0;
  CStr name;
  const bool none = m.GetNextBackupJobInfo(time, name);
  r.SetInt(0, static_cast<int32_t>(time));  // the monitor reads 32 bits
  r.SetText(1, name);
  r.SetBool(2, none);
}

void CallGetBackupDirectorySize(IZVManager& m, const Args& a, Reply& r) {
  int32_t fileCount = 0;
  int64_t totalSize = 0;
  m.GetBackupDirectorySize(a.Int(0), a.Str(1), a.Int(2), a.Str(3), a.Bool(4), fileCount, totalSize);
  r.SetInt(0, fileCount);
  r.SetInt64(1, totalSize);
}

void CallGetLastBackupLogEntry(IZVManager& m, const Args& a, Reply& r) {
  int32_t lastModifiedTime = a.Int(0);
  _BackupLog* entry = m.GetLastBackupLogEntry(lastModifiedTime);
  r.SetInt(0, lastModifiedTime);
  if (entry != nullptr) r.SetText(1, LogEntryText(entry));
}

void CallAsyncQueryBackupStats(IZVManager& m, const Args& a, Reply& r) {
  BackupStats stats;
  r.SetBool(0, m.AsyncQueryBackupStats(a.Int(0), a.Str(1), a.Bool(2), stats));
  CStr xml;
  stats.SerializeTo(xml);
  r.SetText(1, xml);
}

void CallBackupConfig(IZVManager& m, const Args&, Reply&) {
  auto* own = dynamic_cast<IZVManagerOwnOperations*>(&m);
  if (own == nullptr) ZV_THROW(xNotSupported, "%s", "BackupConfig");
  own->BackupConfig();
}

template <class List>
CStr ListReply(List* list, CStr (*format)(const List*)) {
  std::unique_ptr<List> owned(list);
  return format(owned.get());
}

#define P(n, t) {n, T::t, false}
#define OPT(n, t) {n, T::t, true}
#define RET(t) {P("return", t)}

// The rows in the interface's order; "mgr.BackupConfig" last.
const ManagerMethodRow kRows[] = {
    {"mgr.LoadConfig", "MgrLoadConfig",
     {P("overrideConfigFilename", String), P("password", String), P("forceLoadOnProtectedKeyFailure", Boolean)},
     RET(Boolean), kStepNone,
     // A settings file name from the wire is never used: the service's own
     // file is loaded.
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.LoadConfig(a.Str(1), a.Bool(2), nullptr)); }},
    {"mgr.SetConfig", "MgrSetConfig", {P("configuration", XmlText)}, {},
     kStepConfigurationText | kStepSecretsIn, CallSetConfig},
    {"mgr.Reconfigure", "MgrReconfigure", {P("configuration", XmlText)}, {},
     kStepConfigurationText | kStepSecretsIn, CallReconfigure},
    {"mgr.SaveConfig", "MgrSaveConfig", {P("allowUserInteraction", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.SaveConfig(a.Int(0)); }},
    {"mgr.DeleteConfig", "MgrDeleteConfig", {}, {}, kStepNone, [](IZVManager& m, const Args&, Reply&) { m.DeleteConfig(); }},
    {"mgr.GetManagerState", "MgrGetManagerState", {}, RET(Int), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetInt(0, m.GetManagerState()); }},
    {"mgr.AddBucket", "MgrAddBucket", {P("configuration", XmlText)}, RET(Int),
     kStepConfigurationText | kStepSecretsIn, CallAddBucket},
    {"mgr.AddBackupJob", "MgrAddBackupJob", {P("bucketID", Int), P("configuration", XmlText)}, RET(Int),
     kStepConfigurationText, CallAddBackupJob},
    {"mgr.RemoveBackupJob", "MgrRemoveBackupJob", {P("bucketID", Int), P("backupJobID", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.RemoveBackupJob(a.Int(0), a.Int(1)); }},
    {"mgr.RemoveBucket", "MgrRemoveBucket", {P("bucketID", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.RemoveBucket(a.Int(0)); }},
    {"mgr.Login", "MgrLogin", {P("firstLogin", Boolean)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.Login(a.Bool(0)); }},
    {"mgr.Startup", "MgrStartup", {}, {}, kStepNone, [](IZVManager& m, const Args&, Reply&) { m.Startup(); }},
    {"mgr.Shutdown", "MgrShutdown", {}, {}, kStepNone, [](IZVManager& m, const Args&, Reply&) { m.Shutdown(); }},
    {"mgr.CopyLastOnlineException", "MgrCopyLastOnlineException", {}, {P("exception", String)}, kStepExceptionReply,
     [](IZVManager& m, const Args&, Reply& r) { r.SetText(0, ExceptionText(m.CopyLastOnlineException())); }},
    {"mgr.GetActiveConfiguration", "MgrGetActiveConfiguration", {}, RET(XmlText),
     kStepConfigurationReply | kStepSecretsOut,
     [](IZVManager& m, const Args&, Reply& r) { r.SetText(0, ConfigurationReply(m.GetActiveConfiguration())); }},
    {"mgr.GetEmptyConfiguration", "MgrGetEmptyConfiguration", {}, RET(XmlText),
     kStepConfigurationReply | kStepSecretsOut,
     [](IZVManager& m, const Args&, Reply& r) { r.SetText(0, ConfigurationReply(m.GetEmptyConfiguration())); }},
    {"mgr.FlushLogs", "MgrFlushLogs", {}, {}, kStepNone, [](IZVManager& m, const Args&, Reply&) { m.FlushLogs(); }},
    {"mgr.GetLastBackupLogEntry", "MgrGetLastBackupLogEntry", {P("lastModifiedTime", Int)},
     {P("lastModifiedTime", Int), OPT("backup", Value)}, kStepNone, CallGetLastBackupLogEntry},
    {"mgr.GetActiveOperationReport", "MgrGetActiveOperationReport", {P("bucketID", Int)}, RET(Value), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetText(0, ValueText(m.GetActiveOperationReport(a.Int(0)))); }},
    {"mgr.GetPendingOperationReport", "MgrGetPendingOperationReport", {P("bucketID", Int)}, RET(Value), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetText(0, ValueText(m.GetPendingOperationReport(a.Int(0)))); }},
    {"mgr.CancelActiveOperation", "MgrCancelActiveOperation", {P("bucketID", Int), P("operationID", Int)}, {},
     kStepNone, [](IZVManager& m, const Args& a, Reply&) { m.CancelActiveOperation(a.Int(0), a.Int(1)); }},
    {"mgr.CancelQueuedOperations", "MgrCancelQueuedOperations", {P("bucketID", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.CancelQueuedOperations(a.Int(0)); }},
    {"mgr.ExpireClearCache", "MgrExpireClearCache", {P("bucketID", Int), P("cacheType", Int), P("clear", Boolean)},
     {}, kStepNone, [](IZVManager& m, const Args& a, Reply&) { m.ExpireClearCache(a.Int(0), a.Int(1), a.Bool(2)); }},
    {"mgr.RunBackup", "MgrRunBackup", {P("bucketID", Int), P("backupJobID", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.RunBackup(a.Int(0), a.Int(1)); }},
    {"mgr.CancelBackupRestore", "MgrCancelBackupRestore", {P("bucketID", Int), P("backupJobID", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.CancelBackupRestore(a.Int(0), a.Int(1)); }},
    {"mgr.RunConsistencyCheck", "MgrRunConsistencyCheck", {P("bucketID", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.RunConsistencyCheck(a.Int(0)); }},
    {"mgr.GetDirectoryListing", "MgrGetDirectoryListing", {P("bucketID", Int), P("path", String)}, RET(Value),
     kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetText(0, ValueText(m.GetDirectoryListing(a.Int(0), a.Str(1)))); }},
    {"mgr.GetBackupVaultList", "MgrGetBackupVaultList", {P("bucketID", Int)}, RET(XmlText), kStepListReply,
     [](IZVManager& m, const Args& a, Reply& r) {
       r.SetText(0, ListReply(m.GetBackupVaultList(a.Int(0)), FormatBackupVaultListXML));
     }},
    {"mgr.GetBackupList", "MgrGetBackupList", {P("bucketID", Int), P("backupGUID", String)}, RET(XmlText),
     kStepListReply,
     [](IZVManager& m, const Args& a, Reply& r) {
       r.SetText(0, ListReply(m.GetBackupList(a.Int(0), a.Str(1)), FormatBackupListXML));
     }},
    {"mgr.OpenBackupVaultForRestore", "MgrOpenBackupVaultForRestore",
     {P("bucketID", Int), P("backupGUID", String), P("openIfNotPresent", Boolean)}, RET(Int), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) {
       r.SetInt(0, m.OpenBackupVaultForRestore(a.Int(0), a.Str(1), a.Bool(2)));
     }},
    {"mgr.GetBackupDirectoryListing", "MgrGetBackupDirectoryListing",
     {P("bucketID", Int), P("backupGUID", String), P("backupID", Int), P("path", String),
      P("includeDirectories", Boolean), P("includeFiles", Boolean)},
     RET(Value), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) {
       r.SetText(0, ValueText(m.GetBackupDirectoryListing(a.Int(0), a.Str(1), a.Int(2), a.Str(3), a.Bool(4), a.Bool(5))));
     }},
    {"mgr.GetBackupDirectorySize", "MgrGetBackupDirectorySize",
     {P("bucketID", Int), P("backupGUID", String), P("backupID", Int), P("path", String), P("includeSubdirs", Boolean)},
     {P("fileCount", Int), P("totalSize", Int64)}, kStepNone, CallGetBackupDirectorySize},
    {"mgr.GetSnapshotDirectoryListing", "MgrGetSnapshotDirectoryListing",
     {P("bucketID", Int), P("path", String), P("snapshotTime", Int64)}, RET(Value), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) {
       r.SetText(0, ValueText(m.GetSnapshotDirectoryListing(a.Int(0), a.Str(1), a.Int64(2))));
     }},
    {"mgr.StartBlockRestore", "MgrStartBlockRestore",
     {P("bucketID", Int), P("backupGUID", String), P("rfList", Value)}, {}, kStepRestoreFileList,
     [](IZVManager& m, const Args& a, Reply&) { m.StartBlockBackupRestore(a.Int(0), a.Str(1), ReadRestoreList(a.Value(2))); }},
    {"mgr.StartLegacyRestore", "MgrStartLegacyRestore", {P("bucketID", Int), P("rfList", Value)}, {},
     kStepRestoreFileList,
     [](IZVManager& m, const Args& a, Reply&) { m.StartLegacyRestore(a.Int(0), ReadRestoreList(a.Value(1))); }},
    {"mgr.StartBackupSearch", "MgrStartBackupSearch",
     {P("bucketID", Int), P("backupJobID", Int), P("notifyParam", Int)}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.StartBackupSearch(a.Int(0), a.Int(1), a.Int(2))); }},
    {"mgr.StartBackupCleanup", "MgrStartBackupCleanup", {P("list", XmlText)}, RET(Boolean), kStepDeletedFileList,
     CallStartBackupCleanup},
    {"mgr.StartBackupGarbageCollection", "MgrStartBackupGarbageCollection", {P("bucketID", Int)}, RET(Boolean),
     kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.StartBackupGarbageCollection(a.Int(0))); }},
    {"mgr.StartBackupOptimization", "MgrStartBackupOptimization", {P("bucketID", Int)}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.StartBackupOptimization(a.Int(0))); }},
    {"mgr.GetNextBackupJobInfo", "MgrGetNextBackupJobInfo", {},
     {P("time", Int), P("name", String), P("return", Boolean)}, kStepNone, CallGetNextBackupJobInfo},
    {"mgr.RestartKeyManagerForBucketByID", "MgrRestartKeyManagerForBucketByID", {P("bucketID", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.RestartKeyManagerForBucketByID(a.Int(0)); }},
    {"mgr.StartDrives", "MgrStartDrives", {}, {}, kStepNone, [](IZVManager& m, const Args&, Reply&) { m.StartDrives(); }},
    {"mgr.ShutdownDrives", "MgrShutdownDrives", {}, {}, kStepNone,
     [](IZVManager& m, const Args&, Reply&) { m.ShutdownDrives(); }},
    {"mgr.RemapDrive", "MgrRemapDrive", {P("bucketID", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.RemapDrive(a.Int(0)); }},
    {"mgr.EnableAllBackups", "MgrEnableAllBackups", {P("enable", Boolean)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.EnableAllBackups(a.Bool(0)); }},
    {"mgr.IsAllBackupsEnabled", "MgrIsAllBackupsEnabled", {}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetBool(0, m.IsAllBackupsEnabled()); }},
    {"mgr.EnableSync", "MgrEnableSync", {P("enable", Boolean)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.EnableSync(a.Bool(0)); }},
    {"mgr.IsSyncEnabled", "MgrIsSyncEnabled", {}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetBool(0, m.IsSyncEnabled()); }},
    {"mgr.IsActive", "MgrIsActive", {}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetBool(0, m.IsActive()); }},
    {"mgr.IsConfigured", "MgrIsConfigured", {}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetBool(0, m.IsConfigured()); }},
    {"mgr.UpgradeBucket", "MgrUpgradeBucket",
     {P("bucketID", Int), P("name", String), P("highSecurity", Boolean), P("password", String),
      P("encryptFilenames", Boolean), P("delete", Boolean)},
     {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) {
       m.UpgradeBucket(a.Int(0), a.Str(1), a.Bool(2), a.Str(3), a.Bool(4), a.Bool(5));
     }},
    {"mgr.GetPlatform", "MgrGetPlatform", {}, RET(Int), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetInt(0, m.GetPlatform()); }},
    {"mgr.GetWindowsVersion", "MgrGetWindowsVersion", {}, RET(Int), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetInt(0, m.GetWindowsVersion()); }},
    {"mgr.GetMacVersion", "MgrGetMacVersion", {}, RET(Int), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetInt(0, m.GetMacVersion()); }},
    {"mgr.GetAvailableDrives", "MgrGetAvailableDrives", {}, RET(Int), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetInt(0, m.GetAvailableDrives()); }},
    {"mgr.NetAddConnection", "MgrNetAddConnection", {P("path", String), P("username", String), P("password", String)},
     RET(Boolean), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.NetAddConnection(a.Str(0), a.Str(1), a.Str(2))); }},
    {"mgr.NetCancelConnection", "MgrNetCancelConnection", {P("path", String)}, RET(Int), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetInt(0, m.NetCancelConnection(a.Str(0))); }},
    {"mgr.ImpersonateNetworkUser", "MgrImpersonateNetworkUser", {P("username", String), P("password", String)},
     RET(Boolean), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.ImpersonateNetworkUser(a.Str(0), a.Str(1))); }},
    {"mgr.kMMgrRevertNetworkUserToSelf", "MgrRevertNetworkUserToSelf", {}, {}, kStepNone,
     [](IZVManager& m, const Args&, Reply&) { m.RevertNetworkUserToSelf(); }},
    {"mgr.DirectoryExistsUTF8", "MgrDirectoryExistsUTF8", {P("path", String)}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.DirectoryExistsUTF8(a.Str(0))); }},
    {"mgr.IsDirectoryWriteableUTF8", "MgrIsDirectoryWriteableUTF8", {P("path", String)}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.IsDirectoryWriteableUTF8(a.Str(0))); }},
    {"mgr.HasBackupPrivilege", "MgrHasBackupPrivilege", {}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetBool(0, m.HasBackupPrivilege()); }},
    {"mgr.TestServiceNetConnection", "MgrTestServiceNetConnection", {}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetBool(0, m.TestServiceNetConnection()); }},
    {"mgr.GetLocalDirectoryListing", "MgrGetLocalDirectoryListing", {P("path", String), P("includeFiles", Boolean)},
     RET(Value), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) {
       r.SetText(0, ValueText(m.GetLocalDirectoryListing(a.Str(0), a.Bool(1))));
     }},
    {"mgr.CreateLocalDirectory", "MgrCreateLocalDirectory", {P("path", String)}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.CreateLocalDirectory(a.Str(0))); }},
    {"mgr.GetWebAccessURLByBucketID", "MgrGetWebAccessURLByBucketID", {P("bucketID", Int)}, RET(String), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetText(0, m.GetWebAccessURLByBucketID(a.Int(0))); }},
    {"mgr.RunSingleOnlineCheck", "MgrRunSingleOnlineCheck", {P("configuration", String)},
     {P("return", Boolean), P("lastException", String)}, kStepExceptionReply,
     [](IZVManager& m, const Args& a, Reply& r) {
       ZVException* last = nullptr;
       r.SetBool(0, m.RunSingleOnlineCheck(a.Str(0), last));
       r.SetText(1, ExceptionText(last));
     }},
    {"mgr.IsOnline", "MgrIsOnline", {P("useCache", Boolean)}, {P("return", Boolean), P("lastException", String)},
     kStepExceptionReply,
     [](IZVManager& m, const Args& a, Reply& r) {
       ZVException* last = nullptr;
       r.SetBool(0, m.IsOnline(a.Bool(0), last));
       r.SetText(1, ExceptionText(last));
     }},
    {"mgr.UpdateNetworkDrives", "MgrUpdateNetworkDrives", {}, {}, kStepNone,
     [](IZVManager& m, const Args&, Reply&) { m.UpdateNetworkDrives(); }},
    {"mgr.CheckAmazonS3Credentials", "MgrCheckAmazonS3Credentials", {P("accessKey", String), P("secretKey", String)},
     RET(Boolean), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.CheckAmazonS3Credentials(a.Str(0), a.Str(1))); }},
    {"mgr.CheckBucketPassword", "MgrCheckBucketPassword", {P("configuration", XmlText), P("password", String)},
     RET(Boolean), kStepConfigurationText | kStepSecretsIn, CallCheckBucketPassword},
    {"mgr.CreateBucket", "MgrCreateBucket",
     {P("bucketType", Int), P("accountType", Int), P("name", String), P("location", Int), P("accessKey", String)},
     {OPT("return", XmlText)}, kStepCreateBucket, CallCreateBucket},
    {"mgr.ChangeBucketPassword", "MgrChangeBucketPassword",
     {P("bucketID", Int), OPT("oldPassword", String), OPT("password", String), P("encryptFilenames", Boolean),
      OPT("legacyKeys", Value)},
     RET(Boolean), kStepChangePassword, CallChangeBucketPassword},
    {"mgr.GetBucketList", "MgrGetBucketList", {}, RET(XmlText), kStepListReply | kStepSecretsOut,
     [](IZVManager& m, const Args&, Reply& r) { r.SetText(0, ListReply(m.GetBucketList(), FormatBucketListXML)); }},
    {"mgr.DeleteBucket", "MgrDeleteBucket", {P("accountType", Int), P("name", String), P("accessKey", String)}, {},
     kStepNone, [](IZVManager& m, const Args& a, Reply&) { m.DeleteBucket(a.Int(0), a.Str(1), a.Str(2)); }},
    {"mgr.DeleteBackupVault", "MgrDeleteBackupVault", {P("bucketID", Int), P("backupGUID", String)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.DeleteBackupVault(a.Int(0), a.Str(1)); }},
    {"mgr.CreateBackupVault", "MgrCreateBackupVault", {P("bucketID", Int)}, {}, kStepNone,
     [](IZVManager& m, const Args& a, Reply&) { m.CreateBackupVault(a.Int(0)); }},
    {"mgr.AsyncQueryBackupStats", "MgrAsyncQueryBackupStats",
     {P("bucketID", Int), P("backupGUID", String), P("startNewQuery", Boolean)},
     {P("return", Boolean), P("stats", Value)}, kStepNone, CallAsyncQueryBackupStats},
    {"mgr.UpdateSubAccount", "MgrUpdateSubAccount", {P("password", String)}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args& a, Reply& r) { r.SetBool(0, m.UpdateSubAccount(a.Str(0))); }},
    {"mgr.IsSubAccountPasswordUpdatable", "MgrIsSubAccountPasswordUpdatable", {}, RET(Boolean), kStepNone,
     [](IZVManager& m, const Args&, Reply& r) { r.SetBool(0, m.IsSubAccountPasswordUpdatable()); }},
    {"mgr.BackupConfig", "MgrBackupConfig", {}, {}, kStepManagerOwn, CallBackupConfig},
};

#undef P
#undef OPT
#undef RET

constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];
static_assert(kRowCount == 81, "one row per wire method");

int CompareName(const char* elementKey, const char* key) { return std::strcmp(elementKey, key); }

void DecodeParams(const ManagerMethodRow& row, ZXRMethodCall& call, Args& args) {
  const size_t count = row.ParamCount();
  args.Slots().resize(count);
  for (size_t i = 0; i < count; ++i) {
    const ManagerWireParam& p = row.params[i];
    Args::Slot& slot = args.Slots()[i];
    if (p.optional && !call.ContainsParam(p.name)) continue;
    slot.present = true;
    switch (p.type) {
      case T::Int:
        slot.number = ZXRValue::IntFromValueXml(call.GetElementForParamByName(p.name));
        break;
      case T::Boolean:
        slot.number = ZXRValue::BoolFromValueXml(call.GetElementForParamByName(p.name)) ? 1 : 0;
        break;
      case T::Int64:
        slot.number = ZXRValue::Int64FromValueXml(call.GetElementForParamByName(p.name));
        break;
      case T::String:
      case T::XmlText:
        slot.text = call.GetStringParam(p.name);
        break;
      case T::Value:
        slot.value = call.GetElementForParamByName(p.name);
        break;
    }
  }
}

void EncodeReply(const ManagerMethodRow& row, Reply& reply, ZXRMethodResponse& response) {
  const size_t count = row.ReplyCount();
  for (size_t i = 0; i < count; ++i) {
    const ManagerWireParam& p = row.replies[i];
    const bool set = i < reply.Slots().size() && reply.Slots()[i].set;
    if (!set) {
      if (p.optional) continue;
      ZV_THROW(xAssertFailed, "%s: reply %s not set", row.wireName, p.name);
    }
    const Reply::Slot& slot = reply.Slots()[i];
    switch (p.type) {
      case T::Int:
        response.AddIntParam(p.name, static_cast<int32_t>(slot.number));
        break;
      case T::Boolean:
        response.AddBoolParam(p.name, slot.number == 1);
        break;
      case T::Int64:
        response.AddInt64Param(p.name, slot.number);
        break;
      case T::String:
      case T::XmlText:
        response.AddParam(p.name, slot.text.c_str());
        break;
      case T::Value:
        response.AddParamRaw(p.name, slot.text.c_str());
        break;
    }
  }
}

}  // namespace

size_t ManagerMethodRow::ParamCount() const {
  size_t n = 0;
  while (n < kMaxParams && params[n].name != nullptr) ++n;
  return n;
}

size_t ManagerMethodRow::ReplyCount() const {
  size_t n = 0;
  while (n < kMaxReplies && replies[n].name != nullptr) ++n;
  return n;
}

const ManagerMethodRow* GetManagerMethodTable(size_t& count) {
  count = kRowCount;
  return kRows;
}

const ManagerMethodRow* FindManagerMethodRow(const char* wireName) {
  if (wireName == nullptr) return nullptr;
  for (const ManagerMethodRow& row : kRows) {
    if (std::strcmp(row.wireName, wireName) == 0) return &row;
  }
  return nullptr;
}

ManagerMethodHandlerTable::ManagerMethodHandlerTable() : ZorvikHash(HashString, CompareName) {}

ManagerMethodHandlerTable::~ManagerMethodHandlerTable() { RemoveAll(); }

const ManagerMethodRow* ManagerMethodHandlerTable::Find(const char* wireName) {
  const ManagerMethodCallHandler* handler = wireName != nullptr ? ZorvikHash::Find(wireName) : nullptr;
  return handler != nullptr ? handler->row : nullptr;
}

void RegisterManagerMethodHandlers(ManagerMethodHandlerTable& table) {
  for (const ManagerMethodRow& row : kRows) {
    auto* handler = new ManagerMethodCallHandler();
    handler->row = &row;
    table.Add(handler);
  }
}

void RunManagerMethod(const ManagerMethodRow& row, IZVManager& manager, ZXRMethodCall& call,
                      ZXRMethodResponse& response) {
  Args args;
  Reply reply;
  try {
    DecodeParams(row, call, args);
    row.call(manager, args, reply);
  } catch (ZVException& e) {
    if ((row.steps & (kStepConfigurationText | kStepDeletedFileList)) == 0) throw;
    e.AddStackFrame(__FILE__, __LINE__, row.origin);
    throw;
  }
  EncodeReply(row, reply, response);
}

void DispatchManagerMethod(ManagerMethodHandlerTable& table, IZVManager& manager, ZXRMethodCall& call,
                           ZXRMethodResponse& response) {
  const ManagerMethodRow* row = table.Find(call.GetMethodName().c_str());
  if (row == nullptr) ZV_THROW(xMethodNotFound, "Method %s not recognized.", call.GetMethodName());
  RunManagerMethod(*row, manager, call, response);
}
