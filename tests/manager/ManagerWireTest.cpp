// The "mgr." wire methods end to end over the loopback HTTP transport: a
// client sends each method as the monitor does, the service's dispatcher
// hands it to a recording manager through the production handler table, and
// the test checks the decoded call and the reply against its own table of
// the wire (names, types, optional parameters), written apart from the
// production one.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "config/ZorvikConfigFile.h"
#include "core/ZXMLElement.h"
#include "core/ZXRCallable.h"
#include "core/ZXRException.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZorvikUtil.h"
#include "manager/IZVManager.h"
#include "manager/ManagerMethodHandlers.h"
#include "manager/ManagerSecrets.h"
#include "net/ZXRHTTPTransport.h"
#include "support/CaughtException.h"
#include "support/LoopbackHTTPServer.h"

namespace {

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string("<none>"); }
std::string Text(const CStr& s) { return std::string(s.c_str()); }
std::string Text(bool b) { return b ? "1" : "0"; }
std::string Text(int32_t n) { return std::to_string(n); }
std::string Text(int64_t n) { return std::to_string(n); }
std::string Text(const std::string& s) { return s; }

// Records every call as "Operation(arg,...)" and answers fixed values.
class WireRecordingManager : public IZVManager, public IZVManagerOwnOperations, public ZXRCallable {
 public:
  WireRecordingManager() { RegisterManagerMethodHandlers(handlers_); }
  ~WireRecordingManager() override = default;

  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    DispatchManagerMethod(handlers_, *this, call, response);
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  std::string LastCall() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_.empty() ? std::string() : calls_.back();
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }

  std::unique_ptr<GlobalConfig> live;  // null: not configured
  std::unique_ptr<GlobalConfig> received;
  std::unique_ptr<BucketConfig> receivedBucket;
  std::vector<FoundBucketInfo> accountDisks;

  bool LoadConfig(const char* password, bool force, const char* overrideName) override {
    Record("LoadConfig", password, force, overrideName);
    return true;
  }
  void SetConfig(GlobalConfig* c) override { TakeTree("SetConfig", c); }
  void Reconfigure(GlobalConfig* c) override { TakeTree("Reconfigure", c); }
  void SaveConfig(int32_t allow) override { Record("SaveConfig", allow); }
  void DeleteConfig() override { Record("DeleteConfig"); }
  int32_t GetManagerState() override {
    Record("GetManagerState");
    return 2;
  }
  int32_t AddBucket(BucketConfig* bucket) override {
    receivedBucket.reset(bucket);
    Record("AddBucket", bucket->bucketName.GetValue(), bucket->accessKey.GetValue(), bucket->secretKey.GetValue());
    return 11;
  }
  int32_t AddBackupJob(int32_t bucketID, BackupJobConfig* job) override {
    std::unique_ptr<BackupJobConfig> owned(job);
    Record("AddBackupJob", bucketID, job->jobName.GetValue());
    return 12;
  }
  void RemoveBackupJob(int32_t b, int32_t j) override { Record("RemoveBackupJob", b, j); }
  void RemoveBucket(int32_t b) override { Record("RemoveBucket", b); }
  void Login(bool first) override { Record("Login", first); }
  void Startup() override { Record("Startup"); }
  void Shutdown() override { Record("Shutdown"); }
  void Think(int64_t now) override { Record("Think", now); }
  ZVException* CopyLastOnlineException() override {
    Record("CopyLastOnlineException");
    return new ZVException(ZVCode::xFileNotFound);
  }
  GlobalConfig* GetActiveConfiguration() override {
    Record("GetActiveConfiguration");
    return live != nullptr ? new GlobalConfig(*live, true) : nullptr;
  }
  GlobalConfig* GetEmptyConfiguration() override {
    Record("GetEmptyConfiguration");
    return new GlobalConfig();
  }
  void FlushLogs() override { Record("FlushLogs"); }
  _BackupLog* GetLastBackupLogEntry(int32_t& lastModifiedTime) override {
    Record("GetLastBackupLogEntry", lastModifiedTime);
    if (lastModifiedTime >= 9) return nullptr;
    lastModifiedTime = 9;
    auto* entry = new _BackupLog();
    entry->backupID = 77;
    return entry;
  }
  OperationReport* GetActiveOperationReport(int32_t b) override {
    Record("GetActiveOperationReport", b);
    return new OperationReport();
  }
  OperationReport* GetPendingOperationReport(int32_t b) override {
    Record("GetPendingOperationReport", b);
    return new OperationReport();
  }
  void CancelActiveOperation(int32_t b, int32_t op) override { Record("CancelActiveOperation", b, op); }
  void CancelQueuedOperations(int32_t b) override { Record("CancelQueuedOperations", b); }
  void ExpireClearCache(int32_t b, int32_t type, bool clear) override { Record("ExpireClearCache", b, type, clear); }
  void RunBackup(int32_t b, int32_t j) override { Record("RunBackup", b, j); }
  void CancelBackupRestore(int32_t b, int32_t j) override { Record("CancelBackupRestore", b, j); }
  void RunConsistencyCheck(int32_t b) override { Record("RunConsistencyCheck", b); }
  DirectoryList* GetDirectoryListing(int32_t b, const char* path) override {
    Record("GetDirectoryListing", b, path);
    return OneEntry();
  }
  BackupVaultInfoList* GetBackupVaultList(int32_t b) override {
    Record("GetBackupVaultList", b);
    return new BackupVaultInfoList();
  }
  BackupInfoList* GetBackupList(int32_t b, const char* guid) override {
    Record("GetBackupList", b, guid);
    auto* list = new BackupInfoList();
    auto* info = new BackupInfo();
    info->backupID = 3;
    info->startTime = 100;
    list->Append(info);
    return list;
  }
  int32_t OpenBackupVaultForRestore(int32_t b, const char* guid, bool open) override {
    Record("OpenBackupVaultForRestore", b, guid, open);
    return 4;
  }
  DirectoryList* GetBackupDirectoryListing(int32_t b, const char* guid, int32_t id, const char* path, bool dirs,
                                           bool files) override {
    Record("GetBackupDirectoryListing", b, guid, id, path, dirs, files);
    return OneEntry();
  }
  void GetBackupDirectorySize(int32_t b, const char* guid, int32_t id, const char* path, bool sub, int32_t& count,
                              int64_t& size) override {
    Record("GetBackupDirectorySize", b, guid, id, path, sub, count, size);
    if (b == 0) return;  // an unknown disk leaves the outputs alone
    count = 5;
    size = 6000000000;
  }
  DirectoryList* GetSnapshotDirectoryListing(int32_t b, const char* path, int64_t time) override {
    Record("GetSnapshotDirectoryListing", b, path, time);
    return OneEntry();
  }
  void StartBlockBackupRestore(int32_t b, const char* guid, RestoreFileList* list) override {
    std::unique_ptr<RestoreFileList> owned(list);
    Record("StartBlockBackupRestore", b, guid, list->GetCount());
  }
  void StartLegacyRestore(int32_t b, RestoreFileList* list) override {
    std::unique_ptr<RestoreFileList> owned(list);
    Record("StartLegacyRestore", b, list->GetCount());
  }
  bool StartBackupSearch(int32_t b, int32_t j, int32_t notify) override {
    Record("StartBackupSearch", b, j, notify);
    return true;
  }
  bool StartBackupCleanup(DeletedFileList* list) override {
    std::unique_ptr<DeletedFileList> owned(list);
    Record("StartBackupCleanup", list->bucketID, list->backupJobID, list->GetCount());
    return true;
  }
  bool StartBackupGarbageCollection(int32_t b) override {
    Record("StartBackupGarbageCollection", b);
    return false;
  }
  bool StartBackupOptimization(int32_t b) override {
    Record("StartBackupOptimization", b);
    return true;
  }
  bool GetNextBackupJobInfo(int64_t& time, CStr& name) override {
    Record("GetNextBackupJobInfo");
    time = 4294967301;  // beyond 32 bits: the wire carries 5
    name = "Nightly";
    return false;
  }
  void RestartKeyManagerForBucketByID(int32_t b) override { Record("RestartKeyManagerForBucketByID", b); }
  void StartDrives() override { Record("StartDrives"); }
  void ShutdownDrives() override { Record("ShutdownDrives"); }
  void RemapDrive(int32_t b) override { Record("RemapDrive", b); }
  void EnableAllBackups(bool on) override { Record("EnableAllBackups", on); }
  bool IsAllBackupsEnabled() override {
    Record("IsAllBackupsEnabled");
    return true;
  }
  void EnableSync(bool on) override { Record("EnableSync", on); }
  bool IsSyncEnabled() override {
    Record("IsSyncEnabled");
    return false;
  }
  bool IsActive() override {
    Record("IsActive");
    return true;
  }
  bool IsConfigured() override {
    Record("IsConfigured");
    return live != nullptr;
  }
  void UpgradeBucket(int32_t b, const char* name, bool high, const char* password, bool encrypt, bool del) override {
    Record("UpgradeBucket", b, name, high, password, encrypt, del);
  }
  int32_t GetPlatform() override {
    Record("GetPlatform");
    return 2;
  }
  int32_t GetWindowsVersion() override {
    Record("GetWindowsVersion");
    return 10;
  }
  int32_t GetMacVersion() override {
    Record("GetMacVersion");
    return 0;
  }
  int32_t GetAvailableDrives() override {
    Record("GetAvailableDrives");
    return -1;
  }
  bool NetAddConnection(const char* path, const char* user, const char* password) override {
    Record("NetAddConnection", path, user, password);
    return false;
  }
  int32_t NetCancelConnection(const char* path) override {
    Record("NetCancelConnection", path);
    return 50;
  }
  bool ImpersonateNetworkUser(const char* user, const char* password) override {
    Record("ImpersonateNetworkUser", user, password);
    return false;
  }
  void RevertNetworkUserToSelf() override { Record("RevertNetworkUserToSelf"); }
  bool DirectoryExistsUTF8(const char* path) override {
    Record("DirectoryExistsUTF8", path);
    return true;
  }
  bool IsDirectoryWriteableUTF8(const char* path) override {
    Record("IsDirectoryWriteableUTF8", path);
    return false;
  }
  bool HasBackupPrivilege() override {
    Record("HasBackupPrivilege");
    return true;
  }
  bool TestServiceNetConnection() override {
    Record("TestServiceNetConnection");
    return false;
  }
  DirectoryList* GetLocalDirectoryListing(const char* path, bool files) override {
    Record("GetLocalDirectoryListing", path, files);
    return OneEntry();
  }
  bool CreateLocalDirectory(const char* path) override {
    Record("CreateLocalDirectory", path);
    return true;
  }
  CStr GetWebAccessURLByBucketID(int32_t b) override {
    Record("GetWebAccessURLByBucketID", b);
    return CStr("http://localhost:2667/");
  }
  bool RunSingleOnlineCheck(const char* proxy, ZVException*& last) override {
    Record("RunSingleOnlineCheck", proxy);
    last = new ZVException(ZVCode::xFileNotFound);
    return false;
  }
  bool IsOnline(bool useCache, ZVException*& last) override {
    Record("IsOnline", useCache);
    last = nullptr;
    return true;
  }
  void UpdateNetworkDrives() override { Record("UpdateNetworkDrives"); }
  bool CheckAmazonS3Credentials(const char* key, const char* secret) override {
    Record("CheckAmazonS3Credentials", key, secret);
    return true;
  }
  bool CheckBucketPassword(BucketConfig* bucket, const char* password) override {
    Record("CheckBucketPassword", bucket->bucketName.GetValue(), bucket->bucketID.GetValue(), password);
    receivedBucket = std::make_unique<BucketConfig>(*bucket, true);
    return true;
  }
  BucketConfig* CreateBucket(int32_t type, int32_t account, const char* name, int32_t location,
                             const char* key) override {
    Record("CreateBucket", type, account, name, location, key);
    if (name == nullptr || std::string(name).empty()) return nullptr;
    auto* bucket = new BucketConfig();
    bucket->bucketName.SetValue(CStr(name));
    return bucket;
  }
  bool ChangeBucketPassword(int32_t b, const char* oldPassword, const char* password, bool encrypt,
                            ZorvikStringArray* legacyKeys) override {
    Record("ChangeBucketPassword", b, oldPassword, password, encrypt,
           legacyKeys != nullptr ? "[" + std::string(legacyKeys->Join(",").c_str()) + "]" : std::string("<none>"));
    return true;
  }
  FoundBucketInfoList* GetBucketList() override {
    Record("GetBucketList");
    auto* list = new FoundBucketInfoList();
    for (const FoundBucketInfo& disk : accountDisks) {
      auto* copy = new FoundBucketInfo();
      copy->fileName = disk.fileName;
      copy->accountType = disk.accountType;
      copy->accessKey = disk.accessKey;
      copy->secretKey = disk.secretKey;
      copy->password = disk.password;
      list->Append(copy);
    }
    return list;
  }
  void DeleteBucket(int32_t account, const char* name, const char* key) override {
    Record("DeleteBucket", account, name, key);
  }
  void DeleteBackupVault(int32_t b, const char* guid) override { Record("DeleteBackupVault", b, guid); }
  void CreateBackupVault(int32_t b) override { Record("CreateBackupVault", b); }
  bool AsyncQueryBackupStats(int32_t b, const char* guid, bool start, BackupStats& stats) override {
    Record("AsyncQueryBackupStats", b, guid, start);
    stats.currentBackupFiles = 8;
    return true;
  }
  bool UpdateSubAccount(const char* password) override {
    Record("UpdateSubAccount", password);
    return true;
  }
  bool IsSubAccountPasswordUpdatable() override {
    Record("IsSubAccountPasswordUpdatable");
    return false;
  }
  void BackupConfig() override { Record("BackupConfig"); }

 private:
  static DirectoryList* OneEntry() {
    auto* list = new DirectoryList();
    list->AddEntry("a.txt", false, 3, 1000, 0);
    return list;
  }
  void TakeTree(const char* op, GlobalConfig* c) {
    received.reset(c);
    Record(op, c->computerName.GetValue(), c->buckets.GetCount());
  }
  template <class... A>
  void Record(const char* op, const A&... args) {
    std::string line = std::string(op) + "(";
    bool first = true;
    ((line += (first ? "" : ","), line += Text(args), first = false), ...);
    line += ")";
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(line);
  }

  std::mutex lock_;
  std::vector<std::string> calls_;
  ManagerMethodHandlerTable handlers_;
};

