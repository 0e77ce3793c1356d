// The manager's configuration methods over in-memory disks: what a
// Reconfigure restarts (limits in place, one disk's drive, a dropped disk),
// refused cache folders, the settings file's fixed name, removing a disk,
// the registry settings and what becomes of an available update.
#include <gtest/gtest.h>

#include <functional>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "BucketManagerTestSupport.h"
#include "config/BackupDirectoryConfig.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/platform/ZorvikRegistryStore.h"
#include "net/ZorvikOnlineCheck.h"
#include "sync/SyncDB.h"
#include "support/RecordingManagerEvents.h"

namespace {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Records the drive events.
class DriveEvents : public RecordingManagerEvents {
 public:
  void OnMapDrive(const CStr&, int32_t, const CStr& localPath, bool) override { Add("map " + std::string(localPath.View())); }
  void OnUnmapDrive(const CStr& path) override { Add("unmap " + std::string(path.View())); }
  void OnConfigurationChanged() override { Add("changed"); }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }

 private:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

class ProxyDelegate : public ZorvikManagerDelegate {
 public:
  CStr GetProxyServer() override { return CStr("http://proxy.example:3128"); }
};

std::optional<std::string> MachineValue(const char* key, const char* name) {
  RegistryValue value;
  if (!ZorvikRegistryStore::For(RegistryRoot::kLocalMachine).GetValue(key, name, &value)) return std::nullopt;
  return std::string(value.text.View());
}

class ZorvikManagerConfigTest : public BucketManagerTest {
 protected:
  void SetUp() override {
    BucketManagerTest::SetUp();
    driverInstalled = true;
    environment.bucketHooks = HooksWithOwnCaches();
    environment.now = [this] { return now.load(); };
    environment.fileChanges.runLoop = false;
    environment.fileChanges.isOnline = [](bool) { return true; };
    environment.fileChanges.addChannelObserver = [](IQuibbetObserver*, const CStr&) {};
    environment.fileChanges.removeChannelObserver = [](IQuibbetObserver*, const CStr&) {};
    environment.spawnProcess = [this](const std::vector<CStr>& argv) {
      std::string line;
      for (const CStr& part : argv) line += (line.empty() ? "" : " ") + std::string(part.View());
      spawned.push_back(line);
      return spawnFailure;
    };
  }

  // A configured manager with a disk of each name, each with a drive at
  // /mnt/<name>; its settings file and cache folder lie in the test's folder.
  std::unique_ptr<ZorvikManager> MakeManager(const std::vector<std::string>& names, ZorvikManagerEvents* events = nullptr,
                                             ZorvikManagerDelegate* delegate = nullptr) {
    auto made = std::make_unique<ZorvikManager>(events, delegate, environment);
    made->SetSettingsFileName(Settings().c_str());
    auto* global = new GlobalConfig();
    global->cacheDirectory.SetValue(CStr((Cache().string() + "/").c_str()));
    for (const std::string& name : names) {
      auto* bucket = new BucketConfig();
      bucket->accessKey.SetValue(CStr(kKey));
      bucket->accountType.SetValue(atAmazonPersonal);
      bucket->bucketName.SetValue(GetBucketNameForType(name.c_str(), kKey, btAdv, false));
      bucket->networkDrive.mountPath.SetValue(CStr(("/mnt/" + name).c_str()));
      global->AddBucket(bucket);
    }
    made->SetConfig(global);
    return made;
  }
  std::filesystem::path Cache() const { return folder.Path() / "cache"; }
  std::string Settings() const { return (folder.Path() / "settings.xml").string(); }

