// The monitor's event polling, data snapshot and logger proxy against the
// real program as a configured service on its local endpoint: two
// reconfigurations between polls reach the monitor as one change, and the
// activity logs in the service's cache folder are listed and read through the
// logger the service makes for the monitor. One service per test process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/net/MakerTestServers.h"
#include "tests/net/SwiftPeer.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikManagerEvents.h"
#include "service/ZVLoggerProxy.h"
#include "service/ZVManagerMonitorData.h"
#include "support/ConfiguredService.h"

namespace {

namespace fs = std::filesystem;

class ChangeCounter : public ZorvikManagerEvents {
 public:
  void OnConfigurationChanged() override { ++changes; }
  void OnDebugPrint(const CStr&) override {}
  void OnException(int, const ZVException&, const CStr&) override {}
  void OnClearException(uint32_t) override {}

  int changes = 0;
};

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class MonitorLinkOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SWIFT_PEER();
    REQUIRE_MAKER_SERVERS();
    if (service_ == nullptr) StartService();
    ASSERT_NE(nullptr, service_);
  }
  static void TearDownTestSuite() {
    if (service_ != nullptr) {
      EXPECT_TRUE(service_->Stop()) << service_->Process().StandardError();
    }
    service_.reset();
    standIns_.reset();
  }

  // A service with the account login on the stand-ins, and its cache
  // folder's "logs" holding two days of activity and a backup log.
  static void StartService() {
    standIns_ = std::make_unique<ServiceStandIns>(
        R"({"accounts": [{"domain": "", "username": "u", "password": "p", "ticket": "T-60", "userId": "60"}]})",
        "T-60");
    const SwiftPeer& peer = SwiftPeer::Get();
    auto service = std::make_unique<ConfiguredService>("S3Endpoint=" + std::string(peer.Endpoint().c_str()) +
                                                       "\nCAFile=" + peer.CAFile() + "\n" +
                                                       standIns_->EndpointLines());
    const fs::path logs = fs::path(service->Join("cache").c_str()) / "logs";
    WriteText(logs / "daily-20180215.csv", "3,Disk A,/a.txt,5,5,1518696000,1,Success, ,\n");
    WriteText(logs / "daily-20180216.csv", "3,Disk A,/b.txt,6,6,1518782400,2,Success, ,\n");
    // Read newest first; the older run has no job name ("*").
    WriteText(logs / "backuplog.csv",
              "7,1518696000,12,Disk B,3,18,1,5,0,Success,*,\n"
              "8,1518782400,30,Disk A,3,18,1,6,1,Partial,Nightly,\n");
    GlobalConfig settings;
    settings.cacheDirectory.SetValue(service->Join("cache/"));
    settings.enableUpdateCheck.SetValue(false);
    settings.loginAccount.userName.SetValue(CStr("u"));
    settings.loginAccount.password.SetValue(CStr("p"));
    service->WriteSettings(settings);
    ASSERT_TRUE(service->Start()) << service->Process().StandardError();
    ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
    service_ = std::move(service);
  }

  static std::unique_ptr<ServiceStandIns> standIns_;
  static std::unique_ptr<ConfiguredService> service_;
};

std::unique_ptr<ServiceStandIns> MonitorLinkOnTheService::standIns_;
std::unique_ptr<ConfiguredService> MonitorLinkOnTheService::service_;

}  // namespace

TEST_F(MonitorLinkOnTheService, TwoReconfigurationsBetweenPollsAreOneChange) {
  ChangeCounter sink;
  std::unique_ptr<MonitorServiceLink> link = service_->Link(&sink);
  ZVManagerProxy& manager = link->Manager();
  ZVManagerMonitorData snapshot;
  int64_t loggerTime = 0;
  manager.PollForEvents(loggerTime, &snapshot);  // what the start-up raised
  manager.DispatchPendingEvents();
  EXPECT_TRUE(snapshot.isConfigured);
  EXPECT_NE(0, snapshot.serverTime);
  // The cache folder's logs were written before the start.
  EXPECT_NE(0, loggerTime);

  sink.changes = 0;
  manager.Reconfigure(manager.GetActiveConfiguration());
  manager.Reconfigure(manager.GetActiveConfiguration());
  EXPECT_TRUE(manager.PollForEvents(loggerTime, &snapshot));
  manager.DispatchPendingEvents();
  EXPECT_EQ(1, sink.changes);
  EXPECT_TRUE(snapshot.isConfigured);
}

TEST_F(MonitorLinkOnTheService, LoggerProxyReadsTheCacheFoldersLogs) {
  std::unique_ptr<MonitorServiceLink> link = service_->Link();
  std::unique_ptr<ZVLoggerProxy> logger(ZVLoggerProxy::Create());
  EXPECT_NE(0, logger->GetLastModifiedTime());

  std::unique_ptr<ZorvikList<ZFoundFile, ZNullMutex>> files(logger->EnumerateOperationLogFiles());
  std::vector<std::string> names;
  for (ZFoundFile* f = files->GetHead(); f != nullptr; f = files->Next(f)) names.push_back(f->fileName);
  files->RemoveAll(true);
  // The service may have begun today's log since; ours come first.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"daily-20180215.csv", "daily-20180216.csv"}),
            std::vector<std::string>(names.begin(), names.begin() + 2));

  std::unique_ptr<OperationInfoList> day(logger->LoadOperationLog("daily-20180216.csv"));
  ASSERT_EQ(1, day->GetCount());
  EXPECT_STREQ("/b.txt", day->GetHead()->remotePath);
  EXPECT_EQ(2, day->GetHead()->duration);

  std::unique_ptr<BackupLogList> log(logger->LoadBackupLog());
  ASSERT_NE(nullptr, log);
  ASSERT_EQ(2, log->GetCount());
  const _BackupLog* newest = log->GetHead();
  EXPECT_EQ(8, newest->backupID);
  EXPECT_EQ(30, newest->duration);
  EXPECT_STREQ("Disk A", newest->bucket);
  EXPECT_STREQ("Nightly", newest->jobName);
  const _BackupLog* older = log->GetTail();
  EXPECT_EQ(7, older->backupID);
  EXPECT_EQ(12, older->duration);
  EXPECT_STREQ("Disk B", older->bucket);
  EXPECT_STREQ("", older->jobName);
}
