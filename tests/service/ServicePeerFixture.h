// A configured service on the object-storage peer, for tests that run the
// program: a settings file with a block backup job over a tree of the test's
// own that runs every five minutes, the service on the console
// ("--pseudoservice") with its manager's clock at least five minutes ahead
// (ZORVIK_TEST_CLOCK_OFFSET), so the scheduled run is due on the first pass.
// Every host the service reaches comes from "endpoints.conf" in its data
// folder: the peer and the fixture's stand-ins of the maker's services.
//
// The vault is made first in the test's process, as adding the first block
// job makes it, and the settings file is the one the manager saves then.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "MakerTestServers.h"
#include "QuietBucketHooks.h"
#include "SwiftPeer.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "manager/BucketManager.h"
#include "manager/ZorvikManager.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "service/ServiceStatusFile.h"
#include "support/ServiceProcess.h"

namespace service_peer {
namespace fs = std::filesystem;
using std::chrono::seconds;

inline constexpr const char* kBucket = "zv2-0123456789abcdef0123456789abcdef-us";
inline constexpr const char* kJobName = "service-peer";

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The result column (the tenth) of each line of "backuplog.csv" whose
// columns pass keep, oldest first.
template <typename Keep>
std::vector<std::string> LogResults(const fs::path& log, Keep keep) {
  std::vector<std::string> results;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream fields(line);
    std::string column;
    while (std::getline(fields, column, ',')) columns.push_back(column);
    if (columns.size() >= 10 && keep(columns)) results.push_back(columns[9]);
  }
  return results;
}

// The results of the job's runs ("COMPLETE", "CANCELED", ...).
inline std::vector<std::string> RunResults(const fs::path& log) {
  return LogResults(log, [](const std::vector<std::string>& c) { return c.size() >= 11 && c[10] == kJobName; });
}

// The results of the restores ("RESTORE COMPLETE", "RESTORE FAILED", ...).
inline std::vector<std::string> RestoreResults(const fs::path& log) {
  return LogResults(log, [](const std::vector<std::string>& c) { return c[9].rfind("RESTORE", 0) == 0; });
}

