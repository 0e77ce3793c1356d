// The manager object on the object-storage peer with the stand-ins of the
// account and change-notification services: Startup logs in and starts
// every online disk; a duplicate disk name undoes the start; and two
// managers on one disk (two computers) share a folder change through the
// disk's channel, so that the second one's sync folder receives the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "BucketManagerTestSupport.h"
#include "MakerTestServers.h"
#include "ManagerPeerEnvironment.h"
#include "SwiftPeer.h"
#include "TransferTestSupport.h"
#include "config/ConfigAmazonAccount.h"
#include "core/MD5Digest.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "manager/ZorvikManager.h"
#include "net/QuibbetClientSingleton.h"
#include "net/ZVWebServices.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/CaughtException.h"
#include "support/RecordingManagerEvents.h"

namespace {

constexpr const char* kBucket = "zv2-0123456789abcdef0123456789abcdef-us";
constexpr const char* kEventKey = "event-key-of-the-test";

class ZorvikManagerPeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    REQUIRE_MAKER_SERVERS();
    EnsureBucket(kBucket);
    account = std::make_unique<MakerSession>(
        "account", R"({"accounts": [{"domain": "", "username": "u", "password": "p", "ticket": "T-1", "userId": "7"}]})");
    ZVWebServices::SetAccountServiceHost(account->Host());
    // The process's online check asks a stand-in that answers "OK".
    onlineCheck = std::make_unique<MakerSession>("options", "{}");
    ZorvikOnlineCheck::SetOnlineCheckHost(onlineCheck->Host());

    environment.now = [this] { return clock.load(); };
    UsePeerDisks(environment, waits.Sleeper());
  }

  void TearDown() override {
    ZVWebServices::SetAccountServiceHost(ZVWebServices::kDefaultAccountServiceHost);
    ZorvikOnlineCheck::SetOnlineCheckHost(ZorvikOnlineCheck::kDefaultOnlineCheckHost);
    S3PeerTest::TearDown();
  }

  // A manager of the account with a disk of each name in the bucket; its
  // settings file and caches lie in a folder of its own.
  std::unique_ptr<ZorvikManager> MakeManager(const std::vector<std::string>& names, const std::string& tag,
                                             ZorvikManagerEvents* events = nullptr) {
    auto made = std::make_unique<ZorvikManager>(events, nullptr, environment);
    const std::filesystem::path own = folder.Path() / tag;
    std::filesystem::create_directories(own / "cache");
    made->SetSettingsFileName((own / "settings.xml").string().c_str());
    auto* global = new GlobalConfig();
    global->cacheDirectory.SetValue(CStr(((own / "cache").string() + "/").c_str()));
    global->loginAccount.userName.SetValue(CStr("u"));
    global->loginAccount.password.SetValue(CStr("p"));
    global->amazonAccounts.Append(ConfigAmazonAccount::Create(
        CStr("peer"), CStr(peer.Value("S3_ACCESS_KEY").c_str()), CStr(peer.Value("S3_SECRET_KEY").c_str())));
    for (const std::string& name : names) {
      auto* bucket = new BucketConfig();
      bucket->bucketName.SetValue(CStr((std::string(kBucket) + "/" + Key(name)).c_str()));
      bucket->accessKey.SetValue(CStr(peer.Value("S3_ACCESS_KEY").c_str()));
      bucket->accountType.SetValue(atAmazonPersonal);
      global->AddBucket(bucket);
    }
    made->SetConfig(global);
    return made;
  }

  std::vector<RecordedRequest> Logins() {
    std::vector<RecordedRequest> logins;
    for (const RecordedRequest& request : account->Requests()) {
      if (request.Resource() == "/sublogin.ashx") logins.push_back(request);
    }
    return logins;
  }

  std::atomic<int64_t> clock{kStart};
  std::unique_ptr<MakerSession> account;
  std::unique_ptr<MakerSession> onlineCheck;
  ZorvikManagerEnvironment environment;
  ScopedTempFolder folder;
};

std::string Md5Hex(const std::string& text) {
  MD5Digest digest;
  digest.Update(text.data(), text.size());
  CStr hex;
  digest.Finish(hex);
  return std::string(hex.View());
}

