// The program run as a service in a child process (ServiceProcess.h): the
// console run without settings, the second instance on one data folder,
// the stop signals, "--service" inside and outside systemd, the host
// settings file, and the configuration lock switched on over the wire.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "net/ZXRHTTPTransport.h"
#include "service/LocalEndpointToken.h"
#include "support/CaughtException.h"
#include "support/ConfiguredService.h"
#include "support/LocalListener.h"
#include "support/RunCommand.h"
#include "support/ServiceProcess.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(ServiceProcess, ConsoleRunWithoutSettingsIsUnconfiguredUntilSigterm) {
  ServiceProcess first;
  ASSERT_TRUE(first.Start({"--pseudoservice"}));
  ASSERT_TRUE(first.WaitForStatus(3, "unconfigured")) << first.StandardError();
  const std::string status = ReadWholeFile(first.StatusFilePath());
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<serviceStatus>\n\t<code>3</code>\n\t<text>unconfigured</text>\n"
      "\t<port>10909</port>\n</serviceStatus>\n",
      status);
  struct stat before;
  ASSERT_EQ(0, stat(first.StatusFilePath().c_str(), &before));
  EXPECT_EQ(0644u, before.st_mode & 0777);

  // A second service on the same folder is refused and touches nothing.
  ServiceProcess second;
  const std::string dataFolder = std::string("--datadir=") + first.DataFolder().c_str();
  EXPECT_EQ(1, second.Run({"--pseudoservice", dataFolder}, {}, false));
  EXPECT_TRUE(Contains(second.StandardError(), "Another service instance is already running.")) << second.StandardError();
  struct stat after;
  ASSERT_EQ(0, stat(first.StatusFilePath().c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(status, ReadWholeFile(first.StatusFilePath()));

  ASSERT_TRUE(first.Signal(SIGTERM));
  EXPECT_EQ(0, first.WaitForExit());
  EXPECT_FALSE(PathExists(first.StatusFilePath()));
  // Without settings the start is reported (console: on standard error
  // too) as what it is, the expected first-use state: information, no error.
  EXPECT_TRUE(Contains(first.StandardError(), "ZorvikService: information: Zorvik Server Dazived has not been "
                                              "configured."))
      << first.StandardError();
  EXPECT_FALSE(Contains(first.StandardError(), "ZorvikService: error: ")) << first.StandardError();
}

TEST(ServiceProcess, SigintStopsLikeSigtermAndAStopDuringStartUpEndsCleanly) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ServiceProcess service;
    ASSERT_TRUE(service.Start({"--pseudoservice"}));
    // As soon as the lock is taken: the service object may not exist yet
    // and its first pass not have run.
    const CStr lock = service.DataFolder() + "/zorvikservice.lock";
    ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(20), [&] { return PathExists(lock); }));
    ASSERT_TRUE(service.Signal(signal));
    EXPECT_EQ(0, service.WaitForExit());
    EXPECT_FALSE(PathExists(service.StatusFilePath()));
  }
}

TEST(ServiceProcess, TestModeAndServiceOutsideSystemdCreateNothing) {
  ServiceProcess test;
  EXPECT_EQ(0, test.Run({"--test"}));
  EXPECT_FALSE(PathExists(test.DataFolder()));
  EXPECT_EQ("", test.StandardOutput());

  ServiceProcess shell;
  EXPECT_EQ(1, shell.Run({"--service"}));
  EXPECT_EQ("Error!\n", shell.StandardOutput());
  // What to do instead, on standard error.
  EXPECT_TRUE(Contains(shell.StandardError(), "On a console run zorvik --pseudoservice instead.")) << shell.StandardError();
  EXPECT_FALSE(PathExists(shell.DataFolder()));
}

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(const CStr& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool IsBound() const { return bound_; }
  // Collects datagrams until one holds part; false after the timeout.
  bool WaitFor(const char* part, milliseconds timeout = seconds(20)) {
    return ServiceProcess::WaitUntil(timeout, [&] {
      pollfd fd{fd_, POLLIN, 0};
      while (poll(&fd, 1, 0) > 0) {
        char buffer[512];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) received_.append(buffer, static_cast<size_t>(n)).append("\n");
      }
      return received_.find(part) != std::string::npos;
    });
  }
  const std::string& Received() const { return received_; }

 private:
  CStr path_;
  int fd_ = -1;
  bool bound_ = false;
  std::string received_;
};

