// The steps of vault_bench_driver through the service's wire, for
// bench/service_vs_driver.sh: the service object as the program builds it
// (ZVService with its local endpoint on 127.0.0.1, its manager, the online
// disk's bucket manager and vault), driven in the same process the way a
// monitor on the machine drives it (the endpoint's token, "Hello", a
// retained manager proxy, then "mgr." calls over HTTP).
//
//   vault_service_driver <peer folder> <state folder> init
//       writes the disk's key file and the service's settings (the disk),
//       starts the service and adds the block job over the wire
//       ("mgr.AddBackupJob" makes the vault);
//   vault_service_driver <peer folder> <state folder> backup <tree>
//       "mgr.RunBackup" of the job and waits for its line in the backup log;
//   vault_service_driver <peer folder> <state folder> restore <tree> <out>
//       "mgr.GetBackupList", then "mgr.StartBlockRestore" of the newest
//       backup of the tree into out, and waits for the restore's log line.
//
// Each step prints the seconds from the call to its log line ("step
// seconds"), besides the result. The state folder is the service's data
// folder (settings, protection key, cache). ZORVIK_BENCH_SERVICES (also the
// account service, which the service logs in to) and
// ZORVIK_BENCH_PREFIX as for vault_bench_driver. The job's backup folder is
// set at init.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backup/BackupInfo.h"
#include "backup/BackupReports.h"
#include "backup/RestoreFileList.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/ConfigItem.h"
#include "config/GlobalConfig.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikTrace.h"
#include "core/platform/CProtectedData.h"
#include "manager/ZorvikManager.h"
#include "net/S3Request.h"
#include "net/ZorvikHTTP.h"
#include "net/ZVWebServices.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/KeyFileManager.h"
#include "onlinedisk/KeyManager.h"
#include "service/ProgramOptions.h"
#include "service/ZVService.h"
#include "tests/support/MonitorServiceLink.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "the benchmark disk's password";
constexpr const char* kPrefix = "vaultservice";
// The storage bucket of the disk: an advanced disk's name has this form.
constexpr const char* kStorageBucket = "zv2-0123456789abcdef0123456789abcdef-us";
constexpr const char* kJobName = "service-bench";
constexpr int kWaitSeconds = 3600;

std::map<std::string, std::string> ReadEnv(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

CStr Text(const std::string& s) { return CStr(s.c_str()); }

// The result column (the tenth) of the backup log's lines, oldest first.
std::vector<std::string> LogResults(const fs::path& log) {
  std::vector<std::string> results;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> columns;
    std::stringstream fields(line);
    for (std::string column; std::getline(fields, column, ',');) columns.push_back(column);
    if (columns.size() >= 10) results.push_back(columns[9]);
  }
  return results;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits (bounded) until the log has more result lines than before; the new
// last one, or "" when none came.
std::string WaitForResult(const fs::path& log, size_t before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<std::string> results = LogResults(log);
    if (results.size() > before) return results.back();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// The service's data-protection key is the one in its data folder.
void UseServiceKey(const std::string& dataFolder) {
  ZorvikDataProtectionOptions options;
  options.keyFolder = Text(dataFolder);
  ConfigProtectedString::SetDataProtectionOptions(options);
}

// The in-process service with its local endpoint, its loop on a thread.
class RunningService {
 public:
  RunningService(const std::string& dataFolder, const std::string& settings) {
    port_ = FreePort();
    ZVServiceEnvironment environment;
    environment.localEndpoint = true;
    environment.dataFolder = Text(dataFolder);
    // The machine is online: the maker's online probe (not the run) is left
    // out, as the stand-in answers the vault's own checks.
    environment.isOnline = [](const CStr&) { return true; };
    service_ = std::make_unique<ZVService>(kModeService, settings.c_str(), port_, environment);
    if (!service_->StartServer()) throw std::runtime_error("the service's endpoint did not open");
    loop_ = std::thread([this] { service_->ThinkUntilShutdown(); });
    // The manager starts on the loop's first pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (service_->GetStatusText() != "running" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (std::getenv("ZORVIK_BENCH_TRACE") != nullptr) {
      std::fprintf(stderr, "service status: %s\n", service_->GetStatusText().c_str());
    }
    link_ = std::make_unique<MonitorServiceLink>(Text(dataFolder), port_);
  }
  ~RunningService() {
    link_.reset();
    service_->Shutdown();
    loop_.join();
    service_->SetManager(nullptr);
  }
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  ZVManagerProxy& Manager() { return link_->Manager(); }
  ZorvikManager* Local() { return service_->GetManager(); }

 private:
  static int32_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
  }

  int32_t port_ = 0;
  std::unique_ptr<ZVService> service_;
  std::thread loop_;
  std::unique_ptr<MonitorServiceLink> link_;
};

