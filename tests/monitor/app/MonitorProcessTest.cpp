// The monitor as the program runs it: real "zorvik --local" processes on
// the display, beside a service of their own ("--pseudoservice
// --localEndpoint", offline: its online check points at a closed port) with
// two online disks. Windows are found and moved with xdotool; the UI state
// and the runtime locks live in folders of the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/ZorvikConfigFile.h"
#include "core/platform/ZorvikMonitorLock.h"
#include "support/ClosedPort.h"
#include "support/ServiceProcess.h"
#include "support/ZorvikTempFolder.h"
#include "tests/monitor/MainWindowFixture.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Zorvik Server Dazived Activity Monitor";

std::string Shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  return output;
}

// The ids of the shown windows whose name holds kTitle.
std::vector<std::string> MonitorWindows() {
  std::istringstream lines(Shell(std::string("xdotool search --onlyvisible --name '") + kTitle + "' 2>/dev/null"));
  std::vector<std::string> ids;
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MonitorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_EQ(0, mkdir(desktop.Join("runtime").c_str(), 0700));
  }

  // The service on a free port, answering on its local endpoint.
  bool RunService() {
    return service.Start({"--pseudoservice", "--localEndpoint", "--servicePort=" + std::to_string(ClosedPort()),
                          std::string("--settings=") + service.Join("settings.xml").c_str()});
  }

  // The data folder (offline host settings) and the settings of the two
  // disks, for a service run by process.
  static void WriteServiceFiles(ServiceProcess& process) {
    ASSERT_EQ(0, mkdir(process.DataFolder().c_str(), 0700));
    std::ofstream(std::string(process.DataFolder().c_str()) + "/endpoints.conf")
        << "OnlineCheckHost=127.0.0.1:" << ClosedPort() << "\n";
    std::unique_ptr<GlobalConfig> configuration(MakeTwoDiskConfiguration());
    ZorvikConfigFile::SaveConfigToFile(process.Join("settings.xml").c_str(), *configuration);
  }

  void StartService() {
    ASSERT_NO_FATAL_FAILURE(WriteServiceFiles(service));
    ASSERT_TRUE(RunService());
    const std::string token = std::string(service.DataFolder().c_str()) + "/localendpoint.token";
    ASSERT_TRUE(ServiceProcess::WaitUntil(milliseconds(30000), [&] {
      struct stat info;
      return stat(token.c_str(), &info) == 0 && info.st_size > 0 && stat(service.StatusFilePath().c_str(), &info) == 0;
    })) << service.StandardError();
  }

  // A monitor on the test's desktop (runtime and settings folders).
  bool StartMonitor(ServiceProcess& monitor, std::vector<std::string> extra = {},
                    std::vector<std::string> environment = {}) {
    std::vector<std::string> args{"--local", std::string("--datadir=") + service.DataFolder().c_str()};
    args.insert(args.end(), extra.begin(), extra.end());
    environment.push_back(std::string("XDG_RUNTIME_DIR=") + desktop.Join("runtime").c_str());
    environment.push_back(std::string("XDG_CONFIG_HOME=") + desktop.Join("config").c_str());
    return monitor.Start(args, environment, false);
  }

  // Starts a monitor (start()) and waits until shown() holds. On a loaded
  // machine the X server now and then refuses a new client, and the monitor
  // then ends at once saying it has no display: such a monitor is started
  // again, three times at most. False when shown() did not come to hold.
  template <typename Start, typename Shown>
  static bool StartUntilShown(ServiceProcess& monitor, Start start, Shown shown) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      if (!start()) return false;
      bool refused = false;
      const bool ended = ServiceProcess::WaitUntil(milliseconds(30000), [&] {
        if (shown()) return true;
        refused = !monitor.IsRunning() && monitor.StandardError().find("cannot open a window here") != std::string::npos;
        return refused;
      });
      if (!refused) return ended;
    }
    return false;
  }

  // A monitor on the test's desktop, then count monitor windows.
  bool StartMonitorWithWindows(ServiceProcess& monitor, size_t count, const std::vector<std::string>& extra = {},
                               const std::vector<std::string>& environment = {}) {
    return StartUntilShown(monitor, [&] { return StartMonitor(monitor, extra, environment); },
                           [&] { return MonitorWindows().size() == count; });
  }

  static bool WaitForWindows(size_t count) {
    return ServiceProcess::WaitUntil(milliseconds(30000), [&] { return MonitorWindows().size() == count; });
  }

  ServiceProcess service;
  ZorvikTempFolder desktop;
};

}  // namespace

TEST_F(MonitorProcess, OneMonitorPerDesktopAndLogOff) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ServiceProcess first;
  ASSERT_TRUE(StartMonitorWithWindows(first, 1)) << first.StandardError();
  const std::string window = MonitorWindows().front();
  Shell("xdotool windowunmap --sync " + window);
  ASSERT_TRUE(WaitForWindows(0));

  // The second knocks (holds lock A for about a second) and leaves without a
  // window; the first comes to the front on its next tick.
  // (Without the leak check at its exit, which takes seconds in the
  // sanitizer builds.)
  ServiceProcess second;
  ASSERT_TRUE(StartMonitor(second, {}, {"ASAN_OPTIONS=detect_leaks=0"}));
  ZLockFile probe;
  ASSERT_TRUE(ServiceProcess::WaitUntil(milliseconds(30000), [&] {
    return probe.Open(desktop.Join("runtime/1A2A019E-4C60-410a-B4E0-46798F9E0DF5.zorvikserverinstance"));
  }));
  ASSERT_TRUE(ServiceProcess::WaitUntil(milliseconds(30000), [&] {
    if (!probe.TryLock(true)) return true;
    probe.Unlock();
    return false;
  })) << "the second monitor never knocked";
  const auto knocked = Clock::now();
  EXPECT_EQ(0, second.WaitForExit(milliseconds(5000)));
  // It handed over and wrote no UI state (the first writes its own at exit).
  struct stat written;
  EXPECT_NE(0, stat((std::string(desktop.Join("config").c_str()) + "/zorvik/zorvikmonitor-settings.xml").c_str(),
                    &written));
  // The toolkit's teardown is several times slower in the sanitizer builds
  // (more so on a loaded machine).
