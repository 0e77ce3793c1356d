// The manager proxy against a recording transport: the call text of every
// method (wire name, parameters in order with their types), the reply each
// one reads, the time-outs it asks for, the failure classes and what is
// released. The expectations are written here, apart from the proxy's table.
#include "service/ZVManagerProxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ZorvikConfigFile.h"
#include "core/ZXRException.h"
#include "core/ZXRValue.h"
#include "service/ZVManagerProxyTable.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "tests/service/ManagerProxyTestSupport.h"

namespace {

std::string B(bool v) { return v ? "true" : "false"; }
std::string N(int64_t v) { return std::to_string(v); }

std::string EmptyDirectoryListXml() {
  DirectoryList list;
  CStr out;
  list.SerializeTo(out);
  return out.c_str();
}
std::string DirectoryListXml() {
  DirectoryList list;
  list.AddEntry("a.txt", false, 12, 1000, 0);
  list.AddEntry("docs", true, 0, 2000, 0);
  CStr out;
  list.SerializeTo(out);
  return out.c_str();
}
std::string StatsXml() {
  BackupStats stats;
  stats.currentBackupFiles = 4;
  stats.garbageSize = 77;
  CStr out;
  stats.SerializeTo(out);
  return out.c_str();
}
std::string Escaped(const std::string& xml) {
  std::string out;
  for (char c : xml) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}
template <class T>
std::string Count(T* list) {
  std::unique_ptr<T> owned(list);
  return owned == nullptr ? "none" : N(owned->GetCount());
}

std::string FaultXmlForCode(int32_t code) {
  ZVException e(code, __FILE__, __LINE__, "ServiceSide", "xScripted", nullptr, CStr("online check failed"));
  return SerializeExceptionXml(e).c_str();
}
std::string SettingsText(const char* computerName) {
  GlobalConfig config;
  config.computerName.SetValue(CStr(computerName));
  return ZorvikConfigFile::SaveConfigToBuffer(config, false).c_str();
}
std::string SettingsRoot() {
  ZXMLDocument document;
  document.Parse(SettingsText("x").c_str(), false);
  return document.GetRoot()->GetName();
}
std::string BucketDocument(const char* bucketName) {
  BucketConfig bucket;
  bucket.bucketName.SetValue(CStr(bucketName));
  ZXMLDocument document;
  bucket.SaveToXML(document.AddElement(nullptr, "BucketConfig", nullptr), nullptr);
  return document.ToString().c_str();
}
BucketConfig* NewBucket(const char* bucketName) {
  auto* bucket = new BucketConfig();
  bucket->bucketName.SetValue(CStr(bucketName));
  return bucket;
}
GlobalConfig* NewConfig(const char* computerName) {
  auto* config = new GlobalConfig();
  config->computerName.SetValue(CStr(computerName));
  return config;
}

class ManagerProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport_ = new RecordingTransport();
    SetTransport(transport_);
    transport_->AnswerWith(ReplyText(IntParam("objectHandle", 5)));
    proxy_.reset(new ZVManagerProxy(nullptr));
    proxy_->Retain();
    transport_->Clear();
  }
  void TearDown() override {
    proxy_.reset();
    SetTransport(nullptr);
  }

  RecordingTransport* transport_ = nullptr;
  std::unique_ptr<ZVManagerProxy> proxy_;
};

struct MethodCase {
  const char* method;
  std::string reply;  // the params of the reply
  std::function<std::string(ZVManagerProxy&)> invoke;
  std::string call;    // the call's signature
  std::string result;  // what the method answered
  int32_t timeout = 60;
};

const std::string H = "objectHandle:int=5";