TEST_F(ZorvikManagerPeerTest, StartupLogsInAndStartsEveryDiskOnce) {
  const int baseline = BaselineThreadCount();
  {
    auto managed = MakeManager({"one", "two"}, "m");
    managed->Startup();
    EXPECT_EQ(managed->GetManagerState(), msStarted);
    EXPECT_EQ(managed->GetBucketManagerCount(), 2);
    EXPECT_EQ(managed->GetConfiguration()->loginTicket.GetValue(), "T-1");
    EXPECT_EQ(managed->GetUserID(), 7);
    EXPECT_EQ(managed->GetNextLoginRefresh(), kStart + ZorvikManager::kLoginRefreshSeconds);
    ASSERT_EQ(Logins().size(), 1u);
    const RecordedRequest login = Logins().front();
    EXPECT_EQ(login.Param("usageflags"), "8");  // more than one online disk
    EXPECT_EQ(login.Param("keyhash"), Md5Hex(peer.Value("S3_ACCESS_KEY")));  // the first access key names the account
    EXPECT_EQ(login.Param("firstuse"), "1");
    std::ifstream saved(folder.Path() / "m" / "settings.xml");
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find("T-1"), std::string::npos);

    managed->Startup();  // already started: only a trace line
    EXPECT_EQ(Logins().size(), 1u);
    EXPECT_EQ(managed->GetBucketManagerCount(), 2);
    managed->Shutdown();
    EXPECT_EQ(managed->GetManagerState(), msConfigured);
    EXPECT_EQ(managed->GetNextLoginRefresh(), 0);
  }
  EXPECT_TRUE(ThreadCountReturnsTo(baseline));

  {
    auto managed = MakeManager({"one", "two", "one"}, "dup");
    GlobalConfig* global = managed->GetConfiguration();
    const int32_t third = global->buckets.Next(global->buckets.Next(global->buckets.GetHead()))->bucketID.GetValue();
    const ZVException e = CaughtFrom([&] { managed->Startup(); });
    EXPECT_EQ(e.GetCode(), ZVCode::xDuplicateBucketInConfig);
    EXPECT_EQ(e.GetActivityID(), third);
    EXPECT_EQ(managed->GetManagerState(), msConfigured);
    EXPECT_EQ(managed->GetBucketManagerCount(), 0);
    managed->Shutdown();
  }
  EXPECT_TRUE(ThreadCountReturnsTo(baseline));
}

TEST_F(ZorvikManagerPeerTest, LoginRefreshRetriesAfterAFailureAndShutsDownWhenTheLoginIsRefused) {
  RecordingManagerEvents events;
  auto managed = MakeManager({"one"}, "m", &events);
  managed->Startup();
  const int64_t due = managed->GetNextLoginRefresh();
  managed->Think(due);  // not later than it
  EXPECT_EQ(Logins().size(), 1u);

  // A failing service: tried again a minute later.
  account->AddFaults(R"([{"status": 500, "body": "busy"}])");
  clock.store(due + 1);
  managed->Think(due + 1);
  EXPECT_EQ(Logins().size(), 2u);
  EXPECT_EQ(managed->GetNextLoginRefresh(), due + 1 + ZorvikManager::kLoginRetrySeconds);
  EXPECT_EQ(managed->GetManagerState(), msStarted);

  // The account refuses the password: the manager shuts down and says why,
  // once; no refresh follows.
  managed->GetConfiguration()->loginAccount.password.SetValue(CStr("changed elsewhere"));
  clock.store(due + 100);
  managed->Think(due + 100);
  EXPECT_EQ(Logins().size(), 3u);
  EXPECT_EQ(managed->GetManagerState(), msConfigured);
  EXPECT_FALSE(managed->IsConfigured());
  EXPECT_EQ(managed->GetNextLoginRefresh(), 0);
  const std::vector<RecordingManagerEvents::Report> reports = events.Reports();
  int refused = 0;
  for (const auto& report : reports) refused += report.message == "Configured login information is no longer valid";
  EXPECT_EQ(refused, 1);
  managed->Think(due + 100000);
  EXPECT_EQ(Logins().size(), 3u);
}

