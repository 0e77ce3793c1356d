// The manager's account methods on the object-storage peer (the user's own
// S3 account: the peer's key pair, and the same key with a wrong secret) and
// the account stand-in (the managed disks of the account and the login):
// creating a disk, testing keys, the accounts' disk list with a shared
// advanced bucket expanded into its folders and a disk hidden while its
// deletion runs, the login's disk facts, and a disk's password checked and
// changed through a throw-away disk. Buckets and disks are made with boto3
// and named after the process, so the suite can run again on one peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MakerTestServers.h"
#include "QuietBucketHooks.h"
#include "SwiftPeer.h"
#include "TransferTestSupport.h"
#include "onlinedisk/ZorvikBase.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "manager/DeleteBucketTask.h"
#include "manager/ZorvikManager.h"
#include "net/ServerSideSettings.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "support/ThreadWaits.h"

namespace {

// Peer operations (backups, bucket deletions) may take a while under load.
constexpr std::chrono::seconds kAccountPeerWait{30};

class ManagerAccountPeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    // The options document is not served here: its readers take their
    // defaults at once.
    ServerSideSettingsTiming timing;
    timing.sleepMs = [](uint32_t) {};
    ServerSideSettings::GetShared().SetTiming(timing);
    key = peer.Value("S3_ACCESS_KEY");
    secret = peer.Value("S3_SECRET_KEY");
    tag = std::to_string(getpid());
    manager = MakeManager(secret);
  }
  void TearDown() override {
    if (manager) manager->Shutdown();
    S3PeerTest::TearDown();
  }

  // A configured manager with the peer's key under the secret given (and a
  // second entry of the same key with a wrong secret).
  std::unique_ptr<ZorvikManager> MakeManager(const std::string& secretKey) {
    ZorvikManagerEnvironment environment;
    environment.taskTiming.isOnline = [this](bool) { return online.load(); };
    environment.taskTiming.sleep = [](int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    auto made = std::make_unique<ZorvikManager>(nullptr, nullptr, environment);
    made->SetSettingsFileName((folder.Path() / "settings.xml").string().c_str());
    auto* global = new GlobalConfig();
    global->cacheDirectory.SetValue(CStr(((folder.Path() / "cache").string() + "/").c_str()));
    global->amazonAccounts.Append(
        ConfigAmazonAccount::Create(CStr("good"), CStr(key.c_str()), CStr(secretKey.c_str())));
    global->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("bad"), CStr(key.c_str()), CStr("wrong secret")));
    made->SetConfig(global);
    return made;
  }

  // A shared advanced bucket of this process ("zv2-", 32 digits, "-us").
  std::string SharedBucket(const std::string& what) { return "zv2-" + MD5Of(what + tag) + "-us"; }
  void MakeBucket(const std::string& bucket, const std::vector<std::string>& objects) {
    std::vector<std::string> ops = {"createbucket:" + bucket};
    for (const std::string& name : objects) ops.push_back("put:" + bucket + ":" + HexText(name) + ":" + HexText("x"));
    peer.RunOps("S3_CLIENT", ops);
  }

  // The file names of the account's disks (all accounts).
  std::vector<std::string> ListedNames() {
    std::unique_ptr<FoundBucketInfoList> list(manager->GetBucketList());
    std::vector<std::string> names;
    for (FoundBucketInfo* info = list->GetHead(); info != nullptr; info = info->next) {
      names.push_back(std::string(info->fileName.View()));
    }
    return names;
  }
  static bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  ScopedTempFolder folder;
  std::string key;
  std::string secret;
  std::string tag;
  std::atomic<bool> online{true};
  std::unique_ptr<ZorvikManager> manager;
};

TEST_F(ManagerAccountPeerTest, CreatesABucketOnTheOwnAccountAndTestsKeys) {
  EXPECT_TRUE(manager->CheckAmazonS3Credentials(key.c_str(), secret.c_str()));
  EXPECT_FALSE(manager->CheckAmazonS3Credentials(key.c_str(), "wrong secret"));

  const std::string name = "zvmake-" + tag;
  // The disk's managed-storage server lies in the configured domain
  // (ManagedStorageDomain of the host settings).
  const CStr domain = GetHelperServerDomain();
  SetHelperServerDomain(CStr(".storage.test:8443"));
  std::unique_ptr<BucketConfig> made(manager->CreateBucket(btCompat, atAmazonPersonal, name.c_str(), blUS, key.c_str()));
  const CStr expected = GetHelperServerForBucket(name.c_str(), 40);
  SetHelperServerDomain(domain);
  EXPECT_EQ(made->plusServer.GetValue(), expected);
  EXPECT_TRUE(made->plusServer.GetValue().View().ends_with(".storage.test:8443")) << made->plusServer.GetValue().c_str();
  EXPECT_EQ(made->bucketName.GetValue(), name.c_str());
  EXPECT_EQ(made->accountType.GetValue(), atAmazonPersonal);
  EXPECT_EQ(made->accessKey.GetValue(), key.c_str());
  // As the account's disk list will show it at every login.
  EXPECT_EQ(made->bucketDisabledFeatures.GetValue(), kOwnAccountDisabledFeatures);
  EXPECT_EQ(manager->GetConfiguration()->buckets.GetCount(), 0);  // the caller adds it
  EXPECT_EQ(peer.RunOps("S3_CLIENT", {"headbucket:" + name})[0], "yes");
}

