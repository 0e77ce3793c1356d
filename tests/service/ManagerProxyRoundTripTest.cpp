// The manager proxy against the manager's own dispatcher: the two tables
// row by row, and every method over loopback HTTP into a recording manager
// (FakeManager), checked against this file's own expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "manager/ManagerMethodHandlers.h"
#include "net/ZXRHTTPTransport.h"
#include "net/ZorvikOnlineCheck.h"
#include "service/ZVManagerProxy.h"
#include "service/ZVManagerProxyTable.h"
#include "support/CaughtException.h"
#include "support/ClosedPort.h"
#include "support/LoopbackHTTPServer.h"
#include "support/ManagerEndpoint.h"
#include "support/RecordingEventSink.h"
#include "support/monitor/FakeManager.h"

namespace {

// "name:type[?]" of each named parameter, in the row's order.
template <size_t N>
std::vector<std::string> Described(const ManagerWireParam (&params)[N]) {
  std::vector<std::string> out;
  for (const ManagerWireParam& p : params) {
    if (p.name == nullptr) break;
    out.push_back(std::string(p.name) + ":" + std::to_string(static_cast<int>(p.type)) + (p.optional ? "?" : ""));
  }
  return out;
}
// Both sides find parameters by name: the same names, types and flags must
// be there, in whatever order each side lists them.
template <size_t N>
std::vector<std::string> Sorted(const ManagerWireParam (&params)[N]) {
  std::vector<std::string> out = Described(params);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(ManagerProxyTable, MatchesTheDispatcherRowByRow) {
  size_t proxyCount = 0;
  const ZVManagerProxyRow* proxyRows = GetManagerProxyTable(proxyCount);
  size_t wireCount = 0;
  const ManagerMethodRow* wireRows = GetManagerMethodTable(wireCount);

  // The same order; IsConfiguredStrict is the proxy's second way to
  // "mgr.IsConfigured" and has no row of its own there.
  size_t w = 0;
  for (size_t p = 0; p < proxyCount; ++p) {
    const ZVManagerProxyRow& row = proxyRows[p];
    SCOPED_TRACE(row.method);
    if (std::string(row.method) == "IsConfiguredStrict") {
      const ManagerMethodRow* shared = FindManagerMethodRow(row.wireName);
      ASSERT_NE(nullptr, shared);
      EXPECT_EQ(Described(shared->params), Described(row.params));
      EXPECT_EQ(Described(shared->replies), Described(row.replies));
      continue;
    }
    ASSERT_LT(w, wireCount);
    const ManagerMethodRow& wire = wireRows[w++];
    EXPECT_STREQ(wire.wireName, row.wireName);
    EXPECT_EQ(Sorted(wire.params), Sorted(row.params)) << "parameters";
    EXPECT_EQ(Sorted(wire.replies), Sorted(row.replies)) << "replies";
    EXPECT_EQ(wire.steps, row.steps) << "steps";
  }
  EXPECT_EQ(wireCount, w);
}

namespace {

// The service's side in small: the front answers "ManagerRetain" with the
// manager's handle, the manager's calls go through the dispatcher's table
// into a FakeManager (ManagerEndpoint).
class Front : public ZXRCallable {
 public:
  explicit Front(int32_t handle) : handle_(handle) {}
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    if (call.GetMethodName() == "ManagerRetain") response.AddIntParam("objectHandle", handle_);
  }

 private:
  int32_t handle_;
};

struct RoundTrip {
  const char* method;  // as FakeManager records it
  std::function<std::string(ZVManagerProxy&)> invoke;
  std::vector<std::string> arguments;  // as FakeManager records them
  std::string result;
  int32_t code = 0;  // what the proxy throws
};

std::string BoolText(bool v) { return v ? "true" : "false"; }
std::string NumberText(int64_t v) { return std::to_string(v); }
template <class T>
std::string CountText(T* list) {
  std::unique_ptr<T> owned(list);
  return owned == nullptr ? "none" : NumberText(owned->GetCount());
}

std::vector<RoundTrip> RoundTrips() {
  using P = ZVManagerProxy;
  return {
      {"LoadConfig", [](P& p) { return BoolText(p.LoadConfig("pw", true, nullptr)); }, {"pw", "true", "(none)"}, "true"},
      {"SaveConfig", [](P& p) { p.SaveConfig(2); return std::string(); }, {"2"}, ""},
      {"DeleteConfig", [](P& p) { p.DeleteConfig(); return std::string(); }, {}, ""},
      {"GetManagerState", [](P& p) { return NumberText(p.GetManagerState()); }, {}, "1"},
      {"AddBackupJob", [](P& p) { return NumberText(p.AddBackupJob(1, new BackupJobConfig())); }, {"1", "(object)"}, "1"},
      {"RemoveBackupJob", [](P& p) { p.RemoveBackupJob(1, 4); return std::string(); }, {"1", "4"}, ""},
      {"RemoveBucket", [](P& p) { p.RemoveBucket(9); return std::string(); }, {"9"}, ""},
      {"Login", [](P& p) { p.Login(true); return std::string(); }, {"true"}, ""},
      {"Startup", [](P& p) { p.Startup(); return std::string(); }, {}, ""},
      {"Shutdown", [](P& p) { p.Shutdown(); return std::string(); }, {}, ""},
      {"CopyLastOnlineException", [](P& p) { std::unique_ptr<ZVException> e(p.CopyLastOnlineException()); return std::string(e ? "some" : "none"); }, {}, "none"},
      {"GetActiveConfiguration", [](P& p) { std::unique_ptr<GlobalConfig> c(p.GetActiveConfiguration()); return NumberText(c->buckets.GetCount()); }, {}, "1"},
      {"GetEmptyConfiguration", [](P& p) { std::unique_ptr<GlobalConfig> c(p.GetEmptyConfiguration()); return NumberText(c->buckets.GetCount()); }, {}, "0"},
      {"FlushLogs", [](P& p) { p.FlushLogs(); return std::string(); }, {}, ""},
      {"GetLastBackupLogEntry", [](P& p) { int32_t t = 42; std::unique_ptr<_BackupLog> l(p.GetLastBackupLogEntry(t)); return NumberText(t) + (l ? " log" : " none"); }, {"42"}, "42 none"},
      {"GetActiveOperationReport", [](P& p) { return CountText(p.GetActiveOperationReport(1)); }, {"1"}, "0"},
      {"GetPendingOperationReport", [](P& p) { return CountText(p.GetPendingOperationReport(1)); }, {"1"}, "0"},
      {"CancelActiveOperation", [](P& p) { p.CancelActiveOperation(1, 8); return std::string(); }, {"1", "8"}, ""},
      {"CancelQueuedOperations", [](P& p) { p.CancelQueuedOperations(1); return std::string(); }, {"1"}, ""},
      {"ExpireClearCache", [](P& p) { p.ExpireClearCache(1, 2, true); return std::string(); }, {"1", "2", "true"}, ""},
      {"RunBackup", [](P& p) { p.RunBackup(1, 4); return std::string(); }, {"1", "4"}, ""},
      {"CancelBackupRestore", [](P& p) { p.CancelBackupRestore(1, 4); return std::string(); }, {"1", "4"}, ""},
      {"RunConsistencyCheck", [](P& p) { p.RunConsistencyCheck(1); return std::string(); }, {"1"}, ""},
      {"GetDirectoryListing", [](P& p) { return CountText(p.GetDirectoryListing(1, "docs/a b")); }, {"1", "docs/a b"}, "0"},
      {"GetBackupVaultList", [](P& p) { return CountText(p.GetBackupVaultList(1)); }, {"1"}, "0"},
      {"GetBackupList", [](P& p) { return CountText(p.GetBackupList(1, "g&1")); }, {"1", "g&1"}, "0"},
      {"OpenBackupVaultForRestore", [](P& p) { return NumberText(p.OpenBackupVaultForRestore(1, "g", true)); }, {"1", "g", "true"}, "0"},
      {"GetBackupDirectoryListing", [](P& p) { return CountText(p.GetBackupDirectoryListing(1, "g", 11, "/d", true, false)); }, {"1", "g", "11", "/d", "true", "false"}, "0"},
      {"GetBackupDirectorySize", [](P& p) { int32_t c = 5; int64_t s = 5; p.GetBackupDirectorySize(1, "g", 11, "/d", true, c, s); return NumberText(c) + " " + NumberText(s); }, {"1", "g", "11", "/d", "true"}, "0 0"},
      {"GetSnapshotDirectoryListing", [](P& p) { return CountText(p.GetSnapshotDirectoryListing(1, "docs", 5000000000LL)); }, {"1", "docs", "5000000000"}, "0"},
      {"StartBlockBackupRestore", [](P& p) { auto* l = new RestoreFileList(); l->AddFile("/r/a", "/l/a", false, false, 1, false, 3); p.StartBlockBackupRestore(1, "g", l); return std::string(); }, {"1", "g", "(object)"}, ""},
      {"StartLegacyRestore", [](P& p) { p.StartLegacyRestore(1, new RestoreFileList()); return std::string(); }, {"1", "(object)"}, ""},
      {"StartBackupSearch", [](P& p) { return BoolText(p.StartBackupSearch(1, 4, 77)); }, {"1", "4", "77"}, "true"},
      {"StartBackupCleanup", [](P& p) { auto* l = new DeletedFileList(); l->AddFile("/d/x", false); return BoolText(p.StartBackupCleanup(l)); }, {"(object)"}, "true"},
      {"StartBackupGarbageCollection", [](P& p) { return BoolText(p.StartBackupGarbageCollection(1)); }, {"1"}, "true"},
      {"StartBackupOptimization", [](P& p) { return BoolText(p.StartBackupOptimization(1)); }, {"1"}, "true"},
      {"RestartKeyManagerForBucketByID", [](P& p) { p.RestartKeyManagerForBucketByID(1); return std::string(); }, {"1"}, ""},
      {"StartDrives", [](P& p) { p.StartDrives(); return std::string(); }, {}, ""},
      {"ShutdownDrives", [](P& p) { p.ShutdownDrives(); return std::string(); }, {}, ""},
      {"RemapDrive", [](P& p) { p.RemapDrive(1); return std::string(); }, {"1"}, ""},
      {"EnableAllBackups", [](P& p) { p.EnableAllBackups(false); return std::string(); }, {"false"}, ""},
      {"IsAllBackupsEnabled", [](P& p) { return BoolText(p.IsAllBackupsEnabled()); }, {}, "false"},
      {"EnableSync", [](P& p) { p.EnableSync(false); return std::string(); }, {"false"}, ""},
      {"IsSyncEnabled", [](P& p) { return BoolText(p.IsSyncEnabled()); }, {}, "false"},
      {"IsActive", [](P& p) { return BoolText(p.IsActive()); }, {}, "false"},
      {"IsConfigured", [](P& p) { return BoolText(p.IsConfigured()); }, {}, "true"},
      {"IsConfigured", [](P& p) { return BoolText(p.IsConfiguredStrict()); }, {}, "true"},
      {"UpgradeBucket", [](P& p) { p.UpgradeBucket(1, "n", true, "pw", false, true); return std::string(); }, {"1", "n", "true", "(secret)", "false", "true"}, ""},
      {"GetPlatform", [](P& p) { return NumberText(p.GetPlatform()); }, {}, "0"},
      {"GetWindowsVersion", [](P& p) { return NumberText(p.GetWindowsVersion()); }, {}, "16"},
      {"GetMacVersion", [](P& p) { return NumberText(p.GetMacVersion()); }, {}, "0"},
      {"GetAvailableDrives", [](P& p) { return NumberText(p.GetAvailableDrives()); }, {}, "0"},
      {"NetAddConnection", [](P& p) { return BoolText(p.NetAddConnection("/s", "u", "pw")); }, {"/s", "u", "(secret)"}, "true"},
      {"NetCancelConnection", [](P& p) { return NumberText(p.NetCancelConnection("/s")); }, {"/s"}, "0"},
      {"ImpersonateNetworkUser", [](P& p) { return BoolText(p.ImpersonateNetworkUser("u", "pw")); }, {"u", "(secret)"}, "true"},
      {"RevertNetworkUserToSelf", [](P& p) { p.RevertNetworkUserToSelf(); return std::string(); }, {}, ""},
      {"DirectoryExistsUTF8", [](P& p) { return BoolText(p.DirectoryExistsUTF8("/d")); }, {"/d"}, "false"},
      {"IsDirectoryWriteableUTF8", [](P& p) { return BoolText(p.IsDirectoryWriteableUTF8("/d")); }, {"/d"}, "false"},
      {"HasBackupPrivilege", [](P& p) { return BoolText(p.HasBackupPrivilege()); }, {}, "true"},
      {"TestServiceNetConnection", [](P& p) { return BoolText(p.TestServiceNetConnection()); }, {}, "true"},
      {"GetLocalDirectoryListing", [](P& p) { return CountText(p.GetLocalDirectoryListing("/d", true)); }, {"/d", "true"}, "0"},
      {"CreateLocalDirectory", [](P& p) { return BoolText(p.CreateLocalDirectory("/d/n")); }, {"/d/n"}, "true"},
      {"GetWebAccessURLByBucketID", [](P& p) { return std::string(p.GetWebAccessURLByBucketID(1).c_str()); }, {"1"}, ""},
      {"RunSingleOnlineCheck", [](P& p) { ZVException* e = nullptr; bool r = p.RunSingleOnlineCheck("proxy<1>", e); std::unique_ptr<ZVException> o(e); return BoolText(r) + (e ? " some" : " none"); }, {"proxy<1>"}, "true none"},
      {"IsOnline", [](P& p) { ZVException* e = nullptr; bool r = p.IsOnline(true, e); std::unique_ptr<ZVException> o(e); return BoolText(r) + (e ? " some" : " none"); }, {"true"}, "true none"},
      {"UpdateNetworkDrives", [](P& p) { p.UpdateNetworkDrives(); return std::string(); }, {}, ""},
      {"CheckAmazonS3Credentials", [](P& p) { return BoolText(p.CheckAmazonS3Credentials("AK", "sk")); }, {"AK", "(secret)"}, "true"},
      {"CheckBucketPassword", [](P& p) { std::unique_ptr<BucketConfig> b(new BucketConfig()); return BoolText(p.CheckBucketPassword(b.get(), "pw")); }, {"(object)", "(secret)"}, "true"},
      // The fake makes no disk: the reply has no "return", which the proxy cannot decode.
      {"CreateBucket", [](P& p) { delete p.CreateBucket(1, 2, "n", 0, "AK"); return std::string(); }, {"1", "2", "n", "0", "AK"}, "", ZVCode::xXMLParseFailed},
      {"ChangeBucketPassword", [](P& p) { return BoolText(p.ChangeBucketPassword(1, nullptr, nullptr, true, nullptr)); }, {"1", "(none)", "(none)", "true", "(none)"}, "true"},
      {"ChangeBucketPassword", [](P& p) { ZorvikStringArray k; k.Add("k1"); return BoolText(p.ChangeBucketPassword(1, "o", "n", false, &k)); }, {"1", "(secret)", "(secret)", "false", "(object)"}, "true"},
      {"GetBucketList", [](P& p) { return CountText(p.GetBucketList()); }, {}, "0"},
      {"DeleteBucket", [](P& p) { p.DeleteBucket(2, "n", "AK"); return std::string(); }, {"2", "n", "AK"}, ""},
      {"DeleteBackupVault", [](P& p) { p.DeleteBackupVault(1, "g"); return std::string(); }, {"1", "g"}, ""},
      {"CreateBackupVault", [](P& p) { p.CreateBackupVault(1); return std::string(); }, {"1"}, ""},
      {"AsyncQueryBackupStats", [](P& p) { BackupStats s; s.garbageSize = 9; bool r = p.AsyncQueryBackupStats(1, "g", true, s); return BoolText(r) + " " + NumberText(s.garbageSize); }, {"1", "g", "true"}, "false 0"},
      {"UpdateSubAccount", [](P& p) { return BoolText(p.UpdateSubAccount("pw")); }, {"(secret)"}, "true"},
      {"IsSubAccountPasswordUpdatable", [](P& p) { return BoolText(p.IsSubAccountPasswordUpdatable()); }, {}, "false"},
      {"SetConfig", [](P& p) { p.SetConfig(FakeManager::MakeServiceConfiguration()); return std::string(); }, {"(object)"}, ""},
      {"Reconfigure", [](P& p) { p.Reconfigure(FakeManager::MakeServiceConfiguration()); return std::string(); }, {"(object)"}, ""},
      {"AddBucket", [](P& p) { return NumberText(p.AddBucket(new BucketConfig())); }, {"(object)"}, "1"},
      {"GetNextBackupJobInfo", [](P& p) { int64_t t = 3; CStr n("x"); bool r = p.GetNextBackupJobInfo(t, n); return BoolText(r); }, {}, "false"},
  };
}

class ManagerProxyRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = MakeManager();
    endpoint_ = std::make_unique<ManagerEndpoint>(*manager_);
    front_ = std::make_unique<Front>(dispatcher_.RegisterCallable(endpoint_.get()));
    server_ = std::make_unique<LoopbackHTTPServer>(LoopbackXmlRpcHandler(dispatcher_, front_.get()));
    SetTransport(new ZXRHTTPTransport("127.0.0.1", server_->Port()));
    proxy_ = std::make_unique<ZVManagerProxy>(nullptr);
    proxy_->Retain();
  }
  virtual std::unique_ptr<FakeManager> MakeManager() {
    return std::make_unique<FakeManager>(FakeManager::MakeServiceConfiguration());
  }
  void TearDown() override {
    proxy_.reset();
    SetTransport(nullptr);
    server_.reset();
    dispatcher_.UnregisterCallable(endpoint_.get());
  }