class ServicePeerFixture : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    REQUIRE_MAKER_SERVERS();
    EnsureBucket(kBucket);
    // Chunk validation off, so no run waits for a validation pass.
    standIns = std::make_unique<ServiceStandIns>(
        std::string(R"({"accounts": [{"domain": "", "username": "u", "password": ")") + accountPassword +
            R"(", "ticket": "T-1", "userId": "7"}]})",
        "T-1", "<options><chunkvalidation>0</chunkvalidation></options>");
    savedCheckHost = ZorvikOnlineCheck::GetOnlineCheckHost();
    ZorvikOnlineCheck::SetOnlineCheckHost(standIns->options.Host());
  }

  void TearDown() override {
    ZorvikOnlineCheck::SetOnlineCheckHost(savedCheckHost);
    S3PeerTest::TearDown();
  }

  fs::path Own(const char* name) const { return fs::path(service.Join(name).c_str()); }
  fs::path Tree() const { return Own("tree"); }
  fs::path BackupLog() const { return Own("cache") / "logs" / "backuplog.csv"; }

  // The host settings of the service: the peer and the stand-ins only.
  void WriteEndpoints() {
    const std::string text = "S3Endpoint=" + std::string(peer.Endpoint().c_str()) + "\nCAFile=" + peer.CAFile() +
                             "\n" + standIns->EndpointLines();
    WriteText(fs::path(service.DataFolder().c_str()) / "endpoints.conf", text);
  }

  // A disk of its own on the peer with one block job over the tree, every
  // five minutes; its vault is made here.
  void WriteSettings() {
    const std::string settings = Own("settings.xml").string();
    auto* global = new GlobalConfig();
    std::string configGUID = "5e41ce00000000000000000000000000";
    const std::string pid = std::to_string(getpid());
    configGUID.replace(configGUID.size() - pid.size(), pid.size(), pid);
    global->configGUID.SetValue(CStr(configGUID.c_str()));
    global->cacheDirectory.SetValue(CStr((Own("cache").string() + "/").c_str()));
    global->enableUpdateCheck.SetValue(false);
    global->loginAccount.userName.SetValue(CStr("u"));
    global->loginAccount.password.SetValue(CStr(accountPassword));
    global->securityFlags.SetValue(securityFlags);
    global->amazonAccounts.Append(ConfigAmazonAccount::Create(
        CStr("peer"), CStr(peer.Value("S3_ACCESS_KEY").c_str()), CStr(peer.Value("S3_SECRET_KEY").c_str())));
    auto* bucket = new BucketConfig();
    bucket->bucketName.SetValue(CStr((std::string(kBucket) + "/" + Key("disk")).c_str()));
    bucket->accessKey.SetValue(CStr(peer.Value("S3_ACCESS_KEY").c_str()));
    bucket->accountType.SetValue(atAmazonPersonal);
    global->AddBucket(bucket);

    auto* job = new BackupJobConfig();
    job->jobName.SetValue(CStr(kJobName));
    job->backupJobType.SetValue(bjtBlockBackup);
    job->schedule.interval.SetValue(biEvery5Minutes);
    job->schedule.hourOfDay.SetValue(0);
    job->schedule.minOfHour.SetValue(0);
    // A run found late (the manager's clock is ahead) still starts.
    job->runMissedAsap.SetValue(true);
    job->reportSummaries.SetValue(false);
    job->useSnapshots.SetValue(false);
    auto* folder = new BackupDirectoryConfig();
    folder->directoryName.SetValue(CStr(Tree().string().c_str()));
    job->AddBackupDirectory(folder);

    {
      ZorvikManager manager(nullptr);
      manager.SetSettingsFileName(settings.c_str());
      manager.SetConfig(global);
      BucketManagerHooks hooks = QuietBucketHooks();
      hooks.makeLayer = [this](int32_t) {
        auto* layer = new ZorvikAdvS3();
        layer->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
        return static_cast<ZorvikBase*>(layer);
      };
      hooks.jobServices = [] {
        BackupJobServices services = BackupJobServices::System();
        services.setWakeTimer = [](int64_t) {};
        return services;
      };
      BucketManager disk(manager.GetConfiguration()->buckets.GetHead(), &manager, hooks);
      disk.StartBucket(false, nullptr, nullptr, nullptr, nullptr);
      disk.AddBackupJob(job);  // makes the vault and saves the settings
      vaultGUID = manager.GetConfiguration()->buckets.GetHead()->blockBackupGUID.GetValue().c_str();
      disk.Shutdown();
    }
    ASSERT_EQ(vaultGUID.size(), 32u);
    const std::string saved = ReadText(settings);
    ASSERT_NE(saved.find(vaultGUID), std::string::npos);
    ASSERT_EQ(saved.find(peer.Value("S3_SECRET_KEY")), std::string::npos);  // stored encrypted
  }

  // Files of random bytes (incompressible) in the tree.
  void AddFiles(const char* prefix, int count, size_t size) {
    std::mt19937 random(static_cast<uint32_t>(count * 7919 + size));
    for (int i = 0; i < count; ++i) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      WriteText(Tree() / (std::string(prefix) + std::to_string(i) + ".bin"), bytes);
    }
  }

  // extra: more arguments ("--localEndpoint", "--servicePort=<n>");
  // environment: more "NAME=value" entries.
  bool StartService(std::vector<std::string> extra = {}, std::vector<std::string> environment = {}) {
    std::vector<std::string> args = {"--pseudoservice", "--settings=" + Own("settings.xml").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    environment.push_back("ZORVIK_TEST_CLOCK_OFFSET=" + std::to_string(ClockOffset()));
    return service.Start(args, environment);
  }

  // At least five minutes, so that a run is due on the first pass, and
  // enough more that the manager's clock starts just after a five-minute
  // mark: the next scheduled run is then almost five minutes away, however
  // slowly the test goes, and never comes while the test counts runs.
  static int64_t ClockOffset() {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    return 300 + (300 - (now + 300) % 300) % 300 + 2;
  }

  // The backup events the stand-in received with that message.
  size_t BackupEvents(const char* message) {
    size_t count = 0;
    for (const RecordedRequest& request : standIns->reports.Requests()) {
      if (request.Resource() == "/api/event" && request.Param("tag") == "backup" && request.Param("message") == message) {
        ++count;
      }
    }
    return count;
  }

  // Stops the service with SIGTERM: exit 0 within 30 s, no status file.
  void Stop() {
    ASSERT_TRUE(service.Signal(SIGTERM));
    EXPECT_EQ(0, service.WaitForExit(seconds(30))) << service.StandardError();
    EXPECT_FALSE(PathExists(service.StatusFilePath()));
  }

  // The account's password at the stand-in and in the settings; a test
  // that looks for it in what travels sets a longer one in its constructor.
  const char* accountPassword = "p";
  int32_t securityFlags = 0;  // of the settings
  std::unique_ptr<ServiceStandIns> standIns;
  CStr savedCheckHost;
  ServiceProcess service;
  std::string vaultGUID;
};

}  // namespace service_peer

using service_peer::ServicePeerFixture;