std::string XmlEscape(const std::string& text) { return std::string(XMLEncode(text.c_str()).c_str()); }

// Request values as the monitor writes them.
std::string I(int32_t n) { return "<int>" + std::to_string(n) + "</int>"; }
std::string B(bool b) { return std::string("<boolean>") + (b ? "1" : "0") + "</boolean>"; }
std::string S(const std::string& s) { return "<string>" + XmlEscape(s) + "</string>"; }
std::string L(int64_t n) { return "<string>_i8:" + std::to_string(n) + "</string>"; }

struct Param {
  std::string name;
  std::string valueXml;
};

// A reply parameter as the test reads it: "name=i:N", "name=b:N", "name=s:text" or
// "name=v:<xml>"; expectations are shell patterns.
std::string DescribeReply(const ZXMLElement* params) {
  std::string out;
  for (const ZXMLElement* p = params->GetFirstChild(); p != nullptr; p = p->GetNextSibling()) {
    const ZXMLElement* value = p->FindChild("value");
    std::string item = std::string(p->GetAttribute("name", "")) + "=";
    const ZXMLElement* typed = value != nullptr ? value->GetFirstChild() : nullptr;
    if (typed == nullptr) {
      item += "s:" + std::string(value != nullptr ? value->GetText().c_str() : "");
    } else if (std::string(typed->GetName()) == "int" || std::string(typed->GetName()) == "i4") {
      item += "i:" + std::string(typed->GetText().c_str());
    } else if (std::string(typed->GetName()) == "boolean") {
      item += "b:" + std::string(typed->GetText().c_str());
    } else if (std::string(typed->GetName()) == "string") {
      item += "s:" + std::string(typed->GetText().c_str());
    } else {
      CStr xml;
      typed->WriteTo(xml);
      std::string flat(xml.c_str());
      std::erase(flat, '\n');
      item += "v:" + flat;
    }
    out += (out.empty() ? "" : "\n") + item;
  }
  return out;
}