std::vector<MethodCase> MethodCases() {
  using P = ZVManagerProxy;
  const std::string R0 = "";
  return {
      {"LoadConfig", BoolParam("return", true), [](P& p) { return B(p.LoadConfig("pw", true, nullptr)); },
       "mgr.LoadConfig(" + H + ",password:string=pw,forceLoadOnProtectedKeyFailure:boolean=1,overrideConfigFilename:string=)", "true"},
      {"SetConfig", R0, [](P& p) { p.SetConfig(NewConfig("host-a")); return std::string(); },
       "mgr.SetConfig(" + H + ",configuration:string=<" + SettingsRoot() + ">)", ""},
      {"Reconfigure", R0, [](P& p) { p.Reconfigure(NewConfig("host-a")); return std::string(); },
       "mgr.Reconfigure(" + H + ",configuration:string=<" + SettingsRoot() + ">)", ""},
      {"AddBucket", IntParam("return", 12), [](P& p) { return N(p.AddBucket(NewBucket("bn"))); },
       "mgr.AddBucket(" + H + ",configuration:string=<BucketConfig>)", "12"},
      {"AddBackupJob", IntParam("return", 13), [](P& p) { return N(p.AddBackupJob(3, new BackupJobConfig())); },
       "mgr.AddBackupJob(" + H + ",bucketID:int=3,configuration:string=<BackupJob>)", "13"},
      {"GetActiveConfiguration", StringParam("return", Escaped(SettingsText("host-b"))),
       [](P& p) { std::unique_ptr<GlobalConfig> c(p.GetActiveConfiguration()); return std::string(c->computerName.GetValue().c_str()); },
       "mgr.GetActiveConfiguration(" + H + ")", "host-b"},
      {"GetEmptyConfiguration", StringParam("return", Escaped(SettingsText(""))),
       [](P& p) { std::unique_ptr<GlobalConfig> c(p.GetEmptyConfiguration()); return std::string(c ? "config" : "none"); },
       "mgr.GetEmptyConfiguration(" + H + ")", "config"},
      {"StartBackupCleanup", BoolParam("return", true),
       [](P& p) { auto* list = new DeletedFileList(); list->AddFile("/d/x", false); return B(p.StartBackupCleanup(list)); },
       "mgr.StartBackupCleanup(" + H + ",list:string=<deletedFileList>)", "true"},
      {"CheckBucketPassword", BoolParam("return", true),
       [](P& p) { std::unique_ptr<BucketConfig> b(NewBucket("bn")); return B(p.CheckBucketPassword(b.get(), "pw")); },
       "mgr.CheckBucketPassword(" + H + ",configuration:string=<BucketConfig>,password:string=pw)", "true"},
      {"CreateBucket", StringParam("return", Escaped(BucketDocument("made"))),
       [](P& p) { std::unique_ptr<BucketConfig> b(p.CreateBucket(1, 2, "n", 0, "ak")); return std::string(b->bucketName.GetValue().c_str()); },
       "mgr.CreateBucket(" + H + ",bucketType:int=1,accountType:int=2,name:string=n,location:int=0,accessKey:string=ak)", "made"},
      {"SaveConfig", R0, [](P& p) { p.SaveConfig(2); return std::string(); }, "mgr.SaveConfig(" + H + ",allowUserInteraction:int=2)", ""},
      {"DeleteConfig", R0, [](P& p) { p.DeleteConfig(); return std::string(); }, "mgr.DeleteConfig(" + H + ")", ""},
      {"GetManagerState", IntParam("return", 2), [](P& p) { return N(p.GetManagerState()); }, "mgr.GetManagerState(" + H + ")", "2"},
      {"RemoveBackupJob", R0, [](P& p) { p.RemoveBackupJob(3, 4); return std::string(); }, "mgr.RemoveBackupJob(" + H + ",bucketID:int=3,backupJobID:int=4)", ""},
      {"RemoveBucket", R0, [](P& p) { p.RemoveBucket(3); return std::string(); }, "mgr.RemoveBucket(" + H + ",bucketID:int=3)", ""},
      {"Login", R0, [](P& p) { p.Login(true); return std::string(); }, "mgr.Login(" + H + ",firstLogin:boolean=1)", ""},
      {"Startup", R0, [](P& p) { p.Startup(); return std::string(); }, "mgr.Startup(" + H + ")", ""},
      {"Shutdown", R0, [](P& p) { p.Shutdown(); return std::string(); }, "mgr.Shutdown(" + H + ")", ""},
      {"CopyLastOnlineException", StringParam("exception", ""), [](P& p) { std::unique_ptr<ZVException> e(p.CopyLastOnlineException()); return std::string(e ? "some" : "none"); },
       "mgr.CopyLastOnlineException(" + H + ")", "none"},
      {"FlushLogs", R0, [](P& p) { p.FlushLogs(); return std::string(); }, "mgr.FlushLogs(" + H + ")", ""},
      {"GetLastBackupLogEntry", IntParam("lastModifiedTime", 99),
       [](P& p) { int32_t t = 42; std::unique_ptr<_BackupLog> log(p.GetLastBackupLogEntry(t)); return N(t) + (log ? " log" : " none"); },
       "mgr.GetLastBackupLogEntry(" + H + ",lastModifiedTime:int=42)", "99 none"},
      {"GetActiveOperationReport", R0, [](P& p) { return Count(p.GetActiveOperationReport(3)); }, "mgr.GetActiveOperationReport(" + H + ",bucketID:int=3)", "0"},
      {"GetPendingOperationReport", R0, [](P& p) { return Count(p.GetPendingOperationReport(3)); }, "mgr.GetPendingOperationReport(" + H + ",bucketID:int=3)", "0"},
      {"CancelActiveOperation", R0, [](P& p) { p.CancelActiveOperation(3, 8); return std::string(); }, "mgr.CancelActiveOperation(" + H + ",bucketID:int=3,operationID:int=8)", ""},
      {"CancelQueuedOperations", R0, [](P& p) { p.CancelQueuedOperations(3); return std::string(); }, "mgr.CancelQueuedOperations(" + H + ",bucketID:int=3)", ""},
      {"ExpireClearCache", R0, [](P& p) { p.ExpireClearCache(3, 2, false); return std::string(); }, "mgr.ExpireClearCache(" + H + ",bucketID:int=3,cacheType:int=2,clear:boolean=0)", ""},
      {"RunBackup", R0, [](P& p) { p.RunBackup(3, 4); return std::string(); }, "mgr.RunBackup(" + H + ",bucketID:int=3,backupJobID:int=4)", ""},
      {"CancelBackupRestore", R0, [](P& p) { p.CancelBackupRestore(3, 4); return std::string(); }, "mgr.CancelBackupRestore(" + H + ",bucketID:int=3,backupJobID:int=4)", ""},
      {"RunConsistencyCheck", R0, [](P& p) { p.RunConsistencyCheck(3); return std::string(); }, "mgr.RunConsistencyCheck(" + H + ",bucketID:int=3)", ""},
      {"GetDirectoryListing", Param("return", DirectoryListXml()), [](P& p) { return Count(p.GetDirectoryListing(3, "docs")); },
       "mgr.GetDirectoryListing(" + H + ",bucketID:int=3,path:string=docs)", "2", 300},
      {"GetBackupVaultList", StringParam("return", Escaped("<backupVaultList><backupVaultInfo backupGUID='g'/></backupVaultList>")),
       [](P& p) { return Count(p.GetBackupVaultList(3)); }, "mgr.GetBackupVaultList(" + H + ",bucketID:int=3)", "1"},
      {"GetBackupList", StringParam("return", Escaped("<backupList><backupInfo backupID='1'/><backupInfo/></backupList>")),
       [](P& p) { return Count(p.GetBackupList(3, "g")); }, "mgr.GetBackupList(" + H + ",bucketID:int=3,backupGUID:string=g)", "2"},
      {"OpenBackupVaultForRestore", IntParam("return", 6), [](P& p) { return N(p.OpenBackupVaultForRestore(3, "g", true)); },
       "mgr.OpenBackupVaultForRestore(" + H + ",bucketID:int=3,backupGUID:string=g,openIfNotPresent:boolean=1)", "6"},
      {"GetBackupDirectoryListing", Param("return", EmptyDirectoryListXml()), [](P& p) { return Count(p.GetBackupDirectoryListing(3, "g", 11, "/d", true, false)); },
       "mgr.GetBackupDirectoryListing(" + H + ",bucketID:int=3,backupGUID:string=g,backupID:int=11,path:string=/d,includeDirectories:boolean=1,includeFiles:boolean=0)", "0", 300},
      {"GetBackupDirectorySize", IntParam("fileCount", 7) + StringParam("totalSize", "_i8:5000000000"),
       [](P& p) { int32_t c = 0; int64_t s = 0; p.GetBackupDirectorySize(3, "g", 11, "/d", true, c, s); return N(c) + " " + N(s); },
       "mgr.GetBackupDirectorySize(" + H + ",bucketID:int=3,backupGUID:string=g,backupID:int=11,path:string=/d,includeSubdirs:boolean=1)", "7 5000000000", 300},
      {"GetSnapshotDirectoryListing", Param("return", EmptyDirectoryListXml()), [](P& p) { return Count(p.GetSnapshotDirectoryListing(3, "docs", 5000000000LL)); },
       "mgr.GetSnapshotDirectoryListing(" + H + ",bucketID:int=3,path:string=docs,snapshotTime:string=_i8:5000000000)", "0", 300},
      {"StartBlockBackupRestore", R0,
       [](P& p) { auto* list = new RestoreFileList(); list->AddFile("/r/a", "/l/a", false, false, 1, false, 3); p.StartBlockBackupRestore(3, "g", list); return std::string(); },
       "mgr.StartBlockRestore(" + H + ",bucketID:int=3,backupGUID:string=g,rfList:restoreFileList)", ""},
      {"StartLegacyRestore", R0, [](P& p) { p.StartLegacyRestore(3, new RestoreFileList()); return std::string(); },
       "mgr.StartLegacyRestore(" + H + ",bucketID:int=3,rfList:restoreFileList)", ""},
      {"StartBackupSearch", BoolParam("return", true), [](P& p) { return B(p.StartBackupSearch(3, 4, 77)); },
       "mgr.StartBackupSearch(" + H + ",bucketID:int=3,backupJobID:int=4,notifyParam:int=77)", "true"},
      {"StartBackupGarbageCollection", BoolParam("return", true), [](P& p) { return B(p.StartBackupGarbageCollection(3)); },
       "mgr.StartBackupGarbageCollection(" + H + ",bucketID:int=3)", "true"},
      {"StartBackupOptimization", BoolParam("return", true), [](P& p) { return B(p.StartBackupOptimization(3)); },
       "mgr.StartBackupOptimization(" + H + ",bucketID:int=3)", "true"},
      {"GetNextBackupJobInfo", IntParam("time", -5) + StringParam("name", "nightly") + BoolParam("return", false),
       [](P& p) { int64_t t = 0; CStr name; bool r = p.GetNextBackupJobInfo(t, name); return B(r) + " " + N(t) + " " + name.c_str(); },
       "mgr.GetNextBackupJobInfo(" + H + ")", "false -5 nightly"},
      {"RestartKeyManagerForBucketByID", R0, [](P& p) { p.RestartKeyManagerForBucketByID(3); return std::string(); }, "mgr.RestartKeyManagerForBucketByID(" + H + ",bucketID:int=3)", ""},
      {"StartDrives", R0, [](P& p) { p.StartDrives(); return std::string(); }, "mgr.StartDrives(" + H + ")", ""},
      {"ShutdownDrives", R0, [](P& p) { p.ShutdownDrives(); return std::string(); }, "mgr.ShutdownDrives(" + H + ")", ""},
      {"RemapDrive", R0, [](P& p) { p.RemapDrive(3); return std::string(); }, "mgr.RemapDrive(" + H + ",bucketID:int=3)", ""},
      {"EnableAllBackups", R0, [](P& p) { p.EnableAllBackups(false); return std::string(); }, "mgr.EnableAllBackups(" + H + ",enable:boolean=0)", ""},
      {"IsAllBackupsEnabled", BoolParam("return", false), [](P& p) { return B(p.IsAllBackupsEnabled()); }, "mgr.IsAllBackupsEnabled(" + H + ")", "false"},
      {"EnableSync", R0, [](P& p) { p.EnableSync(true); return std::string(); }, "mgr.EnableSync(" + H + ",enable:boolean=1)", ""},
      {"IsSyncEnabled", BoolParam("return", false), [](P& p) { return B(p.IsSyncEnabled()); }, "mgr.IsSyncEnabled(" + H + ")", "false"},
      {"IsActive", BoolParam("return", true), [](P& p) { return B(p.IsActive()); }, "mgr.IsActive(" + H + ")", "true"},
      {"IsConfigured", BoolParam("return", true), [](P& p) { return B(p.IsConfigured()); }, "mgr.IsConfigured(" + H + ")", "true"},
      {"UpgradeBucket", R0, [](P& p) { p.UpgradeBucket(3, "n", true, "pw", false, true); return std::string(); },
       "mgr.UpgradeBucket(" + H + ",bucketID:int=3,name:string=n,highSecurity:boolean=1,password:string=pw,encryptFilenames:boolean=0,delete:boolean=1)", ""},
      {"GetPlatform", IntParam("return", 2), [](P& p) { return N(p.GetPlatform()); }, "mgr.GetPlatform(" + H + ")", "2"},
      {"GetWindowsVersion", R0, [](P& p) { return N(p.GetWindowsVersion()); }, "mgr.GetWindowsVersion(" + H + ")", "0"},
      {"GetMacVersion", IntParam("return", 9), [](P& p) { return N(p.GetMacVersion()); }, "mgr.GetMacVersion(" + H + ")", "9"},
      {"GetAvailableDrives", IntParam("return", 0x3ffffff), [](P& p) { return N(p.GetAvailableDrives()); }, "mgr.GetAvailableDrives(" + H + ")", N(0x3ffffff)},
      {"NetAddConnection", BoolParam("return", false), [](P& p) { return B(p.NetAddConnection("/s", "u", "pw")); },
       "mgr.NetAddConnection(" + H + ",path:string=/s,username:string=u,password:string=pw)", "false"},
      {"NetCancelConnection", IntParam("return", 50), [](P& p) { return N(p.NetCancelConnection("/s")); }, "mgr.NetCancelConnection(" + H + ",path:string=/s)", "50"},
      {"ImpersonateNetworkUser", BoolParam("return", false), [](P& p) { return B(p.ImpersonateNetworkUser("u", "pw")); },
       "mgr.ImpersonateNetworkUser(" + H + ",username:string=u,password:string=pw)", "false"},
      {"RevertNetworkUserToSelf", R0, [](P& p) { p.RevertNetworkUserToSelf(); return std::string(); }, "mgr.kMMgrRevertNetworkUserToSelf(" + H + ")", ""},
      {"DirectoryExistsUTF8", BoolParam("return", true), [](P& p) { return B(p.DirectoryExistsUTF8("/d")); }, "mgr.DirectoryExistsUTF8(" + H + ",path:string=/d)", "true"},
      {"IsDirectoryWriteableUTF8", BoolParam("return", true), [](P& p) { return B(p.IsDirectoryWriteableUTF8("/d")); }, "mgr.IsDirectoryWriteableUTF8(" + H + ",path:string=/d)", "true"},
      {"HasBackupPrivilege", BoolParam("return", true), [](P& p) { return B(p.HasBackupPrivilege()); }, "mgr.HasBackupPrivilege(" + H + ")", "true"},
      {"TestServiceNetConnection", BoolParam("return", true), [](P& p) { return B(p.TestServiceNetConnection()); }, "mgr.TestServiceNetConnection(" + H + ")", "true"},
      {"GetLocalDirectoryListing", Param("return", DirectoryListXml()), [](P& p) { return Count(p.GetLocalDirectoryListing("/d", true)); },
       "mgr.GetLocalDirectoryListing(" + H + ",path:string=/d,includeFiles:boolean=1)", "2"},
      {"CreateLocalDirectory", BoolParam("return", true), [](P& p) { return B(p.CreateLocalDirectory("/d/n")); }, "mgr.CreateLocalDirectory(" + H + ",path:string=/d/n)", "true"},
      {"GetWebAccessURLByBucketID", StringParam("return", "https://x/y"), [](P& p) { return std::string(p.GetWebAccessURLByBucketID(3).c_str()); },
       "mgr.GetWebAccessURLByBucketID(" + H + ",bucketID:int=3)", "https://x/y"},
      {"RunSingleOnlineCheck", BoolParam("return", true) + StringParam("lastException", ""),
       [](P& p) { ZVException* e = nullptr; bool r = p.RunSingleOnlineCheck("proxy", e); std::unique_ptr<ZVException> owned(e); return B(r) + (e ? " some" : " none"); },
       "mgr.RunSingleOnlineCheck(" + H + ",configuration:string=proxy)", "true none"},
      {"IsOnline", BoolParam("return", false) + StringParam("lastException", Escaped(FaultXmlForCode(134))),
       [](P& p) { ZVException* e = nullptr; bool r = p.IsOnline(true, e); std::unique_ptr<ZVException> owned(e); return B(r) + " " + N(e ? e->GetCode() : 0); },
       "mgr.IsOnline(" + H + ",useCache:boolean=1)", "false 134"},
      {"UpdateNetworkDrives", R0, [](P& p) { p.UpdateNetworkDrives(); return std::string(); }, "mgr.UpdateNetworkDrives(" + H + ")", ""},
      {"CheckAmazonS3Credentials", BoolParam("return", true), [](P& p) { return B(p.CheckAmazonS3Credentials("ak", "sk")); },
       "mgr.CheckAmazonS3Credentials(" + H + ",accessKey:string=ak,secretKey:string=sk)", "true"},
      {"ChangeBucketPassword", BoolParam("return", true),
       [](P& p) { ZorvikStringArray keys; keys.Add("k1"); keys.Add("k2"); return B(p.ChangeBucketPassword(3, "old", "new", true, &keys)); },
       "mgr.ChangeBucketPassword(" + H + ",bucketID:int=3,oldPassword:string=old,password:string=new,encryptFilenames:boolean=1,legacyKeys:array)", "true"},
      {"GetBucketList", StringParam("return", Escaped("<bucketList><foundBucketInfo fileName='b1'/></bucketList>")), [](P& p) { return Count(p.GetBucketList()); },
       "mgr.GetBucketList(" + H + ")", "1"},
      {"DeleteBucket", R0, [](P& p) { p.DeleteBucket(2, "n", "ak"); return std::string(); }, "mgr.DeleteBucket(" + H + ",accountType:int=2,name:string=n,accessKey:string=ak)", ""},
      {"DeleteBackupVault", R0, [](P& p) { p.DeleteBackupVault(3, "g"); return std::string(); }, "mgr.DeleteBackupVault(" + H + ",bucketID:int=3,backupGUID:string=g)", ""},
      {"CreateBackupVault", R0, [](P& p) { p.CreateBackupVault(3); return std::string(); }, "mgr.CreateBackupVault(" + H + ",bucketID:int=3)", ""},
      {"AsyncQueryBackupStats", Param("stats", StatsXml()) + BoolParam("return", true),
       [](P& p) { BackupStats stats; bool r = p.AsyncQueryBackupStats(3, "g", true, stats); return B(r) + " " + N(stats.currentBackupFiles) + " " + N(stats.garbageSize); },
       "mgr.AsyncQueryBackupStats(" + H + ",bucketID:int=3,backupGUID:string=g,startNewQuery:boolean=1)", "true 4 77"},
      {"UpdateSubAccount", BoolParam("return", true), [](P& p) { return B(p.UpdateSubAccount("pw")); }, "mgr.UpdateSubAccount(" + H + ",password:string=pw)", "true"},
      {"IsSubAccountPasswordUpdatable", BoolParam("return", false), [](P& p) { return B(p.IsSubAccountPasswordUpdatable()); }, "mgr.IsSubAccountPasswordUpdatable(" + H + ")", "false"},
      {"BackupConfig", R0, [](P& p) { p.BackupConfig(); return std::string(); }, "mgr.BackupConfig(" + H + ")", ""},
      {"IsConfiguredStrict", BoolParam("return", true), [](P& p) { return B(p.IsConfiguredStrict()); }, "mgr.IsConfigured(" + H + ")", "true"},
  };
}

