#include "config/LegacySettingsImport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigFileTestSupport.h"
#include "config/ConfigTreeCompare.h"
#include "config/GlobalConfig.h"
#include "config/ZVConfiguration.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZorvikSecurityUtil.h"
#include "support/CaughtException.h"

namespace {

std::vector<std::string> Strings(const ConfigStringArray& array) {
  std::vector<std::string> strings;
  for (int32_t i = 0; i < array.GetCount(); ++i) strings.push_back(Str(array.GetAt(i)));
  return strings;
}

// --- the Key=Value text --------------------------------------------------------------------------

TEST(ZVConfiguration, ReadsKeysAnywhereWithTheOlderRules) {
  using Field = std::function<std::string(const ZVConfiguration&)>;
  const Field bucket = [](const ZVConfiguration& c) { return Str(c.bucket); };
  const Field encrypt = [](const ZVConfiguration& c) { return c.encrypt ? "on" : "off"; };
  const Field port = [](const ZVConfiguration& c) { return std::to_string(c.listenPort); };
  const Field cacheSize = [](const ZVConfiguration& c) { return std::to_string(c.maxCacheSize); };
  const Field ssl = [](const ZVConfiguration& c) { return c.useSSL ? "on" : "off"; };
  const Field user = [](const ZVConfiguration& c) { return Str(c.loginUsername) + "|" + Str(c.loginTicket); };
  const Field cache = [](const ZVConfiguration& c) { return Str(c.cacheDirectory); };
  const Field secret = [](const ZVConfiguration& c) { return Str(c.secretKey); };
  struct Case {
    const char* text;
    Field field;
    std::string expected;
  } cases[] = {
      {"Bucket=---mydisk\n", bucket, "mydisk"},
      {"AccessKeyID=K\r\nBucket=mydisk\r\n", bucket, "a5f3c6a11b3839d46af9fb43c97c188-mydisk"},
      {"Encrypt=1\n", encrypt, "off"},
      {"EncryptionKey=k\nEncrypt=1\n", encrypt, "on"},
      {"junk ListenPort=2800 trailing\n", port, "2800"},
      {"MaxCacheSize=5\nMaxCacheSize=7\n", cacheSize, "5"},
      {"UseSSL=2\n", ssl, "off"},
      {"UseSSL=0\n", ssl, "off"},
      {"", ssl, "on"},
      {"LoginUsername=bob\rLoginTicket=t", user, "bob|t"},
      {"CacheDirectory=/var/cache/zv\n", cache, "/var/cache/zv/"},
      {"CacheDirectory=E:\\Cache\n", cache, "/Cache/"},
      {"CacheDirectory=\\\\server\\cache\n", cache, "/var/lib/zorvik/cache/"},
      {"SecretKey=PROTECTED:bm90IGZvciB0aGlzIGFjY291bnQ=\n", secret, ""},
  };
  SettingsFolders folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZVConfiguration legacy;
    legacy.LoadSettingsFromString(CStr(c.text));
    EXPECT_EQ(c.expected, c.field(legacy));
  }
}

