#include "net/ZorvikUpdateCheck.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "NetTestServers.h"
#include "UpdateFeedStandIn.h"
#include "core/ZorvikSecurityUtil.h"
#include "support/RecordingUpdaterResponse.h"
#include "support/ScopedTempFolder.h"

namespace {

namespace fs = std::filesystem;

const char* const kFeedRequest = "GET /updatecheck.aspx?productid=19&versionid=97&platformid=1&beta=0&archid=x64";
const char* const kFeedError = "There was an error processing the update feed:\n";
const char* const kDownloadError = "An error ocurred while downloading the update:\n";
const char* const kDownloading =
    "Zorvik Server Dazived is downloading version 3.24.  You will be prompted when it is ready to install.";
const size_t kInstallerSize = 100000;

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string HexMD5Of(const std::string& bytes) {
  CStr hex;
  MD5HexOfText(bytes.data(), bytes.size(), hex);
  return std::string(hex.View());
}

// {"feed": {<fields>}, <extra>}
std::string Scenario(const std::string& feedFields, const std::string& extra = std::string()) {
  return "{\"feed\": {" + feedFields + "}" + (extra.empty() ? "" : ", " + extra) + "}";
}

// Every entry below folder, as paths relative to it.
std::set<std::string> Tree(const std::string& folder) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries.insert(fs::relative(entry.path(), folder).string());
  }
  return entries;
}

// One updater as its owners set it up: download on, a private folder of the
// test, retry waits recorded instead of slept.
struct Checker {
  explicit Checker(const std::string& privateFolder) : folder(privateFolder) {
    updater.SetResponse(&response);
    updater.SetDownload(true);
    updater.SetDownloadFolder(CStr(folder.c_str()));
    updater.SetRetrySleep([this](uint32_t ms) { sleeps.push_back(ms); });
  }
  void Run(const UpdateFeedStandIn& feed) {
    ASSERT_TRUE(feed.Ok());
    ZorvikUpdater::SetUpdateFeedHost(feed.Host());
    updater.ExecuteAsyncThread();
  }
  std::string Installer() const { return folder + "/ZorvikSetup.exe"; }

  std::string folder;
  std::vector<uint32_t> sleeps;
  RecordingUpdaterResponse response;
  ZorvikUpdater updater;
};

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    // Never the maker's host from a test.
    ZorvikUpdater::SetUpdateFeedHost(CStrFormat("127.0.0.1:%d", ClosedLocalPort()));
  }
  std::string Folder(const std::string& name) const { return temp_ / name; }

  ScopedTempFolder temp_;
};

