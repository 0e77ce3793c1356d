#include "service/ZVManagerProxy.h"

#include <memory>

#include "config/ZorvikConfigFile.h"
#include "core/ZVErrorCodes.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZXRValue.h"
#include "core/ZorvikTrace.h"
#include "service/ResultListParsers.h"
#include "service/ZVManagerProxyTable.h"

using Response = std::unique_ptr<ZXRMethodResponse>;

namespace {

void AddMethodFrame(ZVException& e, const char* method) {
  e.AddStackFrame(__FILE__, __LINE__, CStrFormat("ZVManagerProxy::%s", method).c_str());
}

// Reply readers; a named parameter the reply lacks is 10 "xXMLParseFailed".
int32_t ReplyInt(const ZXRMethodResponse& response, const char* name) {
  return ZXRValue::IntFromValueXml(response.GetElementForParamByName(name));
}
bool ReplyBool(const ZXRMethodResponse& response, const char* name) {
  return ZXRValue::BoolFromValueXml(response.GetElementForParamByName(name));
}
int64_t ReplyInt64(const ZXRMethodResponse& response, const char* name) {
  return ZXRValue::Int64FromValueXml(response.GetElementForParamByName(name));
}
CStr ReplyString(const ZXRMethodResponse& response, const char* name) {
  return ZXRValue::StringFromValueXml(response.GetElementForParamByName(name));
}
DirectoryList* ReplyDirectoryList(const ZXRMethodResponse& response) {
  const ZXMLElement* element = response.GetElementForParamByName("return");
  std::unique_ptr<DirectoryList> list(new DirectoryList());
  list->DeserializeFrom(element);
  return list.release();
}
// A new report, empty, read from "return" when the reply (if any) holds it.
OperationReport* ReplyOperationReport(const ZXRMethodResponse* response) {
  std::unique_ptr<OperationReport> report(new OperationReport());
  if (response != nullptr && response->ContainsParam("return")) {
    report->DeserializeFrom(response->GetElementForParamByName("return"));
  }
  return report.release();
}
// "return" when the reply holds it, else 0.
int32_t ReplyIntOrZero(const ZXRMethodResponse* response) {
  return response != nullptr && response->ContainsParam("return") ? ReplyInt(*response, "return") : 0;
}
// "lastException": a new exception, or none when empty.
ZVException* ReplyException(const ZXRMethodResponse& response, const char* name) {
  const CStr text = ReplyString(response, name);
  if (text.IsEmpty()) return nullptr;
  return new ZXRException(text.c_str());
}

// A configuration object as the text of a new document with the given root
// element: 111 "xXMLCreationError" when the root cannot be made.
template <class Config>
CStr ConfigurationDocument(const Config& config, const char* rootName) {
  ZXMLDocument document;
  ZXMLElement* root = document.AddElement(nullptr, rootName, nullptr);
  if (root == nullptr) ZV_THROW(xXMLCreationError, "%s", "Unable to create XML representation.");
  config.SaveToXML(root, nullptr);
  return document.ToString();
}

}  // namespace

// One call of a row: the parameters are appended in the row's order (each
// checked against the row's type), then the finished call is sent.
class ZVManagerProxy::Call {
 public:
  Call(const char* method, int32_t handle) : row_(ManagerProxyRow(method)), call_(row_.wireName) {
    call_.AddIntParam("objectHandle", handle);
  }

  const ZVManagerProxyRow& Row() const { return row_; }

