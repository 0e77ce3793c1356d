#include "config/BucketConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "config/ConfigTreeCompare.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "onlinedisk/types/FoundBucketInfo.h"

namespace {

const char* const kLegacyName = "0123456789abcdef0123-Work";

std::string Disk(const std::string& children) { return "<v><BucketConfig>" + children + "</BucketConfig></v>"; }

BackupJobConfig* NewJob(int32_t type) {
  auto* job = new BackupJobConfig();
  job->backupJobType.ConfigInt::SetValue(type);
  return job;
}

std::vector<int32_t> JobTypes(const BucketConfig& bucket) {
  std::vector<int32_t> types;
  for (const BackupJobConfig* job = bucket.backupJobs.GetHead(); job != nullptr; job = job->next) {
    types.push_back(job->backupJobType.GetNumber());
  }
  return types;
}

// A disk with a drive, two sync folders and jobs of the types given; every
// flag clear.
std::unique_ptr<BucketConfig> CleanDisk(const char* name, int32_t disabled, const std::vector<int32_t>& jobTypes) {
  BucketConfig disk;
  disk.bucketName.SetValue(CStr(name));
  disk.accountType.SetValue(atAmazonShared);
  disk.bucketDisabledFeatures.SetValue(disabled);
  disk.networkDrive.mapDrive.SetValue(CStr("Z:"));
  disk.networkDrive.mountPath.SetValue(CStr("/mnt/z"));
  disk.syncConfig.Append(new BackupDirectoryConfig());
  disk.syncConfig.Append(new BackupDirectoryConfig());
  for (int32_t type : jobTypes) disk.AddBackupJob(NewJob(type));
  return std::make_unique<BucketConfig>(disk, false);
}

TEST(BucketConfig, AccountTypeRuleResolvesUnknownTypeOnLoad) {
  struct Case {
    const char* label;
    std::string children;
    int32_t type;
    bool modified;
  } cases[] = {
      {"no type, no secret key", "<bucketName>b</bucketName>", atAmazonShared, true},
      {"no type, own secret key", "<secretKey>S</secretKey>", atAmazonPersonal, true},
      {"type 3 stored", "<accountType>3</accountType>", atAmazonShared, true},
      {"Cloud Files stays", "<accountType>2</accountType><secretKey>S</secretKey>", atCloudFiles, false},
      {"unknown number stays", "<accountType>9</accountType>", 9, false},
  };
  for (const Case& c : cases) {
    BucketConfig disk;
    LoadItemText(disk, Disk(c.children));
    EXPECT_EQ(c.type, disk.accountType.GetNumber()) << c.label;
    EXPECT_EQ(c.modified, disk.accountType.IsModified()) << c.label;
  }
}

TEST(BucketConfig, CopyResolvesUnknownTypeWhateverKeepModified) {
  for (bool keep : {false, true}) {
    BucketConfig plain;
    BucketConfig withKey;
    withKey.secretKey.SetValue(CStr("S"));
    EXPECT_EQ(atAmazonShared, BucketConfig(plain, keep).accountType.GetValue());
    EXPECT_EQ(atAmazonPersonal, BucketConfig(withKey, keep).accountType.GetValue());
    EXPECT_TRUE(BucketConfig(plain, keep).accountType.IsModified());
  }
}

TEST(BucketConfig, BackendIdSurvivesACopyButNotASaveAndReload) {
  BucketConfig disk;
  disk.backendBucketID.SetValue(CStr("4711"));
  EXPECT_EQ(CStr("4711"), BucketConfig(disk, false).backendBucketID.GetValue());
  const std::string xml = SaveItemText(disk);
  EXPECT_EQ(std::string::npos, xml.find("4711"));
  BucketConfig back;
  LoadItemText(back, xml);
  EXPECT_EQ(CStr("0"), back.backendBucketID.GetValue());

  BucketConfig unchanged;
  unchanged.backendBucketID.SetValue(CStr("12"));
  EXPECT_FALSE(unchanged.IsModified());
}

TEST(BucketConfig, DisabledFeatures7ClearDriveSyncAndFileLevelJobs) {
  const std::unique_ptr<BucketConfig> disk = CleanDisk(kLegacyName, 7, {0, 1, 0, 1, 2});
  ASSERT_FALSE(disk->IsModified());
  disk->ApplyDisabledFeatures();
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(disk->networkDrive.Setting(i).IsEmpty()) << i;
  EXPECT_TRUE(disk->networkDrive.mapDrive.IsModified());
  EXPECT_TRUE(disk->networkDrive.mountPath.IsModified());
  EXPECT_FALSE(disk->networkDrive.mountVolume.IsModified());  // was empty already
  EXPECT_TRUE(disk->syncConfig.IsEmpty());
  EXPECT_TRUE(disk->syncConfig.IsListModified());
  EXPECT_EQ((std::vector<int32_t>{1, 1, 2}), JobTypes(*disk));
  EXPECT_TRUE(disk->backupJobs.IsListModified());
  EXPECT_FALSE(disk->IsOnlineDiskAllowed());
  EXPECT_FALSE(disk->IsSyncAllowed());
}

TEST(BucketConfig, DisabledFeaturesByTable) {
  struct Case {
    const char* label;
    const char* name;
    int32_t disabled;
    bool driveKept;
    int32_t syncFolders;
    std::vector<int32_t> jobs;
    bool modified;
  } cases[] = {
      {"nothing switched off", kLegacyName, 0, true, 2, {0, 1, 2}, false},
      {"compat disk loses its sync folders", "plain", 0, true, 0, {0, 1, 2}, true},
      {"no online disk", kLegacyName, 1, false, 2, {0, 1, 2}, true},
      {"no sync", kLegacyName, 2, true, 0, {0, 1, 2}, true},
      {"no backup jobs at all", kLegacyName, 8, true, 2, {2}, true},
      {"other bits do nothing", kLegacyName, 16 | 64, true, 2, {0, 1, 2}, false},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<BucketConfig> disk = CleanDisk(c.name, c.disabled, {0, 1, 2});
    disk->ApplyDisabledFeatures();
    EXPECT_EQ(c.driveKept, disk->networkDrive.IsMountSettingSet(0)) << c.label;
    EXPECT_EQ(c.syncFolders, disk->syncConfig.GetCount()) << c.label;
    EXPECT_EQ(c.jobs, JobTypes(*disk)) << c.label;
    EXPECT_EQ(c.modified, disk->IsModified()) << c.label;
    EXPECT_EQ(c.disabled, disk->bucketDisabledFeatures.GetValue()) << c.label;
  }
}

TEST(BucketConfig, EveryLoadGivesJobFoldersFreshNumbersAndRenumberAlsoTheJobs) {
  const std::string xml = Disk(
      "<backupJobs><value><BackupJobConfig><backupJobID>40</backupJobID><backupDirectories>"
      "<value><BackupDirectoryConfig><backupDirectoryID>7</backupDirectoryID></BackupDirectoryConfig></value>"
      "</backupDirectories></BackupJobConfig></value></backupJobs>"
      "<syncConfig><value><BackupDirectoryConfig><backupDirectoryID>9</backupDirectoryID></BackupDirectoryConfig>"
      "</value></syncConfig>");
  BucketConfig first;
  LoadItemText(first, xml, nullptr, false);
  BucketConfig second;
  LoadItemText(second, xml, nullptr, false);
  const BackupJobConfig* job1 = first.backupJobs.GetHead();
  const BackupJobConfig* job2 = second.backupJobs.GetHead();
  EXPECT_EQ(40, job1->backupJobID.GetValue());
  EXPECT_EQ(&first, job1->bucketConfig);
  const int32_t folder1 = job1->backupDirectories.GetHead()->backupDirectoryID.GetValue();
  const int32_t folder2 = job2->backupDirectories.GetHead()->backupDirectoryID.GetValue();
  EXPECT_NE(7, folder1);
  EXPECT_NE(folder1, folder2);
  EXPECT_EQ(job1, job1->backupDirectories.GetHead()->backupJobConfig);
  EXPECT_EQ(9, first.syncConfig.GetHead()->backupDirectoryID.GetValue());
  EXPECT_EQ(nullptr, first.syncConfig.GetHead()->backupJobConfig);

  const int32_t before = BackupJobConfig::NextJobNumber();
  BucketConfig renumbered;
  LoadItemText(renumbered, xml, nullptr, true);
  EXPECT_EQ(before + 1, renumbered.backupJobs.GetHead()->backupJobID.GetValue());
  EXPECT_TRUE(renumbered.backupJobs.GetHead()->backupJobID.IsModified());
}

TEST(BucketConfig, AddBackupJobNumbersAndAttachesTheJob) {
  BucketConfig disk;
  auto* job = new BackupJobConfig();
  disk.AddBackupJob(job);
  auto* next = new BackupJobConfig();
  disk.AddBackupJob(next);
  EXPECT_EQ(&disk, job->bucketConfig);
  EXPECT_EQ(job->backupJobID.GetValue() + 1, next->backupJobID.GetValue());
  EXPECT_TRUE(disk.backupJobs.IsListModified());

  BucketConfig copy(disk, true);
  EXPECT_EQ(&copy, copy.backupJobs.GetHead()->bucketConfig);
  EXPECT_EQ(nullptr, copy.globalConfig);
}

TEST(BucketConfig, CacheDirectoryIsInsideTheCacheFolder) {
  GlobalConfig config;
  config.cacheDirectory.SetValue(CStr("/var/cache/zv/"));
  BucketConfig* disk = new BucketConfig();
  config.AddBucket(disk);
  const std::string adv = "zv2-0123456789abcdef0123456789abcdef-us/Disk";
  disk->bucketName.SetValue(CStr(adv.c_str()));
  EXPECT_EQ(CStr(("/var/cache/zv/" + adv + "/").c_str()), disk->GetCacheDirectory());
  config.cacheDirectory.SetValue(CStr("/var/cache/zv"));
  disk->bucketName.SetValue(CStr("plain"));
  EXPECT_EQ(CStr("/var/cache/zv/plain/"), disk->GetCacheDirectory());

  for (const char* name : {"..", "a/../../etc", "../x", "x/.."}) {
    disk->bucketName.SetValue(CStr(name));
    try {
      disk->GetCacheDirectory();
      ADD_FAILURE() << name;
    } catch (const ZVException& e) {
      EXPECT_EQ(86, e.GetCode()) << name;
    }
  }
  disk->bucketName.SetValue(CStr("a..b"));
  EXPECT_EQ(CStr("/var/cache/zv/a..b/"), disk->GetCacheDirectory());
}

TEST(BucketConfig, AccountNameByType) {
  GlobalConfig config;
  config.amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("Work"), CStr("AK1"), CStr("S1")));
  struct Case {
    int32_t type;
    const char* accessKey;
    const char* name;
  } cases[] = {
      {0, "AK1", "Work"}, {0, "ak1", "Unknown"}, {1, "AK1", "Amazon S3"},
      {2, "", "Rackspace Cloud Files"}, {3, "", "Unknown"}, {-5, "", "Unknown"},
  };
  BucketConfig* disk = new BucketConfig();
  config.AddBucket(disk);
  for (const Case& c : cases) {
    disk->accountType.ConfigInt::SetValue(c.type);
    disk->accessKey.SetValue(CStr(c.accessKey));
    EXPECT_EQ(CStr(c.name), disk->GetAccountName()) << c.type << " " << c.accessKey;
  }
  disk->accessKey.SetValue(CStr("AK1"));
  EXPECT_EQ(CStr("S1"), disk->GetSecretKey());
  disk->accessKey.SetValue(CStr("AK2"));
  EXPECT_EQ(CStr(""), disk->GetSecretKey());
}