class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = dispatcher.RegisterCallable(&manager);
    server = std::make_unique<LoopbackHTTPServer>(LoopbackXmlRpcHandler(dispatcher, nullptr));
    transport = std::make_unique<ZXRHTTPTransport>("127.0.0.1", server->Port());
  }
  void TearDown() override {
    transport.reset();
    server.reset();
    dispatcher.UnregisterCallable(&manager);
  }

  // Sends the call with "objectHandle" first; the reply's parameters as
  // DescribeReply writes them. A fault throws.
  std::string Send(const std::string& method, const std::vector<Param>& params) {
    ZXRMethodCall call(method.c_str());
    call.AddIntParam("objectHandle", handle);
    for (const Param& p : params) call.AddParamRaw(p.name.c_str(), p.valueXml.c_str());
    call.Finish();
    ZXRMethodResponse response;
    transport->Perform(call, response, 10);
    return response.GetXmlParamSource() != nullptr ? DescribeReply(response.GetXmlParamSource()) : std::string();
  }

  WireRecordingManager manager;
  ZXRDispatcher dispatcher;
  int32_t handle = 0;
  std::unique_ptr<LoopbackHTTPServer> server;
  std::unique_ptr<ZXRHTTPTransport> transport;
};

std::string RestoreListValue() {
  RestoreFileList list;
  list.AddFile("/docs/a.txt", "/restore/a.txt", false, false, 1000, true, 3);
  list.AddFile("/docs/b.txt", "/restore/b.txt", false, false, 1000, true, 4);
  CStr xml;
  list.SerializeTo(xml);
  return std::string(xml.c_str());
}

std::string SettingsText() {
  GlobalConfig configuration;
  configuration.computerName.SetValue(CStr("box"));
  return std::string(ZorvikConfigFile::SaveConfigToBuffer(configuration, false).c_str());
}

struct WireCase {
  std::string method;
  std::vector<Param> params;
  std::string call;   // the operation's record, "" for none
  std::string reply;  // shell pattern of the reply's parameters, one a line
};