// The test clock offset moves every clock of the manager by the same
// amount, so the shifted time a pass is given is no refresh due: an idle
// manager neither logs in again nor rewrites its settings file.
TEST_F(ZorvikManagerPeerTest, UnderATestClockOffsetAnIdleManagerNeitherLogsInAgainNorRewritesItsSettings) {
  constexpr int64_t kOffset = int64_t{30} * 86400;
  OffsetManagerClocks(environment, kOffset);
  auto managed = MakeManager({"one"}, "m");
  managed->Startup();
  ASSERT_EQ(Logins().size(), 1u);
  EXPECT_EQ(managed->GetNextLoginRefresh(), clock.load() + kOffset + ZorvikManager::kLoginRefreshSeconds);
  const std::string settings = (folder.Path() / "m" / "settings.xml").string();
  struct stat before {};
  ASSERT_EQ(stat(settings.c_str(), &before), 0);
  for (int pass = 0; pass < 12; ++pass) {
    clock.fetch_add(1);
    managed->Think(clock.load() + kOffset);
  }
  EXPECT_EQ(Logins().size(), 1u);
  struct stat after {};
  ASSERT_EQ(stat(settings.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the settings file was replaced";
  // The refresh comes when the shifted clock reaches it.
  clock.fetch_add(ZorvikManager::kLoginRefreshSeconds);
  managed->Think(clock.load() + kOffset);
  EXPECT_EQ(Logins().size(), 2u);
  managed->Shutdown();
}

// The folders the manager makes in the cache folder (SQLite's temporary
// files, the activity logs) hold what only the service may read: 0700.
TEST_F(ZorvikManagerPeerTest, TheFoldersMadeInTheCacheFolderAreTheServicesOnly) {
  auto managed = MakeManager({"one"}, "m");
  managed->Startup();
  for (const char* name : {"temp", "logs"}) {
    struct stat status {};
    ASSERT_EQ(stat((folder.Path() / "m" / "cache" / name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << name;
  }
  managed->Shutdown();
}

TEST_F(ZorvikManagerPeerTest, AnUpdateCheckDueDuringWorkAsksTheFeedOnTheFirstIdlePass) {
  MakerSession feed("updates",
                    R"({"feed": "<rss version=\"2.0\" xmlns:sparkle=\"urn:zorvik:update-feed\"><channel><item>)"
                    R"(<title>Current</title><enclosure url=\"https://127.0.0.1/setup.exe\" sparkle:version=\"97\"/>)"
                    R"(</item></channel></rss>"})");
  ZorvikUpdater::SetUpdateFeedHost(feed.Host());
  auto managed = MakeManager({"one"}, "m");
  managed->Startup();
  std::atomic<bool> busy{true};
  managed->GetTasks().Append(new BusyTask(busy));
  const int64_t due = managed->GetNextUpdateCheck();
  auto feedRequests = [&] { return feed.Requests().size(); };

  managed->Think(due + 1);  // a backup runs
  busy.store(false);
  managed->Think(due + 2);
  EXPECT_TRUE(WaitFor([&] { return feedRequests() == 1u; }));
  EXPECT_EQ(feed.Requests().front().Resource(), "/updatecheck.aspx");
  EXPECT_EQ(managed->GetNextUpdateCheck(), due + 2 + ZorvikManager::kUpdateCheckInterval);
  managed->Think(due + 3);
  managed->Shutdown();
  EXPECT_EQ(feedRequests(), 1u);
  ZorvikUpdater::SetUpdateFeedHost(CStr(ZorvikUpdater::kDefaultUpdateFeedHost));
}

TEST_F(ZorvikManagerPeerTest, AFolderChangedByOneComputerReachesTheOthersSyncFolder) {
  MakerSession events("events", std::string(R"({"key": ")") + kEventKey + "\"}");
  QuibbetClientSingleton::SetEventServerHost(events.Host());
  QuibbetClientSingleton::SetEventServiceKey(CStr(kEventKey));
  const std::filesystem::path local = folder.Path() / "b-sync";
  std::filesystem::create_directories(local);

  auto a = MakeManager({"shared"}, "a");
  auto b = MakeManager({"shared"}, "b");
  auto* sync = new BackupDirectoryConfig;
  sync->directoryName.SetValue(CStr(local.string().c_str()));
  sync->basePath.SetValue(CStr("/Docs/"));
  b->GetConfiguration()->buckets.GetHead()->syncConfig.Append(sync);
  a->Startup();
  std::shared_ptr<BucketManager> onA = a->AcquireBucketManagers().front();
  const CStr channel = onA->GetFileChangeChannelName();
  // What the channel received, as posted.
  auto posted = [&] {
    std::vector<std::string> messages;
    for (const RecordedRequest& request : events.Requests()) {
      if (request.method != "POST") continue;
      EXPECT_EQ(request.Resource(), "/" + std::string(channel.View()));
      ZXMLDocument document;
      if (document.Parse(request.body.c_str(), false) != 1) {
        ADD_FAILURE() << request.body;
        continue;
      }
      messages.push_back(std::string(document.GetRoot()->FindChild("Message")->GetText().View()));
    }
    return messages;
  };
  const std::string head = "<paths channel='" + std::string(channel.View()) + "'>";

  // A makes /Docs before B starts: two computers that make one folder at
  // the same moment make two folders of that name (the layout renames the
  // younger), and B's first pass makes its sync folder's remote side when it
  // is missing. The layer's flush reports the changed folder: the root
  // (the layer names it "").
  ZorvikBase* disk = onA->GetDisk();
  disk->CreateDirectoryRecursive(CStr("/Docs"), 0);
  disk->GetDirectoryCache().FlushDirtyDirectories();
  ASSERT_EQ(posted(), std::vector<std::string>{head + "<path></path></paths>"});

  // B's first pass finds /Docs empty; from then on only the channel tells
  // B of changes.
  b->Startup();
  std::shared_ptr<BucketManager> onB = b->AcquireBucketManagers().front();
  ASSERT_TRUE(WaitFor([&] {
    SyncManager* sync = onB->GetSyncManager();
    return sync != nullptr && std::filesystem::exists(local / ".sync.db") && !sync->IsActive() &&
           sync->GetQueueSnapshot().empty();
  }));

  // A writes a file into /Docs, twice, so that the old version goes to the
  // version archive; the message names the root and /Docs, and leaves the
  // archived version's folder out.
  for (const char* text : {"first", "from computer A"}) {
    TextWriteSource source{text};
    disk->WriteFile(CStr("/Docs/report.txt"), static_cast<int64_t>(strlen(text)), TextWriteSource::Get, &source, true,
                    true, nullptr, nullptr, nullptr, 0, nullptr);
  }
  disk->GetDirectoryCache().FlushDirtyDirectories();
  const std::vector<std::string> messages = posted();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], head + "<path></path><path>/Docs</path></paths>");

  // The channel brings it to B, whose sync folder then receives the file
  // (on a busy machine a pass may take a while).
  b->GetFileChangesProxy()->OnQuibbetEvent(CStr(messages[1].c_str()), channel);
  const std::filesystem::path arrived = local / "report.txt";
  EXPECT_TRUE(WaitFor([&] {
    std::ifstream in(arrived);
    std::stringstream text;
    text << in.rdbuf();
    return text.str() == "from computer A";
  }, std::chrono::seconds(60)));
  onA.reset();
  onB.reset();
  a->Shutdown();
  b->Shutdown();
}

// --- a new cache folder and a renewed login --------------------------------------------------

// A folder on the tmpfs of /dev/shm, removed with what it holds.
struct SharedMemoryFolder {
  SharedMemoryFolder() {
    char name[] = "/dev/shm/zorvik-cache-XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~SharedMemoryFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

bool OnOneFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// Every file below the folder (folders beginning with "." left out), by its
// path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && it->path().filename().string().starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(it->path(), root).string()] = bytes.str();
  }
  return files;
}

TEST_F(ZorvikManagerPeerTest, ANewCacheFolderOnAnotherFileSystemReceivesEveryFileAndTheDisksRunOnIt) {
  SharedMemoryFolder shared;
  if (shared.path.empty() || OnOneFileSystem(shared.path, folder.Path())) {
    GTEST_SKIP() << "no second file system for the cache folder";
  }
  const std::filesystem::path target = shared.path / "cache";
  // What the new folder holds when the restarted disk is made, before it
  // opens anything there.
  std::map<std::string, std::string> arrived;
  environment.bucketHooks.makeLayer = [&, make = environment.bucketHooks.makeLayer](int32_t type) {
    if (arrived.empty() && std::filesystem::exists(target)) arrived = FilesBelow(target);
    return make(type);
  };
  auto managed = MakeManager({"one"}, "m");
  managed->Startup();
  const std::filesystem::path old = folder.Path() / "m" / "cache";
  {
    std::filesystem::create_directories(old / "extra");
    std::ofstream(old / "extra" / "data.bin", std::ios::binary) << std::string(70000, 'z') << "end";
  }
  // The disks stop first, so that what they wrote is what moves.
  managed->ShutdownBuckets();
  const std::map<std::string, std::string> before = FilesBelow(old);
  ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const auto& file) { return file.first.ends_with("/cache.db"); }))
      << "the disk keeps its cache database in the cache folder";

  std::unique_ptr<GlobalConfig> edited(managed->GetActiveConfiguration());
  edited->cacheDirectory.SetValue(CStr((target.string() + "/").c_str()));
  managed->Reconfigure(edited.release());
  EXPECT_EQ(std::string(managed->GetConfiguration()->cacheDirectory.GetValue().View()), target.string() + "/");
  EXPECT_EQ(managed->GetBucketManagerCount(), 1);
  EXPECT_EQ(managed->GetManagerState(), msStarted);
  EXPECT_EQ(Logins().size(), 2u);  // the restart logs in again
  ASSERT_EQ(arrived.size(), before.size());
  for (const auto& [name, bytes] : before) {
    EXPECT_TRUE(arrived.count(name) && arrived.at(name) == bytes) << name << " arrived changed or not at all";
    EXPECT_FALSE(std::filesystem::exists(old / name)) << name;
  }
  // The disk runs on the new folder: its database is there.
  EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                          [&](const auto& file) { return std::filesystem::exists(target / file.first); }));
  managed->Shutdown();
}