// Every frame of an exception, origin first.
std::vector<std::string> Frames(const ZVException& e) {
  std::vector<std::string> out;
  for (const ZVException::StackFrame* f = &e.GetOrigin(); f != nullptr; f = f->next.get()) {
    out.emplace_back(f->function.c_str());
  }
  return out;
}
bool HasFrame(const ZVException& e, const std::string& frame) {
  for (const std::string& f : Frames(e)) {
    if (f == frame) return true;
  }
  return false;
}

}  // namespace

TEST_F(ManagerProxyTest, EveryMethodSendsItsCallAndReadsItsReply) {
  const std::vector<MethodCase> cases = MethodCases();
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.method);
    transport_->AnswerWith(ReplyText(c.reply));
    transport_->Clear();
    std::string result;
    try {
      result = c.invoke(*proxy_);
    } catch (const ZVException& e) {
      ADD_FAILURE() << "threw " << e.GetCode() << " " << e.GetErrorDetails().c_str();
      continue;
    }
    EXPECT_EQ(c.result, result);
    const std::vector<RecordingTransport::Sent> sent = transport_->Calls();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(c.call, CallSignature(sent[0].text));
    EXPECT_EQ(c.timeout, sent[0].timeout);
  }
  // Every method of the proxy's table has its case here.
  size_t count = 0;
  const ZVManagerProxyRow* rows = GetManagerProxyTable(count);
  for (size_t i = 0; i < count; ++i) {
    bool found = false;
    for (const MethodCase& c : cases) found = found || std::string(c.method) == rows[i].method;
    EXPECT_TRUE(found) << rows[i].method;
  }
  EXPECT_EQ(count, cases.size());
}

