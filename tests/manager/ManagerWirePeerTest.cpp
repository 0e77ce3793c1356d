// The "mgr." wire methods end to end on the object-storage peer: a client
// adds an advanced online disk and a block backup job over the loopback
// transport, runs the backup, lists it and restores the tree through the
// vault, all through the service's manager; a second disk of a used storage
// name is refused and leaves the configuration as it was; and the vault's
// cleanup, asked for over the wire past the retention (the disks' clock moved
// on), frees the expired chunks with the disk's client-side collector.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <random>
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
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "manager/ZorvikManager.h"
#include "net/ZVWebServices.h"
#include "net/ZXRHTTPTransport.h"
#include "net/ZorvikOnlineCheck.h"
#include "backup/BackupReports.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/CaughtException.h"
#include "support/LoopbackHTTPServer.h"
#include "support/TestTimeScale.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWireBucket = "zv2-0123456789abcdef0123456789abcdef-us";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Relative path to content of every file below root.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) files[fs::relative(item.path(), root).string()] = ReadAll(item.path());
  }
  return files;
}

class ManagerWirePeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    REQUIRE_MAKER_SERVERS();
    S3Request maker;
    Configure(maker, kWireBucket);
    try {
      maker.CreateAndSetBucket(kWireBucket, nullptr);
    } catch (const ZVException&) {
      // made by an earlier test of this peer
    }
    account = std::make_unique<MakerSession>(
        "account", R"({"accounts": [{"domain": "", "username": "u", "password": "p", "ticket": "T-1", "userId": "7"}]})");
    ZVWebServices::SetAccountServiceHost(account->Host());
    // The online check and the vault's options: chunk validation off, and
    // no managed-storage server to collect a vault's garbage.
    options = std::make_unique<MakerSession>(
        "options",
        R"({"options": "<options><chunkvalidation>0</chunkvalidation><serversidegc>0</serversidegc></options>"})");
    ZorvikOnlineCheck::SetOnlineCheckHost(options->Host());
    events = std::make_unique<MakerSession>("reports", "{\"ticket\":\"T\"}");
    BackupUtil::SetEventHost(events->Host());

    UsePeerDisks(environment, waits.Sleeper());
    // The disks' and their vaults' clock, which a test moves on.
    environment.bucketHooks.now = [this] { return static_cast<int64_t>(time(nullptr)) + clockShift.load(); };

    manager = std::make_unique<ZorvikManager>(nullptr, nullptr, environment);
    fs::create_directories(folder.Path() / "cache");
    manager->SetSettingsFileName((folder.Path() / "settings.xml").string().c_str());
    auto* global = new GlobalConfig();
    global->cacheDirectory.SetValue(CStr(((folder.Path() / "cache").string() + "/").c_str()));
    global->loginAccount.userName.SetValue(CStr("u"));
    global->loginAccount.password.SetValue(CStr("p"));
    global->amazonAccounts.Append(ConfigAmazonAccount::Create(
        CStr("peer"), CStr(peer.Value("S3_ACCESS_KEY").c_str()), CStr(peer.Value("S3_SECRET_KEY").c_str())));
    manager->SetConfig(global);
    manager->Startup();
    handle = dispatcher.RegisterCallable(manager.get());
    server = std::make_unique<LoopbackHTTPServer>(LoopbackXmlRpcHandler(dispatcher, nullptr));
    transport = std::make_unique<ZXRHTTPTransport>("127.0.0.1", server->Port());
  }

  void TearDown() override {
    transport.reset();
    server.reset();
    if (manager != nullptr) {
      dispatcher.UnregisterCallable(manager.get());
      manager->Shutdown();
    }
    manager.reset();
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
    ZVWebServices::SetAccountServiceHost(ZVWebServices::kDefaultAccountServiceHost);
    ZorvikOnlineCheck::SetOnlineCheckHost(ZorvikOnlineCheck::kDefaultOnlineCheckHost);
    S3PeerTest::TearDown();
  }

  // Sends a call as the monitor does; the reply's parameters by name, each
  // as its typed value's text. A fault throws.
  std::map<std::string, std::string> Send(const char* method,
                                          const std::vector<std::pair<std::string, std::string>>& params) {
    ZXRMethodCall call(method);
    call.AddIntParam("objectHandle", handle);
    for (const auto& [name, valueXml] : params) call.AddParamRaw(name.c_str(), valueXml.c_str());
    call.Finish();
    ZXRMethodResponse response;
    transport->Perform(call, response, 60);
    std::map<std::string, std::string> reply;
    const ZXMLElement* source = response.GetXmlParamSource();
    for (const ZXMLElement* p = source != nullptr ? source->GetFirstChild() : nullptr; p != nullptr;
         p = p->GetNextSibling()) {
      const ZXMLElement* value = p->FindChild("value");
      const ZXMLElement* typed = value != nullptr ? value->GetFirstChild() : nullptr;
      reply[p->GetAttribute("name", "")] = typed != nullptr ? typed->GetText().c_str() : "";
    }
    return reply;
  }

  static std::string I(int32_t n) { return "<int>" + std::to_string(n) + "</int>"; }
  static std::string S(const std::string& s) {
    return "<string>" + std::string(XMLEncode(s.c_str()).c_str()) + "</string>";
  }

  // A settings group as the monitor sends it: a document whose root holds
  // the group's children.
  static std::string GroupText(const ConfigAggregate& group, const char* root) {
    ZXMLDocument document;
    ZXMLElement* top = document.AddElement(nullptr, root, nullptr);
    for (int32_t i = 0; i < group.GetItemCount(); ++i) group.GetItem(i)->SaveToXML(top, nullptr);
    return std::string(document.ToString().c_str());
  }

  std::string DiskText(const std::string& name) {
    BucketConfig disk;
    disk.bucketName.SetValue(CStr((std::string(kWireBucket) + "/" + Key(name)).c_str()));
    disk.accessKey.SetValue(CStr(peer.Value("S3_ACCESS_KEY").c_str()));
    disk.accountType.SetValue(atAmazonPersonal);
    return GroupText(disk, "BucketConfig");
  }

  // The block job "Wire" of the disk over tree, kept for days of retention.
  int32_t AddBlockJob(int32_t bucketID, const fs::path& tree, int32_t days) {
    BackupJobConfig job;
    job.backupJobType.SetValue(bjtBlockBackup);
    job.jobName.SetValue(CStr("Wire"));
    job.reportSummaries.SetValue(false);
    job.useSnapshots.SetValue(false);
    job.archiveCleanupConfig.archiveDuration.SetValue(days);
    auto* source = new BackupDirectoryConfig();
    source->directoryName.SetValue(CStr(tree.string().c_str()));
    job.AddBackupDirectory(source);
    return std::stoi(
        Send("mgr.AddBackupJob", {{"bucketID", I(bucketID)}, {"configuration", S(GroupText(job, "BackupJob"))}})
            .at("return"));
  }

  // The vault's listed backup ids, asked for until there are count (at
  // most 120 s; a listing may fail while a run holds the database).
  std::vector<int32_t> WaitForBackups(int32_t bucketID, const std::string& guid, size_t count) {
    std::vector<int32_t> ids;
    const auto deadline = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(120));
    while (std::chrono::steady_clock::now() < deadline) {
      std::string list;
      const ZVException busy = CaughtOrNone([&] {
        list = Send("mgr.GetBackupList", {{"bucketID", I(bucketID)}, {"backupGUID", S(guid)}}).at("return");
      });
      ZXMLDocument document;
      if (busy.GetCode() == 0 && document.Parse(list.c_str(), false) == 1 && document.GetRoot() != nullptr) {
        ids.clear();
        for (const ZXMLElement* b = document.GetRoot()->GetFirstChild(); b != nullptr; b = b->GetNextSibling()) {
          ids.push_back(std::stoi(b->GetAttribute("backupID", "0")));
        }
        if (ids.size() == count) return ids;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ids;
  }

  // Restores backupID of tree into out over the wire and waits (at most
  // 120 s) until out holds what expected holds.
  std::map<std::string, std::string> Restore(int32_t bucketID, const std::string& guid, int32_t backupID,
                                             const fs::path& tree, const fs::path& out,
                                             const std::map<std::string, std::string>& expected) {
    RestoreFileList restore;
    restore.AddFile(tree.string().c_str(), out.string().c_str(), true, false, backupID, true, 0);
    CStr restoreValue;
    restore.SerializeTo(restoreValue);
    Send("mgr.StartBlockRestore",
         {{"bucketID", I(bucketID)}, {"backupGUID", S(guid)}, {"rfList", std::string(restoreValue.c_str())}});
    const auto deadline = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(120));
    while (Files(out) != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Files(out);
  }

  // The message of the vault's last "cleanup" event that ended a run, once
  // there is one (at most 120 s); empty when none came.
  std::string WaitForCleanupEnd() {
    const auto deadline = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(120));
    while (std::chrono::steady_clock::now() < deadline) {
      for (const RecordedRequest& request : events->Requests()) {
        const std::string message = request.Param("message");
        if (request.Resource() == "/api/event" && request.Param("tag") == "cleanup" && message != "started") {
          return message;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
  }

  std::atomic<int64_t> clockShift{0};
  std::unique_ptr<MakerSession> account;
  std::unique_ptr<MakerSession> options;
  std::unique_ptr<MakerSession> events;
  ZorvikManagerEnvironment environment;
  ScopedTempFolder folder;
  std::unique_ptr<ZorvikManager> manager;
  ZXRDispatcher dispatcher;
  int32_t handle = 0;
  std::unique_ptr<LoopbackHTTPServer> server;
  std::unique_ptr<ZXRHTTPTransport> transport;
};

TEST_F(ManagerWirePeerTest, ADiskOfAUsedStorageNameIsRefusedAndTheListStaysAsItWas) {
  const std::string diskText = DiskText("used");
  const int32_t bucketID = std::stoi(Send("mgr.AddBucket", {{"configuration", S(diskText)}}).at("return"));
  ASSERT_NE(manager->FindBucketManager(bucketID), nullptr) << "the started manager starts the new disk";
  const BucketConfig* added = manager->GetConfiguration()->buckets.GetHead();
  ASSERT_NE(added, nullptr);
  EXPECT_STREQ(added->GetSecretKey().c_str(), peer.Value("S3_SECRET_KEY").c_str())
      << "the secret key the service keeps for the access key";

  const ZVException refused = CaughtFrom([&] { Send("mgr.AddBucket", {{"configuration", S(diskText)}}); });
  EXPECT_EQ(refused.GetCode(), ZVCode::xDuplicateBucketInConfig);
  EXPECT_EQ(manager->GetConfiguration()->buckets.GetCount(), 1);
  EXPECT_EQ(manager->GetBucketManagerCount(), 1);
  const std::string list = Send("mgr.GetBucketList", {}).at("return");
  EXPECT_EQ(list.find(peer.Value("S3_SECRET_KEY")), std::string::npos) << "no secret in the disk list";
}

// About 300 KB in six files: a few seconds on the peer.
TEST_F(ManagerWirePeerTest, ABlockBackupAddedRunListedAndRestoredOverTheWire) {
  const fs::path tree = folder.Path() / "tree";
  fs::create_directories(tree / "sub");
  for (int i = 0; i < 5; ++i) {
    std::ofstream(tree / ("f" + std::to_string(i) + ".txt")) << std::string(1000 + i * 50000, char('a' + i));
  }
  std::ofstream(tree / "sub" / "note.txt") << "a note";

  const std::string diskText = DiskText("wire");
  const int32_t bucketID = std::stoi(Send("mgr.AddBucket", {{"configuration", S(diskText)}}).at("return"));
  ASSERT_NE(manager->FindBucketManager(bucketID), nullptr) << "the started manager starts the new disk";

  const int32_t jobID = AddBlockJob(bucketID, tree, 95);
  const BucketConfig* disk = manager->GetConfiguration()->buckets.GetHead();
  ASSERT_NE(disk, nullptr);
  const std::string guid(disk->blockBackupGUID.GetValue().c_str());
  ASSERT_EQ(guid.size(), 32u) << "the first block job made the vault";

  Send("mgr.RunBackup", {{"bucketID", I(bucketID)}, {"backupJobID", I(jobID)}});
  const std::vector<int32_t> listed = WaitForBackups(bucketID, guid, 1);
  ASSERT_EQ(listed.size(), 1u);
  const std::map<std::string, std::string> expected = Files(tree);
  EXPECT_EQ(Restore(bucketID, guid, listed[0], tree, folder.Path() / "restored", expected), expected);

  // A disk of the same storage name: refused, the configuration unchanged.
  const int32_t disks = manager->GetConfiguration()->buckets.GetCount();
  const ZVException refused = CaughtFrom([&] { Send("mgr.AddBucket", {{"configuration", S(diskText)}}); });
  EXPECT_EQ(refused.GetCode(), ZVCode::xDuplicateBucketInConfig);
  EXPECT_EQ(manager->GetConfiguration()->buckets.GetCount(), disks);
}

// Two backups (a 3.5 MB file deleted between them), then a cleanup asked
// for over the wire 30 days later with a retention of 7: the chunks only the
// deleted file used are deleted, the newest backup stays listed and restores
// byte for byte. A few seconds on the peer.
TEST_F(ManagerWirePeerTest, ACleanupOverTheWireFreesExpiredChunksAndKeepsTheNewestBackup) {
  const fs::path tree = folder.Path() / "tree";
  fs::create_directories(tree);
  std::mt19937 random(95);
  for (const auto& [name, size] : {std::pair<const char*, size_t>{"keep.bin", 200000}, {"gone.bin", 3500000}}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(tree / name, std::ios::binary) << bytes;
  }
  const int32_t bucketID = std::stoi(Send("mgr.AddBucket", {{"configuration", S(DiskText("gc"))}}).at("return"));
  const int32_t jobID = AddBlockJob(bucketID, tree, 7);
  const std::string guid(manager->GetConfiguration()->buckets.GetHead()->blockBackupGUID.GetValue().c_str());
  ASSERT_EQ(guid.size(), 32u);

  Send("mgr.RunBackup", {{"bucketID", I(bucketID)}, {"backupJobID", I(jobID)}});
  ASSERT_EQ(WaitForBackups(bucketID, guid, 1).size(), 1u);
  fs::remove(tree / "gone.bin");
  Send("mgr.RunBackup", {{"bucketID", I(bucketID)}, {"backupJobID", I(jobID)}});
  const std::vector<int32_t> both = WaitForBackups(bucketID, guid, 2);
  ASSERT_EQ(both.size(), 2u);
  const int32_t newest = *std::max_element(both.begin(), both.end());

  const AdvDiskObjects objects(peer, kWireBucket, Key("gc") + "/");
  const std::string chunks = "BACKUPS/" + guid + "/CHUNKS/";
  const std::vector<std::string> before = objects.List(chunks);
  ASSERT_GE(before.size(), 3u);

  // The cleanup is asked for while the configured vault is closed (as in the
  // first seconds after a start, before the vault check opens it): it waits
  // for the vault and runs once the vault opens, here for the listing.
  {
    std::shared_ptr<BucketManager> disk = manager->AcquireBucketManager(bucketID);
    ASSERT_NE(disk, nullptr);
    TaskList<BlockBackupManager>& vaults = disk->GetVaults();
    ZFastMutexLock hold(vaults.GetLock());
    ASSERT_NE(vaults.GetHead(), nullptr);
    vaults.RemoveTask(vaults.GetHead());
  }
  clockShift.store(int64_t{30} * 86400);
  EXPECT_EQ(Send("mgr.StartBackupGarbageCollection", {{"bucketID", I(bucketID)}}).at("return"), "1");
  for (const RecordedRequest& request : events->Requests()) EXPECT_NE(request.Param("tag"), "cleanup");
  Send("mgr.GetBackupList", {{"bucketID", I(bucketID)}, {"backupGUID", S(guid)}});
  ASSERT_EQ(WaitForCleanupEnd(), "success");

  const std::vector<std::string> after = objects.List(chunks);
  EXPECT_LT(after.size(), before.size());
  EXPECT_EQ(WaitForBackups(bucketID, guid, 1), std::vector<int32_t>{newest}) << "the newest backup stays listed";
  const std::map<std::string, std::string> expected = Files(tree);
  EXPECT_EQ(Restore(bucketID, guid, newest, tree, folder.Path() / "restored", expected), expected);
}

}  // namespace