  static BucketConfig* BucketOf(GlobalConfig& global, int32_t bucketID) {
    for (BucketConfig* bucket = global.buckets.GetHead(); bucket != nullptr; bucket = global.buckets.Next(bucket)) {
      if (bucket->bucketID.GetValue() == bucketID) return bucket;
    }
    return nullptr;
  }
  static std::vector<int32_t> IdsOf(ZorvikManager& managed) {
    std::vector<int32_t> ids;
    GlobalConfig* global = managed.GetConfiguration();
    for (BucketConfig* bucket = global->buckets.GetHead(); bucket != nullptr; bucket = global->buckets.Next(bucket)) {
      ids.push_back(bucket->bucketID.GetValue());
    }
    return ids;
  }
  static void WaitForMapper(ZorvikManager& managed) {
    EXPECT_TRUE(managed.GetDriveMapper().WaitIdle());
    managed.GetDriveMapper().EndPause();
  }

  ZorvikManagerEnvironment environment;
  std::vector<std::string> spawned;
  int spawnFailure = 0;
};

// --- Reconfigure ---------------------------------------------------------------------------

TEST_F(ZorvikManagerConfigTest, ReconfigureChangesLimitsInPlaceRemapsOnlyTheEditedDriveAndStopsDroppedDisks) {
  DriveEvents events;
  auto managed = MakeManager({"One", "Two", "Three"}, &events);
  managed->StartBuckets(true);
  WaitForMapper(*managed);
  const std::vector<int32_t> ids = IdsOf(*managed);
  std::vector<BucketManager*> running;
  for (int32_t id : ids) running.push_back(managed->FindBucketManager(id));
  events.Clear();
  const int threads = ThreadCount();

  // Only the upload limit: nothing restarts, no drive moves.
  std::unique_ptr<GlobalConfig> edited(managed->GetActiveConfiguration());
  edited->uploadLimit.enableLimit.SetValue(true);
  edited->uploadLimit.rateLimit.SetValue(64);
  managed->Reconfigure(edited.release());
  WaitForMapper(*managed);
  EXPECT_EQ(managed->GetLimiters().upload.GetRate(), 64 * 128);
  EXPECT_EQ(managed->GetLimiters().download.GetRate(), 0);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(managed->FindBucketManager(ids[i]), running[i]);
  EXPECT_EQ(events.Calls(), std::vector<std::string>{"changed"});
  EXPECT_TRUE(ThreadCountReturnsTo(threads));
  EXPECT_EQ(managed->GetConfiguration()->uploadLimit.rateLimit.GetValue(), 64);

  // One disk's drive setting: that drive alone is unmapped and mapped again.
  events.Clear();
  edited.reset(managed->GetActiveConfiguration());
  BucketConfig* two = BucketOf(*edited, ids[1]);
  two->localhostDriveMapping.SetValue(!two->localhostDriveMapping.GetValue());
  managed->Reconfigure(edited.release());
  WaitForMapper(*managed);
  std::vector<std::string> drives = events.Calls();
  std::erase(drives, "changed");  // sent while the mapper may already run
  EXPECT_EQ(drives, (std::vector<std::string>{"unmap /mnt/Two", "map /mnt/Two"}));
  EXPECT_EQ(managed->FindBucketManager(ids[1]), running[1]);
  EXPECT_EQ(managed->FindBucketManager(ids[1])->GetBucketConfig(), BucketOf(*managed->GetConfiguration(), ids[1]));

  // A disk left out of the configuration stops; the others run on.
  edited.reset(managed->GetActiveConfiguration());
  BucketConfig* one = BucketOf(*edited, ids[0]);
  edited->buckets.Remove(one);
  delete one;
  managed->Reconfigure(edited.release());
  EXPECT_EQ(managed->GetBucketManagerCount(), 2);
  EXPECT_EQ(managed->FindBucketManager(ids[0]), nullptr);
  EXPECT_EQ(managed->FindBucketManager(ids[2]), running[2]);
  managed->Shutdown();
}

// A job that is busy while the test says so, as a run that holds its
// settings would be.
class SettingsHoldingJob : public BackupJobBase {
 public:
  SettingsHoldingJob(BackupJobConfig* config, const std::atomic<bool>& busy)
      : BackupJobBase(nullptr, nullptr, config), busy_(busy) {}
  void CancelActiveOperation() override {}
  bool IsActive() override { return busy_.load(); }
  void AddActiveOperationReport(OperationReport*) override {}
  int32_t GetActiveOperationID() override { return 0; }
  void Shutdown() override {}