TEST(LegacySettingsImport, DriveLetterPathsBecomeLocalAndSharesHaveNoLocalForm) {
  struct Case {
    const char* legacy;
    bool converts;
    const char* local;
  } cases[] = {
      {"C:\\Users\\a", true, "/Users/a"},
      {"c:\\Users\\a\\", true, "/Users/a/"},
      {"D:", true, "/"},
      {"D:\\", true, "/"},
      {"D:data\\x", true, "/data/x"},
      {"\\dir\\x", true, "/dir/x"},
      {"/already/local", true, "/already/local"},
      {"relative\\name.txt", true, "relative/name.txt"},
      {"*.tmp", true, "*.tmp"},
      {"", true, ""},
      {"\\\\server\\share\\x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legacy);
    CStr local("stale");
    EXPECT_EQ(c.converts, LocalPathFromLegacyPath(CStr(c.legacy), local));
    EXPECT_EQ(c.local, Str(local));
  }
}

// --- the import ----------------------------------------------------------------------------------

const char* const kJobFile =
    "<BackupConfiguration>"
    "<BackupJob><directoryName>c:\\Users\\a\\Documents</directoryName><basePath>\\C\\Users\\a\\Documents</basePath>"
    "<includeSubdirs>1</includeSubdirs><excludeFiles><f>*.tmp</f><f></f></excludeFiles>"
    "<excludeDirs><d>C:\\Users\\a\\Documents\\Cache</d></excludeDirs></BackupJob>"
    "<BackupJob><directoryName>\\\\server\\share\\x</directoryName></BackupJob>"
    "<BackupJob><directoryName>D:\\Data</directoryName><includeTypeSetting>3</includeTypeSetting>"
    "<fileList><f>D:\\Data\\a.txt</f><f>\\\\server\\b.txt</f></fileList></BackupJob>"
    "<defaultBucket>---other-disk</defaultBucket>"
    "<backupInterval>6</backupInterval><dayOfWeek>3</dayOfWeek><hourOfDay>22</hourOfDay><minOfHour>15</minOfHour>"
    "<speedLimit>64</speedLimit><useSnapshots>0</useSnapshots><autoCleanup>1</autoCleanup>"
    "<ignoreTZChanges>1</ignoreTZChanges><maxBackupMin>90</maxBackupMin>"
    "</BackupConfiguration>";

std::string SettingsText(const std::string& protectedPassword) {
  return "LoginUsername=someone@example.com\n"
         "LoginPassword=PROTECTED:" + protectedPassword + "\n"
         "AccessKeyID=AKIAOLD\nSecretKey=OLDSECRET\nBucket=photos\nListenPort=2700\n"
         "CacheDirectory=C:\\ProgramData\\Zorvik\\cache\nCacheCheckInterval=60\nMaxCacheSize=2000\n"
         "AsyncOperations=0\nEncrypt=1\nEncryptionKey=enc-key\nDecryptionKeys=old1,,old2\nUseSSL=0\n"
         "RetryCount=3\nLogDuration=10\nArchiveFlag=10\nArchiveDuration=30\nMaxArchiveSize=100\n"
         "ProxyServer=u:p@proxy:8080\nMapDrive=Q\nPlusFallback=0\nEnableSync=0\n";
}

TEST(LegacySettingsImport, FixtureImportsToTheExpectedTree) {
  SettingsFolders folders;
  const CStr protectedPassword = EncryptSettingsData("LoginPassword", CStr("login-secret"),
                                                     ConfigProtectedString::GetDataProtectionOptions());
  SettingsFolders::Write(folders.User() + kLegacySettingsFileName, SettingsText(Str(protectedPassword)));
  SettingsFolders::Write(folders.User() + kLegacyBackupFileName, kJobFile);

  std::unique_ptr<GlobalConfig> config(ZorvikConfigFile::ImportGlobalConfigFromFile("typed password"));
  ASSERT_NE(nullptr, config);
  EXPECT_EQ(2700, config->listenPort.GetValue());
  EXPECT_EQ(CStr("/ProgramData/Zorvik/cache/"), config->cacheDirectory.GetValue());
  EXPECT_EQ(10, config->logDuration.GetValue());
  EXPECT_FALSE(config->useSSL.GetValue());
  EXPECT_FALSE(config->enableSync.GetValue());
  EXPECT_EQ(CStr("someone@example.com"), config->loginAccount.userName.GetValue());
  EXPECT_EQ(CStr("login-secret"), config->loginAccount.password.GetValue());
  EXPECT_TRUE(config->proxyServer.enabled.GetValue());
  EXPECT_EQ(CStr("proxy:8080"), config->proxyServer.proxyServer.GetValue());
  EXPECT_EQ(CStr("u"), config->proxyServer.userName.GetValue());
  EXPECT_EQ(CStr("p"), config->proxyServer.password.GetValue());
  EXPECT_TRUE(config->uploadLimit.enableLimit.GetValue());
  EXPECT_EQ(64, config->uploadLimit.rateLimit.GetValue());

  ASSERT_EQ(1, config->amazonAccounts.GetCount());
  EXPECT_TRUE(config->amazonAccounts.IsListModified());
  EXPECT_EQ(CStr("My Amazon S3 Account"), config->amazonAccounts.GetHead()->nickname.GetValue());
  EXPECT_EQ(CStr("OLDSECRET"), config->GetAmazonSecretKey(CStr("AKIAOLD")));

  ASSERT_EQ(2, config->buckets.GetCount());
  const BucketConfig* disk = config->buckets.GetHead();
  EXPECT_EQ(CStr("8eac8d32d095cefaaa64c56a8b3bfee7-photos"), disk->bucketName.GetValue());
  EXPECT_EQ(atAmazonPersonal, disk->accountType.GetValue());
  EXPECT_EQ(CStr("AKIAOLD"), disk->accessKey.GetValue());
  EXPECT_EQ(60, disk->cacheCheckInterval.GetValue());
  EXPECT_EQ(2000, disk->maxCacheSize.GetValue());
  EXPECT_EQ(3, disk->retryCount.GetValue());
  EXPECT_FALSE(disk->asyncOperations.GetValue());
  EXPECT_FALSE(disk->plusFallback.GetValue());
  EXPECT_EQ(CStr("enc-key"), disk->encryptionKey.GetValue());
  EXPECT_EQ((std::vector<std::string>{"old1", "old2"}), Strings(disk->decryptionKeys));
  EXPECT_EQ(2, disk->archiveFlag.GetValue());
  EXPECT_TRUE(disk->archiveConfig.archiveUpdated.GetValue());
  EXPECT_TRUE(disk->archiveConfig.archiveDeleted.GetValue());
  EXPECT_EQ(100, disk->archiveConfig.maxArchiveSize.GetValue());
  EXPECT_EQ(30, disk->archiveCleanupConfig.archiveDuration.GetValue());
  EXPECT_EQ(CStr("Q"), disk->networkDrive.mapDrive.GetValue());
  EXPECT_TRUE(disk->backupJobs.IsEmpty());

  // The job named another bucket: a copy of the disk under that name holds it.
  const BucketConfig* other = disk->next;
  EXPECT_EQ(CStr("other-disk"), other->bucketName.GetValue());
  EXPECT_TRUE(other->networkDrive.mapDrive.IsEmpty());
  EXPECT_EQ(CStr("enc-key"), other->encryptionKey.GetValue());
  EXPECT_NE(disk->bucketID.GetValue(), other->bucketID.GetValue());
  EXPECT_EQ(config.get(), other->globalConfig);
  ASSERT_EQ(1, other->backupJobs.GetCount());
  const BackupJobConfig* job = other->backupJobs.GetHead();
  EXPECT_EQ(other, job->bucketConfig);
  EXPECT_EQ(CStr("My Backup"), job->jobName.GetValue());
  EXPECT_EQ(biWeekly, job->schedule.interval.GetValue());
  EXPECT_EQ(3, job->schedule.dayOfWeek.GetValue());
  EXPECT_EQ(22, job->schedule.hourOfDay.GetValue());
  EXPECT_EQ(15, job->schedule.minOfHour.GetValue());
  EXPECT_FALSE(job->useSnapshots.GetValue());
  EXPECT_TRUE(job->autoCleanup.GetValue());
  EXPECT_TRUE(job->ignoreTZChanges.GetValue());
  EXPECT_EQ(90, job->maxBackupMin.GetValue());

  // The share folder and the share entry are left out.
  ASSERT_EQ(2, job->backupDirectories.GetCount());
  const BackupDirectoryConfig* documents = job->backupDirectories.GetHead();
  EXPECT_EQ(CStr("/Users/a/Documents"), documents->directoryName.GetValue());
  EXPECT_EQ(CStr("/C/Users/a/Documents/"), documents->basePath.GetValue());
  EXPECT_TRUE(documents->includeSubdirs.GetValue());
  EXPECT_EQ(itsWholeFolder, documents->includeType.GetValue());
  EXPECT_EQ(std::vector<std::string>{"*.tmp"}, Strings(documents->excludeFilesWildcard));
  EXPECT_EQ(std::vector<std::string>{"/Users/a/Documents/Cache"}, Strings(documents->excludeDirectoriesWildcard));
  const BackupDirectoryConfig* data = documents->next;
  EXPECT_EQ(CStr("/Data"), data->directoryName.GetValue());
  EXPECT_EQ(CStr("/"), data->basePath.GetValue());
  EXPECT_FALSE(data->includeSubdirs.GetValue());
  EXPECT_EQ(listOfFiles, data->includeType.GetValue());
  EXPECT_EQ(std::vector<std::string>{"/Data/a.txt"}, Strings(data->fileList));
  EXPECT_NE(documents->backupDirectoryID.GetValue(), data->backupDirectoryID.GetValue());

  // The converted tree goes through the settings file unchanged.
  ZorvikConfigFile::SaveConfigToFile(kDefaultConfigFileName, *config);
  std::unique_ptr<GlobalConfig> saved(ZorvikConfigFile::LoadGlobalConfigFromFile("", false, nullptr));
  ASSERT_NE(nullptr, saved);
  EXPECT_EQ("", CompareConfigTrees(*config, *saved,
                                   ConfigCompareOptions{true, {"bucketID", "backupJobID", "backupDirectoryID"}}));
}

TEST(LegacySettingsImport, ArchiveFlagBitsMapToTheDiskSwitches) {
  struct Case {
    int flag;
    int archiveFlag;
    bool updated;
    bool deleted;
  } cases[] = {{5, 1, true, true}, {10, 2, true, true}, {1, 1, true, false},
               {8, 2, false, true}, {3, 3, true, false}, {0, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    SettingsFolders folders;
    SettingsFolders::Write(folders.User() + kLegacySettingsFileName, "ArchiveFlag=" + std::to_string(c.flag) + "\n");
    GlobalConfig config;
    ASSERT_TRUE(ImportLegacySettings(config, ""));
    const BucketConfig* disk = config.buckets.GetHead();
    EXPECT_EQ(c.archiveFlag, disk->archiveFlag.GetValue());
    EXPECT_EQ(c.updated, disk->archiveConfig.archiveUpdated.GetValue());
    EXPECT_EQ(c.deleted, disk->archiveConfig.archiveDeleted.GetValue());
  }
}

TEST(LegacySettingsImport, ProxyAndDecryptionKeyTextsSplitAsTheOlderVersionWroteThem) {
  std::string manyKeys;
  for (int i = 1; i <= 22; ++i) manyKeys += "k" + std::to_string(i) + (i < 22 ? "," : "");
  struct Case {
    std::string line;
    std::function<std::string(const GlobalConfig&)> field;
    std::string expected;
  } cases[] = {
      {"ProxyServer=u:p@proxy:8080", [](const GlobalConfig& c) {
         const ConfigProxyServer& p = c.proxyServer;
         return Str(p.userName.GetValue()) + "|" + Str(p.password.GetValue()) + "|" + Str(p.proxyServer.GetValue());
       }, "u|p|proxy:8080"},
      {"ProxyServer=a@b@host:1", [](const GlobalConfig& c) {
         return Str(c.proxyServer.userName.GetValue()) + "|" + Str(c.proxyServer.proxyServer.GetValue());
       }, "a@b|host:1"},
      {"ProxyServer=host:3128", [](const GlobalConfig& c) {
         return Str(c.proxyServer.proxyServer.GetValue()) + (c.proxyServer.enabled.GetValue() ? " on" : " off");
       }, "host:3128 on"},
      {"ProxyServer=", [](const GlobalConfig& c) { return c.proxyServer.enabled.GetValue() ? "on" : "off"; }, "off"},
      {"DecryptionKeys=a,,b,", [](const GlobalConfig& c) {
         std::string all;
         for (const std::string& key : Strings(c.buckets.GetHead()->decryptionKeys)) all += "[" + key + "]";
         return all;
       }, "[a][b]"},
      {"DecryptionKeys=" + manyKeys, [](const GlobalConfig& c) {
         const ConfigStringArray& keys = c.buckets.GetHead()->decryptionKeys;
         return std::to_string(keys.GetCount()) + " " + Str(keys.GetAt(18)) + " " + Str(keys.GetAt(19));
       }, "20 k19 k20,k21,k22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SettingsFolders folders;
    SettingsFolders::Write(folders.User() + kLegacySettingsFileName, c.line + "\n");
    GlobalConfig config;
    ASSERT_TRUE(ImportLegacySettings(config, ""));
    EXPECT_EQ(c.expected, c.field(config));
  }
}

TEST(LegacySettingsImport, JobsWithoutFoldersAreDroppedAndAJobWithoutBucketJoinsTheDisk) {
  struct Case {
    const char* label;
    const char* jobFile;
    int disks;
    int jobsOnFirst;
  } cases[] = {
      {"no folders", "<BackupConfiguration><defaultBucket>---x</defaultBucket></BackupConfiguration>", 1, 0},
      {"share folders only", "<backupconfiguration><BackupJob><directoryName>\\\\s\\x</directoryName></BackupJob>"
                             "<BackupJob><directoryName>C:\\a</directoryName><basePath>\\\\s\\a</basePath></BackupJob>"
                             "<defaultBucket>---x</defaultBucket></backupconfiguration>", 1, 0},
      {"no bucket named", "<BackupConfiguration><BackupJob><directoryName>C:\\a</directoryName></BackupJob>"
                          "</BackupConfiguration>", 1, 1},
      {"same bucket", "<BackupConfiguration><BackupJob><directoryName>C:\\a</directoryName></BackupJob>"
                      "<defaultBucket>disk</defaultBucket></BackupConfiguration>", 1, 1},
      {"another root", "<Other><BackupJob><directoryName>C:\\a</directoryName></BackupJob></Other>", 1, 0},
      {"not XML", "<BackupConfiguration><BackupJob>", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SettingsFolders folders;
    SettingsFolders::Write(folders.User() + kLegacySettingsFileName, "AccessKeyID=K\nBucket=disk\n");
    SettingsFolders::Write(folders.User() + kLegacyBackupFileName, c.jobFile);
    GlobalConfig config;
    ASSERT_TRUE(ImportLegacySettings(config, ""));
    EXPECT_EQ(c.disks, config.buckets.GetCount());
    EXPECT_EQ(c.jobsOnFirst, config.buckets.GetHead()->backupJobs.GetCount());
    EXPECT_FALSE(config.uploadLimit.enableLimit.GetValue());
  }
}

TEST(LegacySettingsImport, ProtectedOlderTextOpensWithThePasswordGiven) {
  SettingsFolders folders;
  const CStr text = "PROTECT-STARTUP:" + EncryptWithPassword(CStr("AccessKeyID=K\nBucket=---disk\n"),
                                                             (CStr(kDefaultLegacySettingsKey) + "pw").c_str());
  SettingsFolders::Write(folders.User() + kLegacySettingsFileName, Str(text));

  std::unique_ptr<GlobalConfig> config(ZorvikConfigFile::ImportGlobalConfigFromFile("pw"));
  ASSERT_NE(nullptr, config);
  EXPECT_EQ(CStr("disk"), config->buckets.GetHead()->bucketName.GetValue());
  EXPECT_EQ(CStr("pw"), config->loginAccount.password.GetValue());

  EXPECT_EQ(75, CaughtFrom([] { ZorvikConfigFile::ImportGlobalConfigFromFile("wrong"); }).GetCode());
  EXPECT_EQ(Str(text), ReadWholeFile(folders.User() + kLegacySettingsFileName));
}

TEST(LegacySettingsImport, CurrentSettingsFileWinsAndNothingFoundIsNone) {
  SettingsFolders folders;
  EXPECT_EQ(nullptr, ZorvikConfigFile::ImportGlobalConfigFromFile(""));

  SettingsFolders::Write(folders.User() + kLegacySettingsFileName, "Bucket=---legacy\n");
  GlobalConfig current;
  SettingsFolders::Write(folders.User() + kDefaultConfigFileName,
                         Str(ZorvikConfigFile::SaveConfigToBuffer(current, false)));
  std::unique_ptr<GlobalConfig> config(ZorvikConfigFile::ImportGlobalConfigFromFile(""));
  ASSERT_NE(nullptr, config);
  EXPECT_EQ(current.configGUID.GetValue(), config->configGUID.GetValue());
  EXPECT_TRUE(config->buckets.IsEmpty());
}

TEST(LegacySettingsImport, SettingsBesideTheProgramLeaveAnEmptySettingsFileThere) {
  SettingsFolders folders;
  SettingsFolders::Write(folders.Program() + kLegacySettingsFileName, "Bucket=---beside\n");
  SettingsFolders::Write(folders.User() + kLegacySettingsFileName, "Bucket=---user\n");
  GlobalConfig config;
  ASSERT_TRUE(ImportLegacySettings(config, ""));
  EXPECT_EQ(CStr("beside"), config.buckets.GetHead()->bucketName.GetValue());
  const CStr placeholder = folders.Program() + kDefaultConfigFileName;
  EXPECT_EQ("", ReadWholeFile(placeholder));
  EXPECT_EQ(kSecretFileMode, SettingsFolders::Mode(placeholder));
  EXPECT_EQ(placeholder, ZorvikConfigFile::GetConfigFilePath(kDefaultConfigFileName, 2));

  // A file already there is never emptied.
  SettingsFolders::Write(placeholder, "<configuration/>");
  GlobalConfig again;
  ASSERT_TRUE(ImportLegacySettings(again, ""));
  EXPECT_EQ("<configuration/>", ReadWholeFile(placeholder));
}

}  // namespace