  Call& Int(int32_t value) {
    call_.AddIntParam(Next(ManagerWireType::Int).name, value);
    return *this;
  }
  Call& Bool(bool value) {
    call_.AddBoolParam(Next(ManagerWireType::Boolean).name, value);
    return *this;
  }
  Call& Int64(int64_t value) {
    call_.AddInt64Param(Next(ManagerWireType::Int64).name, value);
    return *this;
  }
  // A null text is left out when the row says the parameter is optional;
  // otherwise AddParam refuses it with 87 "xNotSupported".
  Call& String(const char* text) {
    const ManagerWireParam& param = Next(ManagerWireType::String);
    if (text != nullptr || !param.optional) call_.AddParam(param.name, text);
    return *this;
  }
  Call& XmlText(const CStr& text) {
    call_.AddParam(Next(ManagerWireType::XmlText).name, text.c_str());
    return *this;
  }
  // A value's XML; null leaves an optional parameter out.
  Call& Value(const CStr* xml) {
    const ManagerWireParam& param = Next(ManagerWireType::Value);
    if (xml != nullptr || !param.optional) call_.AddParamRaw(param.name, xml == nullptr ? nullptr : xml->c_str());
    return *this;
  }

  // Finishes the call and sends it, attempt after attempt as the row says,
  // the time-out doubled each time; the last failure is thrown.
  Response Send() {
    ZV_ASSERT(next_ == row_.ParamCount());
    call_.Finish();
    for (int32_t attempt = 0;; ++attempt) {
      try {
        Response response(new ZXRMethodResponse());
        GetTransport()->Perform(call_, *response, row_.TimeoutOfAttempt(attempt));
        return response;
      } catch (ZVException&) {
        if (attempt + 1 >= row_.attempts) throw;
      }
    }
  }

  // Send under the row's failure class: the response, or null when the
  // failure was swallowed.
  Response Exchange(ZVException** slot = nullptr) {
    try {
      return Send();
    } catch (ZVException& e) {
      HandleFailure(row_, e, slot);
      return nullptr;
    }
  }

 private:
  const ManagerWireParam& Next(ManagerWireType type) {
    ZV_ASSERT(next_ < row_.ParamCount() && row_.params[next_].type == type);
    return row_.params[next_++];
  }

  const ZVManagerProxyRow& row_;
  ZXRMethodCall call_;
  size_t next_ = 0;
};

void ZVManagerProxy::HandleFailure(const ZVManagerProxyRow& row, ZVException& e, ZVException** slot) {
  switch (row.failureClass) {
    case ZVProxyFailureClass::Propagate:
      throw;
    case ZVProxyFailureClass::Rethrow:
      AddMethodFrame(e, row.method);
      throw ZVException(e);
    case ZVProxyFailureClass::TransportOnly:
      AddMethodFrame(e, row.method);
      if (e.GetCode() == ZVCode::xServiceTransport || e.GetCode() == ZVCode::xGatewayTransport) {
        throw ZVException(e);
      }
      ZREPORT(2, 2, e, "%s", "Communication error");
      return;
    case ZVProxyFailureClass::Error:
      AddMethodFrame(e, row.method);
      ZREPORT(2, 2, e, "%s", "Error");
      return;
    case ZVProxyFailureClass::Warning:
      ZREPORT(4, 1, e, "%s", "XML-RPC error");
      return;
    case ZVProxyFailureClass::Report:
      ZREPORT(2, 2, e, "%s", row.report);
      return;
    case ZVProxyFailureClass::OutSlot:
      if (slot != nullptr) *slot = new ZVException(e);
      return;
  }
}

ZVManagerProxy::ZVManagerProxy(ZorvikManagerEvents* sink) : sink_(sink) {}

ZVManagerProxy::~ZVManagerProxy() {
  try {
    // Without a handle: the front answers "ManagerRelease", and a call naming
    // the manager's handle would go to the manager, which refuses it.
    ZXRMethodCall call("ManagerRelease");
    call.Finish();
    ZXRMethodResponse response;
    GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVManagerProxy::~ZVManagerProxy");
    ZREPORT(2, 2, e, "%s", "Error");
  }
}

void ZVManagerProxy::Retain() {
  ZXRMethodCall call("ManagerRetain");
  call.Finish();
  ZXRMethodResponse response;
  try {
    GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVManagerProxy::Retain");
    throw ZVException(e);
  }
  objectHandle_.store(ReplyInt(response, "objectHandle"), std::memory_order_relaxed);
}