TEST(ServiceProcess, UnderSystemdReadyAndStoppingAreReported) {
  ServiceProcess service;
  NotifySocket notify(service.Join("notify.sock"));
  ASSERT_TRUE(notify.IsBound());
  const std::string variable = std::string("NOTIFY_SOCKET=") + service.Join("notify.sock").c_str();
  const std::string port = std::to_string(ClosedPort());
  ASSERT_TRUE(service.Start({"--service", "--servicePort=" + port}, {variable}));
  ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.Received() << service.StandardError();
  ASSERT_TRUE(service.WaitForStatus(3, "unconfigured"));
  // An unconfigured service says it waits for its settings, and how to give
  // them (never "Running"): the monitor command names its folder and port.
  const std::string waiting = std::string("STATUS=Waiting for its settings (unconfigured): configure it with the "
                                          "monitor on this computer (\"zorvik --local --datadir=") +
                              service.DataFolder().c_str() + " --servicePort=" + port +
                              "\"), or start it with --settings=<file>";
  EXPECT_TRUE(notify.WaitFor(waiting.c_str())) << notify.Received();
  EXPECT_FALSE(Contains(notify.Received(), "STATUS=Running")) << notify.Received();
  ASSERT_TRUE(service.Signal(SIGTERM));
  EXPECT_TRUE(notify.WaitFor("STOPPING=1")) << notify.Received();
  EXPECT_EQ(0, service.WaitForExit());
  EXPECT_FALSE(PathExists(service.StatusFilePath()));
  EXPECT_EQ("", service.StandardOutput());
}

TEST(ServiceProcess, ABadHostSettingsLineStopsTheStartNamingIt) {
  ServiceProcess service;
  ASSERT_EQ(0, mkdir(service.DataFolder().c_str(), 0700));
  const std::string conf = std::string(service.DataFolder().c_str()) + "/endpoints.conf";
  FILE* f = std::fopen(conf.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("OnlineCheckHost=127.0.0.1:1\nS3Endpont=127.0.0.1:2\n", f);
  std::fclose(f);
  EXPECT_EQ(1, service.Run({"--pseudoservice"}));
  EXPECT_TRUE(Contains(service.StandardError(), "endpoints.conf line 2: unknown key (\"S3Endpont\")"))
      << service.StandardError();
  EXPECT_FALSE(PathExists(service.StatusFilePath()));
}

// A FIFO (or a folder) where the settings or the host settings should be
// stops the start at once with a message naming the path; nothing blocks
// on it.
TEST(ServiceProcess, AnythingButARegularFileAtTheSettingsPathsStopsTheStart) {
  struct Case {
    const char* name;       // created in the data folder
    bool fifo;              // else a folder
    bool givenAsSettings;   // passed as --settings=
    const char* message;
  } cases[] = {
      {"endpoints.conf", true, false, " is not a regular file"},
      {"endpoints.conf", false, false, " is not a regular file"},
      {"given.xml", true, true, " is not a regular file"},
      {"zorvikserver-settings.xml", true, false, " is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceProcess service;
    ASSERT_EQ(0, mkdir(service.DataFolder().c_str(), 0700));
    const std::string path = std::string(service.DataFolder().c_str()) + "/" + c.name;
    ASSERT_EQ(0, c.fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700));
    std::vector<std::string> args{"--pseudoservice"};
    if (c.givenAsSettings) args.push_back("--settings=" + path);
    EXPECT_EQ(1, service.Run(args));
    EXPECT_TRUE(Contains(service.StandardError(), (path + c.message).c_str())) << service.StandardError();
    EXPECT_FALSE(PathExists(service.StatusFilePath()));
  }
}

// What a start reports about its settings: the file and the reason on the
// console (and so in the system log) and, when nothing loaded, in the status
// file; how to configure when nothing is configured; a status file that
// cannot be written.
TEST(ServiceProcess, SettingsProblemsNameTheFileAndTheReason) {
  struct Case {
    const char* what;
    const char* settings;    // the text of the file given as --settings=, or null for no such file
    bool statusIsFolder;     // a folder stands where the status file goes
    const char* onError;     // a part of standard error
    const char* statusText;  // the status file's text once the start is over, or null
  } cases[] = {
      {"missing", nullptr, false, "given.xml: not found. To configure it, run the monitor on this computer (\"zorvik --local --datadir=@data\"), or start the service with --settings=<file>.",
       "unconfigured (settings file @: not found)"},
      {"not settings", "<?xml version=\"1.0\"?><shoppingList><item>milk</item></shoppingList>", false,
       "given.xml: not a settings document.", "unconfigured (settings file @: not a settings document)"},
      {"bad number", "<configuration><GlobalConfig><logDuration>a week</logDuration><cacheDirectory>@cache/</cacheDirectory></GlobalConfig></configuration>",
       false, "given.xml: value of logDuration is not a number", nullptr},
      {"relative cache", "<configuration><GlobalConfig><cacheDirectory>../../../../etc/</cacheDirectory></GlobalConfig></configuration>",
       false, "The cache folder \"../../../../etc/\" is not an absolute path", "unconfigured (settings file @: "},
      {"status file", nullptr, true, "Cannot write the status file", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceProcess service;
    ASSERT_EQ(0, mkdir(service.DataFolder().c_str(), 0700));
    const std::string folder = std::string(service.DataFolder().c_str()) + "/";
    const std::string given = folder + "given.xml";
    auto replaced = [&](const char* text) {
      std::string out(text);
      for (size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at + 1)) {
        const bool data = out.compare(at, 5, "@data") == 0;
        const std::string with = data ? folder.substr(0, folder.size() - 1)
                                      : std::string(out.compare(at, 7, "@cache/") == 0 ? folder : given);
        out.replace(at, data ? 5 : 1, with);
        at += with.size() - 1;
      }
      return out;
    };
    if (c.settings != nullptr) {
      FILE* f = std::fopen(given.c_str(), "w");
      ASSERT_NE(nullptr, f);
      std::fputs(replaced(c.settings).c_str(), f);
      std::fclose(f);
    }
    FILE* hosts = std::fopen((folder + "endpoints.conf").c_str(), "w");
    ASSERT_NE(nullptr, hosts);
    std::fputs("OnlineCheckHost=127.0.0.1:1\n", hosts);
    std::fclose(hosts);
    if (c.statusIsFolder) {
      ASSERT_EQ(0, mkdir(service.StatusFilePath().c_str(), 0700));
    }
    ASSERT_TRUE(service.Start({"--pseudoservice", "--settings=" + given}));
    ASSERT_TRUE(service.WaitForError(replaced(c.onError).c_str())) << service.StandardError();
    if (c.statusText != nullptr) {
      int64_t modified = 0;
      int32_t code = 0, port = 0;
      CStr text;
      ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(20), [&] {
        return ReadServiceStatusFileAt(service.StatusFilePath(), modified, code, text, port) && code == 3;
      }));
      EXPECT_TRUE(Contains(text.c_str(), replaced(c.statusText).c_str())) << text.c_str();
    }
    ASSERT_TRUE(service.Signal(SIGTERM));
    EXPECT_EQ(0, service.WaitForExit());
  }
}