// ZORVIK_BENCH_TRACE=<level>: the trace at that level on stderr.
class StderrTrace : public ZorvikManagerEvents {
 public:
  void OnDebugPrint(const CStr& line) override { std::fprintf(stderr, "%s", line.c_str()); }
  void OnException(int, const ZVException& e, const CStr& message) override {
    std::fprintf(stderr, "%s: %s\n", message.c_str(), ZVException::GetSummary(e).c_str());
  }
  void OnClearException(uint32_t) override {}
};

int Run(int argc, char** argv) {
  static StderrTrace trace;
  if (const char* level = std::getenv("ZORVIK_BENCH_TRACE")) {
    ZorvikProcessSinks::SetApplicationEvents(&trace);
    zorvikDebugLevel.store(std::atoi(level));
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <peer folder> <state folder> init <tree>|backup|restore <tree> <out>\n", argv[0]);
    return 2;
  }
  const std::string peerFolder = argv[1];
  const std::string state = fs::absolute(argv[2]).string();
  const std::string step = argv[3];
  auto env = ReadEnv(peerFolder + "/peer.env");
  if (env.empty()) {
    std::fprintf(stderr, "no peer.env in %s\n", peerFolder.c_str());
    return 2;
  }
  ZorvikHTTP::SetExtraCAFile(Text(peerFolder + "/ca.pem"));
  S3Request::SetS3Endpoint(Text("127.0.0.1:" + env["PROXY"]));
  const char* services = std::getenv("ZORVIK_BENCH_SERVICES");
  BackupUtil::SetEventHost(CStr(services != nullptr ? services : "127.0.0.1:1"));
  if (services != nullptr) {
    ZorvikOnlineCheck::SetOnlineCheckHost(CStr(services));
    ZVWebServices::SetAccountServiceHost(CStr(services));
  }
  const char* prefix = std::getenv("ZORVIK_BENCH_PREFIX");
  const std::string diskName = std::string(kStorageBucket) + "/" + (prefix != nullptr ? prefix : kPrefix);
  fs::create_directories(state + "/cache");
  const std::string settings = state + "/settings.xml";
  const fs::path log = fs::path(state) / "cache" / "logs" / "backuplog.csv";
  UseServiceKey(state);

  if (step == "init" && argc >= 5) {
    S3Request maker;
    maker.SetCredentials(env["S3_ACCESS_KEY"].c_str(), env["S3_SECRET_KEY"].c_str());
    try {
      maker.CreateAndSetBucket(kStorageBucket, nullptr);
    } catch (const ZVException&) {
      // made by an earlier init on this peer
    }
    maker.SetBucket(diskName.c_str(), true);
    KeyManager made;
    KeyFileManager(env["S3_SECRET_KEY"].c_str(), nullptr, &maker, "x-amz-meta-", &made)
        .SetBucketPassword("", kPassword, false, nullptr);
    GlobalConfig global;
    global.cacheDirectory.SetValue(Text(state + "/cache/"));
    global.enableUpdateCheck.SetValue(false);
    global.loginAccount.userName.SetValue(CStr("u"));
    global.loginAccount.password.SetValue(CStr("p"));
    global.amazonAccounts.Append(
        ConfigAmazonAccount::Create(CStr("peer"), Text(env["S3_ACCESS_KEY"]), Text(env["S3_SECRET_KEY"])));
    auto* bucket = new BucketConfig();
    bucket->bucketName.SetValue(Text(diskName));
    bucket->accessKey.SetValue(Text(env["S3_ACCESS_KEY"]));
    bucket->accountType.SetValue(atAmazonPersonal);
    bucket->encryptionKey.SetValue(CStr(kPassword));
    global.AddBucket(bucket);
    ZorvikConfigFile::SaveConfigToFile(settings.c_str(), global);

    RunningService service(state, settings);
    const int32_t bucketID = service.Local()->GetConfiguration()->buckets.GetHead()->bucketID.GetValue();
    auto* job = new BackupJobConfig();
    job->jobName.SetValue(CStr(kJobName));
    job->backupJobType.SetValue(bjtBlockBackup);
    job->reportSummaries.SetValue(false);
    job->useSnapshots.SetValue(false);
    job->multipleUploads.SetValue(4);  // as vault_bench_driver's default
    auto* folder = new BackupDirectoryConfig();
    folder->directoryName.SetValue(Text(fs::absolute(argv[4]).string()));
    job->AddBackupDirectory(folder);
    const int32_t jobID = service.Manager().AddBackupJob(bucketID, job);
    std::printf("disk %d, job %d\n", bucketID, jobID);
    return jobID > 0 ? 0 : 1;
  }

  RunningService service(state, settings);
  const BucketConfig* disk = service.Local()->GetConfiguration()->buckets.GetHead();
  if (disk == nullptr || disk->backupJobs.GetHead() == nullptr) {
    std::fprintf(stderr, "no disk or job in %s (run init first)\n", settings.c_str());
    return 1;
  }
  const int32_t bucketID = disk->bucketID.GetValue();
  const int32_t jobID = disk->backupJobs.GetHead()->backupJobID.GetValue();
  const std::string guid = disk->blockBackupGUID.GetValue().c_str();
  const size_t before = LogResults(log).size();
  const auto start = std::chrono::steady_clock::now();
  std::string result;
  if (step == "backup") {
    service.Manager().RunBackup(bucketID, jobID);
    result = WaitForResult(log, before);
    std::printf("%s\nstep seconds %.3f\n", result.c_str(), Since(start));
    return result.rfind("COMPLETE", 0) == 0 ? 0 : 1;
  }
  if (step == "restore" && argc >= 6) {
    std::unique_ptr<BackupInfoList> backups;
    for (int i = 0; i < 3000 && backups == nullptr; ++i) {
      try {
        backups.reset(service.Manager().GetBackupList(bucketID, guid.c_str()));
      } catch (const ZVException&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (backups == nullptr || backups->GetHead() == nullptr) {
      std::fprintf(stderr, "no backup to restore\n");
      return 1;
    }
    int32_t newest = backups->GetHead()->backupID;
    for (const BackupInfo* b = backups->GetHead(); b != nullptr; b = b->next) newest = std::max(newest, b->backupID);
    auto* list = new RestoreFileList();
    list->AddFile(fs::absolute(argv[4]).string().c_str(), fs::absolute(argv[5]).string().c_str(), true, false, newest,
                  true, 0);
    service.Manager().StartBlockBackupRestore(bucketID, guid.c_str(), list);
    result = WaitForResult(log, before);
    std::printf("%s\nstep seconds %.3f\n", result.c_str(), Since(start));
    return result == "RESTORE COMPLETE" ? 0 : 1;
  }
  std::fprintf(stderr, "unknown step %s\n", step.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const ZVException& e) {
    std::fprintf(stderr, "vault_service_driver: %s\n", ZVException::GetSummary(e).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vault_service_driver: %s\n", e.what());
    return 1;
  }
}