#ifdef ZORVIK_ASAN
  constexpr milliseconds kExitLimit(5000);
#else
  constexpr milliseconds kExitLimit(1500);
#endif
  EXPECT_LE(Clock::now() - knocked, kExitLimit);
  EXPECT_TRUE(WaitForWindows(1)) << "the first monitor's window did not come back";
  EXPECT_EQ(window, MonitorWindows().front());

  // With the bypass both run.
  ServiceProcess third;
  EXPECT_TRUE(StartMonitorWithWindows(third, 2, {"-bypassinstancecheck"})) << third.StandardError();
  EXPECT_TRUE(third.Signal(SIGTERM));
  EXPECT_EQ(0, third.WaitForExit());

  // Log-off saves the window's placement and ends at once with 0.
  Shell("xdotool windowsize --sync " + window + " 700 500");
  Shell("xdotool windowmove --sync " + window + " 40 30");
  EXPECT_TRUE(first.Signal(SIGTERM));
  EXPECT_EQ(0, first.WaitForExit(milliseconds(10000))) << first.StandardError();
  const std::string settings = ReadFile(std::string(desktop.Join("config").c_str()) + "/zorvik/zorvikmonitor-settings.xml");
  // The client area's size: the window's less its menu bar and toolbar.
  int width = 0, height = 0;
  const size_t size = settings.find("<monitor.size>");
  ASSERT_NE(std::string::npos, size) << settings;
  ASSERT_EQ(2, std::sscanf(settings.c_str() + size, "<monitor.size>%d,%d<", &width, &height)) << settings;
  EXPECT_EQ(700, width);
  EXPECT_GT(height, 400);
  EXPECT_LT(height, 500);
  EXPECT_NE(std::string::npos, settings.find("<monitor.position>")) << settings;
}

// The trace of a monitor started with "-d" (its own temporary folder).
size_t CountInTrace(const ZorvikTempFolder& folder, const char* line) {
  const std::string trace = ReadFile(std::string(folder.Join("zorvikserver.log").c_str()));
  size_t count = 0;
  for (size_t at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1)) ++count;
  return count;
}

// A service that went away and came back is taken again without a word
// (polling resumes); a second monitor on the service displaces the first.
TEST_F(MonitorProcess, ReconnectsToARestartedServiceAndYieldsToASecondMonitor) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ZorvikTempFolder firstTemp;
  ServiceProcess first;
  ASSERT_TRUE(StartMonitorWithWindows(first, 1, {"-d"}, {std::string("TMPDIR=") + firstTemp.Path().c_str()}))
      << first.StandardError();
  constexpr const char* kPolling = "Async service connection state 0 -> 2";
  ASSERT_TRUE(ServiceProcess::WaitUntil(milliseconds(30000), [&] { return CountInTrace(firstTemp, kPolling) == 1; }));

  ASSERT_TRUE(service.Signal(SIGTERM));
  ASSERT_EQ(0, service.WaitForExit());
  ASSERT_TRUE(RunService());
  EXPECT_TRUE(ServiceProcess::WaitUntil(milliseconds(60000), [&] { return CountInTrace(firstTemp, kPolling) == 2; }))
      << "the monitor did not take the restarted service's manager";
  EXPECT_EQ(1u, MonitorWindows().size());  // the same window, no message box

  ServiceProcess second;
  ASSERT_TRUE(StartMonitor(second, {"-bypassinstancecheck"}));
  EXPECT_TRUE(ServiceProcess::WaitUntil(milliseconds(60000), [&] {
    return CountInTrace(firstTemp, "Another client has connected to the service") > 0;
  }));
  EXPECT_TRUE(first.Signal(SIGTERM));
  EXPECT_TRUE(second.Signal(SIGTERM));
  EXPECT_EQ(0, first.WaitForExit());
  EXPECT_EQ(0, second.WaitForExit());
}

// The service inside the monitor's process: the monitor finds it through
// the data folder as it finds a service of its own computer.
TEST_F(MonitorProcess, StandaloneRunsTheServiceInItsOwnProcess) {
  ServiceProcess standalone;
  ASSERT_NO_FATAL_FAILURE(WriteServiceFiles(standalone));
  ASSERT_TRUE(StartUntilShown(
      standalone,
      [&] {
        return standalone.Start({"--standalone", "--servicePort=" + std::to_string(ClosedPort()),
                                 std::string("--settings=") + standalone.Join("settings.xml").c_str()},
                                {std::string("XDG_RUNTIME_DIR=") + desktop.Join("runtime").c_str(),
                                 std::string("XDG_CONFIG_HOME=") + desktop.Join("config").c_str()});
      },
      [] {
        return !Shell(std::string("xdotool search --onlyvisible --name '") + kTitle + " - Standalone' 2>/dev/null")
                    .empty();
      }))
      << standalone.StandardError();
  EXPECT_TRUE(standalone.Signal(SIGTERM));
  EXPECT_EQ(0, standalone.WaitForExit(milliseconds(10000))) << standalone.StandardError();
}