// A start that hangs (a read on a dead mount, stood in for by a FIFO opened
// the blocking way in test builds) still ends on SIGTERM, after the grace.
TEST(ServiceProcess, SigtermEndsAStartThatHangs) {
  ServiceProcess service;
  const CStr fifo = service.Join("hung-mount");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  ASSERT_TRUE(service.Start({"--pseudoservice"}, {std::string("ZORVIK_TEST_STALL_START=") + fifo.c_str(),
                                                  "ZORVIK_TEST_STOP_GRACE_MS=300"}));
  ASSERT_TRUE(service.WaitForError("stalling the start at")) << service.StandardError();
  ASSERT_TRUE(service.Signal(SIGTERM));
  EXPECT_EQ(1, service.WaitForExit());
  EXPECT_TRUE(Contains(service.StandardError(), "The start did not end within 300 ms of the stop request"))
      << service.StandardError();
}

int32_t StatusCode(const ServiceProcess& service) {
  int64_t modified = 0;
  int32_t code = 0, port = 0;
  CStr text;
  return ReadServiceStatusFileAt(service.StatusFilePath(), modified, code, text, port) ? code : 0;
}

// "--localEndpoint": each start writes a new private token once it
// listens; a port it cannot bind is status 4 until the service binds it.
TEST(ServiceProcess, LocalEndpointWritesANewPrivateTokenAtEachStart) {
  LocalListener free;
  ASSERT_GT(free.Port(), 0);
  free.Close();
  ServiceProcess service;
  const std::vector<std::string> args{"--pseudoservice", "--localEndpoint",
                                      "--servicePort=" + std::to_string(free.Port())};
  const CStr tokenPath = LocalEndpointTokenPath(service.DataFolder());
  CStr tokens[2];
  for (CStr& token : tokens) {
    ASSERT_TRUE(service.Start(args));
    ASSERT_TRUE(service.WaitForStatus(3, "unconfigured")) << service.StandardError();
    struct stat info;
    ASSERT_EQ(0, lstat(tokenPath.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ(getuid(), info.st_uid);
    token = ReadLocalEndpointToken(service.DataFolder());
    EXPECT_EQ(kLocalEndpointTokenLength, static_cast<int32_t>(token.Length()));
    ASSERT_TRUE(service.Signal(SIGTERM));
    EXPECT_EQ(0, service.WaitForExit());
  }
  EXPECT_NE(tokens[0], tokens[1]);
}

// While another program holds the port no token is written (a monitor would
// hand it to that program); the bind that comes late writes its own token,
// the one the endpoint takes.
TEST(ServiceProcess, LocalEndpointOnABusyPortIsStatusFourAndWritesItsTokenOnlyOnceBound) {
  LocalListener busy;
  const int port = busy.Port();
  ASSERT_GT(port, 0);
  ServiceProcess service;
  const CStr tokenPath = LocalEndpointTokenPath(service.DataFolder());
  ASSERT_TRUE(service.Start({"--pseudoservice", "--localEndpoint", "--servicePort=" + std::to_string(port)}));
  EXPECT_TRUE(ServiceProcess::WaitUntil(seconds(20), [&] { return StatusCode(service) == 4; }))
      << service.StandardError();
  EXPECT_TRUE(Contains(service.StandardError(), "Bind to port")) << service.StandardError();
  struct stat info;
  EXPECT_NE(0, lstat(tokenPath.c_str(), &info)) << "a token written before the port was bound";

  busy.Close();
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(60), [&] { return StatusCode(service) == 3; }))
      << service.StandardError();
  const CStr token = ReadLocalEndpointToken(service.DataFolder());
  ASSERT_EQ(kLocalEndpointTokenLength, static_cast<int32_t>(token.Length()));
  ZXRHTTPTransport transport("127.0.0.1", port);
  transport.SetAccessToken(token);
  ZXRMethodCall ping("Ping");
  ping.Finish();
  ZXRMethodResponse pong;
  transport.Perform(ping, pong, 30);
  EXPECT_EQ("pong", std::string(pong.GetStringParam("return").c_str()));
  ASSERT_TRUE(service.Signal(SIGTERM));
  EXPECT_EQ(0, service.WaitForExit());
}

