// The vault side of bench/vault_vs_restic.sh: one step of a backup vault on
// an encrypted advanced disk of a running storage peer, as one process, so
// the script can measure its wall time and peak memory.
//
//   vault_bench_driver <peer folder> <state folder> init
//       writes the disk's key file and creates the vault;
//   vault_bench_driver <peer folder> <state folder> backup <tree>
//       one backup run of the tree (prints files backed up and bytes stored);
//   vault_bench_driver <peer folder> <state folder> restore <tree> <out>
//       restores the newest backup of the tree into out.
// A step also prints its own seconds ("step seconds"), without the
// process's start and stop.
//
// The state folder keeps the disk's cache (the vault's local database)
// between steps. Encoding workers and upload threads: ZORVIK_BENCH_WORKERS
// (default 3) and ZORVIK_BENCH_UPLOADS (default 4). ZORVIK_BENCH_SERVICES ("127.0.0.1:port") names the
// stand-in of the maker's services (options, online check, events) on the
// peer's certificate; without it those requests fail and are retried.
// ZORVIK_BENCH_PREFIX names the disk's folder in the bucket (default
// "vaultbench"), so that one peer can hold several benchmark vaults.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backup/BackupReports.h"
#include "backup/BlockBackupManager.h"
#include "backup/DiskChunkStorage.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "net/S3Request.h"
#include "net/ZorvikOnlineCheck.h"
#include "net/ZorvikHTTP.h"
#include "onlinedisk/KeyFileManager.h"
#include "onlinedisk/KeyManager.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/ZorvikAdvS3.h"

namespace {

constexpr const char* kVault = "b3a2c1d0e9f8a7b6c5d4e3f2a1b0c9d8";
constexpr const char* kPassword = "the benchmark disk's password";
constexpr const char* kPrefix = "vaultbench";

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

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The end of a queued operation: the worker deletes it, and its destructor
// hands the results over here.
struct Completion {
  std::mutex lock;
  std::condition_variable signal;
  bool done = false;
  int32_t files = 0;
  int64_t stored = 0;
  int32_t errors = 0;
  std::string result;

  template <class Take>
  void Finish(Take take) {
    std::lock_guard<std::mutex> hold(lock);
    take();
    done = true;
    signal.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock);
    signal.wait(hold, [this] { return done; });
  }
};

class WaitedRun : public BackupOperationRunBackup {
 public:
  WaitedRun(std::unique_ptr<BackupJobConfig> job, Completion& completion)
      : BackupOperationRunBackup(std::move(job)), completion_(completion) {}
  ~WaitedRun() override {
    completion_.Finish([this] {
      completion_.files = filesBackedUp.load();
      completion_.stored = storedBytes.load();
      completion_.errors = errorCount.load();
    });
  }

 private:
  Completion& completion_;
};

class WaitedRestore : public BackupOperationRestore {
 public:
  explicit WaitedRestore(Completion& completion) : completion_(completion) {}
  ~WaitedRestore() override { completion_.Finish([this] { completion_.result = resultText.c_str(); }); }

 private:
  Completion& completion_;
};

// ZORVIK_BENCH_TRACE=<level>: the trace at that level on stderr, each line
// with the seconds since the start (to see where a step spends its time).
class StderrTrace : public ZorvikManagerEvents {
 public:
  void OnDebugPrint(const CStr& line) override { std::fprintf(stderr, "%8.3f %s", Seconds(), line.c_str()); }
  void OnException(int, const ZVException& e, const CStr& message) override {
    std::fprintf(stderr, "%8.3f %s: %s\n", Seconds(), message.c_str(), ZVException::GetSummary(e).c_str());
  }
  void OnClearException(uint32_t) override {}