 protected:
  bool StartThreadedBackup() override { return false; }

 private:
  const std::atomic<bool>& busy_;
};

// A run that began before two settings changes still reads the job settings
// it started with: a replaced tree is freed only once no disk is busy.
TEST_F(ZorvikManagerConfigTest, ReplacedSettingsStayWhileADiskIsBusy) {
  auto managed = MakeManager({"Busy"});
  managed->StartBuckets(true);
  WaitForMapper(*managed);
  BucketConfig* disk = managed->GetConfiguration()->buckets.GetHead();
  auto* element = new BackupJobConfig();
  element->jobName.SetValue(CStr("held by the run"));
  disk->AddBackupJob(element);
  std::atomic<bool> busy{true};
  managed->FindBucketManager(disk->bucketID.GetValue())->GetJobs().Append(new SettingsHoldingJob(element, busy));
  const BackupJobConfig* held = element;  // what the run keeps

  for (int change = 0; change < 2; ++change) {
    std::unique_ptr<GlobalConfig> edited(managed->GetActiveConfiguration());
    edited->uploadLimit.rateLimit.SetValue(64 + change);
    managed->Reconfigure(edited.release());
    WaitForMapper(*managed);
  }
  EXPECT_EQ(held->jobName.GetValue().View(), "held by the run");  // freed memory under AddressSanitizer otherwise
  busy = false;
  std::unique_ptr<GlobalConfig> edited(managed->GetActiveConfiguration());
  managed->Reconfigure(edited.release());
  managed->Shutdown();
}

// A layer whose Reconfigure fails while failBucket holds its disk's id.
class LayoutFailingReconfigure : public InMemoryLayout {
 public:
  explicit LayoutFailingReconfigure(const std::atomic<int32_t>& failBucket) : failBucket_(failBucket) {}
  void Reconfigure(BucketConfig* config) override {
    if (config->bucketID.GetValue() == failBucket_.load()) ZV_THROW(xFileOpenFailed, "%s", "scripted failure");
    InMemoryLayout::Reconfigure(config);
  }