// The wire of every method, from the interface's description.
std::vector<WireCase> AllMethods() {
  const std::string bucketXml =
      "<BucketConfig><bucketName>zv2-disk</bucketName><accountType>0</accountType><accessKey>AK</accessKey>"
      "</BucketConfig>";
  return {
      {"mgr.LoadConfig",
       {{"overrideConfigFilename", S("/etc/other.xml")}, {"password", S("pw")},
        {"forceLoadOnProtectedKeyFailure", B(true)}},
       "LoadConfig(pw,1,<none>)", "return=b:1"},
      {"mgr.SetConfig", {{"configuration", S(SettingsText())}}, "SetConfig(box,0)", ""},
      {"mgr.Reconfigure", {{"configuration", S(SettingsText())}}, "Reconfigure(box,0)", ""},
      {"mgr.SaveConfig", {{"allowUserInteraction", I(2)}}, "SaveConfig(2)", ""},
      {"mgr.DeleteConfig", {}, "DeleteConfig()", ""},
      {"mgr.GetManagerState", {}, "GetManagerState()", "return=i:2"},
      {"mgr.AddBucket", {{"configuration", S(bucketXml)}}, "AddBucket(zv2-disk,AK,)", "return=i:11"},
      {"mgr.AddBackupJob",
       {{"bucketID", I(4)}, {"configuration", S("<BackupJob><jobName>Nightly</jobName></BackupJob>")}},
       "AddBackupJob(4,Nightly)", "return=i:12"},
      {"mgr.RemoveBackupJob", {{"bucketID", I(4)}, {"backupJobID", I(5)}}, "RemoveBackupJob(4,5)", ""},
      {"mgr.RemoveBucket", {{"bucketID", I(4)}}, "RemoveBucket(4)", ""},
      {"mgr.Login", {{"firstLogin", B(true)}}, "Login(1)", ""},
      {"mgr.Startup", {}, "Startup()", ""},
      {"mgr.Shutdown", {}, "Shutdown()", ""},
      {"mgr.CopyLastOnlineException", {}, "CopyLastOnlineException()", "exception=s:<exception*"},
      {"mgr.GetActiveConfiguration", {}, "GetActiveConfiguration()", "return=s:*<computerName*>box</computerName>*"},
      {"mgr.GetEmptyConfiguration", {}, "GetEmptyConfiguration()", "return=s:*GlobalConfig*"},
      {"mgr.FlushLogs", {}, "FlushLogs()", ""},
      {"mgr.GetLastBackupLogEntry", {{"lastModifiedTime", I(5)}}, "GetLastBackupLogEntry(5)",
       "lastModifiedTime=i:9\nbackup=v:<struct>*<name>backupID</name><value><int>77</int>*</struct>"},
      {"mgr.GetActiveOperationReport", {{"bucketID", I(4)}}, "GetActiveOperationReport(4)", "return=v:*"},
      {"mgr.GetPendingOperationReport", {{"bucketID", I(4)}}, "GetPendingOperationReport(4)", "return=v:*"},
      {"mgr.CancelActiveOperation", {{"bucketID", I(4)}, {"operationID", I(6)}}, "CancelActiveOperation(4,6)", ""},
      {"mgr.CancelQueuedOperations", {{"bucketID", I(4)}}, "CancelQueuedOperations(4)", ""},
      {"mgr.ExpireClearCache", {{"bucketID", I(4)}, {"cacheType", I(1)}, {"clear", B(true)}},
       "ExpireClearCache(4,1,1)", ""},
      {"mgr.RunBackup", {{"bucketID", I(4)}, {"backupJobID", I(5)}}, "RunBackup(4,5)", ""},
      {"mgr.CancelBackupRestore", {{"bucketID", I(4)}, {"backupJobID", I(5)}}, "CancelBackupRestore(4,5)", ""},
      {"mgr.RunConsistencyCheck", {{"bucketID", I(4)}}, "RunConsistencyCheck(4)", ""},
      {"mgr.GetDirectoryListing", {{"bucketID", I(4)}, {"path", S("/docs")}}, "GetDirectoryListing(4,/docs)",
       "return=v:*a.txt*"},
      {"mgr.GetBackupVaultList", {{"bucketID", I(4)}}, "GetBackupVaultList(4)",
       "return=s:<backupVaultList></backupVaultList>"},
      {"mgr.GetBackupList", {{"bucketID", I(4)}, {"backupGUID", S("G1")}}, "GetBackupList(4,G1)",
       "return=s:<backupList><backupInfo backupID='3' startTime='100' /></backupList>"},
      {"mgr.OpenBackupVaultForRestore", {{"bucketID", I(4)}, {"backupGUID", S("G1")}, {"openIfNotPresent", B(false)}},
       "OpenBackupVaultForRestore(4,G1,0)", "return=i:4"},
      {"mgr.GetBackupDirectoryListing",
       {{"bucketID", I(4)}, {"backupGUID", S("G1")}, {"backupID", I(3)}, {"path", S("/d")},
        {"includeDirectories", B(true)}, {"includeFiles", B(false)}},
       "GetBackupDirectoryListing(4,G1,3,/d,1,0)", "return=v:*a.txt*"},
      {"mgr.GetBackupDirectorySize",
       {{"bucketID", I(4)}, {"backupGUID", S("G1")}, {"backupID", I(3)}, {"path", S("/d")},
        {"includeSubdirs", B(true)}},
       "GetBackupDirectorySize(4,G1,3,/d,1,0,0)", "fileCount=i:5\ntotalSize=s:_i8:6000000000"},
      {"mgr.GetSnapshotDirectoryListing", {{"bucketID", I(4)}, {"path", S("docs")}, {"snapshotTime", L(5000000000)}},
       "GetSnapshotDirectoryListing(4,docs,5000000000)", "return=v:*a.txt*"},
      {"mgr.StartBlockRestore", {{"bucketID", I(4)}, {"backupGUID", S("G1")}, {"rfList", RestoreListValue()}},
       "StartBlockBackupRestore(4,G1,2)", ""},
      {"mgr.StartLegacyRestore", {{"bucketID", I(4)}, {"rfList", RestoreListValue()}}, "StartLegacyRestore(4,2)", ""},
      {"mgr.StartBackupSearch", {{"bucketID", I(4)}, {"backupJobID", I(5)}, {"notifyParam", I(9)}},
       "StartBackupSearch(4,5,9)", "return=b:1"},
      {"mgr.StartBackupCleanup",
       {{"list", S("<deletedFileList bucketID=\"4\" backupJobID=\"5\"><file isDir=\"0\" path=\"/a\" />"
                   "</deletedFileList>")}},
       "StartBackupCleanup(4,5,1)", "return=b:1"},
      {"mgr.StartBackupGarbageCollection", {{"bucketID", I(4)}}, "StartBackupGarbageCollection(4)", "return=b:0"},
      {"mgr.StartBackupOptimization", {{"bucketID", I(4)}}, "StartBackupOptimization(4)", "return=b:1"},
      {"mgr.GetNextBackupJobInfo", {}, "GetNextBackupJobInfo()", "time=i:5\nname=s:Nightly\nreturn=b:0"},
      {"mgr.RestartKeyManagerForBucketByID", {{"bucketID", I(4)}}, "RestartKeyManagerForBucketByID(4)", ""},
      {"mgr.StartDrives", {}, "StartDrives()", ""},
      {"mgr.ShutdownDrives", {}, "ShutdownDrives()", ""},
      {"mgr.RemapDrive", {{"bucketID", I(4)}}, "RemapDrive(4)", ""},
      {"mgr.EnableAllBackups", {{"enable", B(false)}}, "EnableAllBackups(0)", ""},
      {"mgr.IsAllBackupsEnabled", {}, "IsAllBackupsEnabled()", "return=b:1"},
      {"mgr.EnableSync", {{"enable", B(true)}}, "EnableSync(1)", ""},
      {"mgr.IsSyncEnabled", {}, "IsSyncEnabled()", "return=b:0"},
      {"mgr.IsActive", {}, "IsActive()", "return=b:1"},
      {"mgr.IsConfigured", {}, "IsConfigured()", "return=b:1"},
      {"mgr.UpgradeBucket",
       {{"bucketID", I(4)}, {"name", S("zv2-new")}, {"highSecurity", B(true)}, {"password", S("pw")},
        {"encryptFilenames", B(false)}, {"delete", B(true)}},
       "UpgradeBucket(4,zv2-new,1,pw,0,1)", ""},
      {"mgr.GetPlatform", {}, "GetPlatform()", "return=i:2"},
      {"mgr.GetWindowsVersion", {}, "GetWindowsVersion()", "return=i:10"},
      {"mgr.GetMacVersion", {}, "GetMacVersion()", "return=i:0"},
      {"mgr.GetAvailableDrives", {}, "GetAvailableDrives()", "return=i:-1"},
      {"mgr.NetAddConnection", {{"path", S("//srv/share")}, {"username", S("u")}, {"password", S("p")}},
       "NetAddConnection(//srv/share,u,p)", "return=b:0"},
      {"mgr.NetCancelConnection", {{"path", S("//srv/share")}}, "NetCancelConnection(//srv/share)", "return=i:50"},
      {"mgr.ImpersonateNetworkUser", {{"username", S("u")}, {"password", S("p")}}, "ImpersonateNetworkUser(u,p)",
       "return=b:0"},
      {"mgr.kMMgrRevertNetworkUserToSelf", {}, "RevertNetworkUserToSelf()", ""},
      {"mgr.DirectoryExistsUTF8", {{"path", S("/tmp")}}, "DirectoryExistsUTF8(/tmp)", "return=b:1"},
      {"mgr.IsDirectoryWriteableUTF8", {{"path", S("/tmp")}}, "IsDirectoryWriteableUTF8(/tmp)", "return=b:0"},
      {"mgr.HasBackupPrivilege", {}, "HasBackupPrivilege()", "return=b:1"},
      {"mgr.TestServiceNetConnection", {}, "TestServiceNetConnection()", "return=b:0"},
      {"mgr.GetLocalDirectoryListing", {{"path", S("/tmp")}, {"includeFiles", B(true)}},
       "GetLocalDirectoryListing(/tmp,1)", "return=v:*a.txt*"},
      {"mgr.CreateLocalDirectory", {{"path", S("/tmp/x")}}, "CreateLocalDirectory(/tmp/x)", "return=b:1"},
      {"mgr.GetWebAccessURLByBucketID", {{"bucketID", I(4)}}, "GetWebAccessURLByBucketID(4)",
       "return=s:http://localhost:2667/"},
      {"mgr.RunSingleOnlineCheck", {{"configuration", S("proxy:8080")}}, "RunSingleOnlineCheck(proxy:8080)",
       "return=b:0\nlastException=s:<exception*"},
      {"mgr.IsOnline", {{"useCache", B(true)}}, "IsOnline(1)", "return=b:1\nlastException=s:"},
      {"mgr.UpdateNetworkDrives", {}, "UpdateNetworkDrives()", ""},
      {"mgr.CheckAmazonS3Credentials", {{"accessKey", S("AK")}, {"secretKey", S("SK")}},
       "CheckAmazonS3Credentials(AK,SK)", "return=b:1"},
      {"mgr.CheckBucketPassword", {{"configuration", S(bucketXml)}, {"password", S("pw")}},
       "CheckBucketPassword(zv2-disk,0,pw)", "return=b:1"},
      {"mgr.CreateBucket",
       {{"bucketType", I(2)}, {"accountType", I(0)}, {"name", S("zv2-new")}, {"location", I(1)}, {"accessKey", S("AK")}},
       "CreateBucket(2,0,zv2-new,1,AK)",
       // The root wraps the disk's own element, which a reader loads from the root.
       "return=s:<?xml*?>*<BucketConfig>*<BucketConfig*>*<bucketName*>zv2-new</bucketName>*</BucketConfig>*</BucketConfig>*"},
      {"mgr.ChangeBucketPassword",
       {{"bucketID", I(4)}, {"oldPassword", S("old")}, {"password", S("new")}, {"encryptFilenames", B(true)},
        {"legacyKeys", "<array><data><value><string>k1</string></value><value><string>k2</string></value></data>"
                       "</array>"}},
       "ChangeBucketPassword(4,old,new,1,[k1,k2])", "return=b:1"},
      {"mgr.GetBucketList", {}, "GetBucketList()", "return=s:<bucketList></bucketList>"},
      {"mgr.DeleteBucket", {{"accountType", I(1)}, {"name", S("zv2-x")}, {"accessKey", S("AK")}},
       "DeleteBucket(1,zv2-x,AK)", ""},
      {"mgr.DeleteBackupVault", {{"bucketID", I(4)}, {"backupGUID", S("G1")}}, "DeleteBackupVault(4,G1)", ""},
      {"mgr.CreateBackupVault", {{"bucketID", I(4)}}, "CreateBackupVault(4)", ""},
      {"mgr.AsyncQueryBackupStats", {{"bucketID", I(4)}, {"backupGUID", S("G1")}, {"startNewQuery", B(true)}},
       "AsyncQueryBackupStats(4,G1,1)", "return=b:1\nstats=v:<backupStats*"},
      {"mgr.UpdateSubAccount", {{"password", S("pw")}}, "UpdateSubAccount(pw)", "return=b:1"},
      {"mgr.IsSubAccountPasswordUpdatable", {}, "IsSubAccountPasswordUpdatable()", "return=b:0"},
      {"mgr.BackupConfig", {}, "BackupConfig()", ""},
  };
}