TEST_F(ZorvikManagerPeerTest, ARenewedLoginReachesEveryDiskAndRefreshesTheAccountsFactsAboutIt) {
  auto managed = MakeManager({"one", "two"}, "m");
  managed->Startup();
  const std::string one = std::string(kBucket) + "/" + Key("one");
  MakerSession renewed("account", R"({"accounts": [{"domain": "", "username": "u", "password": "p", "ticket": "T-2",
      "userId": "7", "buckets": [{"BucketName": ")" + one + R"(", "AccessKey": "AK", "SecretKey": "SK",
      "Access": "1", "BucketID": "42", "DisabledFeatures": "0", "PlusServer": "plus.example",
      "BackupVaultActionRequired": "2"}]}]})");
  ZVWebServices::SetAccountServiceHost(renewed.Host());
  const int64_t due = managed->GetNextLoginRefresh();
  clock.store(due + 5);
  managed->Think(due + 5);
  EXPECT_EQ(managed->GetConfiguration()->loginTicket.GetValue(), "T-2");
  EXPECT_EQ(managed->GetNextLoginRefresh(), due + 5 + ZorvikManager::kLoginRefreshSeconds);
  EXPECT_EQ(managed->GetBucketManagerCount(), 2);
  BucketConfig* refreshed = managed->GetConfiguration()->FindBucket(one.c_str());
  ASSERT_NE(refreshed, nullptr);
  EXPECT_EQ(refreshed->plusServer.GetValue(), "plus.example");
  EXPECT_EQ(refreshed->bucketAccess.GetValue(), 1);
  EXPECT_EQ(refreshed->backendBucketID.GetValue(), "42");
  EXPECT_EQ(refreshed->lastBackupValidationResult.GetValue(), 2);
  EXPECT_EQ(std::string(refreshed->accessKey.GetValue().View()), peer.Value("S3_ACCESS_KEY"));  // own account: kept
  // The disk the account does not list keeps what it had.
  BucketConfig* other = managed->GetConfiguration()->buckets.Next(managed->GetConfiguration()->buckets.GetHead());
  EXPECT_EQ(other->plusServer.GetValue(), CStr(kDefaultPlusServer));
  managed->Shutdown();
}