// What another user could plant where a start reads (the data folder and the
// files there, the trace file in the temporary folder): the start stops
// within seconds with a message naming the path and the reason, or goes on
// where the file is absent or harmless; nothing of a linked file is printed.
TEST(ServiceProcess, StartUpFilesAnotherUserCouldPlantStopTheStartNamingThePath) {
  const passwd* nobody = getpwnam("nobody");
  const bool canChown = geteuid() == 0 && nobody != nullptr;
  using Plant = std::function<void(const std::string& data, const std::string& root)>;
  const auto file = [](const std::string& path, const char* text, mode_t mode) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs(text, f);
    std::fclose(f);
    ASSERT_EQ(0, chmod(path.c_str(), mode));
  };
  const auto givenTo = [&](const std::string& path) { ASSERT_EQ(0, lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid)); };
  struct Case {
    const char* what;
    bool needsChown;
    Plant plant;
    const char* named;   // the path the message names, below the data folder ("" the folder itself)
    const char* reason;  // what follows the path; null: the start goes on
  } cases[] = {
      {"nothing planted", false, [](const std::string&, const std::string&) {}, nullptr, nullptr},
      {"a FIFO at the trace file", false,
       [](const std::string&, const std::string& root) { ASSERT_EQ(0, mkfifo((root + "/tmp/zorvikserver.log").c_str(), 0666)); },
       nullptr, nullptr},
      {"a FIFO at the host settings", false,
       [](const std::string& data, const std::string&) { ASSERT_EQ(0, mkfifo((data + "/endpoints.conf").c_str(), 0600)); },
       "endpoints.conf", " is not a regular file"},
      {"a link to a secret file", false,
       [](const std::string& data, const std::string& root) {
         ASSERT_EQ(0, symlink((root + "/secret").c_str(), (data + "/endpoints.conf").c_str()));
       },
       "endpoints.conf", " is a symbolic link"},
      {"a dangling link", false,
       [](const std::string& data, const std::string& root) {
         ASSERT_EQ(0, symlink((root + "/missing").c_str(), (data + "/endpoints.conf").c_str()));
       },
       "endpoints.conf", " is a symbolic link"},
      {"a link at the settings", false,
       [](const std::string& data, const std::string& root) {
         ASSERT_EQ(0, symlink((root + "/secret").c_str(), (data + "/zorvikserver-settings.xml").c_str()));
       },
       "zorvikserver-settings.xml", " is a symbolic link"},
      {"host settings of another user", true,
       [&](const std::string& data, const std::string&) {
         file(data + "/endpoints.conf", "OnlineCheckHost=127.0.0.1:1\n", 0644);
         givenTo(data + "/endpoints.conf");
       },
       "endpoints.conf", " belongs to another user"},
      {"a lock file of another user", true,
       [&](const std::string& data, const std::string&) {
         file(data + "/zorvikservice.lock", "", 0600);
         givenTo(data + "/zorvikservice.lock");
       },
       "zorvikservice.lock", " belongs to another user"},
      {"a data folder of another user", true, [&](const std::string& data, const std::string&) { givenTo(data); }, "",
       " belongs to another user"},
      {"a world-writable data folder", false,
       [](const std::string& data, const std::string&) { ASSERT_EQ(0, chmod(data.c_str(), 0777)); }, "",
       " can be written by other users (mode 0777)"},
      {"group-writable settings", false,
       [&](const std::string& data, const std::string&) {
         file(data + "/zorvikserver-settings.xml", "<configuration/>", 0620);
       },
       "zorvikserver-settings.xml", " can be written by other users (mode 0620)"},
      {"huge settings", false,
       [&](const std::string& data, const std::string&) {
         file(data + "/zorvikserver-settings.xml", "<configuration>", 0600);
         ASSERT_EQ(0, truncate((data + "/zorvikserver-settings.xml").c_str(), off_t{1} << 30));  // sparse
       },
       "zorvikserver-settings.xml", " is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsChown && !canChown) {
      std::printf("skipped \"%s\": needs root and the user nobody to own a file\n", c.what);
      continue;
    }
    ServiceProcess service;
    const std::string data(service.DataFolder().c_str());
    const std::string root(service.Join("").c_str());
    ASSERT_EQ(0, mkdir(data.c_str(), 0700));
    ASSERT_EQ(0, mkdir((root + "/tmp").c_str(), 0700));
    file(root + "/secret", "SecretKeyLine=hunter2\nsecond line\n", 0600);
    c.plant(data, root);
    ASSERT_TRUE(service.Start({"--pseudoservice", "-d"}, {"TMPDIR=" + root + "/tmp"}));
    if (c.reason == nullptr) {
      ASSERT_TRUE(service.WaitForStatus(3, "unconfigured")) << service.StandardError();
      ASSERT_TRUE(service.Signal(SIGTERM));
      EXPECT_EQ(0, service.WaitForExit(seconds(10)));
      continue;
    }
    EXPECT_EQ(1, service.WaitForExit(seconds(10)));
    const std::string named = *c.named == 0 ? data : data + "/" + c.named;
    const std::string error = service.StandardError();
    EXPECT_TRUE(Contains(error, (named + c.reason).c_str())) << error;
    EXPECT_FALSE(Contains(error, "hunter2") || Contains(error, "SecretKeyLine") || Contains(error, "second line")) << error;
    EXPECT_FALSE(PathExists(service.StatusFilePath()));
  }
}