// The configuration.

bool ZVManagerProxy::LoadConfig(const char* password, bool forceLoadOnProtectedKeyFailure,
                                const char* overrideConfigFilename) {
  Call call("LoadConfig", GetObjectHandle());
  call.String(password).Bool(forceLoadOnProtectedKeyFailure).String(overrideConfigFilename == nullptr ? ""
                                                                                                      : overrideConfigFilename);
  return ReplyBool(*call.Exchange(), "return");
}

void ZVManagerProxy::SetConfig(GlobalConfig* configuration) {
  std::unique_ptr<GlobalConfig> owned(configuration);
  Call call("SetConfig", GetObjectHandle());
  call.XmlText(ZorvikConfigFile::SaveConfigToBuffer(*owned, false));
  owned.reset();
  call.Exchange();
}

void ZVManagerProxy::Reconfigure(GlobalConfig* configuration) {
  std::unique_ptr<GlobalConfig> owned(configuration);
  Call call("Reconfigure", GetObjectHandle());
  call.XmlText(ZorvikConfigFile::SaveConfigToBuffer(*owned, false));
  owned.reset();
  call.Exchange();
}

void ZVManagerProxy::SaveConfig(int32_t allowUserInteraction) {
  Call("SaveConfig", GetObjectHandle()).Int(allowUserInteraction).Exchange();
}

void ZVManagerProxy::DeleteConfig() { Call("DeleteConfig", GetObjectHandle()).Exchange(); }

int32_t ZVManagerProxy::GetManagerState() {
  Response response = Call("GetManagerState", GetObjectHandle()).Exchange();
  return response ? ReplyInt(*response, "return") : 0;
}

// Online disks and their jobs.

int32_t ZVManagerProxy::AddBucket(BucketConfig* bucket) {
  std::unique_ptr<BucketConfig> owned(bucket);
  Call call("AddBucket", GetObjectHandle());
  // The row's failure class covers writing the configuration, the call and
  // the decoding alike.
  try {
    call.XmlText(ConfigurationDocument(*owned, "BucketConfig"));
    owned.reset();
    return ReplyInt(*call.Send(), "return");
  } catch (ZVException& e) {
    HandleFailure(call.Row(), e, nullptr);
    return 0;
  }
}

int32_t ZVManagerProxy::AddBackupJob(int32_t bucketID, BackupJobConfig* job) {
  std::unique_ptr<BackupJobConfig> owned(job);
  Call call("AddBackupJob", GetObjectHandle());
  call.Int(bucketID).XmlText(ConfigurationDocument(*owned, "BackupJob"));
  owned.reset();
  Response response = call.Exchange();
  return response ? ReplyInt(*response, "return") : 0;
}

void ZVManagerProxy::RemoveBackupJob(int32_t bucketID, int32_t backupJobID) {
  Call("RemoveBackupJob", GetObjectHandle()).Int(bucketID).Int(backupJobID).Exchange();
}

void ZVManagerProxy::RemoveBucket(int32_t bucketID) {
  Call("RemoveBucket", GetObjectHandle()).Int(bucketID).Exchange();
}

// Life cycle and state.

void ZVManagerProxy::Login(bool firstLogin) { Call("Login", GetObjectHandle()).Bool(firstLogin).Exchange(); }

void ZVManagerProxy::Startup() { Call("Startup", GetObjectHandle()).Exchange(); }

void ZVManagerProxy::Shutdown() { Call("Shutdown", GetObjectHandle()).Exchange(); }

void ZVManagerProxy::Think(int64_t) {}

ZVException* ZVManagerProxy::CopyLastOnlineException() {
  Response response = Call("CopyLastOnlineException", GetObjectHandle()).Exchange();
  return response ? ReplyException(*response, "exception") : nullptr;
}