  ZXRDispatcher dispatcher_;
  std::unique_ptr<FakeManager> manager_;
  std::unique_ptr<ManagerEndpoint> endpoint_;
  std::unique_ptr<Front> front_;
  std::unique_ptr<LoopbackHTTPServer> server_;
  std::unique_ptr<ZVManagerProxy> proxy_;
};

}  // namespace

TEST_F(ManagerProxyRoundTrip, EveryMethodReachesTheManagerWithItsArguments) {
  const std::vector<RoundTrip> trips = RoundTrips();
  // Every row but the manager's own BackupConfig, which the fake lacks, has
  // its trip.
  size_t count = 0;
  const ZVManagerProxyRow* rows = GetManagerProxyTable(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string method = rows[i].method;
    if (method == "BackupConfig" || method == "IsConfiguredStrict") continue;
    EXPECT_TRUE(std::any_of(trips.begin(), trips.end(), [&](const RoundTrip& t) { return method == t.method; }))
        << method;
  }
  for (const RoundTrip& trip : trips) {
    SCOPED_TRACE(trip.method);
    const size_t before = manager_->CallsOf(trip.method).size();
    std::string result;
    const ZVException e = CaughtOrNone([&] { result = trip.invoke(*proxy_); });
    EXPECT_EQ(trip.code, e.GetCode()) << e.GetErrorDetails().c_str();
    EXPECT_EQ(trip.result, result);
    const std::vector<FakeManager::Call> calls = manager_->CallsOf(trip.method);
    ASSERT_EQ(before + 1, calls.size());
    EXPECT_EQ(trip.arguments, calls.back().arguments);
  }
}