// A data folder that other users can read is used, with a warning that says
// what to do.
TEST(ServiceProcess, ADataFolderOthersCanReadIsUsedWithAWarning) {
  ServiceProcess service;
  ASSERT_EQ(0, mkdir(service.DataFolder().c_str(), 0700));
  ASSERT_EQ(0, chmod(service.DataFolder().c_str(), 0755));
  ASSERT_TRUE(service.Start({"--pseudoservice"}));
  ASSERT_TRUE(service.WaitForStatus(3, "unconfigured")) << service.StandardError();
  const std::string expected = std::string("The data folder ") + service.DataFolder().c_str() +
                               " can be read by other users (mode 0755); run \"chmod 700 " +
                               service.DataFolder().c_str() + "\".";
  EXPECT_TRUE(Contains(service.StandardError(), expected.c_str())) << service.StandardError();
  ASSERT_TRUE(service.Signal(SIGTERM));
  EXPECT_EQ(0, service.WaitForExit());
}

// A normal user's start on a data folder it may not open (root's, made 0700
// by the systemd unit) stops with what to do. Under root the program runs as
// nobody on the test's folder; otherwise on a folder of the test's with no
// access at all.
TEST(ServiceProcess, ADataFolderTheUserCannotOpenNamesWhatToDo) {
  ServiceProcess service;
  ASSERT_EQ(0, mkdir(service.DataFolder().c_str(), 0700));
  std::string output;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "needs the user nobody";
    const std::string command = "/usr/bin/setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                                " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups " + ZORVIK_PROGRAM +
                                " --pseudoservice --datadir=" + service.DataFolder().c_str() + " 2>&1";
    output = RunCommand({"/bin/sh", "-c", command + "; echo \"exit=$?\""});
  } else {
    ASSERT_EQ(0, chmod(service.DataFolder().c_str(), 0));
    output = std::to_string(service.Run({"--pseudoservice"})) + service.StandardError();
    chmod(service.DataFolder().c_str(), 0700);
  }
  const std::string expected = std::string("The data folder ") + service.DataFolder().c_str() +
                               " cannot be opened: Permission denied. Run the service as the user it belongs to (root "
                               "for the systemd unit), or pass --datadir=<folder> of your own.";
  EXPECT_TRUE(Contains(output, expected.c_str())) << output;
  EXPECT_TRUE(Contains(output, geteuid() == 0 ? "exit=1" : "1")) << output;
}

}  // namespace