 private:
  const std::atomic<int32_t>& failBucket_;
};

TEST_F(ZorvikManagerConfigTest, DisksAFailedReconfigureDidNotReachKeepTheirOldSettingsUntilOneReachesThem) {
  std::atomic<int32_t> failBucket{0};
  newLayout = [&failBucket] { return new LayoutFailingReconfigure(failBucket); };
  auto managed = MakeManager({"One", "Two", "Three"});
  managed->StartBuckets(true);
  WaitForMapper(*managed);
  const std::vector<int32_t> ids = IdsOf(*managed);
  const CStr thirdName = BucketOf(*managed->GetConfiguration(), ids[2])->bucketName.GetValue();

  // The second disk fails twice in a row: the third, never reached, still
  // reads the settings it started with.
  failBucket = ids[1];
  for (int32_t rate : {64, 65}) {
    std::unique_ptr<GlobalConfig> edited(managed->GetActiveConfiguration());
    edited->uploadLimit.rateLimit.SetValue(rate);
    const ZVException e = CaughtFrom([&] { managed->Reconfigure(edited.release()); });
    EXPECT_EQ(e.GetCode(), ZVCode::xFileOpenFailed);
    const BucketConfig* third = managed->FindBucketManager(ids[2])->GetBucketConfig();
    EXPECT_NE(third, BucketOf(*managed->GetConfiguration(), ids[2]));
    EXPECT_EQ(third->bucketName.GetValue(), thirdName);
  }

  // A Reconfigure that reaches every disk moves them all to the new tree.
  failBucket = 0;
  managed->Reconfigure(managed->GetActiveConfiguration());
  WaitForMapper(*managed);
  for (int32_t id : ids) {
    EXPECT_EQ(managed->FindBucketManager(id)->GetBucketConfig(), BucketOf(*managed->GetConfiguration(), id));
  }
  managed->Shutdown();
}

TEST_F(ZorvikManagerConfigTest, ReconfigureRequiresAConfiguredManager) {
  ZorvikManager managed(nullptr, nullptr, environment);
  const ZVException e = CaughtFrom([&] { managed.Reconfigure(new GlobalConfig()); });
  EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
  EXPECT_FALSE(managed.IsConfigured());
}

// Paths and keys from the wire or the settings that would reach the wrong
// place: a relative folder (below the service's working folder), an access
// key no storage account has (signed with an empty secret, the storage only
// answering that the signature does not match). Each is refused at once
// with its reason and changes nothing.
TEST_F(ZorvikManagerConfigTest, RelativeFoldersAndUnknownAccessKeysAreRefusedWithTheirReason) {
  auto managed = MakeManager({"One"});
  const std::string cache = Cache().string() + "/";
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t code;
    const char* details;
  } cases[] = {
      {"relative folder to make", [&] { managed->CreateLocalDirectory("made/here"); }, ZVCode::xInvalidDirectory,
       "\"made/here\" is not an absolute path"},
      {"relative cache folder by Reconfigure",
       [&] {
         std::unique_ptr<GlobalConfig> edited(managed->GetActiveConfiguration());
         edited->cacheDirectory.SetValue(CStr("../../../../etc/"));
         managed->Reconfigure(edited.release());
       },
       ZVCode::xInvalidSettingsData, "The cache folder \"../../../../etc/\" is not an absolute path"},
      {"relative cache folder by SetConfig",
       [&] {
         std::unique_ptr<GlobalConfig> edited(managed->GetActiveConfiguration());
         edited->cacheDirectory.SetValue(CStr("cache/"));
         managed->SetConfig(edited.release());
       },
       ZVCode::xInvalidSettingsData, "The cache folder \"cache/\" is not an absolute path"},
      {"unknown access key, new disk",
       [&] { delete managed->CreateBucket(btAdv, atAmazonPersonal, "Two", blUS, "AKIDNOSUCHKEY"); },
       ZVCode::xInvalidSettingsData, "no storage account with access key AKIDNOSUCHKEY in the settings"},
      {"unknown access key, deleting",
       [&] { managed->DeleteBucket(atAmazonPersonal, "somebucket", "AKIDNOSUCHKEY"); }, ZVCode::xInvalidSettingsData,
       "no storage account with access key AKIDNOSUCHKEY in the settings"},
  };
  for (const Case& c : cases) {
    const ZVException e = CaughtFrom(c.call);
    EXPECT_EQ(e.GetCode(), c.code) << c.what;
    EXPECT_EQ(std::string(e.GetErrorDetails().View()), c.details) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists("made"));
  std::unique_ptr<GlobalConfig> now(managed->GetActiveConfiguration());
  EXPECT_EQ(std::string(now->cacheDirectory.GetValue().View()), cache);
}