 private:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int Run(int argc, char** argv) {
  static StderrTrace trace;
  if (const char* level = std::getenv("ZORVIK_BENCH_TRACE")) {
    ZorvikProcessSinks::SetApplicationEvents(&trace);
    zorvikDebugLevel.store(std::atoi(level));
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <peer folder> <state folder> init|backup <tree>|restore <tree> <out>\n", argv[0]);
    return 2;
  }
  const std::string peerFolder = argv[1];
  const std::string state = argv[2];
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
  if (services != nullptr) ZorvikOnlineCheck::SetOnlineCheckHost(CStr(services));
  const char* prefix = std::getenv("ZORVIK_BENCH_PREFIX");
  const std::string diskName = env["BUCKET"] + "/" + (prefix != nullptr ? prefix : kPrefix);

  if (step == "init") {
    S3Request maker;
    maker.SetCredentials(env["S3_ACCESS_KEY"].c_str(), env["S3_SECRET_KEY"].c_str());
    maker.SetBucket(diskName.c_str(), true);
    KeyManager made;
    KeyFileManager(env["S3_SECRET_KEY"].c_str(), nullptr, &maker, "x-amz-meta-", &made)
        .SetBucketPassword("", kPassword, false, nullptr);
  }

  GlobalConfig global;
  std::filesystem::create_directories(state + "/cache");
  global.cacheDirectory.SetValue(Text(state + "/cache"));
  global.amazonAccounts.Append(
      ConfigAmazonAccount::Create(CStr("peer"), Text(env["S3_ACCESS_KEY"]), Text(env["S3_SECRET_KEY"])));
  auto* bucket = new BucketConfig();
  bucket->bucketName.SetValue(Text(diskName));
  bucket->accessKey.SetValue(Text(env["S3_ACCESS_KEY"]));
  bucket->encryptionKey.SetValue(CStr(kPassword));
  global.AddBucket(bucket);
  ZorvikAdvS3 disk;
  disk.SetInitialConfiguration(bucket, nullptr, nullptr);
  DiskChunkStorage chunks(disk);

  const char* workerText = std::getenv("ZORVIK_BENCH_WORKERS");
  const int32_t workers = workerText != nullptr ? std::atoi(workerText) : 3;
  int status = 0;
  {
    BlockBackupManager manager;
    VaultDatabaseEnvironment environment;
    environment.cacheFolder = Text(state + "/cache/");
    environment.configGUID = CStr("bench-config");
    environment.machineKey = CStr("bench-machine");
    environment.computerName = CStr("bench-host");
    environment.isOnline = [] { return true; };
    manager.SetDatabaseEnvironment(environment);
    manager.OpenBackup(&disk, CStr(kVault), step == "init" ? vomCreate : vomOwn);
    manager.GetChunkManager().SetVault(&manager.GetBackupDB(), &chunks, CStr(kVault), Text(state + "/cache/"));
    manager.GetChunkManager().SetEncodingWorkers(workers);

    Completion completion;
    if (step == "backup" && argc >= 5) {
      auto job = std::make_unique<BackupJobConfig>();
      job->backupJobGUID.SetValue(CStr("benchjob00000001"));
      job->reportSummaries.SetValue(false);
      job->useSnapshots.SetValue(false);
      job->multipleUploads.SetValue(std::getenv("ZORVIK_BENCH_UPLOADS") != nullptr ? std::atoi(std::getenv("ZORVIK_BENCH_UPLOADS")) : 4);
      auto* folder = new BackupDirectoryConfig();
      folder->directoryName.SetValue(Text(std::filesystem::absolute(argv[4]).string()));
      job->AddBackupDirectory(folder);
      const auto start = std::chrono::steady_clock::now();
      manager.QueueOperation(new WaitedRun(std::move(job), completion), false);
      completion.Wait();
      std::printf("backed up %d files, %lld bytes stored, %d errors\nstep seconds %.3f\n", completion.files,
                  static_cast<long long>(completion.stored), completion.errors, SecondsSince(start));
      status = completion.errors == 0 && manager.GetBackupDB().HasBackupHistory() ? 0 : 1;
    } else if (step == "restore" && argc >= 6) {
      // The newest backup comes first.
      std::unique_ptr<BackupInfoList> backups;
      for (int i = 0; i < 3000 && backups == nullptr; ++i) {
        try {
          backups = manager.GetBackupList();
        } catch (const ZVException&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      if (backups == nullptr || backups->GetHead() == nullptr) {
        std::fprintf(stderr, "no backup to restore\n");
        return 1;
      }
      auto* restore = new WaitedRestore(completion);
      restore->fileList = std::make_unique<RestoreFileList>();
      restore->fileList->AddFile(std::filesystem::absolute(argv[4]).string().c_str(),
                                 std::filesystem::absolute(argv[5]).string().c_str(), true, false,
                                 backups->GetHead()->backupID, true, 0);
      const auto start = std::chrono::steady_clock::now();
      manager.QueueOperation(restore, false);
      completion.Wait();
      std::printf("%s\nstep seconds %.3f\n", completion.result.c_str(), SecondsSince(start));
      status = completion.result == "RESTORE COMPLETE" ? 0 : 1;
    }
    manager.Shutdown();
  }
  disk.Shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const ZVException& e) {
    std::fprintf(stderr, "vault_bench_driver: %s\n", ZVException::GetSummary(e).c_str());
    return 1;
  }
}