namespace {

// The code of link's "mgr.SaveConfig" (0: saved). The manager proxy's own
// call reports no refusal, so the call is made here.
int32_t SaveCode(MonitorServiceLink& link) {
  ZXRMethodCall call("mgr.SaveConfig");
  call.AddIntParam("objectHandle", link.Manager().GetObjectHandle());
  call.AddIntParam("allowUserInteraction", 2);
  ZXRMethodResponse reply;
  return CaughtOrNone([&] { link.Perform(call, reply); }).GetCode();
}

// Whether the service asks link's session for the configuration lock's proof.
bool LockRequired(MonitorServiceLink& link) {
  ZXRMethodCall call("CheckConfigPassword");
  ZXRMethodResponse reply;
  link.Perform(call, reply);
  return reply.ContainsParam("required") && ZXRValue::BoolFromValueXml(reply.GetElementForParamByName("required"));
}

// The lock as the configuration dialog's calls switch it on (the settings
// back with bit 8, then their save, in one session): the session that did it
// saves it without a proof, the file holds it, and after a restart every
// session is asked for the password again.
TEST(ServiceProcess, ALockSwitchedOnOverTheWireIsSavedAndHoldsAfterARestart) {
  ConfiguredService service("OnlineCheckHost=127.0.0.1:" + std::to_string(ClosedPort()) + "\n");
  {
    GlobalConfig settings;
    settings.cacheDirectory.SetValue(service.Join("cache/"));
    settings.enableUpdateCheck.SetValue(false);
    settings.loginAccount.userName.SetValue(CStr("owner"));
    settings.loginAccount.password.SetValue(CStr("lock pass 8"));
    service.WriteSettings(settings);
  }
  ASSERT_TRUE(service.Start()) << service.Process().StandardError();
  {
    std::unique_ptr<MonitorServiceLink> link = service.Link();
    EXPECT_FALSE(LockRequired(*link));
    std::unique_ptr<GlobalConfig> active(link->Manager().GetActiveConfiguration());
    ASSERT_NE(nullptr, active);
    active->securityFlags.SetValue(kSecurityConfigurePassword);
    ASSERT_NO_THROW(link->Manager().Reconfigure(active.release()));
    EXPECT_FALSE(LockRequired(*link)) << "the session that switched it on";
    ASSERT_EQ(0, SaveCode(*link));
  }
  std::unique_ptr<GlobalConfig> saved = service.ReadSettings();
  ASSERT_NE(nullptr, saved);
  EXPECT_EQ(kSecurityConfigurePassword, saved->GetSecurityFlags());
  EXPECT_STREQ("lock pass 8", saved->loginAccount.password.GetValue().c_str());

  ASSERT_TRUE(service.Stop()) << service.Process().StandardError();
  ASSERT_TRUE(service.Start()) << service.Process().StandardError();
  std::unique_ptr<MonitorServiceLink> link = service.Link();
  EXPECT_TRUE(LockRequired(*link));
  EXPECT_EQ(ZVCode::xSettingsPasswordInvalid, SaveCode(*link));
  EXPECT_TRUE(link->ProveConfigurationPassword("lock pass 8", "owner"));
  EXPECT_EQ(0, SaveCode(*link));
  link.reset();
  EXPECT_TRUE(service.Stop()) << service.Process().StandardError();
}

}  // namespace