namespace {

// A manager that makes the disk asked for, as the real one does.
class DiskMakingManager : public FakeManager {
 public:
  DiskMakingManager() : FakeManager(FakeManager::MakeServiceConfiguration()) {}
  BucketConfig* CreateBucket(int32_t type, int32_t account, const char* name, int32_t location,
                             const char* key) override {
    FakeManager::CreateBucket(type, account, name, location, key);
    auto disk = std::make_unique<BucketConfig>();
    disk->accountType.SetValue(atAmazonPersonal);
    disk->accessKey.SetValue(CStr(key));
    disk->bucketName.SetValue(CStr("zv-") + name);
    return disk.release();
  }
};

class ManagerProxyMadeDisk : public ManagerProxyRoundTrip {
 protected:
  std::unique_ptr<FakeManager> MakeManager() override { return std::make_unique<DiskMakingManager>(); }
};

}  // namespace

// The disk the service makes reaches the monitor whole: the caller goes on
// with its name and key.
TEST_F(ManagerProxyMadeDisk, CreateBucketAnswersTheDiskTheServiceMade) {
  std::unique_ptr<BucketConfig> disk(proxy_->CreateBucket(2, 0, "made", 0, "AKIAMADE"));
  ASSERT_NE(nullptr, disk);
  EXPECT_STREQ("zv-made", disk->bucketName.GetValue().c_str());
  EXPECT_STREQ("AKIAMADE", disk->accessKey.GetValue().c_str());
  EXPECT_EQ(atAmazonPersonal, disk->accountType.GetValue());
}