TEST_F(ZorvikManagerPeerTest, ANewAccountRestartsEveryDiskAfterLoggingInWithIt) {
  int starts = 0;
  environment.bucketHooks.makeLayer = [&, make = environment.bucketHooks.makeLayer](int32_t type) {
    ++starts;
    return make(type);
  };
  auto managed = MakeManager({"one", "two"}, "m");
  managed->Startup();
  const std::vector<int32_t> ids = {managed->GetConfiguration()->buckets.GetHead()->bucketID.GetValue(),
                                    managed->GetConfiguration()->buckets.GetTail()->bucketID.GetValue()};
  EXPECT_EQ(starts, 2);
  MakerSession other("account", R"({"accounts": [{"domain": "", "username": "u2", "password": "p2", "ticket": "T-9"}]})");
  ZVWebServices::SetAccountServiceHost(other.Host());

  std::unique_ptr<GlobalConfig> edited(managed->GetActiveConfiguration());
  edited->loginAccount.userName.SetValue(CStr("u2"));
  edited->loginAccount.password.SetValue(CStr("p2"));
  managed->Reconfigure(edited.release());
  EXPECT_EQ(managed->GetConfiguration()->loginTicket.GetValue(), "T-9");
  EXPECT_EQ(managed->GetBucketManagerCount(), 2);
  EXPECT_EQ(starts, 4);  // both disks started again
  EXPECT_NE(managed->FindBucketManager(ids[0]), nullptr);
  EXPECT_NE(managed->FindBucketManager(ids[1]), nullptr);
  EXPECT_EQ(managed->GetManagerState(), msStarted);
  managed->Shutdown();
}

}  // namespace
