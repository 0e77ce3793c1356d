// The desktop notifications without a notifier: the GNTP messages byte for
// byte, the address rules, the Snarl record's layout, and the delivery's
// once-a-minute notifier check and icon file on an injected clock.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "monitor/model/GntpClient.h"
#include "monitor/model/SnarlClient.h"
#include "monitor/model/ZorvikGrowlWin32.h"
#include "support/ZorvikTempFolder.h"

namespace {

// Icon bytes with a CR LF inside: resource bytes are sent unchanged.
const std::string kIconBytes("\x89PNG-icon\r\nbytes");
const char* const kIconMD5 = "20A766FA3E410637AB30A291594147C8";  // hashlib.md5(kIconBytes).hexdigest().upper()

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

TEST(GntpMessages, RegisterCarriesTheIconAsAResourceNamedByItsUpperCaseMD5) {
  ZorvikTempFolder folder;
  const CStr path = folder.WriteFile("logo.png", kIconBytes);
  const GntpIcon icon = GntpReadIcon(path);
  ASSERT_TRUE(icon.read);
  EXPECT_STREQ(kIconMD5, icon.identifier.c_str());
  const std::string resource = std::string("x-growl-resource://") + kIconMD5;
  EXPECT_EQ(Lines({"GNTP/1.0 REGISTER NONE ", "Application-Name: Zorvik Server Dazived",
                   "Application-Icon: " + resource, "Notifications-Count: 1", "", "Notification-Name: Offline",
                   "Notification-Display-Name: Offline", "Notification-Enabled: True",
                   "Notification-Icon: " + resource, "", std::string("Identifier: ") + kIconMD5,
                   "Length: " + std::to_string(kIconBytes.size()), "", kIconBytes, ""}),
            GntpBuildRegister("Offline", icon));
  EXPECT_EQ(Lines({"GNTP/1.0 NOTIFY NONE ", "Application-Name: Zorvik Server Dazived", "Notification-Name: Offline",
                   "Notification-Title: Zorvik Server Dazived",
                   "Notification-Text: Zorvik Server Dazived is offline", "Notification-Icon: " + resource, "",
                   std::string("Identifier: ") + kIconMD5, "Length: " + std::to_string(kIconBytes.size()), "",
                   kIconBytes, ""}),
            GntpBuildNotify("Offline", "Zorvik Server Dazived", "Zorvik Server Dazived is offline", icon));
}

TEST(GntpMessages, AnIconThatCannotBeReadIsNamedByItsPathAndNoIconNamesNothing) {
  ZorvikTempFolder folder;
  const CStr missing = folder.Join("missing.png");
  const GntpIcon unread = GntpReadIcon(missing);
  EXPECT_FALSE(unread.read);
  EXPECT_FALSE(GntpReadIcon(folder.Path()).read) << "a folder is no icon";
  const std::string path(missing.View());
  EXPECT_EQ(Lines({"GNTP/1.0 REGISTER NONE ", "Application-Name: Zorvik Server Dazived", "Application-Icon: " + path,
                   "Notifications-Count: 1", "", "Notification-Name: Error", "Notification-Display-Name: Error",
                   "Notification-Enabled: True", "Notification-Icon: " + path, "", ""}),
            GntpBuildRegister("Error", unread));
  // A CR before an LF inside a line is dropped; the line still ends in CR LF.
  EXPECT_EQ(Lines({"GNTP/1.0 NOTIFY NONE ", "Application-Name: Zorvik Server Dazived", "Notification-Name: Error",
                   "Notification-Title: two\nlines", "Notification-Text: text\r", ""}),
            GntpBuildNotify("Error", "two\r\nlines", "text\r", GntpIcon()));
}

TEST(GntpMessages, ServerAddressesResolveToIPv4WithTheDefaultPort) {
  struct Case {
    const char* server;
    bool resolves;
    uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:23053", true, 23053}, {"127.0.0.1", true, 23053}, {"localhost:9", true, 9},
      {"127.0.0.1:0", false, 0},        {"127.0.0.1:70000", false, 0}, {"127.0.0.1:x1", false, 0},
      {":23053", false, 0},             {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    sockaddr_in address{};
    ASSERT_EQ(c.resolves, GntpResolveServer(c.server, address));
    if (!c.resolves) continue;
    EXPECT_EQ(AF_INET, address.sin_family);
    EXPECT_EQ(c.port, ntohs(address.sin_port));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), address.sin_addr.s_addr);
  }
}