GlobalConfig* ZVManagerProxy::GetActiveConfiguration() {
  Call call("GetActiveConfiguration", GetObjectHandle());
  Response response = call.Exchange();
  std::unique_ptr<GlobalConfig> config(new GlobalConfig());
  // What the reply held is kept as far as it could be read.
  try {
    CStr text = ReplyString(*response, "return");
    ZorvikConfigFile::LoadConfigFromBuffer(text, *config, nullptr, false, false);
  } catch (ZVException& e) {
    AddMethodFrame(e, call.Row().method);
    ZREPORT(2, 2, e, "%s", "Error");
  }
  return config.release();
}

GlobalConfig* ZVManagerProxy::GetEmptyConfiguration() {
  Response response = Call("GetEmptyConfiguration", GetObjectHandle()).Exchange();
  std::unique_ptr<GlobalConfig> config(new GlobalConfig());
  CStr text = ReplyString(*response, "return");
  ZorvikConfigFile::LoadConfigFromBuffer(text, *config, nullptr, false, false);
  return config.release();
}

void ZVManagerProxy::FlushLogs() { Call("FlushLogs", GetObjectHandle()).Exchange(); }

_BackupLog* ZVManagerProxy::GetLastBackupLogEntry(int32_t& lastModifiedTime) {
  Response response = Call("GetLastBackupLogEntry", GetObjectHandle()).Int(lastModifiedTime).Exchange();
  if (!response) return nullptr;
  const int32_t modified = ReplyInt(*response, "lastModifiedTime");
  std::unique_ptr<_BackupLog> entry;
  if (response->ContainsParam("backup")) {
    std::unique_ptr<ZXRValue> value(ZXRValue::Deserialize(response->GetElementForParamByName("backup")));
    entry.reset(_BackupLog::FromStruct(*value->GetStruct()));
  }
  lastModifiedTime = modified;
  return entry.release();
}

// Operation control.

OperationReport* ZVManagerProxy::GetActiveOperationReport(int32_t bucketID) {
  Response response = Call("GetActiveOperationReport", GetObjectHandle()).Int(bucketID).Exchange();
  return ReplyOperationReport(response.get());
}

OperationReport* ZVManagerProxy::GetPendingOperationReport(int32_t bucketID) {
  Response response = Call("GetPendingOperationReport", GetObjectHandle()).Int(bucketID).Exchange();
  return ReplyOperationReport(response.get());
}

void ZVManagerProxy::CancelActiveOperation(int32_t bucketID, int32_t operationID) {
  Call("CancelActiveOperation", GetObjectHandle()).Int(bucketID).Int(operationID).Exchange();
}

void ZVManagerProxy::CancelQueuedOperations(int32_t bucketID) {
  Call("CancelQueuedOperations", GetObjectHandle()).Int(bucketID).Exchange();
}

void ZVManagerProxy::ExpireClearCache(int32_t bucketID, int32_t cacheType, bool clear) {
  Call("ExpireClearCache", GetObjectHandle()).Int(bucketID).Int(cacheType).Bool(clear).Exchange();
}

void ZVManagerProxy::RunBackup(int32_t bucketID, int32_t backupJobID) {
  Call("RunBackup", GetObjectHandle()).Int(bucketID).Int(backupJobID).Exchange();
}

void ZVManagerProxy::CancelBackupRestore(int32_t bucketID, int32_t backupJobID) {
  Call("CancelBackupRestore", GetObjectHandle()).Int(bucketID).Int(backupJobID).Exchange();
}

void ZVManagerProxy::RunConsistencyCheck(int32_t bucketID) {
  Call("RunConsistencyCheck", GetObjectHandle()).Int(bucketID).Exchange();
}

// Listings, vaults, restores and backup operations.

DirectoryList* ZVManagerProxy::GetDirectoryListing(int32_t bucketID, const char* path) {
  return ReplyDirectoryList(*Call("GetDirectoryListing", GetObjectHandle()).Int(bucketID).String(path).Exchange());
}