TEST_F(ManagerAccountPeerTest, DiskListExpandsSharedBucketsHidesDeletionsAndFeedsTheLogin) {
  REQUIRE_MAKER_SERVERS();
  const std::string managedName = "zv2-" + MD5Of("managed") + "-us/Managed";
  MakerSession account(
      "account", R"({"accounts": [{"domain": "example.org", "username": "u", "password": "p", "ticket": "T-53",)"
                 R"( "buckets": [{"BucketName": ")" +
                     managedName +
                     R"(", "AccessKey": "MK", "SecretKey": "MS", "AccountType": "s3shared", "BucketID": "77",)"
                     R"( "Access": "1", "DisabledFeatures": "2", "PlusServer": "s9.example"},)"
                     R"( {"BucketName": "cfzv2-us-Files", "AccessKey": "cf.example/v1/AUTH_x", "SecretKey": "CS",)"
                     R"( "AccountType": "cloudfiles"}]}]})");
  ZVWebServices::SetAccountServiceHost(account.Host());
  GlobalConfig* global = manager->GetConfiguration();
  global->loginAccount.domain.SetValue(CStr("example.org"));
  global->loginAccount.userName.SetValue(CStr("u"));
  global->loginAccount.password.SetValue(CStr("p"));
  auto* configured = new BucketConfig();
  configured->accountType.SetValue(atAmazonShared);
  configured->accessKey.SetValue(CStr("MK"));
  configured->bucketName.SetValue(CStr(managedName.c_str()));
  global->AddBucket(configured);

  const std::string shared = SharedBucket("list");
  MakeBucket(shared, {"f1/a", "f2/b", "f3/c"});

  // The login takes the account's facts of the configured disk.
  manager->Login(true);
  EXPECT_EQ(global->loginTicket.GetValue(), "T-53");
  EXPECT_EQ(configured->plusServer.GetValue(), "s9.example");
  EXPECT_EQ(configured->bucketAccess.GetValue(), 1);
  EXPECT_EQ(configured->bucketDisabledFeatures.GetValue(), 2);
  EXPECT_EQ(configured->backendBucketID.GetValue(), "77");

  std::unique_ptr<FoundBucketInfoList> list(manager->GetBucketList());
  std::vector<std::string> names;
  for (FoundBucketInfo* info = list->GetHead(); info != nullptr; info = info->next) {
    names.push_back(std::string(info->fileName.View()));
    if (info->accountType != atAmazonPersonal) continue;
    EXPECT_EQ(info->accountNickname, "good");  // the wrong secret's account lists nothing
    if (std::string(info->fileName.View()) != shared + "/f2") continue;
    EXPECT_EQ(info->displayName, "f2");
    EXPECT_EQ(info->type, btAdv);
    EXPECT_EQ(info->access, 3);
    EXPECT_EQ(info->disabledFeatures, -9);
    EXPECT_EQ(info->plusServer, GetHelperServerForBucket((shared + "/f2").c_str(), 40));
  }
  for (const std::string& name : {managedName, std::string("cfzv2-us-Files"), shared + "/f1", shared + "/f2",
                                  shared + "/f3", peer.Value("BUCKET")}) {
    EXPECT_TRUE(Has(names, name)) << name;
  }
  EXPECT_FALSE(Has(names, shared));  // the shared bucket is its folders

  // A disk whose deletion runs is hidden; the deletion is the manager's task.
  online.store(false);
  manager->DeleteBucket(atAmazonPersonal, (shared + "/f3").c_str(), key.c_str());
  std::unique_ptr<OperationReport> active(manager->GetActiveOperationReport(0));
  ASSERT_EQ(active->GetCount(), 1);
  EXPECT_EQ(active->GetHead()->opType, DeleteBucketTask::kOperationType);
  std::unique_ptr<OperationReport> pending(manager->GetPendingOperationReport(0));
  EXPECT_EQ(pending->GetCount(), 0);
  names = ListedNames();
  EXPECT_FALSE(Has(names, shared + "/f3"));
  EXPECT_TRUE(Has(names, shared + "/f1"));

  online.store(true);
  ASSERT_TRUE(WaitFor([&] { return !manager->GetTasks().IsActive(); }, kAccountPeerWait));
  EXPECT_EQ(peer.RunOps("S3_CLIENT", {"list:" + shared + ":"})[0], HexText("f1/a") + " " + HexText("f2/b"));

  // Managed disks are made and deleted by the account service.
  std::unique_ptr<BucketConfig> made(manager->CreateBucket(btAdv, atCloudFiles, "Made", blEU, nullptr));
  EXPECT_EQ(made->bucketName.GetValue(), "cfzv2-eu-Made");
  EXPECT_EQ(made->accountType.GetValue(), atCloudFiles);
  EXPECT_TRUE(Has(ListedNames(), "cfzv2-eu-Made"));
  manager->DeleteBucket(atCloudFiles, "cfzv2-eu-Made", nullptr);
  EXPECT_FALSE(Has(ListedNames(), "cfzv2-eu-Made"));
}