TEST_F(ZorvikManagerConfigTest, ACacheFolderThatHoldsFilesIsEmptyOrNestedIsRefusedAndTheOldOneKept) {
  auto managed = MakeManager({"One"});
  WriteBytes(Cache() / "cache.db", "old cache");
  WriteBytes(folder.Path() / "busy" / "someone.txt", "theirs");
  const std::string old = Cache().string() + "/";
  const struct {
    const char* what;
    std::string folder;
  } cases[] = {
      {"holds a file", (folder.Path() / "busy").string() + "/"},
      {"inside the old one", old + "inner/"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    std::unique_ptr<GlobalConfig> edited(managed->GetActiveConfiguration());
    edited->cacheDirectory.SetValue(CStr(c.folder.c_str()));
    managed->Reconfigure(edited.release());
    std::unique_ptr<GlobalConfig> now(managed->GetActiveConfiguration());
    EXPECT_EQ(std::string(now->cacheDirectory.GetValue().View()), old) << c.what;
    EXPECT_EQ(ReadBytes(Cache() / "cache.db"), "old cache") << c.what;
  }
  EXPECT_EQ(ReadBytes(folder.Path() / "busy" / "someone.txt"), "theirs");
  EXPECT_FALSE(std::filesystem::exists(Cache() / "inner" / "cache.db"));
}

TEST_F(ZorvikManagerConfigTest, AFailedCacheMovePutsEveryFileBackAndKeepsTheOldFolder) {
  // The move of one file fails.
  environment.cacheMoveFault = [](const CStr& source) { return std::string(source.View()).ends_with("first.bin") ? EIO : 0; };
  auto faulty = MakeManager({"One"});
  WriteBytes(Cache() / "cache.db", "database");
  WriteBytes(Cache() / "a" / "first.bin", "first");
  WriteBytes(Cache() / "z" / "last.bin", "last");
  const std::filesystem::path target = folder.Path() / "new-cache";

  std::unique_ptr<GlobalConfig> edited(faulty->GetActiveConfiguration());
  edited->cacheDirectory.SetValue(CStr((target.string() + "/").c_str()));
  const ZVException e = CaughtFrom([&] { faulty->Reconfigure(edited.release()); });
  EXPECT_NE(std::string(e.GetErrorDetails().View()).find("first.bin"), std::string::npos) << e.GetErrorDetails().View();
  EXPECT_EQ(std::string(faulty->GetConfiguration()->cacheDirectory.GetValue().View()), Cache().string() + "/");
  EXPECT_EQ(ReadBytes(Cache() / "cache.db"), "database");
  EXPECT_EQ(ReadBytes(Cache() / "a" / "first.bin"), "first");
  EXPECT_EQ(ReadBytes(Cache() / "z" / "last.bin"), "last");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(target)) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
}

TEST_F(ZorvikManagerConfigTest, SetConfigAppliesLimitsLogsAndTheDatabaseTempFolderAndReconfigureANewProxy) {
  // The probe that follows a new proxy fails at once.
  ZorvikOnlineCheck::SetOnlineCheckHost(CStr("127.0.0.1:1"));
  ZorvikManager managed(nullptr, nullptr, environment);
  managed.SetSettingsFileName(Settings().c_str());
  auto* global = new GlobalConfig();
  global->cacheDirectory.SetValue(CStr((Cache().string() + "/").c_str()));
  global->downloadLimit.enableLimit.SetValue(true);
  global->downloadLimit.rateLimit.SetValue(10);
  global->logDuration.SetValue(7);
  managed.SetConfig(global);
  EXPECT_EQ(managed.GetLimiters().download.GetRate(), 10 * 128);
  EXPECT_EQ(managed.GetLimiters().upload.GetRate(), 0);
  EXPECT_EQ(managed.GetLogger()->GetRetention(), 7);
  EXPECT_EQ(std::string(managed.GetLogger()->GetLogDirectory().View()), Cache().string() + "/logs/");
  ASSERT_NE(sqlite3_temp_directory, nullptr);
  EXPECT_EQ(std::string(sqlite3_temp_directory), Cache().string() + "/temp");
  EXPECT_TRUE(std::filesystem::is_directory(Cache() / "temp"));

  std::unique_ptr<GlobalConfig> edited(managed.GetActiveConfiguration());
  edited->proxyServer.SetProxyURL(CStr("http://127.0.0.1:1"));
  edited->logDuration.SetValue(3);
  const CStr proxyURL = edited->proxyServer.GetProxyURL();
  managed.Reconfigure(edited.release());
  EXPECT_FALSE(proxyURL.IsEmpty());
  EXPECT_EQ(ZorvikOnlineCheck::GetShared().GetProxyServer(), proxyURL);
  EXPECT_EQ(managed.GetLogger()->GetRetention(), 3);
  EXPECT_EQ(managed.GetLimiters().download.GetRate(), 10 * 128);  // unchanged, kept
  ZorvikOnlineCheck::GetShared().SetProxyServer("");
  ZorvikOnlineCheck::SetOnlineCheckHost(CStr(ZorvikOnlineCheck::kDefaultOnlineCheckHost));
  managed.Shutdown();
}