BackupVaultInfoList* ZVManagerProxy::GetBackupVaultList(int32_t bucketID) {
  Response response = Call("GetBackupVaultList", GetObjectHandle()).Int(bucketID).Exchange();
  return ParseOutXMLList<BackupVaultInfoList>(ReplyString(*response, "return").c_str());
}

BackupInfoList* ZVManagerProxy::GetBackupList(int32_t bucketID, const char* backupGUID) {
  Response response = Call("GetBackupList", GetObjectHandle()).Int(bucketID).String(backupGUID).Exchange();
  return ParseOutXMLList<BackupInfoList>(ReplyString(*response, "return").c_str());
}

int32_t ZVManagerProxy::OpenBackupVaultForRestore(int32_t bucketID, const char* backupGUID, bool openIfNotPresent) {
  Call call("OpenBackupVaultForRestore", GetObjectHandle());
  call.Int(bucketID).String(backupGUID).Bool(openIfNotPresent);
  return ReplyInt(*call.Exchange(), "return");
}

DirectoryList* ZVManagerProxy::GetBackupDirectoryListing(int32_t bucketID, const char* backupGUID, int32_t backupID,
                                                         const char* path, bool includeDirectories,
                                                         bool includeFiles) {
  Call call("GetBackupDirectoryListing", GetObjectHandle());
  call.Int(bucketID).String(backupGUID).Int(backupID).String(path).Bool(includeDirectories).Bool(includeFiles);
  return ReplyDirectoryList(*call.Exchange());
}

void ZVManagerProxy::GetBackupDirectorySize(int32_t bucketID, const char* backupGUID, int32_t backupID,
                                            const char* path, bool includeSubdirs, int32_t& fileCount,
                                            int64_t& totalSize) {
  Call call("GetBackupDirectorySize", GetObjectHandle());
  call.Int(bucketID).String(backupGUID).Int(backupID).String(path).Bool(includeSubdirs);
  Response response = call.Exchange();
  fileCount = ReplyInt(*response, "fileCount");
  totalSize = ReplyInt64(*response, "totalSize");
}

DirectoryList* ZVManagerProxy::GetSnapshotDirectoryListing(int32_t bucketID, const char* path,
                                                           int64_t snapshotTime) {
  Call call("GetSnapshotDirectoryListing", GetObjectHandle());
  call.Int(bucketID).String(path).Int64(snapshotTime);
  return ReplyDirectoryList(*call.Exchange());
}

void ZVManagerProxy::StartBlockBackupRestore(int32_t bucketID, const char* backupGUID, RestoreFileList* list) {
  std::unique_ptr<RestoreFileList> owned(list);
  Call call("StartBlockBackupRestore", GetObjectHandle());
  CStr xml;
  owned->SerializeTo(xml);
  call.Int(bucketID).String(backupGUID).Value(&xml);
  owned.reset();  // released once the call text is complete, before sending
  call.Exchange();
}

void ZVManagerProxy::StartLegacyRestore(int32_t bucketID, RestoreFileList* list) {
  std::unique_ptr<RestoreFileList> owned(list);
  Call call("StartLegacyRestore", GetObjectHandle());
  CStr xml;
  owned->SerializeTo(xml);
  call.Int(bucketID).Value(&xml);
  owned.reset();
  call.Exchange();
}

bool ZVManagerProxy::StartBackupSearch(int32_t bucketID, int32_t backupJobID, int32_t notifyParam) {
  Call call("StartBackupSearch", GetObjectHandle());
  Response response = call.Int(bucketID).Int(backupJobID).Int(notifyParam).Exchange();
  return response ? ReplyBool(*response, "return") : call.Row().fallback != 0;
}

bool ZVManagerProxy::StartBackupCleanup(DeletedFileList* list) {
  std::unique_ptr<DeletedFileList> owned(list);
  Call call("StartBackupCleanup", GetObjectHandle());
  CStr xml;
  owned->ToXML(xml);
  owned.reset();
  Response response = call.XmlText(xml).Exchange();
  return response ? ReplyBool(*response, "return") : call.Row().fallback != 0;
}

