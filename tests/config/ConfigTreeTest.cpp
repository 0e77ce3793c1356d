// The settings tree as a whole: the element order of every group, and trips
// of the whole tree through XML.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "config/ConfigTreeCompare.h"
#include "config/GlobalConfig.h"

namespace {

using Tags = std::vector<std::string>;

struct OrderCase {
  const char* element;
  std::function<std::unique_ptr<ConfigItem>()> make;
  Tags children;
};

TEST(ConfigTree, EveryGroupWritesItsChildrenInTheStoredOrder) {
  const OrderCase cases[] = {
      {"GlobalConfig", [] { return std::make_unique<GlobalConfig>(); },
       {"configGUID", "proxyServer", "listenPort", "cacheDirectory", "logDuration", "largeWindows", "useSSL",
        "loginAccount", "enableUpdateCheck", "enableSyncOverlays", "sendGrowlNotifications", "enableUpdateInstall",
        "enableSync", "passwordPrompt", "securityFlags", "computerName", "useFileSystemDriver",
        "useFileSystemNetworkRedirector", "uploadLimit", "downloadLimit", "amazonAccounts", "buckets", "loginTicket",
        "enableDebugMode", "useServiceNet", "PublishConfig", "subAccountFlag", "updatePublicKey"}},
      {"proxyServer", [] { return std::make_unique<ConfigProxyServer>("proxyServer"); },
       {"enabled", "proxyServer", "userName", "password", "proxyType"}},
      {"loginAccount", [] { return std::make_unique<ConfigAccount>(); }, {"userName", "password", "domain"}},
      {"uploadLimit", [] { return std::make_unique<ConfigRateLimit>("uploadLimit"); },
       {"enableLimit", "rateLimit", "limitTimeRange", "startTime", "endTime"}},
      {"amazonAccount", [] { return std::make_unique<ConfigAmazonAccount>(); }, {"accessKey", "secretKey", "nickname"}},
      {"PublishConfig", [] { return std::make_unique<PublishConfig>(); }, {"publishActive", "bucketID", "timeToLive"}},
      {"BucketConfig", [] { return std::make_unique<BucketConfig>(); },
       {"bucketName", "plusServer", "bucketID", "accountType", "accessKey", "secretKey", "cacheCheckInterval",
        "maxCacheSize", "retryCount", "asyncOperations", "uploadDsstore", "encryptionKey", "decryptionKeys",
        "useFastCopy", "uploadResume", "deltaUpdates", "plusFallback", "archiveFlag", "archiveConfig",
        "archiveCleanupConfig", "networkDrive", "localhostDriveMapping", "archivePath", "bucketAccess",
        "bucketDisabledFeatures", "blockBackupGUID", "backupJobs", "syncConfig", "linuxAllowOthers",
        "lastBackupValidationResult"}},
      {"networkDrive", [] { return std::make_unique<ConfigNetworkDrive>(); }, {"mapDrive", "mountVolume", "mountPath"}},
      {"BackupJobConfig", [] { return std::make_unique<BackupJobConfig>(); },
       {"jobName", "enabled", "backupJobID", "backupJobGUID", "schedule", "maxBackupMin", "runMissedAsap",
        "wakeFromSleep", "autoCleanup", "useSnapshots", "ignoreTZChanges", "multipleUploads", "customArchiveConfig",
        "archiveConfig", "archiveCleanupConfig", "backupDirectories", "reportSummaries", "reportLogs",
        "networkShares", "backupJobType", "scriptsEnabled", "preBackupScript", "postBackupScript",
        "failureBackupScript"}},
      {"schedule", [] { return std::make_unique<ConfigBackupSchedule>(); },
       {"interval", "dayOfWeek", "hourOfDay", "minOfHour"}},
      {"archiveConfig", [] { return std::make_unique<ConfigArchiveSettings>(); },
       {"archiveUpdated", "archiveDeleted", "maxArchiveSize", "maxArchiveCount", "enableExcludeTypes",
        "enableExcludeFolders", "archiveExcludeTypes", "archiveExcludeFolders"}},
      {"archiveCleanupConfig", [] { return std::make_unique<ConfigArchiveCleanup>(); },
       {"minArchiveCount", "archiveDuration"}},
      {"BackupDirectoryConfig", [] { return std::make_unique<BackupDirectoryConfig>(); },
       {"directoryName", "backupDirectoryID", "includeSubdirs", "alwaysBackup", "basePath", "fileList",
        "includeType", "excludeDirectories", "excludeFiles", "excludeDirectoriesWildcard", "excludeFilesWildcard",
        "syncDirection"}},
      {"NetworkShareConfig", [] { return std::make_unique<NetworkShareConfig>(); },
       {"uncPath", "username", "password"}},
  };
  for (const OrderCase& c : cases) {
    const std::unique_ptr<ConfigItem> item = c.make();
    EXPECT_EQ(std::string(c.element), item->GetName());
    EXPECT_EQ(c.children, WrittenChildTags(*item)) << c.element;
  }
}

TEST(ConfigTree, DefaultsAreWrittenAsStored) {
  const std::string bucket = SaveItemText(BucketConfig());
  for (const char* expected :
       {"<plusServer>s0.zorvikserver.com</plusServer>", "<accountType>3</accountType>",
        "<cacheCheckInterval>120</cacheCheckInterval>", "<asyncOperations>1</asyncOperations>",
        "<uploadDsstore>0</uploadDsstore>", "<archivePath>/~VersionArchive</archivePath>",
        "<maxArchiveSize>5000</maxArchiveSize>", "<archiveDuration>95</archiveDuration>", "<bucketName></bucketName>",
        "<backupJobs></backupJobs>", "<decryptionKeys></decryptionKeys>"}) {
    EXPECT_NE(std::string::npos, bucket.find(expected)) << expected;
  }
  EXPECT_EQ(std::string::npos, bucket.find("modified"));
  EXPECT_EQ(std::string::npos, bucket.find("backendBucketID"));
}

// A tree with a value in every corner: accounts, two disks (one with a job,
// sync folders and keys), proxy, limits, login. Job folders only when asked:
// they are numbered afresh on every load.
std::unique_ptr<GlobalConfig> RichTree(bool withJobFolders) {
  auto config = std::make_unique<GlobalConfig>();
  config->proxyServer.SetProxyURL(CStr("socks5://proxy user:proxy pw@proxy:1080"));
  config->listenPort.SetValue(3000);
  config->logDuration.SetValue(2147483647);
  config->loginAccount.SetValue(0, CStr("user@example"));
  config->loginAccount.SetValue(1, CStr("login password"));
  config->securityFlags.SetValue(16 | 2 | 128);
  config->uploadLimit.enableLimit.SetValue(true);
  config->uploadLimit.startTime.SetValue(22 * 60);
  config->downloadLimit.rateLimit.SetValue(50);
  config->loginTicket.SetValue(CStr("ticket"));
  config->publishConfig.timeToLive.SetValue(30);
  config->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("Work"), CStr("AK1"), CStr("secret one")));

  auto* disk = new BucketConfig();
  disk->bucketName.SetValue(CStr("zv2-0123456789abcdef0123456789abcdef-eu/Photos"));
  disk->accountType.SetValue(atAmazonPersonal);
  disk->accessKey.SetValue(CStr("AK1"));
  disk->encryptionKey.SetValue(CStr("disk key"));
  ZorvikStringArray keys;
  keys.Add("old key 1");
  keys.Add("old key 2");
  disk->decryptionKeys.SetValues(keys);
  disk->networkDrive.mountPath.SetValue(CStr("/mnt/photos"));
  disk->bucketDisabledFeatures.SetValue(64);
  ZorvikStringArray folders;
  folders.Add("/~VersionArchive/tmp");
  disk->archiveConfig.archiveExcludeFolders.SetValues(folders);
  auto* syncFolder = new BackupDirectoryConfig();
  syncFolder->basePath.SetValue(CStr("/home/me/Photos/"));
  syncFolder->syncDirection.SetValue(dsOnlineToLocal);
  disk->syncConfig.Append(syncFolder);
  auto* job = new BackupJobConfig();
  job->jobName.SetValue(CStr("Docs"));
  job->SetNetworkShareCredentials(CStr("//nas/docs"), CStr("nas"), CStr("nas password"));
  if (withJobFolders) {
    auto* folder = new BackupDirectoryConfig();
    folder->basePath.SetValue(CStr("/srv/docs/"));
    job->AddBackupDirectory(folder);
  }
  disk->AddBackupJob(job);
  config->AddBucket(disk);

  auto* other = new BucketConfig();
  other->bucketName.SetValue(CStr("cfzv2-us-Archive"));
  other->accountType.SetValue(atCloudFiles);
  config->AddBucket(other);
  return config;
}