bool Matches(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

TEST_F(WireTest, EveryMethodReachesItsOperationAndRepliesItsParameters) {
  manager.live = std::make_unique<GlobalConfig>();
  manager.live->computerName.SetValue(CStr("box"));
  const std::vector<WireCase> cases = AllMethods();
  size_t rows = 0;
  GetManagerMethodTable(rows);
  EXPECT_EQ(cases.size(), 81u);
  EXPECT_EQ(rows, cases.size()) << "the service's table and the interface's wire list differ in size";
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.method);
    manager.ClearCalls();
    std::string reply;
    const ZVException e = CaughtOrNone([&] { reply = Send(c.method, c.params); });
    ASSERT_EQ(e.GetCode(), 0) << e.GetErrorDetails().c_str();
    EXPECT_EQ(manager.LastCall(), c.call);
    EXPECT_TRUE(Matches(c.reply, reply)) << "reply:\n" << reply << "\nexpected:\n" << c.reply;
  }
}

TEST_F(WireTest, OptionalRepliesAndParametersMayBeAbsent) {
  // No newer log entry: only the time comes back.
  EXPECT_EQ(Send("mgr.GetLastBackupLogEntry", {{"lastModifiedTime", I(9)}}), "lastModifiedTime=i:9");
  // No configuration made: no parameter.
  EXPECT_EQ(Send("mgr.CreateBucket", {{"bucketType", I(2)}, {"accountType", I(0)}, {"name", S("")},
                                      {"location", I(1)}, {"accessKey", S("AK")}}),
            "");
  // An unknown disk: the wire still answers both sizes as 0.
  EXPECT_EQ(Send("mgr.GetBackupDirectorySize", {{"bucketID", I(0)}, {"backupGUID", S("")}, {"backupID", I(1)},
                                                {"path", S("/")}, {"includeSubdirs", B(false)}}),
            "fileCount=i:0\ntotalSize=s:_i8:0");
  // The password change without its optional parameters passes none of them.
  EXPECT_EQ(Send("mgr.ChangeBucketPassword", {{"bucketID", I(4)}, {"encryptFilenames", B(false)}}), "return=b:1");
  EXPECT_EQ(manager.LastCall(), "ChangeBucketPassword(4,<none>,<none>,0,<none>)");
}