TEST_F(ManagerAccountPeerTest, PasswordsOfAnAdvancedDiskAreCheckedAndChangedThroughAThrowAwayDisk) {
  const std::string shared = SharedBucket("password");
  MakeBucket(shared, {});
  const std::string name = shared + "/pw";
  BucketConfig disk;
  disk.accessKey.SetValue(CStr(key.c_str()));
  disk.bucketName.SetValue(CStr(name.c_str()));
  disk.accountType.SetValue(atAmazonPersonal);

  auto change = [&](const char* newPassword, const char* oldPassword) {
    return manager->ChangeBucketPasswordOnDisconnected(key.c_str(), secret.c_str(), name.c_str(), newPassword,
                                                       oldPassword, false, nullptr, nullptr);
  };
  EXPECT_TRUE(change("first", ""));
  EXPECT_TRUE(manager->CheckBucketPassword(&disk, "first"));
  EXPECT_FALSE(manager->CheckBucketPassword(&disk, "other"));
  EXPECT_FALSE(change("second", "wrong"));
  EXPECT_TRUE(change("second", "first"));
  EXPECT_TRUE(manager->CheckBucketPassword(&disk, "second"));
  EXPECT_FALSE(manager->CheckBucketPassword(&disk, "first"));
  // The throw-away disks leave no cache behind.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "cache" / "temp"));

  // Keys the storage refuses are an error, not a wrong password.
  manager->Shutdown();
  manager = MakeManager("wrong secret");
  EXPECT_NE(CaughtFrom([&] { manager->CheckBucketPassword(&disk, "second"); }).GetCode(), 0);
}

// A legacy disk with two files becomes an advanced disk of the account's
// shared bucket; with delete set the old bucket goes. About 7 s under the
// sanitizers: two consistency checks, the conversion and the deletion.
TEST_F(ManagerAccountPeerTest, UpgradeMovesALegacyDisksFilesToANewAdvancedDisk) {
  ZorvikManagerEnvironment environment;
  environment.bucketHooks = QuietBucketHooks();
  environment.taskTiming.isOnline = [](bool) { return true; };
  manager->Shutdown();
  manager = std::make_unique<ZorvikManager>(nullptr, nullptr, environment);
  manager->SetSettingsFileName((folder.Path() / "settings.xml").string().c_str());
  auto* global = new GlobalConfig();
  global->cacheDirectory.SetValue(CStr(((folder.Path() / "cache").string() + "/").c_str()));
  global->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("good"), CStr(key.c_str()), CStr(secret.c_str())));
  const CStr oldName = GetBucketNameForType(("old" + tag).c_str(), key.c_str(), btLegacy, false);
  const CStr newName = GetBucketNameForType(("new" + tag).c_str(), key.c_str(), btAdv, false);
  peer.RunOps("S3_CLIENT", {"createbucket:" + std::string(oldName.View())});
  auto* old = new BucketConfig();
  old->accountType.SetValue(atAmazonPersonal);
  old->accessKey.SetValue(CStr(key.c_str()));
  old->bucketName.SetValue(oldName);
  global->AddBucket(old);
  manager->SetConfig(global);
  old = manager->GetConfiguration()->buckets.GetHead();

  const std::map<std::string, std::string> files = {{"/a.txt", "alpha"}, {"/sub/b.txt", std::string(3000, 'b')}};
  BucketManager* legacy = manager->StartBucket(old, false, false);
  ZorvikAPI* disk = legacy->GetDisk();
  disk->CreateDirectoryW(CStr("/sub"), 0);
  for (const auto& [path, text] : files) {
    TextWriteSource source{text};
    disk->WriteFile(CStr(path.c_str()), static_cast<int64_t>(text.size()), TextWriteSource::Get, &source, true, true,
                    nullptr, nullptr, nullptr, 0, nullptr);
  }

  manager->UpgradeBucket(old->bucketID.GetValue(), newName.c_str(), false, "", false, true);
  EXPECT_EQ(manager->GetBucketManagerCount(), 0);  // the old disk stopped
  ASSERT_TRUE(WaitFor([&] { return !manager->GetTasks().IsActive(); }, std::chrono::seconds(60)));

  BucketConfig* upgraded = manager->GetConfiguration()->FindBucket(newName.c_str());
  ASSERT_NE(upgraded, nullptr);
  EXPECT_EQ(manager->GetConfiguration()->FindBucket(oldName.c_str()), nullptr);
  BucketManager* running = manager->StartBucket(upgraded, false, false);
  for (const auto& [path, text] : files) {
    std::string read;
    running->GetDisk()->ReadFile(CStr(path.c_str()), CollectRead, &read, true, true, 0);
    EXPECT_EQ(read, text) << path;
  }
  EXPECT_EQ(peer.RunOps("S3_CLIENT", {"headbucket:" + std::string(oldName.View())})[0], "no");
}

}  // namespace