bool ZVManagerProxy::StartBackupGarbageCollection(int32_t bucketID) {
  Call call("StartBackupGarbageCollection", GetObjectHandle());
  Response response = call.Int(bucketID).Exchange();
  return response ? ReplyBool(*response, "return") : call.Row().fallback != 0;
}

bool ZVManagerProxy::StartBackupOptimization(int32_t bucketID) {
  Call call("StartBackupOptimization", GetObjectHandle());
  Response response = call.Int(bucketID).Exchange();
  return response ? ReplyBool(*response, "return") : call.Row().fallback != 0;
}

bool ZVManagerProxy::GetNextBackupJobInfo(int64_t& time, CStr& name) {
  Call call("GetNextBackupJobInfo", GetObjectHandle());
  Response response = call.Exchange();
  if (!response) return call.Row().fallback != 0;
  const int64_t nextTime = ReplyInt(*response, "time");  // sign-extended
  CStr nextName = ReplyString(*response, "name");
  const bool result = ReplyBool(*response, "return");
  time = nextTime;
  name = nextName;
  return result;
}

// Keys, drives, switches, upgrade.

void ZVManagerProxy::RestartKeyManagerForBucketByID(int32_t bucketID) {
  Call("RestartKeyManagerForBucketByID", GetObjectHandle()).Int(bucketID).Exchange();
}

void ZVManagerProxy::StartDrives() { Call("StartDrives", GetObjectHandle()).Exchange(); }

void ZVManagerProxy::ShutdownDrives() { Call("ShutdownDrives", GetObjectHandle()).Exchange(); }

void ZVManagerProxy::RemapDrive(int32_t bucketID) { Call("RemapDrive", GetObjectHandle()).Int(bucketID).Exchange(); }

void ZVManagerProxy::EnableAllBackups(bool enable) {
  Call("EnableAllBackups", GetObjectHandle()).Bool(enable).Exchange();
}

bool ZVManagerProxy::IsAllBackupsEnabled() {
  Call call("IsAllBackupsEnabled", GetObjectHandle());
  Response response = call.Exchange();
  return response ? ReplyBool(*response, "return") : call.Row().fallback != 0;
}

void ZVManagerProxy::EnableSync(bool enable) { Call("EnableSync", GetObjectHandle()).Bool(enable).Exchange(); }

bool ZVManagerProxy::IsSyncEnabled() {
  Call call("IsSyncEnabled", GetObjectHandle());
  Response response = call.Exchange();
  return response ? ReplyBool(*response, "return") : call.Row().fallback != 0;
}

bool ZVManagerProxy::IsActive() { return ReplyBool(*Call("IsActive", GetObjectHandle()).Exchange(), "return"); }

bool ZVManagerProxy::IsConfigured() {
  Call call("IsConfigured", GetObjectHandle());
  Response response = call.Exchange();
  return response ? ReplyBool(*response, "return") : call.Row().fallback != 0;
}

void ZVManagerProxy::UpgradeBucket(int32_t bucketID, const char* name, bool highSecurity, const char* password,
                                   bool encryptFilenames, bool deleteOld) {
  Call call("UpgradeBucket", GetObjectHandle());
  call.Int(bucketID).String(name).Bool(highSecurity).String(password).Bool(encryptFilenames).Bool(deleteOld);
  call.Exchange();
}

// The local machine.

int32_t ZVManagerProxy::GetPlatform() {
  return ReplyIntOrZero(Call("GetPlatform", GetObjectHandle()).Exchange().get());
}

int32_t ZVManagerProxy::GetWindowsVersion() {
  return ReplyIntOrZero(Call("GetWindowsVersion", GetObjectHandle()).Exchange().get());
}

int32_t ZVManagerProxy::GetMacVersion() {
  return ReplyIntOrZero(Call("GetMacVersion", GetObjectHandle()).Exchange().get());
}