// --- the settings file ------------------------------------------------------------------------

TEST_F(ZorvikManagerConfigTest, LoadConfigReadsOnlyTheManagersOwnSettingsFile) {
  ZorvikManager managed(nullptr, nullptr, environment);
  managed.SetSettingsFileName(Settings().c_str());
  EXPECT_FALSE(managed.LoadConfig("", false, ""));  // no file yet
  EXPECT_FALSE(managed.IsConfigured());

  GlobalConfig own;
  own.computerName.SetValue(CStr("own-machine"));
  own.cacheDirectory.SetValue(CStr((Cache().string() + "/").c_str()));
  ZorvikConfigFile::SaveConfigToFile(Settings().c_str(), own);
  GlobalConfig other;
  other.computerName.SetValue(CStr("other-machine"));
  const std::string otherPath = (folder.Path() / "other.xml").string();
  ZorvikConfigFile::SaveConfigToFile(otherPath.c_str(), other);
  const std::string otherBytes = ReadBytes(otherPath);

  ASSERT_TRUE(managed.LoadConfig("", false, otherPath.c_str()));
  EXPECT_EQ(managed.GetConfiguration()->computerName.GetValue(), "own-machine");
  managed.GetConfiguration()->computerName.SetValue(CStr("renamed"));
  managed.SaveConfig(1);
  EXPECT_EQ(ReadBytes(otherPath), otherBytes);
  EXPECT_NE(ReadBytes(Settings()).find("renamed"), std::string::npos);

  managed.BackupConfig();
  EXPECT_EQ(ReadBytes(Settings() + "-backup-0"), ReadBytes(Settings()));
  managed.DeleteConfig();
  EXPECT_FALSE(std::filesystem::exists(Settings()));
  EXPECT_EQ(ReadBytes(otherPath), otherBytes);
  managed.Shutdown();
}

TEST_F(ZorvikManagerConfigTest, CopiesForTheMonitorStartUnmarkedAndAnEmptyOneTakesTheHostsProxy) {
  ProxyDelegate delegate;
  ZorvikManager managed(nullptr, &delegate, environment);
  std::unique_ptr<GlobalConfig> empty(managed.GetActiveConfiguration());  // none installed yet
  EXPECT_EQ(empty->proxyServer.GetProxyURL(), "http://proxy.example:3128");

  auto configured = MakeManager({"One"});
  std::unique_ptr<GlobalConfig> copy(configured->GetActiveConfiguration());
  EXPECT_TRUE(configured->GetConfiguration()->cacheDirectory.IsModified());
  EXPECT_FALSE(copy->IsModified());
  EXPECT_EQ(copy->buckets.GetCount(), 1);
}

// --- removing a disk and the registry settings -----------------------------------------------