TEST_F(UpdateCheck, NewerBuildIsDownloadedIntoThePrivateFolderAndOffered) {
  UpdateFeedStandIn feed;
  Checker check(Folder("updates"));
  check.Run(feed);

  const auto available = check.response.AvailableUpdates();
  ASSERT_EQ(available.size(), 1u) << check.response.LastMessage();
  EXPECT_EQ(available[0].version, 98);
  EXPECT_EQ(available[0].title, "Zorvik Server Dazived 3.24");
  EXPECT_EQ(available[0].downloadURL, "https://" + std::string(feed.Host().View()) + "/downloads/ZorvikSetup.exe");
  EXPECT_EQ(available[0].localFile, check.Installer());
  EXPECT_EQ(ReadFileText(check.Installer()), InstallerBytes(kInstallerSize));
  struct stat info;
  ASSERT_EQ(stat(check.folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const auto messages = check.response.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, IUpdaterResponse::kInformation);
  EXPECT_EQ(messages[0].text, kDownloading);
  EXPECT_EQ(feed.Requests(), (std::vector<std::string>{kFeedRequest, "GET /downloads/ZorvikSetup.exe"}));
  EXPECT_TRUE(check.sleeps.empty());

  const ZorvikUpdater& u = check.updater;
  EXPECT_EQ(std::string(u.GetReleaseNotesLink().View()),
            "https://" + std::string(feed.Host().View()) + "/notes/3.24.html");
  EXPECT_EQ(u.GetLength(), static_cast<int32_t>(kInstallerSize));
  EXPECT_EQ(std::string(u.GetShortVersion().View()), "3.24");
  EXPECT_EQ(std::string(u.GetMD5().View()), HexMD5Of(InstallerBytes(kInstallerSize)));
  EXPECT_EQ(std::string(u.GetLocalFile().View()), check.Installer());
}

TEST_F(UpdateCheck, InstallerComesOverHTTPSAndItsMD5MatchesInAnyCase) {
  const char* const cases[] = {
      R"("md5": "{MD5}")",
      // The stand-in speaks TLS only: an "http://" URL must be fetched over HTTPS.
      R"("url": "http://{host}/downloads/ZorvikSetup.exe")",
  };
  int n = 0;
  for (const char* fields : cases) {
    UpdateFeedStandIn feed(Scenario(fields));
    Checker check(Folder("case" + std::to_string(n++)));
    check.Run(feed);
    ASSERT_EQ(check.response.AvailableUpdates().size(), 1u) << fields << ": " << check.response.LastMessage();
    EXPECT_EQ(check.response.AvailableUpdates()[0].localFile, check.Installer()) << fields;
    EXPECT_EQ(ReadFileText(check.Installer()), InstallerBytes(kInstallerSize)) << fields;
  }
}

TEST_F(UpdateCheck, FailedDownloadsLeaveNoFileAndAreReported) {
  struct Case {
    std::string scenario;
    std::string firstLine;  // of the summary in the error message
    int installerRequests;
  };
  const std::vector<Case> cases = {
      {Scenario(R"("md5": "0123456789abcdef0123456789abcdef")"), "xUpdateFailed - MD5 mismatch on downloaded update",
       1},
      // A reset after part of the installer arrived is not tried again.
      {R"({"files": {"/downloads/ZorvikSetup.exe": {"size": 100000, "cut_after": 30000}}})", "xRecvDisconnected", 1},
      {R"({"files": {"/downloads/ZorvikSetup.exe": {"size": 100000, "answers": [404]}}})", "xHTTPBadResult", 1},
      {R"({"files": {"/downloads/ZorvikSetup.exe": {"size": 100000, "answers": [503, 503, 503, 503, 503]}}})",
       "xHTTPBadResult", 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    UpdateFeedStandIn feed(c.scenario);
    Checker check(Folder("case" + std::to_string(n++)));
    check.Run(feed);
    EXPECT_TRUE(check.response.AvailableUpdates().empty()) << c.scenario;
    const auto messages = check.response.Messages();
    ASSERT_EQ(messages.size(), 2u) << c.scenario;
    EXPECT_EQ(messages[1].kind, IUpdaterResponse::kError);
    EXPECT_EQ(messages[1].text.rfind(kDownloadError + c.firstLine, 0), 0u) << messages[1].text;
    EXPECT_EQ(feed.CountOf(UpdateFeedStandIn::kInstallerPath), c.installerRequests) << c.scenario;
    EXPECT_TRUE(fs::is_empty(check.folder)) << c.scenario;
    EXPECT_TRUE(check.updater.GetLocalFile().IsEmpty());
  }
}

TEST_F(UpdateCheck, GoodCopyIsReusedWithoutARequestAndABadOneReplaced) {
  UpdateFeedStandIn feed;
  Checker first(Folder("updates"));
  first.Run(feed);
  ASSERT_EQ(first.response.AvailableUpdates().size(), 1u) << first.response.LastMessage();

  Checker second(Folder("updates"));
  second.Run(feed);
  ASSERT_EQ(second.response.AvailableUpdates().size(), 1u) << second.response.LastMessage();
  EXPECT_EQ(second.response.AvailableUpdates()[0].localFile, second.Installer());
  EXPECT_EQ(feed.CountOf(UpdateFeedStandIn::kInstallerPath), 1);

  std::ofstream(second.Installer(), std::ios::binary | std::ios::trunc) << "damaged";
  Checker third(Folder("updates"));
  third.Run(feed);
  ASSERT_EQ(third.response.AvailableUpdates().size(), 1u) << third.response.LastMessage();
  EXPECT_EQ(ReadFileText(third.Installer()), InstallerBytes(kInstallerSize));
  EXPECT_EQ(feed.CountOf(UpdateFeedStandIn::kInstallerPath), 2);
}

TEST_F(UpdateCheck, HostileEnclosureNamesAreRefusedAndNothingOutsideIsTouched) {
  const std::string refused = "xUpdateFailed - Error opening temporary update file.\nxInvalidPath";
  const std::string badURL = "xXMLParseFailed - Error parsing update download URL.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://{host}/..", refused},
      {"https://{host}/downloads/..", refused},
      {"https://{host}/a/../x", refused},
      {"https://{host}/downloads/x\\\\..\\\\y", refused},  // x\..\y
      {"https://{host}//etc/passwd", refused},
      {"https://{host}/downloads/.", refused},
      {"https://{host}/downloads/", refused},
      {"https://{host}", refused},  // no name at all
      {"/etc/passwd", badURL},
      {"file:///etc/passwd", badURL},
  };
  int n = 0;
  for (const auto& [url, firstLines] : cases) {
    const std::string base = Folder("case" + std::to_string(n++));
    fs::create_directories(base + "/outer");
    for (const char* name : {"x", "y", "passwd", "x\\..\\y"}) std::ofstream(base + "/outer/" + name) << "keep";
    UpdateFeedStandIn feed(Scenario("\"url\": \"" + url + "\""));
    Checker check(base + "/outer/updates");
    check.Run(feed);

    EXPECT_TRUE(check.response.AvailableUpdates().empty()) << url;
    EXPECT_EQ(check.response.LastMessage().rfind(kDownloadError + firstLines, 0), 0u)
        << url << ": " << check.response.LastMessage();
    EXPECT_EQ(feed.Requests(), std::vector<std::string>{kFeedRequest}) << url;
    std::set<std::string> tree = Tree(base);
    tree.erase("outer/updates");  // may be there, empty (the next line fails otherwise)
    EXPECT_EQ(tree, (std::set<std::string>{"outer", "outer/x", "outer/y", "outer/passwd", "outer/x\\..\\y"})) << url;
    for (const char* name : {"x", "y", "passwd", "x\\..\\y"}) EXPECT_EQ(ReadFileText(base + "/outer/" + name), "keep");
  }
}

