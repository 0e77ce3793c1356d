// Desktop notifications against real GNTP receivers of the fixture
// gntp_servers (tests/support/gntp_servers.sh, found through
// ZORVIK_GNTP_SERVERS): our scripted listener for the replies a notifier
// gives rarely, and Debian's growl-for-linux ("gol") on port 23053, whose
// database shows what it displayed. Debian's gntp-send talks to the same gol
// as a cross-check. Without the fixture, or without gol, the tests skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "monitor/model/GntpClient.h"
#include "monitor/model/ZorvikGrowlWin32.h"
#include "support/ClosedPort.h"
#include "support/RunCommand.h"
#include "support/ThreadWaits.h"
#include "support/ZorvikTempFolder.h"

namespace {

const char* const kIcon = "\x89PNG logo bytes";

// The fixture's gntp.env, empty without the fixture.
std::map<std::string, std::string> Servers() {
  std::map<std::string, std::string> values;
  const char* dir = std::getenv("ZORVIK_GNTP_SERVERS");
  if (dir == nullptr) return values;
  std::ifstream in(std::string(dir) + "/gntp.env");
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  values["DIR"] = dir;
  return values;
}

// The delivery with its icon in a temporary folder and its notifier check
// counted (the real TCP check underneath).
struct CountedGrowl {
  explicit CountedGrowl(const ZorvikTempFolder& folder) {
    ZorvikGrowlEnvironment environment;
    environment.now = [this] { return now.load(); };
    environment.isGrowlRunning = [this](const CStr& server) {
      probes.fetch_add(1);
      return GntpProbeServer(server);
    };
    environment.iconPath = folder.Join("Zorvik.logo64.png");
    environment.iconBytes = kIcon;
    growl = std::make_unique<ZorvikGrowlWin32>(std::move(environment));
  }
  std::atomic<int64_t> now{1000};
  std::atomic<int> probes{0};
  std::unique_ptr<ZorvikGrowlWin32> growl;
};

class ScriptedListener : public ::testing::Test {
 protected:
  void SetUp() override {
    servers = Servers();
    if (servers.count("LISTENER") == 0) GTEST_SKIP() << "needs the ctest fixture gntp_servers";
    dir = servers["DIR"];
    std::filesystem::remove(dir + "/script");
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/received")) {
      std::filesystem::remove(entry.path());
    }
    GntpSetServer(CStr(("127.0.0.1:" + servers["LISTENER"]).c_str()));
  }
  void TearDown() override { GntpSetServer(kGntpDefaultServer); }

  void Script(const std::string& replies) { std::ofstream(dir + "/script") << replies; }
  // The received messages' files, oldest first (the listener numbers them).
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/received")) files.push_back(entry.path());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return std::stoi(a.stem().string()) < std::stoi(b.stem().string());
    });
    return files;
  }
  int Received() const { return static_cast<int>(Files().size()); }
  // The n-th message received since the test began, from 1.
  std::string Message(int n) const {
    std::ifstream in(Files().at(n - 1), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::map<std::string, std::string> servers;
  std::string dir;
};

}  // namespace