TEST_F(WireTest, UnknownNamesMissingAndMistypedParametersAreRefused) {
  struct Refusal {
    std::string method;
    std::vector<Param> params;
    int32_t code;
    std::string details;
  };
  const std::vector<Refusal> refusals = {
      {"mgr.StartBlockBackupRestore", {}, 113, "Method mgr.StartBlockBackupRestore not recognized."},
      {"mgr.RevertNetworkUserToSelf", {}, 113, "Method mgr.RevertNetworkUserToSelf not recognized."},
      {"mgr.getPlatform", {}, 113, "Method mgr.getPlatform not recognized."},
      {"mgr.RunBackup", {{"bucketID", I(4)}}, 10, "Element with name=backupJobID not found"},
      {"mgr.RunBackup", {{"bucketID", S("4")}, {"backupJobID", I(5)}}, 10, "Expected int/i4 value not found"},
      {"mgr.EnableSync", {{"enable", I(1)}}, 10, "Expected bool value not found"},
      {"mgr.GetSnapshotDirectoryListing", {{"bucketID", I(4)}, {"path", S("d")}, {"snapshotTime", I(5)}}, 10,
       "Expected int64 value not found"},
      {"mgr.ChangeBucketPassword", {{"bucketID", I(4)}}, 10, "Element with name=encryptFilenames not found"},
      {"mgr.AddBucket", {{"configuration", S("<BucketConfig>")}}, 10, "*"},
      {"mgr.CheckBucketPassword", {{"configuration", S("not xml")}, {"password", S("p")}}, 10, "*"},
      {"mgr.StartBackupCleanup", {{"list", S("<deletedFileList")}}, 10, "*"},
      {"mgr.SetConfig", {{"configuration", S("<notSettings/>")}}, 10, "Error parsing configuration"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.method + " " + std::to_string(r.params.size()));
    manager.ClearCalls();
    const ZVException e = CaughtFrom([&] { Send(r.method, r.params); });
    EXPECT_EQ(e.GetCode(), r.code);
    EXPECT_TRUE(Matches(r.details, e.GetErrorDetails().c_str())) << e.GetErrorDetails().c_str();
    for (const std::string& call : manager.Calls()) {
      EXPECT_TRUE(call == "IsConfigured()" || call == "GetActiveConfiguration()") << "reached: " << call;
    }
  }
}

TEST_F(WireTest, AJobInItsOwnDocumentFormReadsToo) {
  BackupJobConfig job;
  job.jobName.SetValue(CStr("Weekly"));
  EXPECT_EQ(Send("mgr.AddBackupJob", {{"bucketID", I(2)}, {"configuration", S(job.ToXMLString().c_str())}}),
            "return=i:12");
  EXPECT_EQ(manager.LastCall(), "AddBackupJob(2,Weekly)");
}

TEST_F(WireTest, ConfigurationXmlThatFailsNamesItsHandler) {
  const ZVException e = CaughtFrom([&] { Send("mgr.AddBucket", {{"configuration", S("<a><b></a>")}}); });
  EXPECT_NE(std::string(SerializeExceptionXml(e).c_str()).find("MgrAddBucket"), std::string::npos);
}

// --- secrets ---------------------------------------------------------------------------

// A live tree holding one of every secret.
std::unique_ptr<GlobalConfig> TreeWithSecrets() {
  auto tree = std::make_unique<GlobalConfig>();
  tree->computerName.SetValue(CStr("box"));
  tree->loginAccount.userName.SetValue(CStr("user"));
  tree->loginAccount.password.SetValue(CStr("S-login"));
  tree->loginTicket.SetValue(CStr("S-ticket"));
  tree->proxyServer.password.SetValue(CStr("S-proxy"));
  auto* account = new ConfigAmazonAccount();
  account->accessKey.SetValue(CStr("AK"));
  account->secretKey.SetValue(CStr("S-amazon"));
  tree->amazonAccounts.Append(account);
  auto* bucket = new BucketConfig();
  bucket->bucketName.SetValue(CStr("zv2-disk"));
  bucket->accountType.SetValue(atAmazonPersonal);
  bucket->accessKey.SetValue(CStr("AK"));
  bucket->encryptionKey.SetValue(CStr("S-disk"));
  ZorvikStringArray older;
  older.Add("S-older");
  bucket->decryptionKeys.SetValues(older);
  auto* job = new BackupJobConfig();
  auto* share = new NetworkShareConfig();
  share->uncPath.SetValue(CStr("//srv/share"));
  share->password.SetValue(CStr("S-share"));
  job->networkShares.Append(share);
  bucket->AddBackupJob(job);
  tree->AddBucket(bucket);
  return tree;
}

const char* const kSecrets[] = {"S-login", "S-ticket", "S-proxy", "S-amazon", "S-disk", "S-older", "S-share"};

