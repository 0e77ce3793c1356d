// The monitor's event polling and logger proxy against the service's real
// protocol front (in process, with a real manager behind its dispatcher),
// reached over a socket of the real local endpoint as the monitor reaches it:
// events raised on the front reach a monitor sink in order, the "data"
// snapshot of an unconfigured and a configured manager, and the activity
// logs of the configured cache folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikManagerEvents.h"
#include "manager/ZorvikManager.h"
#include "net/ZXRHTTPTransport.h"
#include "service/ZVLoggerProxy.h"
#include "service/ZVManagerMonitorData.h"
#include "service/ZVManagerProxy.h"
#include "service/ZVFrontRequestHandler.h"
#include "service/ZVServiceProxy.h"
#include "service/ZVServiceServer.h"
#include "support/ScopedTempFolder.h"
#include "tests/service/DAVTestSupport.h"

namespace {

// The manager with an online state that needs no network.
class OfflineFreeManager : public ZorvikManager {
 public:
  using ZorvikManager::ZorvikManager;
  bool IsOnline(bool, ZVException*&) override { return true; }
};

class Recorder : public ZorvikManagerEvents {
 public:
  std::vector<std::string> calls;
  void OnDebugPrint(const CStr& line) override { calls.push_back(std::string("debugPrint:") + line.c_str()); }
  void OnConfigurationChanged() override { calls.push_back("configurationChanged"); }
  void OnException(int severity, const ZVException& e, const CStr& message) override {
    calls.push_back("exception:" + std::to_string(severity) + "," + std::to_string(e.GetCode()) + "," + message.c_str());
  }
  void OnClearException(uint32_t id) override { calls.push_back("clearException:" + std::to_string(id)); }
  void OnMapDrive(const CStr& skipPrefix, int32_t port, const CStr& localPath, bool localhost) override {
    calls.push_back(std::string("mapDrive:") + skipPrefix.c_str() + "," + std::to_string(port) + "," +
                    localPath.c_str() + "," + (localhost ? "1" : "0"));
  }
};

class MonitorFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_unique<OfflineFreeManager>(&front_);
    manager_->SetSettingsFileName((folder_.Path() / "settings.xml").string().c_str());
    front_.SetManager(manager_.get());
    server_.SetWaits(ShortWaits());
    server_.Open(0);
    auto* transport = new ZXRHTTPTransport("127.0.0.1", server_.GetListeningPort(0));
    transport->SetAccessToken(CStr(TestToken()));
    SetTransport(transport);
    ZXRMethodCall hello("Hello");
    hello.AddParam("name", ZVServiceProxy::kProductName);
    hello.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
    hello.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
    hello.Finish();
    ZXRMethodResponse response;
    GetTransport()->Perform(hello, response, 60);
    proxy_ = std::make_unique<ZVManagerProxy>(&sink_);
    proxy_->Retain();
  }
  void TearDown() override {
    proxy_.reset();
    SetTransport(nullptr);
    server_.Stop();
    front_.SetManager(nullptr);
    manager_.reset();
  }

  // A configuration whose cache folder is inside the test's folder.
  void Configure() {
    auto* global = new GlobalConfig();
    global->cacheDirectory.SetValue(CStr((folder_.Path().string() + "/cache/").c_str()));
    manager_->SetConfig(global);
  }

  ScopedTempFolder folder_;
  ZXRDispatcher dispatcher_;
  ZVServiceProxy front_{dispatcher_};
  ZVFrontRequestHandler handler_{front_};
  ZVServiceServer server_{&handler_, CStr(TestToken())};
  std::unique_ptr<OfflineFreeManager> manager_;
  Recorder sink_;
  std::unique_ptr<ZVManagerProxy> proxy_;
};

}  // namespace

TEST_F(MonitorFrontTest, EventsRaisedOnTheFrontReachTheSinkInOrder) {
  front_.OnDebugPrint(CStr("first line"));
  front_.OnConfigurationChanged();
  front_.OnConfigurationChanged();
  front_.OnException(2, ZVException(ZVCode::xFileNotFound), CStr("Backup <failed> & more"));
  front_.OnMapDrive(CStr("/disk/3"), 8081, CStr("/mnt/z"), false);
  int64_t loggerTime = 5;
  EXPECT_TRUE(proxy_->PollForEvents(loggerTime, nullptr));
  proxy_->DispatchPendingEvents();
  const std::vector<std::string> expected = {"debugPrint:first line", "configurationChanged",
                                             "exception:2," + std::to_string(ZVCode::xFileNotFound) +
                                                 ",Backup <failed> & more",
                                             "mapDrive:/disk/3,8081,/mnt/z,0"};
  EXPECT_EQ(expected, sink_.calls);

  sink_.calls.clear();
  front_.OnConfigurationChanged();
  EXPECT_TRUE(proxy_->PollForEvents(loggerTime, nullptr));
  proxy_->DispatchPendingEvents();
  EXPECT_EQ(std::vector<std::string>{"configurationChanged"}, sink_.calls);
  EXPECT_FALSE(proxy_->PollForEvents(loggerTime, nullptr));
}

TEST_F(MonitorFrontTest, UnconfiguredServiceGivesTheFlagsAndKeepsTheLoggerTime) {
  ZVManagerMonitorData snapshot;
  int64_t loggerTime = 1234;
  proxy_->PollForEvents(loggerTime, &snapshot);
  EXPECT_FALSE(snapshot.isConfigured);
  EXPECT_TRUE(snapshot.isOnline);
  EXPECT_EQ(0, snapshot.operationReports.GetCount());
  EXPECT_EQ(1234, loggerTime);
}

TEST_F(MonitorFrontTest, ConfiguredServiceTwoReconfiguresOneChange) {
  Configure();
  ZVManagerMonitorData snapshot;
  int64_t loggerTime = 0;
  proxy_->PollForEvents(loggerTime, &snapshot);
  proxy_->DispatchPendingEvents();
  EXPECT_TRUE(snapshot.isConfigured);
  EXPECT_GE(snapshot.operationReports.GetCount(), 1);  // the manager's own tasks
  EXPECT_NE(0, snapshot.serverTime);

  sink_.calls.clear();
  manager_->Reconfigure(manager_->GetActiveConfiguration());
  manager_->Reconfigure(manager_->GetActiveConfiguration());
  EXPECT_TRUE(proxy_->PollForEvents(loggerTime, &snapshot));
  proxy_->DispatchPendingEvents();
  int changes = 0;
  for (const std::string& call : sink_.calls) changes += call == "configurationChanged";
  EXPECT_EQ(1, changes);
}

TEST_F(MonitorFrontTest, LoggerProxyListsTheCacheFoldersDailyLogs) {
  Configure();
  const std::filesystem::path logs = folder_.Path() / "cache" / "logs";
  std::filesystem::create_directories(logs);
  for (const char* name : {"daily-20180215.csv", "daily-20180216.csv"}) std::ofstream(logs / name) << "";
  std::unique_ptr<ZVLoggerProxy> logger(ZVLoggerProxy::Create());
  std::unique_ptr<ZorvikList<ZFoundFile, ZNullMutex>> files(logger->EnumerateOperationLogFiles());
  std::vector<std::string> names;
  for (ZFoundFile* f = files->GetHead(); f != nullptr; f = files->Next(f)) names.push_back(f->fileName);
  files->RemoveAll(true);
  EXPECT_EQ((std::vector<std::string>{"daily-20180215.csv", "daily-20180216.csv"}), names);
  std::unique_ptr<BackupLogList> log(logger->LoadBackupLog());
  ASSERT_NE(nullptr, log);
  EXPECT_EQ(0, log->GetCount());
}