TEST(BucketConfig, OwnerIsRequiredForAccountQueries) {
  BucketConfig disk;
  disk.accountType.SetValue(atAmazonShared);
  for (int query = 0; query < 3; ++query) {
    try {
      if (query == 0) disk.GetAccountName();
      if (query == 1) disk.GetSecretKey();
      if (query == 2) disk.GetCacheDirectory();
      ADD_FAILURE() << query;
    } catch (const ZVException& e) {
      EXPECT_EQ(89, e.GetCode());
      EXPECT_EQ(CStr("globalConfig != NULL"), e.GetErrorDetails());
    }
  }
}

TEST(BucketConfig, CreatedFromAFoundDiskTakesItsFieldsButNotItsSecretKey) {
  GlobalConfig config;
  FoundBucketInfo found;
  found.fileName = "cfzv2-eu-Music";
  found.accountType = 2;
  found.accessKey = "AK";
  found.secretKey = "SK";
  found.password = "disk password";
  found.access = 1;
  found.bucketID = 314;
  found.disabledFeatures = 4;
  found.plusServer = "s7.example";
  std::unique_ptr<BucketConfig> disk(BucketConfig::CreateFromFoundBucketInfo(found, &config));
  EXPECT_EQ(&config, disk->globalConfig);
  EXPECT_TRUE(config.buckets.IsEmpty());
  EXPECT_EQ(atCloudFiles, disk->accountType.GetValue());
  EXPECT_EQ(CStr("AK"), disk->accessKey.GetValue());
  EXPECT_EQ(CStr("cfzv2-eu-Music"), disk->bucketName.GetValue());
  EXPECT_EQ(1, disk->bucketAccess.GetValue());
  EXPECT_EQ(4, disk->bucketDisabledFeatures.GetValue());
  EXPECT_EQ(CStr("disk password"), disk->encryptionKey.GetValue());
  EXPECT_EQ(CStr("314"), disk->backendBucketID.GetValue());
  EXPECT_EQ(CStr("s7.example"), disk->plusServer.GetValue());
  EXPECT_TRUE(disk->secretKey.IsEmpty());
  EXPECT_TRUE(disk->encryptionKey.IsModified());
  EXPECT_FALSE(disk->secretKey.IsModified());
  EXPECT_EQ(CStr("Music"), disk->GetDisplayName());
  EXPECT_EQ(CStr("Rackspace Cloud Files"), disk->GetAccountName());
}