TEST_F(ZorvikManagerConfigTest, RemovingADiskDropsItsSyncDatabasesAndItsPublicSharingValue) {
  DriveEvents events;
  auto managed = MakeManager({"One", "Two"}, &events);
  const std::vector<int32_t> ids = IdsOf(*managed);
  const std::filesystem::path local = folder.Path() / "synced";
  WriteBytes(local / SyncDB::kFileName, "db");
  WriteBytes(local / (std::string(SyncDB::kFileName) + "-wal"), "wal");
  auto* sync = new BackupDirectoryConfig;
  sync->directoryName.SetValue(CStr(local.string().c_str()));
  BucketOf(*managed->GetConfiguration(), ids[0])->syncConfig.Append(sync);
  managed->SetPublicSharing(true);
  EXPECT_EQ(MachineValue("SOFTWARE\\Zorvik\\PublicSharing", "PublicSharingEnabled"), "1");
  EXPECT_EQ(MachineValue("SOFTWARE\\Zorvik\\PublicSharing", "/mnt/One"), "1");
  managed->StartBuckets(false);

  events.Clear();
  managed->RemoveBucket(ids[0]);
  EXPECT_EQ(managed->FindBucketManager(ids[0]), nullptr);
  EXPECT_EQ(BucketOf(*managed->GetConfiguration(), ids[0]), nullptr);
  EXPECT_TRUE(managed->GetConfiguration()->buckets.IsModified());
  EXPECT_FALSE(std::filesystem::exists(local / SyncDB::kFileName));
  EXPECT_FALSE(std::filesystem::exists(local / (std::string(SyncDB::kFileName) + "-wal")));
  EXPECT_EQ(events.Calls().back(), "changed");

  // An id only the configuration knew, and one nobody knows: the entry goes,
  // nothing else happens.
  managed->RemoveBucket(9999);
  EXPECT_EQ(managed->GetBucketManagerCount(), 1);

  managed->SetPublicSharing(false);
  EXPECT_EQ(MachineValue("SOFTWARE\\Zorvik\\PublicSharing", "PublicSharingEnabled"), "0");
  EXPECT_EQ(MachineValue("SOFTWARE\\Zorvik\\PublicSharing", "/mnt/One"), std::nullopt);
  EXPECT_EQ(MachineValue("SOFTWARE\\Zorvik\\PublicSharing", "/mnt/Two"), "1");
  EXPECT_EQ(MachineValue("SOFTWARE\\Zorvik\\PublicSharing", ""), std::nullopt);
  managed->Shutdown();
}

TEST_F(ZorvikManagerConfigTest, IconOverlaysCreateTheProgramKeyWhenItIsMissing) {
  ZorvikRegistryStore& store = ZorvikRegistryStore::For(RegistryRoot::kLocalMachine);
  if (store.KeyExists("SOFTWARE\\Zorvik\\PublicSharing")) store.DeleteKey("SOFTWARE\\Zorvik\\PublicSharing");
  if (store.KeyExists("SOFTWARE\\Zorvik")) store.DeleteKey("SOFTWARE\\Zorvik");
  ASSERT_FALSE(store.KeyExists("SOFTWARE\\Zorvik"));
  ZorvikManager::SetIconOverlays(false);
  EXPECT_EQ(MachineValue("SOFTWARE\\Zorvik", "EnableIconOverlays"), "0");
  ZorvikManager::SetIconOverlays(true);
  EXPECT_EQ(MachineValue("SOFTWARE\\Zorvik", "EnableIconOverlays"), "1");
}

// --- updates ---------------------------------------------------------------------------------

constexpr const char* kSigningKey = "4ed4f75ad824ccbc5a7b458de44f5107e4264812e6fb03a0b788153bd04d27c3";  // P-256
constexpr const char* kPublicKey = "02482d57af5f00f977e138f8d601421500e0f3ef43a2b2186eea264b9ff2ff7cf1";

CStr SignBytes(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return ECSignDigest(digest, size, CStr(kSigningKey));
}