TEST(ConfigTree, WholeTreeRoundTripsUnderTheSettingsKeyWithFlags) {
  const std::unique_ptr<GlobalConfig> config = RichTree(true);
  const std::string xml = SaveItemText(*config, "settings key");
  for (const char* secret : {"proxy pw", "login password", "secret one", "disk key", "old key 1", "nas password"}) {
    EXPECT_EQ(std::string::npos, xml.find(secret)) << secret;
  }

  GlobalConfig back;
  LoadItemText(back, xml, "settings key");
  ConfigCompareOptions options;
  options.ignored = {"configEncryptionKey", "backupDirectoryID"};
  EXPECT_EQ("", CompareConfigTrees(*config, back, options));
  EXPECT_EQ(&back, back.buckets.GetHead()->globalConfig);
  EXPECT_EQ(CStr("secret one"), back.buckets.GetHead()->GetSecretKey());
}

TEST(ConfigTree, WholeTreeRoundTripsToAnIdenticalText) {
  const std::unique_ptr<GlobalConfig> config = RichTree(false);
  const std::string xml = SaveItemText(*config);
  GlobalConfig back;
  LoadItemText(back, xml);
  ConfigCompareOptions options;
  options.ignored = {"configEncryptionKey"};
  EXPECT_EQ("", CompareConfigTrees(*config, back, options));
  EXPECT_EQ(xml, SaveItemText(back));

  // A clean copy makes the same trip without any flag.
  const GlobalConfig clean(*config, false);
  const std::string cleanXml = SaveItemText(clean);
  EXPECT_EQ(std::string::npos, cleanXml.find("modified"));
  GlobalConfig cleanBack;
  LoadItemText(cleanBack, cleanXml);
  EXPECT_FALSE(cleanBack.IsModified());
  EXPECT_EQ(cleanXml, SaveItemText(cleanBack));
}