// No service behind the port: what each class makes of the transport
// failure (109), and one report per swallowed failure at level 4.
TEST(ManagerProxyDeadPort, EachMethodAnswersAsItsClassSays) {
  const int port = ClosedPort();
  SetTransport(new ZXRHTTPTransport("127.0.0.1", port));
  // A refused connection marks the machine offline, which starts the online
  // probe: it stays on this machine too.
  const CStr checkHost = ZorvikOnlineCheck::GetOnlineCheckHost();
  ZorvikOnlineCheck::SetOnlineCheckHost(CStrFormat("127.0.0.1:%d", port));
  TraceLevelScope level(4);
  RecordingEventSink sink;
  {
    ZVManagerProxy proxy(nullptr);
    EXPECT_TRUE(proxy.IsAllBackupsEnabled());
    EXPECT_TRUE(proxy.IsSyncEnabled());
    EXPECT_FALSE(proxy.IsConfigured());
    EXPECT_EQ(0, proxy.GetPlatform());
    std::unique_ptr<OperationReport> report(proxy.GetActiveOperationReport(1));
    ASSERT_NE(nullptr, report);
    EXPECT_EQ(0, report->GetCount());
    EXPECT_EQ(5u, sink.reports().size());

    EXPECT_EQ(ZVCode::xServiceTransport, CaughtFrom([&] { proxy.IsActive(); }).GetCode());
    EXPECT_EQ(ZVCode::xServiceTransport, CaughtFrom([&] { proxy.IsConfiguredStrict(); }).GetCode());
    const ZVException e = CaughtFrom([&] { proxy.RunBackup(1, 2); });
    EXPECT_EQ(ZVCode::xServiceTransport, e.GetCode());
    bool framed = false;
    for (const ZVException::StackFrame* f = &e.GetOrigin(); f != nullptr; f = f->next.get()) {
      framed = framed || f->function == "ZVManagerProxy::RunBackup";
    }
    EXPECT_TRUE(framed);
    // What was handed in is released although nothing was sent.
    EXPECT_EQ(ZVCode::xServiceTransport, CaughtFrom([&] { proxy.SetConfig(new GlobalConfig()); }).GetCode());
    EXPECT_EQ(ZVCode::xServiceTransport, CaughtFrom([&] { proxy.AddBucket(new BucketConfig()); }).GetCode());
    EXPECT_EQ(0, proxy.AddBackupJob(1, new BackupJobConfig()));
    EXPECT_EQ(ZVCode::xServiceTransport,
              CaughtFrom([&] { proxy.StartBlockBackupRestore(1, "g", new RestoreFileList()); }).GetCode());
    EXPECT_FALSE(proxy.StartBackupCleanup(new DeletedFileList()));
    EXPECT_EQ(7u, sink.reports().size());
  }
  // The destructor's release fails too: reported, not thrown.
  const auto reports = sink.reports();
  ASSERT_EQ(8u, reports.size());
  EXPECT_EQ("Error", reports.back().message);
  SetTransport(nullptr);
  ZorvikOnlineCheck::SetOnlineCheckHost(checkHost);
}