TEST_F(ZorvikManagerConfigTest, AnUpdateIsInstalledOnlyWhenInstallingIsOnAndItsSignatureVerifies) {
  const std::filesystem::path installer = folder.Path() / "zorvik_98_amd64.deb";
  WriteBytes(installer, "the installer's bytes");
  const CStr signature = SignBytes("the installer's bytes");
  const CStr other = SignBytes("other bytes");
  const std::string path = installer.string();
  const std::string install = "dpkg -i " + path;
  const struct {
    const char* what;
    bool installOn;
    const char* key;
    CStr signature;
    int spawnFailure;
    std::vector<std::string> spawned;
    std::vector<std::pair<int, std::string>> reports;  // severity, message
  } cases[] = {
      {"install off", false, kPublicKey, signature, 0, {}, {{0, "A new version of Zorvik Server Dazived is available: 98"}}},
      {"signed", true, kPublicKey, signature, 0, {install},
       {{0, "A new version of Zorvik Server Dazived is being installed: 98"}}},
      {"signature of other bytes", true, kPublicKey, other, 0, {},
       {{0, "A new version of Zorvik Server Dazived is available: 98"}}},
      {"no signature", true, kPublicKey, CStr(), 0, {}, {{0, "A new version of Zorvik Server Dazived is available: 98"}}},
      {"no key configured", true, "", signature, 0, {}, {{0, "A new version of Zorvik Server Dazived is available: 98"}}},
      {"installer cannot start", true, kPublicKey, signature, ENOENT, {install},
       {{0, "A new version of Zorvik Server Dazived is being installed: 98"}, {2, "Failed to install software update"}}},
  };
  for (const auto& c : cases) {
    auto managed = MakeManager({});
    managed->GetConfiguration()->enableUpdateInstall.SetValue(c.installOn);
    managed->GetConfiguration()->updatePublicKey.SetValue(CStr(c.key));
    spawned.clear();
    spawnFailure = c.spawnFailure;
    RecordingEventSink sink;
    TraceLevelScope level(3);
    managed->HandleAvailableUpdate(CStr("98"), CStr("https://updates.example/zorvik_98_amd64.deb"),
                                   CStr(path.c_str()), c.signature);
    EXPECT_EQ(spawned, c.spawned) << c.what;
    std::vector<std::pair<int, std::string>> reports;
    for (const auto& report : sink.reports()) reports.emplace_back(report.severity, report.message);
    EXPECT_EQ(reports, c.reports) << c.what;
    if (!c.installOn || c.signature.IsEmpty()) {
      ASSERT_FALSE(sink.reports().empty());
      EXPECT_EQ(sink.reports()[0].code, ZVCode::xSoftwareUpdateAvailable);
      EXPECT_NE(sink.reports()[0].details.find("https://updates.example/zorvik_98_amd64.deb"), std::string::npos)
          << c.what;
    }
    if (c.spawnFailure != 0) {
      EXPECT_EQ(sink.reports().back().code, ZVCode::xStartUpdateFailed);
    }
  }

  // Not configured: nothing at all.
  ZorvikManager unconfigured(nullptr, nullptr, environment);
  RecordingEventSink sink;
  TraceLevelScope level(3);
  spawned.clear();
  unconfigured.HandleAvailableUpdate(CStr("98"), CStr("https://x/"), CStr(path.c_str()), signature);
  EXPECT_TRUE(sink.reports().empty());
  EXPECT_TRUE(spawned.empty());
}

TEST_F(ZorvikManagerConfigTest, UpdateErrorsAreReportedAndInformationIsNot) {
  auto managed = MakeManager({});
  RecordingEventSink sink;
  TraceLevelScope level(3);
  managed->OnUpdateMessage(IUpdaterResponse::kInformation, CStr("You have the latest version."));
  managed->OnUpdateMessage(IUpdaterResponse::kError, CStr("The feed could not be read."));
  ASSERT_EQ(sink.reports().size(), 1u);
  EXPECT_EQ(sink.reports()[0].severity, 2);
  EXPECT_EQ(sink.reports()[0].code, ZVCode::xUpdateCheckInfo);
  EXPECT_EQ(sink.reports()[0].message, "The feed could not be read.");
}

}  // namespace