TEST_F(WireTest, ConfigurationRepliesCarryNoSecretAndSentBackKeepTheLiveOnes) {
  manager.live = TreeWithSecrets();
  const std::string reply = Send("mgr.GetActiveConfiguration", {});
  for (const char* secret : kSecrets) EXPECT_EQ(reply.find(secret), std::string::npos) << secret;
  const std::string configKey = manager.live->configEncryptionKey.GetValue().c_str();
  EXPECT_EQ(reply.find(configKey), std::string::npos) << "a fresh key per reply";

  const std::string text = reply.substr(std::string("return=s:").size());
  for (const char* method : {"mgr.Reconfigure", "mgr.SetConfig"}) {
    SCOPED_TRACE(method);
    Send(method, {{"configuration", S(text)}});
    ASSERT_NE(manager.received, nullptr);
    const GlobalConfig& got = *manager.received;
    EXPECT_STREQ(got.loginAccount.password.GetValue().c_str(), "S-login");
    EXPECT_STREQ(got.loginTicket.GetValue().c_str(), "S-ticket");
    EXPECT_STREQ(got.proxyServer.password.GetValue().c_str(), "S-proxy");
    EXPECT_STREQ(got.GetAmazonSecretKey(CStr("AK")).c_str(), "S-amazon");
    const BucketConfig* disk = got.buckets.GetHead();
    ASSERT_NE(disk, nullptr);
    EXPECT_STREQ(disk->encryptionKey.GetValue().c_str(), "S-disk");
    EXPECT_STREQ(disk->decryptionKeys.GetAt(0).c_str(), "S-older");
    ASSERT_NE(disk->backupJobs.GetHead(), nullptr);
    ASSERT_NE(disk->backupJobs.GetHead()->networkShares.GetHead(), nullptr);
    EXPECT_STREQ(disk->backupJobs.GetHead()->networkShares.GetHead()->password.GetValue().c_str(), "S-share");
  }
}

TEST_F(WireTest, TheReplyMarksTheSecretsItBlankedAndNoMarkReachesTheLiveTree) {
  manager.live = TreeWithSecrets();
  auto* plain = new BucketConfig();
  plain->bucketName.SetValue(CStr("zv2-plain"));
  plain->accountType.SetValue(atAmazonPersonal);
  plain->accessKey.SetValue(CStr("AK"));
  manager.live->AddBucket(plain);
  manager.live->ClearModified();  // as read from the settings file

  const std::string reply = Send("mgr.GetActiveConfiguration", {});
  GlobalConfig received;
  CStr replyText(reply.substr(std::string("return=s:").size()).c_str());
  ZorvikConfigFile::LoadConfigFromBuffer(replyText, received, nullptr, false, false);
  const BucketConfig* keyed = received.FindBucket("zv2-disk");
  const BucketConfig* unkeyed = received.FindBucket("zv2-plain");
  ASSERT_NE(keyed, nullptr);
  ASSERT_NE(unkeyed, nullptr);
  EXPECT_TRUE(keyed->encryptionKey.IsEmpty());
  EXPECT_TRUE(keyed->encryptionKey.IsStored());
  EXPECT_TRUE(keyed->decryptionKeys.IsStored());
  EXPECT_FALSE(unkeyed->encryptionKey.IsStored()) << "no key: no mark";
  EXPECT_TRUE(received.loginAccount.password.IsStored());
  EXPECT_FALSE(received.IsModified()) << "a mark is not a change";
  // A copy carries the marks; the service drops them from what comes back.
  GlobalConfig copy(received, true);
  const CStr sentBack = ZorvikConfigFile::SaveConfigToBuffer(copy, false);
  EXPECT_NE(std::string(sentBack.c_str()).find("stored=\"1\""), std::string::npos);
  Send("mgr.Reconfigure", {{"configuration", S(sentBack.c_str())}});
  ASSERT_NE(manager.received, nullptr);
  EXPECT_STREQ(manager.received->FindBucket("zv2-disk")->encryptionKey.GetValue().c_str(), "S-disk");
  const CStr settings = ZorvikConfigFile::SaveConfigToBuffer(*manager.received, false);
  EXPECT_EQ(std::string(settings.c_str()).find("stored="), std::string::npos) << settings.c_str();
}

TEST_F(WireTest, AModifiedSecretReplacesTheLiveOne) {
  manager.live = TreeWithSecrets();
  std::unique_ptr<GlobalConfig> edited(manager.GetActiveConfiguration());
  ClearConfigurationSecrets(*edited);
  edited->proxyServer.password.SetValue(CStr("new-proxy"));
  // Cleared on purpose by the user: empty and modified stays empty.
  edited->loginTicket.SetValue(CStr("x"));
  edited->loginTicket.SetValue(CStr(""));
  Send("mgr.Reconfigure", {{"configuration", S(ZorvikConfigFile::SaveConfigToBuffer(*edited, false).c_str())}});
  ASSERT_NE(manager.received, nullptr);
  EXPECT_STREQ(manager.received->proxyServer.password.GetValue().c_str(), "new-proxy");
  EXPECT_STREQ(manager.received->loginTicket.GetValue().c_str(), "");
  EXPECT_STREQ(manager.received->loginAccount.password.GetValue().c_str(), "S-login");
}

// Every secret of a tree, named by where it lies, in a stable order.
std::vector<std::string> WireSecretsOf(const GlobalConfig& tree) {
  std::vector<std::string> found;
  auto add = [&found](const std::string& where, const CStr& value) { found.push_back(where + "=" + value.c_str()); };
  for (const ConfigAmazonAccount* a = tree.amazonAccounts.GetHead(); a != nullptr; a = a->next) {
    add("account " + std::string(a->accessKey.GetValue().c_str()), a->secretKey.GetValue());
  }
  for (const BucketConfig* b = tree.buckets.GetHead(); b != nullptr; b = b->next) {
    const std::string disk = "disk " + std::string(b->bucketName.GetValue().c_str());
    add(disk + " secretKey", b->secretKey.GetValue());
    add(disk + " encryptionKey", b->encryptionKey.GetValue());
    for (int32_t i = 0; i < b->decryptionKeys.GetCount(); ++i) add(disk + " older", b->decryptionKeys.GetAt(i));
    for (const BackupJobConfig* j = b->backupJobs.GetHead(); j != nullptr; j = j->next) {
      for (const NetworkShareConfig* share = j->networkShares.GetHead(); share != nullptr; share = share->next) {
        add(disk + " share " + share->uncPath.GetValue().c_str(), share->password.GetValue());
      }
    }
  }
  add("login", tree.loginAccount.password.GetValue());
  add("ticket", tree.loginTicket.GetValue());
  add("proxy", tree.proxyServer.password.GetValue());
  return found;
}