TEST_F(ScriptedListener, RepliesDecideTheExchange) {
  struct Case {
    const char* reply;
    int result;
  };
  const Case cases[] = {{"ok", 0}, {"error", -1}, {"error-none", 0}, {"close", 0}, {"long", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Script(std::string(c.reply) + "\n");
    EXPECT_EQ(c.result, GntpRegister("Offline", CStr()));
  }
  EXPECT_EQ(5, Received());
}

TEST_F(ScriptedListener, ARefusedRegistrationSendsNoNotifyAndAnAcceptedOneCarriesTheIcon) {
  ZorvikTempFolder folder;
  CountedGrowl counted(folder);
  Script("error\n");
  counted.growl->SendNotification("Zorvik Server Dazived", "Zorvik Server Dazived is offline", "Offline");
  ASSERT_EQ(1, Received());
  EXPECT_EQ(0u, Message(1).rfind("GNTP/1.0 REGISTER NONE \r\n", 0));

  Script("ok\nok\n");
  counted.growl->SendNotification("Zorvik Server Dazived", "Zorvik Server Dazived is offline", "Offline");
  ASSERT_EQ(3, Received());
  const GntpIcon icon = GntpReadIcon(folder.Join("Zorvik.logo64.png"));
  ASSERT_TRUE(icon.read);
  const std::string registration = Message(2);
  const std::string resource = "Identifier: " + std::string(icon.identifier.View()) + "\r\nLength: " +
                               std::to_string(std::string(kIcon).size()) + "\r\n\r\n" + kIcon + "\r\n";
  EXPECT_NE(std::string::npos, registration.find(resource)) << registration;
  EXPECT_EQ(0u, Message(3).rfind("GNTP/1.0 NOTIFY NONE \r\n", 0));
  EXPECT_NE(std::string::npos, Message(3).find("Notification-Text: Zorvik Server Dazived is offline\r\n"));
  EXPECT_EQ(1, counted.probes.load());
}

TEST_F(ScriptedListener, WithoutAListenerNothingIsSentAndTheCheckWaitsAMinute) {
  ZorvikTempFolder folder;
  CountedGrowl counted(folder);
  GntpSetServer(CStr(("127.0.0.1:" + std::to_string(ClosedPort())).c_str()));
  for (const int64_t at : {1000, 1030, 1059}) {
    counted.now = at;
    counted.growl->SendNotification("Zorvik Server Dazived", "Zorvik Server Dazived is online", "Online");
  }
  EXPECT_EQ(1, counted.probes.load());
  counted.now = 1060;
  counted.growl->SendNotification("Zorvik Server Dazived", "Zorvik Server Dazived is online", "Online");
  EXPECT_EQ(2, counted.probes.load());
  EXPECT_EQ(0, Received());
}

class GolReceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    servers = Servers();
    if (servers["GOL"] != "1") GTEST_SKIP() << "needs gol of the ctest fixture gntp_servers";
    GntpSetServer(kGntpDefaultServer);
  }
  // "title|text" of every notification gol shows. The reader waits while
  // gol is writing rather than failing with "database is locked".
  std::string Shown() const {
    return RunCommand({"/usr/bin/sqlite3", "-readonly", "-cmd", ".timeout 10000", servers.at("GOL_DB"),
                       "select title || '|' || text from notification"});
  }

  // Sends (send()) until gol shows expected, at most three times. gol answers
  // before it shows and shows one notification after another: on a busy
  // machine a delivery can wait behind the one before longer than a
  // client's reply timeout and be dropped, which is the notifier's right;
  // what is tested is that a delivery that arrives is shown.
  template <class Send>
  bool ShownAfter(Send send, const std::string& expected) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      send();
      if (WaitFor([&] { return Shown().find(expected) != std::string::npos; }, std::chrono::seconds(20))) return true;
    }
    return false;
  }

  std::map<std::string, std::string> servers;
};

TEST_F(GolReceiver, GoingOfflineIsRegisteredAndShownAndGntpSendIsAcceptedToo) {
  ZorvikTempFolder folder;
  CountedGrowl counted(folder);
  EXPECT_EQ(0, GntpRegister("Offline", folder.Join("missing.png")));
  EXPECT_TRUE(ShownAfter([&] { GntpNotify("Offline", "Zorvik Server Dazived", "first offline", CStr()); },
                         "Zorvik Server Dazived|first offline"))
      << Shown();

  EXPECT_TRUE(ShownAfter([&] {
    counted.growl->Notify("Zorvik Server Dazived", "Zorvik Server Dazived is offline", "Offline", 0);
  }, "Zorvik Server Dazived|Zorvik Server Dazived is offline")) << Shown();

  std::string sent;
  EXPECT_TRUE(ShownAfter([&] {
    sent = RunCommand({"/usr/bin/gntp-send", "-a", "Zorvik Server Dazived", "-n", "Offline", "-s",
                       "127.0.0.1:23053", "Cross-check", "sent by gntp-send"});
  }, "Cross-check|sent by gntp-send")) << Shown() << sent;
}

TEST_F(GolReceiver, WithTheFlagOffNothingConnects) {
  ZorvikTempFolder folder;
  CountedGrowl counted(folder);
  const std::string before = Shown();
  counted.growl->SetEnabled(false);
  counted.growl->Notify("Zorvik Server Dazived", "Zorvik Server Dazived is online", "Online", 0);
  counted.growl->Stop();
  EXPECT_EQ(0, counted.probes.load());
  EXPECT_EQ(before, Shown());
}
