// Program entry of both roles: the backup service and the monitor.
//
// Order: the stop signals are blocked (before any thread exists, so only
// the service's signal thread reads them; the monitor takes them back), the
// process-wide set-up, the command line, the password cipher check, then the
// role. A word the program does not know is refused at once when the
// service or the start-up check runs, and is the monitor's to judge
// otherwise (before the monitor or the service of standalone mode starts).
// A misused word (a bad port, two run modes) is refused always. Exit codes: 0 done, 1
// cannot run (the cipher unavailable, another service on the data folder,
// bad host settings, "--service" outside systemd, the monitor without a way
// to reach its service), 2 a bad command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backup/BlockBackupManager.h"
#include "config/ConfigItem.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZVException.h"
#include "core/ZorvikOwnFiles.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikSystemInfo.h"
#include "core/platform/CProtectedData.h"
#include "manager/ZorvikManager.h"
#include "service/ProgramOptions.h"
#include "service/ServiceDataFolder.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceEventLog.h"
#include "service/MonitorRole.h"
#include "service/ServiceHost.h"

namespace {

constexpr const char* kVersion = "3.23.0.0";

constexpr int kExitDone = 0;
constexpr int kExitCannotRun = 1;
constexpr int kExitBadCommandLine = 2;

void PrintUsage(std::FILE* out, const char* program) {
  std::fprintf(out,
               "Zorvik Server %s\n"
               "Usage: %s [options]\n"
               "  --service            run as the backup service under systemd\n"
               "  --pseudoservice      run the service loop on the console (stop with Ctrl-C)\n"
               "  --standalone         run the service inside the monitor's process\n"
               "  --servicePort=<n>    local port of the service (default 10909)\n"
               "  --settings=<file>    the settings file the service loads\n"
               "  --datadir=<folder>   the service's data folder (default /var/lib/zorvik)\n"
               "  --localEndpoint      answer monitors on 127.0.0.1 at the service port (token in the data folder)\n"
               "  -d                   trace level 5\n"
               "  -d0                  trace level 4\n"
               "  --test               check that the program can start, then exit\n"
               "Monitor (without --service or --pseudoservice):\n"
               "  --local              connect to the service of this computer (its --datadir)\n"
               "  -bypassinstancecheck run beside another monitor of this desktop\n"
               "  --startbackup <job>  start that backup job (name or GUID) once connected\n"
               "  --startbackups       start every enabled backup job once connected\n"
               "  --exitdelay <min>    leave after that many idle minutes; --exit: one\n"
               "  --version            print the version and exit\n"
               "  --help               print this text and exit\n",
               kVersion, program);
}

// The path made absolute (a relative one lies below the working folder).
CStr AbsolutePath(const CStr& folder) {
  if (folder[0] == '/') return folder;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return folder;
  return JoinPath(CStr(cwd), folder.c_str(), true);
}

#ifdef ZORVIK_TEST_HOOKS
// Seconds the test builds add to every clock that schedules work.
int64_t TestClockOffset() {
  const char* offset = std::getenv("ZORVIK_TEST_CLOCK_OFFSET");
  return offset != nullptr ? std::strtoll(offset, nullptr, 10) : 0;
}
#endif

// The relay link's retry delay while it cannot log in; the default unless a
// test build's environment sets ZORVIK_TEST_RELAY_RETRY_SECONDS.
int32_t RelayNoLoginRetrySeconds() {
#ifdef ZORVIK_TEST_HOOKS
  if (const char* seconds = std::getenv("ZORVIK_TEST_RELAY_RETRY_SECONDS")) {
    return static_cast<int32_t>(std::strtol(seconds, nullptr, 10));
  }
#endif
  return ZVServiceGatewayConnection::kNoTicketRetrySeconds;
}

#ifdef ZORVIK_TEST_HOOKS
// Test builds: with ZORVIK_TEST_HOLD_UPLOAD=<file> the first chunk upload of
// the process waits, before it sends anything, until its run is cancelled
// (at most ten minutes), and makes <file> when it starts waiting. A test
// can so stop the service while a run is in its upload without racing the
// run against the clock. With ZORVIK_TEST_CLOCK_OFFSET every clock of the
// manager that schedules work runs that many seconds ahead
// (OffsetManagerClocks), as does the time the service hands its Think.
void UseTestHooks(ZVServiceEnvironment& environment) {
  const int64_t offset = TestClockOffset();
  environment.managerClockOffset = offset;
  const char* marker = std::getenv("ZORVIK_TEST_HOLD_UPLOAD");
  const bool hold = marker != nullptr && *marker != 0;
  if (!hold && offset == 0) return;
  auto held = std::make_shared<std::atomic<bool>>(false);
  const std::string path(hold ? marker : "");
  ChunkManager::Hooks hooks;
  hooks.beforeUpload = [held, path](int64_t, const std::atomic<bool>& cancelled) {
    if (held->exchange(true)) return;
    const int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0) close(made);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!cancelled.load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  environment.createManager = [hooks, hold, offset](ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate) {
    ZorvikManagerEnvironment managerEnvironment;
    if (hold) {
      managerEnvironment.bucketHooks.makeVault = [hooks] {
        auto* vault = new BlockBackupManager();
        vault->GetChunkManager().SetHooks(hooks);
        return vault;
      };
    }
    OffsetManagerClocks(managerEnvironment, offset);
    return new ZorvikManager(events, delegate, std::move(managerEnvironment));
  };
}
#endif

// The service's host settings and environment; throws what ApplyServiceEndpoints throws.
ZVServiceEnvironment MakeServiceEnvironment(bool localEndpoint) {
  ApplyServiceEndpoints(GetServiceDataFolder());
  ConfigProtectedString::SetDataProtectionOptions(ZorvikDataProtectionOptions::ForService());
  ZVServiceEnvironment environment;
  // With the local endpoint the relay link stays down: its proxy is not the
  // front, so nothing relayed could be answered.
  environment.localEndpoint = localEndpoint;
  environment.useRelayLink = !localEndpoint;
  environment.relayLink.noLoginRetrySeconds = RelayNoLoginRetrySeconds();
#ifdef ZORVIK_TEST_HOOKS
  // The same seconds between every relay attempt, so that a test sees the
  // link come back after the relay did without waiting minutes.
  if (std::getenv("ZORVIK_TEST_RELAY_RETRY_SECONDS") != nullptr) {
    const int32_t seconds = RelayNoLoginRetrySeconds();
    environment.relayLink.retryDelays = [seconds] { return seconds; };
  }
  // A failed start-up tried again after these seconds, not five minutes.
  if (const char* seconds = std::getenv("ZORVIK_TEST_STARTUP_RETRY_SECONDS")) {
    environment.startupRetrySeconds = std::strtoll(seconds, nullptr, 10);
  }
  UseTestHooks(environment);
#endif
  return environment;
}

// The grace a stop gives a start that hangs; test builds may shorten it
// (ZORVIK_TEST_STOP_GRACE_MS).
int32_t StartStopGraceMs() {
#ifdef ZORVIK_TEST_HOOKS
  if (const char* ms = std::getenv("ZORVIK_TEST_STOP_GRACE_MS")) return static_cast<int32_t>(std::strtol(ms, nullptr, 10));
#endif
  return StopSignalThread::kStartGraceMs;
}

// Test builds: a start that hangs as on a dead mount, in a blocking open of
// the path ZORVIK_TEST_STALL_START names (a FIFO nobody writes).
void StallTheStartForTests() {
#ifdef ZORVIK_TEST_HOOKS
  if (const char* path = std::getenv("ZORVIK_TEST_STALL_START")) {
    std::fprintf(stderr, "stalling the start at %s\n", path);
    std::fflush(stderr);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
#endif
}

// What a start reads first is the service's own: the data folder and what
// is in it (ServiceDataFolder.h), and the settings file (the one given, or
// the default beside the program or in the data folder), which must be a
// regular file of the service's user, no link, and not larger than the
// settings limit: a FIFO or a device would block or feed the loader. A
// missing settings file is fine (the service is unconfigured). Throws what
// stops the start; warnings go to the event log.
void CheckStartFiles(const ProgramOptions& options) {
  for (const CStr& warning : CheckServiceDataFolder(GetServiceDataFolder())) {
    ReportServiceMessage(kServiceMessageWarning, "%!", warning);
  }
  // The default's place as the settings file finds it (beside the program
  // when there, else the data folder), without making any folder.
  std::vector<CStr> paths;
  if (options.settingsPath.IsEmpty()) {
    paths.push_back(GetExecutableDirectory() + kDefaultConfigFileName);
    paths.push_back(JoinPath(GetServiceDataFolder(), kDefaultConfigFileName, true));
  } else {
    paths.push_back(options.settingsPath);
  }
  for (const CStr& path : paths) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    const CStr problem = OwnEntryProblem(info, false);
    if (!problem.IsEmpty()) ZV_THROW(xSettingsDataPermissions, "The settings file %! %!", path, problem);
    if (info.st_size > kMaxSettingsFileBytes) {
      ZV_THROW(xSettingsDataPermissions, "The settings file %! is larger than %lld MiB", path,
               static_cast<long long>(kMaxSettingsFileBytes >> 20));
    }
    return;
  }
}

int RunService(const ProgramOptions& options, const char* program) {
  SyslogServiceEventLog eventLog(options.console);
  SetServiceEventLog(&eventLog);
  int result = kExitCannotRun;
  // The stop signals are read from the start on, so a stop is honoured
  // whatever the start is doing (see StopSignalThread).
  StopSignalThread signals(GetServiceStopControl(), StartStopGraceMs());
  try {
    StallTheStartForTests();
    CheckStartFiles(options);
    ZVServiceEnvironment environment = MakeServiceEnvironment(options.localEndpoint);
    result = options.console ? RunServiceInThisThread(options, {}, std::move(environment))
                             : RunSystemdService(options, std::move(environment));
  } catch (const ZVException& e) {
    std::fprintf(stderr, "%s: cannot start the service: %s\n", program, ZVException::GetSummary(e).c_str());
    ReportServiceMessage(kServiceMessageError, "Cannot start the service: %!", ZVException::GetSummary(e));
  }
  SetServiceEventLog(nullptr);
  return result;
}

// Standalone: the service on a thread of its own, answering this process's
// monitor on its local endpoint, then the monitor; the service stops when
// the monitor has ended. The monitor runs even when the service cannot.
int RunStandalone(const ProgramOptions& options, int argc, char** argv) {
  SyslogServiceEventLog eventLog(true);
  SetServiceEventLog(&eventLog);
  bool started = false;
  try {
    CheckStartFiles(options);
    started = StartServiceThread(options, MakeServiceEnvironment(true));
  } catch (const ZVException& e) {
    std::fprintf(stderr, "%s: cannot start the service: %s\n", argv[0], ZVException::GetSummary(e).c_str());
  }
  if (!started) std::fprintf(stderr, "%s: the service of this process did not start.\n", argv[0]);
  const int result = RunMonitorRole(options, argc, argv);
  StopServiceThread();
  SetServiceEventLog(nullptr);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "zorvik";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout, program);
      return kExitDone;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Zorvik Server %s\n", kVersion);
      return kExitDone;
    }
  }
  StopSignalThread::BlockStopSignals();
  ProgramOptions options;
  InitProgramOptions(options);
  const char* unknown = nullptr;
  CStr problem;
  for (int i = 1; i < argc && problem.IsEmpty(); ++i) {
    if (!ParseProgramOption(options, argv[i], &problem) && problem.IsEmpty() && unknown == nullptr) unknown = argv[i];
  }
  const bool monitorReads = options.mode == kModeMonitor || options.mode == kModeStandalone;
  if (!problem.IsEmpty() || (unknown != nullptr && !monitorReads)) {
    if (!problem.IsEmpty()) {
      std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
    } else {
      std::fprintf(stderr, "%s: unknown option \"%s\"\n", program, unknown);
      PrintUsage(stderr, program);
    }
    CleanupProgram();
    return kExitBadCommandLine;
  }
  if (monitorReads && !CheckMonitorCommandLine(argc, argv)) {
    std::fprintf(stderr, "Run \"%s --help\" for the switches.\n", program);
    CleanupProgram();
    return kExitBadCommandLine;
  }
  if (!options.dataFolder.IsEmpty()) SetServiceDataFolder(AbsolutePath(options.dataFolder));
  // A relative settings file is the user's, below the working folder.
  if (!options.settingsPath.IsEmpty()) options.settingsPath = AbsolutePath(options.settingsPath);

  // Settings, envelopes and older files are read and written with the
  // password cipher: without it a role would lose secrets, so none starts.
  try {
    InitializeSecurityUtil();
  } catch (const ZVException& e) {
    std::fprintf(stderr,
                 "%s: cannot start: the password cipher is not available (%d: %s) Install OpenSSL's \"legacy\" "
                 "provider, or point OPENSSL_MODULES at the folder that holds it.\n",
                 program, e.GetCode(), e.GetErrorDetails().c_str());
    CleanupProgram();
    return kExitCannotRun;
  }

  int result = kExitDone;
  switch (options.mode) {
    case kModeService:
      result = RunService(options, program);
      break;
    case kModeMonitor:
      result = RunMonitorRole(options, argc, argv);
      break;
    case kModeStandalone:
      result = RunStandalone(options, argc, argv);
      break;
    default:  // --test
      break;
  }
  CleanupProgram();
  return result;
}