std::unique_ptr<GlobalConfig> LoadSettingsText(const CStr& stored) {
  auto tree = std::make_unique<GlobalConfig>();
  CStr text = stored;
  EXPECT_TRUE(ZorvikConfigFile::LoadConfigFromBuffer(text, *tree, nullptr, false, false));
  return tree;
}

// The account's disk list names a managed-storage disk with its key and
// password, as a login gives it.
template <typename Manager>
void ListManagedDiskOfTheAccount(Manager& manager) {
  FoundBucketInfo managed;
  managed.fileName = "zv2-managed";
  managed.accountType = 1;
  managed.accessKey = "MK";
  managed.secretKey = "S-managed-key";
  managed.password = "S-managed-pw";
  manager.accountDisks.push_back(managed);
}

// The service's settings file, the monitor's configuration dialog in between:
// the tree goes out, the user changes settings that are no secrets (on the
// pages that hold secrets too), the tree comes back and is saved. Every
// secret the file held is there again, also those of disks the wizard added.
TEST_F(WireTest, AConfigurationRoundTripLeavesEveryStoredSecretAsItWas) {
  std::unique_ptr<GlobalConfig> tree = TreeWithSecrets();
  ListManagedDiskOfTheAccount(manager);
  manager.live = std::make_unique<GlobalConfig>(*tree, true);
  for (const char* added : {"<BucketConfig><bucketName>zv2-made</bucketName><accountType>0</accountType>"
                            "<accessKey>AK</accessKey></BucketConfig>",
                            "<BucketConfig><bucketName>zv2-managed</bucketName><accountType>1</accountType>"
                            "<accessKey>MK</accessKey></BucketConfig>"}) {
    Send("mgr.AddBucket", {{"configuration", S(added)}});
    ASSERT_NE(manager.receivedBucket, nullptr);
    tree->AddBucket(manager.receivedBucket.release());
  }
  const std::vector<std::string> before = WireSecretsOf(*tree);
  manager.live = LoadSettingsText(ZorvikConfigFile::SaveConfigToBuffer(*tree, true));
  manager.live->ClearModified();
  ASSERT_EQ(WireSecretsOf(*manager.live), before) << "the settings file reads back as the service wrote it";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string reply = Send("mgr.GetActiveConfiguration", {});
    GlobalConfig working;
    CStr replyText(reply.substr(std::string("return=s:").size()).c_str());
    ASSERT_TRUE(ZorvikConfigFile::LoadConfigFromBuffer(replyText, working, nullptr, false, false));
    working.computerName.SetValue(CStr(round == 0 ? "after" : "again"));
    working.proxyServer.proxyServer.SetValue(CStr("proxy.example:3128"));
    working.loginAccount.userName.SetValue(CStr("user2"));
    for (BucketConfig* disk = working.buckets.GetHead(); disk != nullptr; disk = disk->next) {
      disk->maxCacheSize.SetValue(2000 + round);
    }
    const GlobalConfig sent(working, true);  // as the dialog sends it
    Send("mgr.Reconfigure", {{"configuration", S(ZorvikConfigFile::SaveConfigToBuffer(sent, false).c_str())}});
    ASSERT_NE(manager.received, nullptr);
    const CStr saved = ZorvikConfigFile::SaveConfigToBuffer(*manager.received, true);
    EXPECT_EQ(WireSecretsOf(*LoadSettingsText(saved)), before);
    manager.live = LoadSettingsText(saved);  // the next round starts from what was saved
  }
}

TEST_F(WireTest, ANewDiskGetsTheKeptPasswordAndNoStorageKeyOfItsOwn) {
  manager.live = TreeWithSecrets();
  ListManagedDiskOfTheAccount(manager);

  // The storage key stays with the account (the disk reads it there): a
  // copy with the disk would be moved and emptied at the next load.
  Send("mgr.AddBucket", {{"configuration", S("<BucketConfig><bucketName>zv2-other</bucketName><accountType>0"
                                             "</accountType><accessKey>AK</accessKey></BucketConfig>")}});
  EXPECT_EQ(manager.LastCall(), "AddBucket(zv2-other,AK,)");
  // Managed storage: the password from the account's disk list.
  Send("mgr.AddBucket", {{"configuration", S("<BucketConfig><bucketName>zv2-managed</bucketName><accountType>1"
                                             "</accountType><accessKey>MK</accessKey></BucketConfig>")}});
  EXPECT_EQ(manager.LastCall(), "AddBucket(zv2-managed,MK,)");
  ASSERT_NE(manager.receivedBucket, nullptr);
  EXPECT_STREQ(manager.receivedBucket->encryptionKey.GetValue().c_str(), "S-managed-pw");
  // A password check without a password checks the kept one; a typed one
  // is checked as typed.
  const std::string managedXml = "<BucketConfig><bucketName>zv2-managed</bucketName><accountType>1</accountType>"
                                 "<accessKey>MK</accessKey></BucketConfig>";
  Send("mgr.CheckBucketPassword", {{"configuration", S(managedXml)}, {"password", S("")}});
  EXPECT_EQ(manager.LastCall(), "CheckBucketPassword(zv2-managed,0,S-managed-pw)");
  Send("mgr.CheckBucketPassword", {{"configuration", S(managedXml)}, {"password", S("typed")}});
  EXPECT_EQ(manager.LastCall(), "CheckBucketPassword(zv2-managed,0,typed)");

  // The disk list goes out without secrets.
  const std::string list = Send("mgr.GetBucketList", {});
  EXPECT_EQ(list.find("S-managed"), std::string::npos) << list;
  EXPECT_NE(list.find("zv2-managed"), std::string::npos) << list;
}

TEST(ManagerMethodTableTest, RowsAreUniqueAndLookupIsExact) {
  size_t count = 0;
  const ManagerMethodRow* rows = GetManagerMethodTable(count);
  ManagerMethodHandlerTable table;
  RegisterManagerMethodHandlers(table);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(table.Find(rows[i].wireName), &rows[i]) << rows[i].wireName;
    for (size_t j = i + 1; j < count; ++j) EXPECT_STRNE(rows[i].wireName, rows[j].wireName);
  }
  EXPECT_EQ(table.Find("mgr.getplatform"), nullptr);
  EXPECT_EQ(table.Find("mgr.GetPlatform "), nullptr);
  EXPECT_EQ(table.Find("GetPlatform"), nullptr);
}

}  // namespace