int32_t ZVManagerProxy::GetAvailableDrives() {
  Call call("GetAvailableDrives", GetObjectHandle());
  Response response = call.Exchange();
  try {
    return ReplyInt(*response, "return");
  } catch (ZVException& e) {
    AddMethodFrame(e, call.Row().method);
    ZREPORT(2, 2, e, "%s", "Error");
    return 0;
  }
}

bool ZVManagerProxy::NetAddConnection(const char* path, const char* username, const char* password) {
  Call call("NetAddConnection", GetObjectHandle());
  call.String(path).String(username).String(password);
  return ReplyBool(*call.Exchange(), "return");
}

int32_t ZVManagerProxy::NetCancelConnection(const char* path) {
  return ReplyInt(*Call("NetCancelConnection", GetObjectHandle()).String(path).Exchange(), "return");
}

bool ZVManagerProxy::ImpersonateNetworkUser(const char* username, const char* password) {
  Call call("ImpersonateNetworkUser", GetObjectHandle());
  call.String(username).String(password);
  return ReplyBool(*call.Exchange(), "return");
}

void ZVManagerProxy::RevertNetworkUserToSelf() { Call("RevertNetworkUserToSelf", GetObjectHandle()).Exchange(); }

bool ZVManagerProxy::DirectoryExistsUTF8(const char* path) {
  return ReplyBool(*Call("DirectoryExistsUTF8", GetObjectHandle()).String(path).Exchange(), "return");
}

bool ZVManagerProxy::IsDirectoryWriteableUTF8(const char* path) {
  return ReplyBool(*Call("IsDirectoryWriteableUTF8", GetObjectHandle()).String(path).Exchange(), "return");
}

bool ZVManagerProxy::HasBackupPrivilege() {
  return ReplyBool(*Call("HasBackupPrivilege", GetObjectHandle()).Exchange(), "return");
}

bool ZVManagerProxy::TestServiceNetConnection() {
  return ReplyBool(*Call("TestServiceNetConnection", GetObjectHandle()).Exchange(), "return");
}

DirectoryList* ZVManagerProxy::GetLocalDirectoryListing(const char* path, bool includeFiles) {
  return ReplyDirectoryList(
      *Call("GetLocalDirectoryListing", GetObjectHandle()).String(path).Bool(includeFiles).Exchange());
}

bool ZVManagerProxy::CreateLocalDirectory(const char* path) {
  return ReplyBool(*Call("CreateLocalDirectory", GetObjectHandle()).String(path).Exchange(), "return");
}

CStr ZVManagerProxy::GetWebAccessURLByBucketID(int32_t bucketID) {
  Response response = Call("GetWebAccessURLByBucketID", GetObjectHandle()).Int(bucketID).Exchange();
  return response ? ReplyString(*response, "return") : CStr("");
}

bool ZVManagerProxy::RunSingleOnlineCheck(const char* proxyText, ZVException*& lastException) {
  ZV_ASSERT_TEXT(proxyText != nullptr, "packedProxyString");
  lastException = nullptr;
  Response response = Call("RunSingleOnlineCheck", GetObjectHandle()).String(proxyText).Exchange(&lastException);
  if (!response) return false;
  const bool online = ReplyBool(*response, "return");
  lastException = ReplyException(*response, "lastException");
  return online;
}

bool ZVManagerProxy::IsOnline(bool useCache, ZVException*& lastException) {
  lastException = nullptr;
  Response response = Call("IsOnline", GetObjectHandle()).Bool(useCache).Exchange(&lastException);
  if (!response) return false;
  const bool online = ReplyBool(*response, "return");
  lastException = ReplyException(*response, "lastException");
  return online;
}

void ZVManagerProxy::UpdateNetworkDrives() { Call("UpdateNetworkDrives", GetObjectHandle()).Exchange(); }

// The account's online disks and vaults.

bool ZVManagerProxy::CheckAmazonS3Credentials(const char* accessKey, const char* secretKey) {
  Call call("CheckAmazonS3Credentials", GetObjectHandle());
  call.String(accessKey).String(secretKey);
  return ReplyBool(*call.Exchange(), "return");
}