TEST_F(ManagerProxyTest, ChangeBucketPasswordLeavesOutWhatIsNotGiven) {
  transport_->AnswerWith(ReplyText(BoolParam("return", true)));
  EXPECT_TRUE(proxy_->ChangeBucketPassword(3, nullptr, nullptr, false, nullptr));
  EXPECT_EQ(std::vector<std::string>{"mgr.ChangeBucketPassword(" + H + ",bucketID:int=3,encryptFilenames:boolean=0)"},
            transport_->Signatures());
  // A required string that is null is refused before anything is sent.
  transport_->Clear();
  EXPECT_EQ(ZVCode::xNotSupported, CaughtFrom([&] { proxy_->DirectoryExistsUTF8(nullptr); }).GetCode());
  EXPECT_TRUE(transport_->Calls().empty());
}

TEST_F(ManagerProxyTest, ListingsRetryTwiceWithTheTimeOutDoubled) {
  struct Case {
    const char* method;
    std::function<DirectoryList*(ZVManagerProxy&)> invoke;
  };
  const Case cases[] = {
      {"GetDirectoryListing", [](ZVManagerProxy& p) { return p.GetDirectoryListing(3, "docs"); }},
      {"GetSnapshotDirectoryListing", [](ZVManagerProxy& p) { return p.GetSnapshotDirectoryListing(3, "docs", 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Three failures: the third is thrown with the method's frame.
    transport_->Clear();
    transport_->FailWith(ZVCode::xServiceTransport);
    const ZVException e = CaughtFrom([&] { delete c.invoke(*proxy_); });
    EXPECT_EQ(ZVCode::xServiceTransport, e.GetCode());
    EXPECT_TRUE(HasFrame(e, std::string("ZVManagerProxy::") + c.method));
    std::vector<RecordingTransport::Sent> sent = transport_->Calls();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(300, sent[0].timeout);
    EXPECT_EQ(600, sent[1].timeout);
    EXPECT_EQ(1200, sent[2].timeout);
    EXPECT_EQ(sent[0].text, sent[2].text);

    // A service fault is retried too; the second attempt answers.
    transport_->Clear();
    int attempts = 0;
    const std::string reply = ReplyText(Param("return", DirectoryListXml()));
    transport_->SetAnswer([&](const ZXRMethodCall&, ZXRMethodResponse& response) {
      if (++attempts == 1) throw ZVException(ZVCode::xBadObjectHandle);
      response.Deserialize(reply.c_str());
    });
    std::unique_ptr<DirectoryList> list(c.invoke(*proxy_));
    EXPECT_EQ(2, list->GetCount());
    EXPECT_EQ(2u, transport_->Calls().size());
    // The answer refers to this pass's locals: the proxy's release at the
    // fixture's end must not call it.
    transport_->SetAnswer(nullptr);
  }
}

// How each failure class treats a service fault that is not a transport
// failure (110) and a transport failure (109).
TEST_F(ManagerProxyTest, FailureClassesDecideWhatReachesTheCaller) {
  struct Case {
    const char* method;
    int32_t code;
    std::function<std::string(ZVManagerProxy&)> invoke;
    int32_t thrown;       // 0: the method returns
    bool frame;           // the method's frame on what was thrown or reported
    std::string result;   // when it returns
    size_t reports;       // reports at trace level 4
  };
  using P = ZVManagerProxy;
  const std::vector<Case> cases = {
      // P: unchanged, no frame.
      {"IsActive", 110, [](P& p) { return B(p.IsActive()); }, 110, false, "", 0},
      {"GetBucketList", 109, [](P& p) { return Count(p.GetBucketList()); }, 109, false, "", 0},
      // R: the frame, thrown.
      {"Login", 110, [](P& p) { p.Login(false); return std::string(); }, 110, true, "", 0},
      {"Reconfigure", 110, [](P& p) { p.Reconfigure(NewConfig("h")); return std::string(); }, 110, true, "", 0},
      {"AddBucket", 109, [](P& p) { return N(p.AddBucket(NewBucket("b"))); }, 109, true, "", 0},
      // T: transport codes thrown with the frame, others reported.
      {"RunBackup", 109, [](P& p) { p.RunBackup(1, 2); return std::string(); }, 109, true, "", 0},
      {"EnableSync", 134, [](P& p) { p.EnableSync(true); return std::string(); }, 134, true, "", 0},
      {"RunBackup", 110, [](P& p) { p.RunBackup(1, 2); return std::string(); }, 0, true, "", 1},
      {"SetConfig", 110, [](P& p) { p.SetConfig(NewConfig("h")); return std::string(); }, 0, true, "", 1},
      {"StartBlockBackupRestore", 110, [](P& p) { p.StartBlockBackupRestore(1, "g", new RestoreFileList()); return std::string(); }, 0, true, "", 1},
      {"StartLegacyRestore", 109, [](P& p) { p.StartLegacyRestore(1, new RestoreFileList()); return std::string(); }, 109, true, "", 0},
      // E: reported with the frame, the empty reply decoded.
      {"GetActiveOperationReport", 109, [](P& p) { return Count(p.GetActiveOperationReport(1)); }, 0, true, "0", 1},
      {"GetPlatform", 110, [](P& p) { return N(p.GetPlatform()); }, 0, true, "0", 1},
      {"Shutdown", 109, [](P& p) { p.Shutdown(); return std::string(); }, 0, true, "", 1},
      // W: reported without a frame, the fallback answered.
      {"IsAllBackupsEnabled", 109, [](P& p) { return B(p.IsAllBackupsEnabled()); }, 0, false, "true", 1},
      {"IsSyncEnabled", 110, [](P& p) { return B(p.IsSyncEnabled()); }, 0, false, "true", 1},
      {"IsConfigured", 109, [](P& p) { return B(p.IsConfigured()); }, 0, false, "false", 1},
      {"AddBackupJob", 109, [](P& p) { return N(p.AddBackupJob(1, new BackupJobConfig())); }, 0, false, "0", 1},
      {"StartBackupCleanup", 110, [](P& p) { return B(p.StartBackupCleanup(new DeletedFileList())); }, 0, false, "false", 1},
      {"GetWebAccessURLByBucketID", 109, [](P& p) { return std::string(p.GetWebAccessURLByBucketID(1).c_str()); }, 0, false, "", 1},
      {"GetNextBackupJobInfo", 109,
       [](P& p) { int64_t t = 17; CStr n("kept"); bool r = p.GetNextBackupJobInfo(t, n); return B(r) + " " + N(t) + " " + n.c_str(); },
       0, false, "false 17 kept", 1},
      {"GetLastBackupLogEntry", 109,
       [](P& p) { int32_t t = 17; std::unique_ptr<_BackupLog> log(p.GetLastBackupLogEntry(t)); return N(t) + (log ? " log" : " none"); },
       0, false, "17 none", 1},
      // Reported without a frame, with the method's own text.
      {"GetManagerState", 109, [](P& p) { return N(p.GetManagerState()); }, 0, false, "0", 1},
      {"CopyLastOnlineException", 110, [](P& p) { std::unique_ptr<ZVException> e(p.CopyLastOnlineException()); return std::string(e ? "some" : "none"); }, 0, false, "none", 1},
      // O: into the caller's slot.
      {"IsOnline", 109, [](P& p) { ZVException* e = nullptr; bool r = p.IsOnline(false, e); std::unique_ptr<ZVException> o(e); return B(r) + " " + N(e ? e->GetCode() : 0); }, 0, false, "false 109", 0},
      {"IsConfiguredStrict", 109, [](P& p) { return B(p.IsConfiguredStrict()); }, 109, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + N(c.code));
    TraceLevelScope level(4);
    RecordingEventSink sink;
    transport_->FailWith(c.code);
    const std::string frame = std::string("ZVManagerProxy::") + c.method;
    std::string result;
    const ZVException e = CaughtOrNone([&] { result = c.invoke(*proxy_); });
    EXPECT_EQ(c.thrown, e.GetCode());
    if (c.thrown != 0) {
      EXPECT_EQ(c.frame, HasFrame(e, frame));
    } else {
      EXPECT_EQ(c.result, result);
    }
    const auto reports = sink.reports();
    ASSERT_EQ(c.reports, reports.size());
    for (const auto& report : reports) {
      EXPECT_EQ(c.code, report.code);
      bool hasFrame = false;
      for (const std::string& f : report.frames) hasFrame = hasFrame || f == frame;
      EXPECT_EQ(c.frame, hasFrame);
    }
  }
}

TEST_F(ManagerProxyTest, SwallowedFailuresAreReportedAtTheirLevels) {
  RecordingEventSink sink;
  transport_->FailWith(ZVCode::xBadObjectHandle);
  {
    TraceLevelScope level(3);  // W reports above 3 only
    EXPECT_TRUE(proxy_->IsSyncEnabled());
    proxy_->RunBackup(1, 2);  // T reports above 1
    EXPECT_EQ(0, proxy_->GetPlatform());
  }
  auto reports = sink.reports();
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ(2, reports[0].severity);
  EXPECT_EQ("Communication error", reports[0].message);
  EXPECT_EQ("Error", reports[1].message);
  {
    TraceLevelScope level(4);
    EXPECT_TRUE(proxy_->IsSyncEnabled());
  }
  reports = sink.reports();
  ASSERT_EQ(3u, reports.size());
  EXPECT_EQ(1, reports[2].severity);
  EXPECT_EQ("XML-RPC error", reports[2].message);
  {
    TraceLevelScope level(1);
    proxy_->RunBackup(1, 2);
  }
  EXPECT_EQ(3u, sink.reports().size());
}

TEST_F(ManagerProxyTest, RetainReplacesTheHandleOnlyAfterADecodedReply) {
  EXPECT_EQ(5, proxy_->GetObjectHandle());
  EXPECT_EQ(std::vector<std::string>{}, transport_->Signatures());

  transport_->AnswerWith(ReplyText(IntParam("objectHandle", 6)));
  proxy_->Retain();
  EXPECT_EQ(std::vector<std::string>{"ManagerRetain()"}, transport_->Signatures());
  EXPECT_EQ(6, proxy_->GetObjectHandle());

  // No "objectHandle": the decoder's failure, without the method's frame.
  transport_->AnswerWith(ReplyText(""));
  ZVException e = CaughtFrom([&] { proxy_->Retain(); });
  EXPECT_EQ(ZVCode::xXMLParseFailed, e.GetCode());
  EXPECT_FALSE(HasFrame(e, "ZVManagerProxy::Retain"));
  EXPECT_EQ(6, proxy_->GetObjectHandle());

  // A failed call gets the frame.
  transport_->FailWith(ZVCode::xServiceTransport);
  e = CaughtFrom([&] { proxy_->Retain(); });
  EXPECT_TRUE(HasFrame(e, "ZVManagerProxy::Retain"));
  EXPECT_EQ(6, proxy_->GetObjectHandle());

  // The destructor releases the manager at the front; a failure stays inside.
  transport_->Clear();
  proxy_.reset();
  EXPECT_EQ(std::vector<std::string>{"ManagerRelease()"}, transport_->Signatures());
}

TEST_F(ManagerProxyTest, RepliesWithPartsMissingOrFilled) {
  // An online check without its proxy text fails before anything is sent.
  ZVException* slot = nullptr;
  ZVException e = CaughtFrom([&] { proxy_->RunSingleOnlineCheck(nullptr, slot); });
  EXPECT_EQ(ZVCode::xAssertFailed, e.GetCode());
  EXPECT_EQ("packedProxyString", std::string(e.GetErrorDetails().c_str()));
  EXPECT_TRUE(transport_->Calls().empty());

  // The last online exception, rebuilt from its XML.
  transport_->AnswerWith(ReplyText(StringParam("exception", Escaped(FaultXmlForCode(109)))));
  std::unique_ptr<ZVException> last(proxy_->CopyLastOnlineException());
  ASSERT_NE(nullptr, last);
  EXPECT_EQ(109, last->GetCode());

  // A backup log entry arrives as a struct.
  _BackupLog sent;
  sent.backupID = 77;
  _BackupLog::SetText(sent.jobName, sizeof(sent.jobName), "nightly", 64);
  std::unique_ptr<ZXRValue> value(ZXRValue::NewStruct(sent.ToStruct()));
  CStr valueXml;
  value->SerializeTo(valueXml);
  transport_->AnswerWith(ReplyText(IntParam("lastModifiedTime", 500) + Param("backup", valueXml.c_str())));
  int32_t modified = 1;
  std::unique_ptr<_BackupLog> log(proxy_->GetLastBackupLogEntry(modified));
  ASSERT_NE(nullptr, log);
  EXPECT_EQ(77, log->backupID);
  EXPECT_STREQ("nightly", log->jobName);
  EXPECT_EQ(500, modified);

  // A bucket configuration that does not parse.
  transport_->AnswerWith(ReplyText(StringParam("return", "not xml")));
  EXPECT_EQ(ZVCode::xXMLParseFailed, CaughtFrom([&] { delete proxy_->CreateBucket(1, 2, "n", 0, "ak"); }).GetCode());

  // An active configuration that does not load is reported and returned as
  // far as it was read; the empty configuration lets the failure through.
  {
    TraceLevelScope level(2);
    RecordingEventSink sink;
    transport_->AnswerWith(ReplyText(StringParam("return", "not xml")));
    std::unique_ptr<GlobalConfig> config(proxy_->GetActiveConfiguration());
    EXPECT_NE(nullptr, config);
    ASSERT_EQ(1u, sink.reports().size());
    EXPECT_NE(0, CaughtOrNone([&] { delete proxy_->GetEmptyConfiguration(); }).GetCode());

    // Drives without "return": reported, 0.
    transport_->AnswerWith(ReplyText(""));
    EXPECT_EQ(0, proxy_->GetAvailableDrives());
    EXPECT_EQ(2u, sink.reports().size());
  }
}

// The configuration arrives with its secrets empty; sent back, an empty
// secret stays empty and unmodified (the service keeps the live one) and
// only a secret the user changed travels, marked modified.
TEST_F(ManagerProxyTest, AConfigurationGoesBackWithOnlyTheChangedSecrets) {
  GlobalConfig service;
  service.loginAccount.userName.SetValue(CStr("user"));
  transport_->AnswerWith(ReplyText(StringParam(
      "return", Escaped(ZorvikConfigFile::SaveConfigToBuffer(service, false).c_str()))));
  auto sentConfiguration = [&] {
    const std::vector<RecordingTransport::Sent> sent = transport_->Calls();
    ZXMLDocument call;
    EXPECT_EQ(1, call.Parse(sent.back().text.c_str(), false));
    const ZXMLElement* param = call.FindElement(nullptr, "methodCall\\params")->GetFirstChild();
    while (param != nullptr && std::string(param->GetAttribute("name", "")) != "configuration") {
      param = param->GetNextSibling();
    }
    EXPECT_NE(nullptr, param);
    CStr text = ZXRValue::StringFromValueXml(param);
    auto config = std::make_unique<GlobalConfig>();
    ZorvikConfigFile::LoadConfigFromBuffer(text, *config, nullptr, false, false);
    return config;
  };

  GlobalConfig* edited = proxy_->GetActiveConfiguration();
  edited->computerName.SetValue(CStr("renamed"));
  transport_->AnswerWith(ReplyText(""));
  proxy_->SetConfig(edited);
  std::unique_ptr<GlobalConfig> first = sentConfiguration();
  EXPECT_EQ("renamed", std::string(first->computerName.GetValue().c_str()));
  EXPECT_TRUE(first->computerName.IsModified());
  EXPECT_TRUE(first->loginAccount.password.GetValue().IsEmpty());
  EXPECT_FALSE(first->loginAccount.password.IsModified());

  transport_->AnswerWith(ReplyText(StringParam(
      "return", Escaped(ZorvikConfigFile::SaveConfigToBuffer(service, false).c_str()))));
  edited = proxy_->GetActiveConfiguration();
  edited->loginAccount.password.SetValue(CStr("new secret"));
  transport_->AnswerWith(ReplyText(""));
  proxy_->Reconfigure(edited);
  std::unique_ptr<GlobalConfig> second = sentConfiguration();
  EXPECT_EQ("new secret", std::string(second->loginAccount.password.GetValue().c_str()));
  EXPECT_TRUE(second->loginAccount.password.IsModified());
}