TEST_F(UpdateCheck, PrivateFolderBelongsToThisUserAlone) {
  // An existing folder of ours that others may enter is closed first.
  const std::string open = Folder("open");
  fs::create_directory(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  UpdateFeedStandIn feed;
  Checker opened(open);
  opened.Run(feed);
  ASSERT_EQ(opened.response.AvailableUpdates().size(), 1u) << opened.response.LastMessage();
  EXPECT_EQ(fs::status(open).permissions() & fs::perms::all, fs::perms::owner_all);

  // A link in the folder's place is never followed.
  const std::string elsewhere = Folder("elsewhere");
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, Folder("link"));
  Checker linked(Folder("link"));
  linked.Run(feed);
  EXPECT_TRUE(linked.response.AvailableUpdates().empty());
  EXPECT_EQ(linked.response.LastMessage().rfind(
                std::string(kDownloadError) + "xUpdateFailed - Error opening temporary update file.\nxUpdateFailed", 0),
            0u)
      << linked.response.LastMessage();
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(UpdateCheck, FeedWithoutARequiredPieceSaysWhichIsMissing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Scenario(R"("md5": null)"), "Unable to locate enclosure MD5."},
      {Scenario(R"("title": null)"), "Unable to locate item title."},
      {Scenario(R"("releaseNotesLink": null)"), "Unable to locate release notes."},
      {R"({"enclosure": false})", "Unable to locate enclosure."},
      {Scenario(R"("url": null)"), "Unable to locate enclosure url."},
      {Scenario(R"("length": null)"), "Unable to locate enclosure length."},
      {Scenario(R"("version": null)"), "Unable to locate enclosure version."},
      {Scenario(R"("shortVersionString": null)"), "Unable to locate enclosure short version string."},
      {R"({"raw_feed": "<rss><channel><title>none</title></channel></rss>"})", "Unable to locate item in update feed."},
      {R"({"raw_feed": "<feed><channel><item/></channel></feed>"})", "Unable to locate item in update feed."},
      {R"({"raw_feed": "not a feed"})", "Error parsing update feed: syntax error"},
  };
  int n = 0;
  for (const auto& [scenario, missing] : cases) {
    UpdateFeedStandIn feed(scenario);
    Checker check(Folder("case" + std::to_string(n++)));
    check.Run(feed);
    const auto messages = check.response.Messages();
    ASSERT_EQ(messages.size(), 1u) << scenario;
    EXPECT_EQ(messages[0].kind, IUpdaterResponse::kError);
    EXPECT_EQ(messages[0].text, kFeedError + std::string("xXMLParseFailed - ") + missing + "\n");
    EXPECT_TRUE(check.response.AvailableUpdates().empty());
    EXPECT_EQ(feed.Requests(), std::vector<std::string>{kFeedRequest}) << scenario;
    EXPECT_FALSE(fs::exists(check.folder));
  }
}