TEST(ConfigTree, HostileTextLoadsWithoutFailure) {
  const char* texts[] = {
      "<s><GlobalConfig><buckets><value><BucketConfig><backupJobs><value/><value><x/></value></backupJobs>"
      "<accountType>-2147483648</accountType><bucketID>99999999999999999999</bucketID></BucketConfig></value>"
      "<value>text</value></buckets><listenPort>-</listenPort><amazonAccounts><value><value/></value>"
      "</amazonAccounts><proxyServer><proxyType>77</proxyType><enabled>1</enabled></proxyServer></GlobalConfig></s>",
      "<s><GlobalConfig><buckets><BucketConfig/></buckets><configGUID><a>b</a></configGUID></GlobalConfig></s>",
      "<s><GLOBALCONFIG><BUCKETS><VALUE><BUCKETCONFIG><SECRETKEY>ENCRYPTED:xyz</SECRETKEY></BUCKETCONFIG></VALUE>"
      "</BUCKETS></GLOBALCONFIG></s>",
  };
  for (const char* text : texts) {
    GlobalConfig config;
    LoadItemText(config, text, "key");
    config.ApplyDisabledFeatures();
    const GlobalConfig copy(config, true);
    EXPECT_FALSE(SaveItemText(copy).empty());
    (void)config.proxyServer.GetProxyURL();
    for (BucketConfig* b = config.buckets.GetHead(); b != nullptr; b = b->next) {
      (void)b->GetDisplayName();
      (void)b->GetAccountName();
    }
  }
}

}  // namespace