bool ZVManagerProxy::CheckBucketPassword(BucketConfig* bucket, const char* password) {
  Call call("CheckBucketPassword", GetObjectHandle());
  call.XmlText(ConfigurationDocument(*bucket, "BucketConfig")).String(password);
  return ReplyBool(*call.Exchange(), "return");
}

BucketConfig* ZVManagerProxy::CreateBucket(int32_t bucketType, int32_t accountType, const char* name,
                                           int32_t location, const char* accessKey) {
  Call call("CreateBucket", GetObjectHandle());
  call.Int(bucketType).Int(accountType).String(name).Int(location).String(accessKey);
  const CStr text = ReplyString(*call.Exchange(), "return");
  ZXMLDocument document;
  if (document.Parse(text.c_str(), false) != 1 || document.GetRoot() == nullptr) {
    ZV_THROW(xXMLParseFailed, "Unable to parse bucket configuration: %s",
             ZXMLDocument::GetErrorString(document.GetLastError()));
  }
  std::unique_ptr<BucketConfig> bucket(new BucketConfig());
  bucket->LoadFromXML(document.GetRoot(), nullptr, false);
  return bucket.release();
}

bool ZVManagerProxy::ChangeBucketPassword(int32_t bucketID, const char* oldPassword, const char* password,
                                          bool encryptFilenames, ZorvikStringArray* legacyKeys) {
  CStr keys;
  if (legacyKeys != nullptr) ZXRValue(*legacyKeys).SerializeTo(keys);
  Call call("ChangeBucketPassword", GetObjectHandle());
  call.Int(bucketID).String(oldPassword).String(password).Bool(encryptFilenames);
  call.Value(legacyKeys != nullptr ? &keys : nullptr);
  return ReplyBool(*call.Exchange(), "return");
}

FoundBucketInfoList* ZVManagerProxy::GetBucketList() {
  Response response = Call("GetBucketList", GetObjectHandle()).Exchange();
  return ParseOutXMLList<FoundBucketInfoList>(ReplyString(*response, "return").c_str());
}

void ZVManagerProxy::DeleteBucket(int32_t accountType, const char* name, const char* accessKey) {
  Call("DeleteBucket", GetObjectHandle()).Int(accountType).String(name).String(accessKey).Exchange();
}

void ZVManagerProxy::DeleteBackupVault(int32_t bucketID, const char* backupGUID) {
  Call("DeleteBackupVault", GetObjectHandle()).Int(bucketID).String(backupGUID).Exchange();
}

void ZVManagerProxy::CreateBackupVault(int32_t bucketID) {
  Call("CreateBackupVault", GetObjectHandle()).Int(bucketID).Exchange();
}

bool ZVManagerProxy::AsyncQueryBackupStats(int32_t bucketID, const char* backupGUID, bool startNewQuery,
                                           BackupStats& stats) {
  Call call("AsyncQueryBackupStats", GetObjectHandle());
  call.Int(bucketID).String(backupGUID).Bool(startNewQuery);
  Response response = call.Exchange();
  stats.DeserializeFrom(response->GetElementForParamByName("stats"));
  return ReplyBool(*response, "return");
}

bool ZVManagerProxy::UpdateSubAccount(const char* password) {
  return ReplyBool(*Call("UpdateSubAccount", GetObjectHandle()).String(password).Exchange(), "return");
}

bool ZVManagerProxy::IsSubAccountPasswordUpdatable() {
  return ReplyBool(*Call("IsSubAccountPasswordUpdatable", GetObjectHandle()).Exchange(), "return");
}

// The proxy's own.

void ZVManagerProxy::BackupConfig() { Call("BackupConfig", GetObjectHandle()).Exchange(); }

bool ZVManagerProxy::IsConfiguredStrict() {
  return ReplyBool(*Call("IsConfiguredStrict", GetObjectHandle()).Exchange(), "return");
}