TEST(SnarlRecord, FieldsSitAtTheirOffsetsCutTo1023BytesAndNothingIsSent) {
  const std::string longTitle(2000, 'T');
  const SnarlRequest show = MakeSnarlShowMessage(longTitle.c_str(), "text", "/icon.png");
  unsigned char bytes[sizeof show];
  std::memcpy(bytes, &show, sizeof show);
  ASSERT_EQ(3088u, sizeof bytes);
  auto field = [&](size_t offset) { return std::string(reinterpret_cast<const char*>(bytes + offset)); };
  auto word = [&](size_t offset) {
    return static_cast<uint32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                 bytes[offset + 3] << 24);
  };
  EXPECT_EQ(1u, word(0));
  EXPECT_EQ(4u, word(8));
  EXPECT_EQ(std::string(1023, 'T'), field(16));
  EXPECT_EQ(0, bytes[16 + 1023]);
  EXPECT_EQ("text", field(1040));
  EXPECT_EQ("/icon.png", field(2064));
  EXPECT_EQ(0, bytes[1040 + 4 + 1]) << "unset bytes are zero";

  const SnarlRequest registration = MakeSnarlRegisterApp(4242, uintptr_t{0x1234567890}, "/icon.png");
  std::memcpy(bytes, &registration, sizeof registration);
  EXPECT_EQ(15u, word(0));
  EXPECT_EQ(4242u, word(8));
  EXPECT_EQ(0x34567890u, word(12)) << "the reply window's low 32 bits";
  EXPECT_EQ("Zorvik Server Dazived", field(16));
  EXPECT_EQ("/icon.png", field(1040));
  EXPECT_EQ(16, MakeSnarlUnregisterApp(7).command);
  EXPECT_EQ(7, MakeSnarlUnregisterApp(7).data);

  EXPECT_EQ(kSnarlNotRunning, SnarlSend(SnarlConnection(), MakeSnarlGetVersionEx()));
}

// The delivery on the test's clock, its notifier check counted; no notifier
// listens, so nothing is sent.
class GrowlDelivery : public ::testing::Test {
 protected:
  ZorvikGrowlEnvironment Environment() {
    ZorvikGrowlEnvironment environment;
    environment.now = [this] { return now; };
    environment.isGrowlRunning = [this](const CStr& server) {
      probed.push_back(std::string(server.View()));
      return false;
    };
    environment.iconPath = folder.Join("cache/Zorvik.logo64.png");
    environment.iconBytes = kIconBytes;
    return environment;
  }

  ZorvikTempFolder folder;
  int64_t now = 1000;
  std::vector<std::string> probed;
};

TEST_F(GrowlDelivery, TheNotifierIsLookedForAtMostOnceAMinute) {
  ZorvikGrowlWin32 growl(Environment());
  for (const int64_t at : {1000, 1030, 1059, 1060, 1119, 1120}) {
    now = at;
    growl.SendNotification("Zorvik Server Dazived", "Zorvik Server Dazived is offline", "Offline");
  }
  EXPECT_EQ((std::vector<std::string>{kGntpDefaultServer, kGntpDefaultServer, kGntpDefaultServer}), probed);
}

TEST_F(GrowlDelivery, TheIconIsWrittenOnceAndALinkInItsPlaceIsReplacedNotFollowed) {
  ASSERT_EQ(0, ::mkdir(folder.Join("cache").c_str(), 0700));
  const CStr target = folder.WriteFile("elsewhere.txt", "not to be written");
  const CStr icon = folder.Join("cache/Zorvik.logo64.png");
  ASSERT_EQ(0, ::symlink(target.c_str(), icon.c_str()));
  ZorvikGrowlWin32 growl(Environment());
  growl.SendNotification("t", "x", "n");
  struct stat info {};
  ASSERT_EQ(0, ::lstat(icon.c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(kIconBytes, ReadWholeFile(icon));
  EXPECT_EQ("not to be written", ReadWholeFile(target));

  folder.WriteFile("cache/Zorvik.logo64.png", "changed by someone");
  growl.SendNotification("t", "x", "n");
  EXPECT_EQ("changed by someone", ReadWholeFile(icon)) << "an existing icon is used as it is";
}