TEST(ConfigNetworkDrive, IndexesTheThreeSettings) {
  ConfigNetworkDrive drive;
  drive.mapDrive.SetValue(CStr("Q:"));
  drive.mountPath.SetValue(CStr("/mnt/q"));
  EXPECT_EQ(CStr("Q:"), drive.GetMountSetting(0));
  EXPECT_FALSE(drive.IsMountSettingSet(1));
  EXPECT_EQ(CStr("/mnt/q"), drive.GetMountSetting(2));
  EXPECT_EQ(CStr("/mnt/q"), drive.GetMountSetting(-1));
  EXPECT_TRUE(drive.IsMountSettingSet(99));
}

TEST(BucketConfig, CompareDisplayNamesIgnoresCaseAndLayoutPrefixes) {
  struct Case {
    const char* a;
    int32_t aAccount;
    const char* b;
    int32_t bAccount;
    int expected;
  };
  const Case cases[] = {
      {"cfzv2-eu-music", 2, "zv2-0123456789abcdef0123456789abcdef-us/7-Music", 0, 0},
      {"Alpha", 0, "beta", 0, -1},
      {"cfzv2-us-Zeta", 2, "alpha", 0, 1},
      {"0123456789abcdef0123-Work", 0, "WORK", 0, 0},
  };
  for (const Case& c : cases) {
    BucketConfig a;
    a.bucketName.SetValue(CStr(c.a));
    a.accountType.SetValue(static_cast<BucketAccountType>(c.aAccount));
    BucketConfig b;
    b.bucketName.SetValue(CStr(c.b));
    b.accountType.SetValue(static_cast<BucketAccountType>(c.bAccount));
    EXPECT_EQ(c.expected, BucketConfig::CompareDisplayNames(a, b)) << c.a << " " << c.b;
    EXPECT_EQ(-c.expected, BucketConfig::CompareDisplayNames(b, a)) << c.a << " " << c.b;
  }
}

}  // namespace