TEST_F(UpdateCheck, VersionAndSkipRulesDecideWhatTheOwnerHears) {
  const std::string upToDate = "Zorvik Server Dazived is up to date!";
  const std::string skip = "Zorvik Server Dazived is set to skip the current update";
  struct Case {
    const char* version;
    int32_t skipVersion;
    std::string message;  // empty: the update is offered
  };
  const Case cases[] = {
      {"97", 0, upToDate}, {"96", 0, upToDate}, {"98", 98, skip}, {"97", 97, skip},
      {"98", 99, skip},    {"99", 98, ""},      {"98", 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    UpdateFeedStandIn feed(Scenario(std::string("\"version\": \"") + c.version + "\""));
    Checker check(Folder("case" + std::to_string(n++)));
    check.updater.SetSkipVersion(c.skipVersion);
    check.Run(feed);
    const std::string label = std::string(c.version) + " skip " + std::to_string(c.skipVersion);
    if (c.message.empty()) {
      ASSERT_EQ(check.response.AvailableUpdates().size(), 1u) << label;
      EXPECT_EQ(check.response.AvailableUpdates()[0].version, std::atoi(c.version));
      continue;
    }
    const auto messages = check.response.Messages();
    ASSERT_EQ(messages.size(), 1u) << label;
    EXPECT_EQ(messages[0].kind, IUpdaterResponse::kInformation);
    EXPECT_EQ(messages[0].text, c.message) << label;
    EXPECT_TRUE(check.response.AvailableUpdates().empty()) << label;
    EXPECT_EQ(feed.Requests().size(), 1u) << label;
  }
}

TEST_F(UpdateCheck, WithoutDownloadTheUpdateIsOfferedWithoutAFile) {
  UpdateFeedStandIn feed;
  Checker check(Folder("updates"));
  check.updater.SetDownload(false);
  check.Run(feed);
  ASSERT_EQ(check.response.AvailableUpdates().size(), 1u);
  EXPECT_EQ(check.response.AvailableUpdates()[0].localFile, "");
  EXPECT_EQ(check.response.AvailableUpdates()[0].version, 98);
  EXPECT_TRUE(check.response.Messages().empty());
  EXPECT_EQ(feed.Requests(), std::vector<std::string>{kFeedRequest});
}

TEST_F(UpdateCheck, FeedIsTriedAgainAfterBusyAnswersAndLostConnections) {
  struct Case {
    const char* answers;
    int requests;
    size_t waits;
    bool offered;
  };
  const Case cases[] = {
      {R"([503, "hangup", 502])", 4, 3, true},
      {R"([503, 503, 503, 503, 503])", 5, 4, false},
      {R"([404])", 1, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    UpdateFeedStandIn feed(std::string(R"({"feed_answers": )") + c.answers + "}");
    Checker check(Folder("case" + std::to_string(n++)));
    check.Run(feed);
    EXPECT_EQ(feed.CountOf("/updatecheck.aspx"), c.requests) << c.answers;
    EXPECT_EQ(check.sleeps.size(), c.waits) << c.answers;
    EXPECT_EQ(check.response.AvailableUpdates().size(), c.offered ? 1u : 0u) << c.answers;
    if (!c.offered) {
      EXPECT_EQ(check.response.LastMessage().rfind(std::string(kFeedError) + "xHTTPBadResult", 0), 0u)
          << check.response.LastMessage();
    }
  }
}

// --- installing: the signature rule ------------------------------------------------

const char* const kSigningKey = "4ed4f75ad824ccbc5a7b458de44f5107e4264812e6fb03a0b788153bd04d27c3";  // P-256
const char* const kPublicKey = "02482d57af5f00f977e138f8d601421500e0f3ef43a2b2186eea264b9ff2ff7cf1";
const char* const kPublicKeyUncompressed =
    "04482d57af5f00f977e138f8d601421500e0f3ef43a2b2186eea264b9ff2ff7cf18703db22b264816ded9ea2be69542d05e73dd43f3fed"
    "027d4dae8904546a6fc2";

// The update signature of the bytes: ECDSA over their SHA-256, as the maker
// makes it ("openssl dgst -sha256 -sign").
CStr SignBytes(const std::string& bytes, const char* privateKeyHex) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return ECSignDigest(digest, size, CStr(privateKeyHex));
}

TEST(UpdateSignature, OnlyTheSignedFileAndTheConfiguredP256KeyVerify) {
  ScopedTempFolder temp;
  const std::string content = InstallerBytes(5000);
  const CStr file(temp.WriteFile("setup.exe", content).c_str());
  const CStr changed(temp.WriteFile("changed.exe", content + "x").c_str());
  const CStr signature = SignBytes(content, kSigningKey);
  ASSERT_FALSE(signature.IsEmpty());
  const CStr otherKey = GetECPublicKeyText(CStr("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"));
  // A weak curve is refused even with a signature of its own.
  const char* const weakKey = "2340d923f65ceaad0ef20237a3317d9c";
  const CStr weakPublic = GetECPublicKeyText(CStr(weakKey));

  EXPECT_TRUE(VerifyUpdateSignature(file, signature, CStr(kPublicKey)));
  EXPECT_TRUE(VerifyUpdateSignature(file, signature, CStr(kPublicKeyUncompressed)));
  EXPECT_FALSE(VerifyUpdateSignature(changed, signature, CStr(kPublicKey)));
  EXPECT_FALSE(VerifyUpdateSignature(file, signature, otherKey));
  EXPECT_FALSE(VerifyUpdateSignature(file, signature, CStr()));  // no key configured: never installed
  EXPECT_FALSE(VerifyUpdateSignature(file, CStr(), CStr(kPublicKey)));
  EXPECT_FALSE(VerifyUpdateSignature(CStr((temp / "missing.exe").c_str()), signature, CStr(kPublicKey)));
  EXPECT_FALSE(VerifyUpdateSignature(CStr(temp.Path().c_str()), signature, CStr(kPublicKey)));
  EXPECT_FALSE(VerifyUpdateSignature(file, SignBytes(content, weakKey), weakPublic));
}

TEST_F(UpdateCheck, FeedSignatureTravelsWithTheDownloadedInstaller) {
  const CStr signature = SignBytes(InstallerBytes(kInstallerSize), kSigningKey);
  UpdateFeedStandIn feed(Scenario("\"signature\": \"" + std::string(signature.View()) + "\""));
  Checker check(Folder("updates"));
  check.Run(feed);
  ASSERT_EQ(check.response.AvailableUpdates().size(), 1u) << check.response.LastMessage();
  EXPECT_EQ(std::string(check.updater.GetSignature().View()), std::string(signature.View()));
  EXPECT_TRUE(VerifyUpdateSignature(check.updater.GetLocalFile(), check.updater.GetSignature(), CStr(kPublicKey)));

  // A feed without a signature: the update is still offered, but nothing can
  // verify it.
  UpdateFeedStandIn unsigned_;
  Checker plain(Folder("plain"));
  plain.Run(unsigned_);
  ASSERT_EQ(plain.response.AvailableUpdates().size(), 1u);
  EXPECT_TRUE(plain.updater.GetSignature().IsEmpty());
  EXPECT_FALSE(VerifyUpdateSignature(plain.updater.GetLocalFile(), plain.updater.GetSignature(), CStr(kPublicKey)));
}

}  // namespace
