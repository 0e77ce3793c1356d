// System information and process functions over POSIX: uname, gethostname,
// the XDG folders, posix_spawnp and a TCP probe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/platform/ZorvikPathChars.h"
#include "core/platform/ZorvikPosixPath.h"

extern char** environ;

namespace {

constexpr const char* kProgramFolder = "zorvik";
// Fixed places of the system.
constexpr const char* kSystemDataFolder = "/var/lib";
constexpr const char* kSystemTempFolder = "/tmp";
constexpr const char* kOwnExecutableLink = "/proc/self/exe";
constexpr int kGrowlProbeTimeoutMs = 1000;

std::atomic<int64_t> requestedWakeTime{0};
std::atomic<int32_t> keepAwakeRequests{0};
std::atomic<uint32_t> executionState{0};
std::atomic<int32_t> executionStateCalls{0};

struct FolderOverrides {
  std::mutex lock;
  std::map<int, CStr> paths;
};

FolderOverrides& TheFolderOverrides() {
  static FolderOverrides overrides;
  return overrides;
}

// An absolute folder from the environment, or the fallback: the folders
// underHome below $HOME.
CStr XdgFolder(const char* variable, std::initializer_list<const char*> underHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == kPathSeparator) return CStr(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != kPathSeparator) return CStr();
  CStr folder(home);
  for (const char* name : underHome) folder = JoinPath(folder, name, true);
  return folder;
}

// base/zorvik, or empty when base is.
CStr ProgramFolderBelow(const CStr& base) {
  return base.IsEmpty() ? CStr() : JoinPath(base, kProgramFolder, true);
}

// folder/ created (0700) with its parents; the executable folder on failure.
CStr CreatedDataFolder(const CStr& folder) {
  if (folder.IsEmpty()) return GetExecutableDirectory();
  const CStr withSeparator = JoinPath(folder, nullptr, true);
  if (!CreateDirectoryPath(withSeparator, nullptr, nullptr, kSecretFolderMode)) return GetExecutableDirectory();
  return withSeparator;
}

// The service's data folder as set by SetServiceDataFolder; guarded by the
// folder overrides' lock.
CStr& ServiceDataFolderSetting() {
  static CStr folder;
  return folder;
}

struct CommandLineParts {
  CStr program;
  CStr parameters;
};

CommandLineParts SplitCommandLine(const char* commandLine) {
  CStr line(commandLine);
  line.TrimRight();
  line.TrimLeft();
  CommandLineParts parts;
  const std::string_view text = line.View();
  if (text.empty() || text[0] != '"') {
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
      parts.program = line;
    } else {
      parts.program = CStr(text.substr(0, blank));
      parts.parameters = CStr(text.substr(blank + 1));
    }
    return parts;
  }
  const size_t close = text.find('"', 1);
  if (close == std::string_view::npos) {
    parts.program = line;
    return parts;
  }
  parts.program = CStr(text.substr(1, close - 1));
  if (close + 2 < text.size()) parts.parameters = CStr(text.substr(close + 2));
  return parts;
}

// Arguments separated by blanks; double quotes group and are removed.
std::vector<CStr> SplitParameters(const CStr& parameters) {
  std::vector<CStr> arguments;
  CStr current;
  bool inToken = false;
  bool quoted = false;
  for (uint32_t i = 0; i < parameters.Length(); ++i) {
    const char c = parameters[i];
    if (c == '"') {
      quoted = !quoted;
      inToken = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inToken) arguments.push_back(current);
      current.Empty();
      inToken = false;
    } else {
      current.Append(c);
      inToken = true;
    }
  }
  if (inToken) arguments.push_back(current);
  return arguments;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

int32_t GetWindowsVersion() {
  struct utsname name;
  return uname(&name) == 0 ? kWindowsVersionNewestServer : kWindowsVersionUnknown;
}

CStr GetComputerNameUTF8() {
  char name[HOST_NAME_MAX + 1];
  if (gethostname(name, sizeof name) != 0) return CStr();
  name[HOST_NAME_MAX] = 0;
  const std::string_view host(name);
  return CStr(host.substr(0, host.find('.')));
}

CStr GetSpecialFolderPathUTF8(int folder) {
  {
    FolderOverrides& overrides = TheFolderOverrides();
    std::lock_guard<std::mutex> guard(overrides.lock);
    if (auto found = overrides.paths.find(folder); found != overrides.paths.end()) return found->second;
  }
  switch (folder) {
    case kFolderAppData: return XdgFolder("XDG_CONFIG_HOME", {".config"});
    case kFolderLocalAppData: return XdgFolder("XDG_DATA_HOME", {".local", "share"});
    case kFolderCommonAppData: return CStr(kSystemDataFolder);
    case kFolderProfile: return XdgFolder("HOME", {});
    default: return CStr();
  }
}

void OverrideSpecialFolderPath(int folder, const CStr& path) {
  FolderOverrides& overrides = TheFolderOverrides();
  std::lock_guard<std::mutex> guard(overrides.lock);
  if (path.IsEmpty()) {
    overrides.paths.erase(folder);
  } else {
    overrides.paths[folder] = path;
  }
}

CStr GetExecutablePathUTF8() {
  char path[PATH_MAX];
  const ssize_t n = readlink(kOwnExecutableLink, path, sizeof path - 1);
  if (n <= 0) return CStr();
  return CStr(path, static_cast<size_t>(n), 0);
}

CStr GetExecutableDirectory() {
  const CStr path = GetExecutablePathUTF8();
  if (path.IsEmpty()) return CStr(kPathSeparatorText);
  return JoinPath(SplitPosixPath(path.c_str()).folder, nullptr, true);
}

CStr GetServiceDataFolder() {
  {
    FolderOverrides& overrides = TheFolderOverrides();
    std::lock_guard<std::mutex> guard(overrides.lock);
    if (!ServiceDataFolderSetting().IsEmpty()) return ServiceDataFolderSetting();
  }
  return ProgramFolderBelow(GetSpecialFolderPathUTF8(kFolderCommonAppData));
}

void SetServiceDataFolder(const CStr& folder) {
  FolderOverrides& overrides = TheFolderOverrides();
  std::lock_guard<std::mutex> guard(overrides.lock);
  ServiceDataFolderSetting() = folder;
}

CStr GetCommonAppDataDirectory() { return CreatedDataFolder(GetServiceDataFolder()); }

CStr GetUserAppDataDirectory() { return CreatedDataFolder(ProgramFolderBelow(GetSpecialFolderPathUTF8(kFolderAppData))); }

CStr GetUserCacheDirectory() { return CreatedDataFolder(ProgramFolderBelow(XdgFolder("XDG_CACHE_HOME", {".cache"}))); }

CStr GetTempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return JoinPath(CStr(tmp != nullptr && *tmp != 0 ? tmp : kSystemTempFolder), nullptr, true);
}

CStr GetCommandLineProgram(const char* commandLine) {
  return SplitCommandLine(commandLine == nullptr ? "" : commandLine).program;
}

int ShellExecuteAndWait(const char* commandLine) {
  const CommandLineParts parts = SplitCommandLine(commandLine == nullptr ? "" : commandLine);
  std::vector<CStr> arguments = SplitParameters(parts.parameters);
  arguments.insert(arguments.begin(), parts.program);
  std::vector<char*> argv;
  for (CStr& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnActions actions;
  if (parts.program.Length() > 0 && parts.program[0] == kPathSeparator) {
    const CStr folder = SplitPosixPath(parts.program.c_str()).folder;
    posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
  }
  pid_t child = 0;
  const int started = posix_spawnp(&child, parts.program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (started != 0) return -started;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) return 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

void SetWakeTimer(int64_t unixTime) { requestedWakeTime.store(unixTime); }

void KeepSystemAwake() { keepAwakeRequests.fetch_add(1); }

int64_t GetRequestedWakeTime() { return requestedWakeTime.load(); }

int32_t GetKeepAwakeRequestCount() { return keepAwakeRequests.load(); }

void SetThreadExecutionState(uint32_t flags) {
  executionState.store(flags);
  executionStateCalls.fetch_add(1);
}

uint32_t GetThreadExecutionState() { return executionState.load(); }

int32_t GetThreadExecutionStateCount() { return executionStateCalls.load(); }

bool IsGrowlRunning(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    connected = poll(&waiting, 1, kGrowlProbeTimeoutMs) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  close(fd);
  return connected;
}
