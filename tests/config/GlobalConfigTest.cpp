#include "config/GlobalConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "config/ConfigTreeCompare.h"
#include "support/RecordingManagerEvents.h"

namespace {

std::string Settings(const std::string& globalChildren) {
  return "<settings><GlobalConfig>" + globalChildren + "</GlobalConfig></settings>";
}

const std::string kBucketWithSecret =
    "<buckets><value><BucketConfig><bucketName>my-bucket</bucketName><accessKey>AKIA1</accessKey>"
    "<secretKey>SECRET1</secretKey></BucketConfig></value></buckets>";

std::string AccountXml(const char* accessKey, const char* secretKey, const char* nickname) {
  return std::string("<value><amazonAccount><accessKey>") + accessKey + "</accessKey><secretKey>" + secretKey +
         "</secretKey><nickname>" + nickname + "</nickname></amazonAccount></value>";
}

TEST(GlobalConfig, FreshTreeHasRandomIdentifiersAndIsUnmodified) {
  GlobalConfig a;
  GlobalConfig b;
  EXPECT_TRUE(IsLowerHex(a.configGUID.GetValue(), 32));
  EXPECT_TRUE(IsLowerHex(a.configEncryptionKey.GetValue(), 32));
  EXPECT_FALSE(a.configGUID.GetValue() == b.configGUID.GetValue());
  EXPECT_FALSE(a.configEncryptionKey.GetValue() == b.configEncryptionKey.GetValue());
  EXPECT_FALSE(a.configGUID.GetValue() == a.configEncryptionKey.GetValue());
  EXPECT_FALSE(a.IsModified());
  EXPECT_FALSE(a.configEncryptionKey.IsModified());
  EXPECT_EQ(GetDefaultCacheDirectory(), a.cacheDirectory.GetValue());
  EXPECT_EQ(CStr("/var/lib/zorvik/server-cache/"), GetDefaultCacheDirectory());
  EXPECT_FALSE(a.useFileSystemNetworkRedirector.GetValue());
  EXPECT_EQ(2667, a.listenPort.GetValue());
}

TEST(GlobalConfig, BucketSecretKeyMovesIntoOneNamedAccount) {
  GlobalConfig config;
  LoadItemText(config, Settings(kBucketWithSecret));
  ASSERT_EQ(1, config.amazonAccounts.GetCount());
  const ConfigAmazonAccount* account = config.amazonAccounts.GetHead();
  EXPECT_EQ(CStr("My Amazon S3 Account"), account->nickname.GetValue());
  EXPECT_EQ(CStr("AKIA1"), account->accessKey.GetValue());
  EXPECT_EQ(CStr("SECRET1"), account->secretKey.GetValue());
  EXPECT_TRUE(config.amazonAccounts.IsListModified());

  ASSERT_EQ(1, config.buckets.GetCount());
  BucketConfig* bucket = config.buckets.GetHead();
  EXPECT_TRUE(bucket->secretKey.IsEmpty());
  EXPECT_TRUE(bucket->secretKey.IsModified());
  EXPECT_EQ(atAmazonPersonal, bucket->accountType.GetValue());
  EXPECT_EQ(&config, bucket->globalConfig);
  EXPECT_EQ(CStr("SECRET1"), bucket->GetSecretKey());
  EXPECT_EQ(CStr("My Amazon S3 Account"), bucket->GetAccountName());

  // The saved tree read again: the account is there, none is added.
  GlobalConfig again;
  LoadItemText(again, SaveItemText(config, "key"), "key");
  EXPECT_EQ(1, again.amazonAccounts.GetCount());
  EXPECT_EQ(CStr("SECRET1"), again.buckets.GetHead()->GetSecretKey());
}

TEST(GlobalConfig, BucketSecretKeyDefersToTheAccountOfItsAccessKey) {
  struct Case {
    const char* label;
    std::string accounts;
    const char* secret;  // of the one account afterwards
  } cases[] = {
      {"account with its own key keeps it", AccountXml("AKIA1", "OTHER", "Mine"), "OTHER"},
      {"account without key receives the disk's", AccountXml("AKIA1", "", "Mine"), "SECRET1"},
  };
  for (const Case& c : cases) {
    GlobalConfig config;
    LoadItemText(config, Settings("<amazonAccounts>" + c.accounts + "</amazonAccounts>" + kBucketWithSecret));
    ASSERT_EQ(1, config.amazonAccounts.GetCount()) << c.label;
    EXPECT_EQ(CStr(c.secret), config.amazonAccounts.GetHead()->secretKey.GetValue()) << c.label;
    EXPECT_EQ(CStr("Mine"), config.amazonAccounts.GetHead()->nickname.GetValue()) << c.label;
    EXPECT_TRUE(config.buckets.GetHead()->secretKey.IsEmpty()) << c.label;
    EXPECT_EQ(CStr(c.secret), config.buckets.GetHead()->GetSecretKey()) << c.label;
  }
}

TEST(GlobalConfig, LoadingWithRenumberContinuesTheDiskCounter) {
  const std::string xml = Settings(
      "<buckets><value><BucketConfig><bucketID>500</bucketID></BucketConfig></value>"
      "<value><BucketConfig><bucketID>501</bucketID></BucketConfig></value></buckets>");
  const int32_t before = GlobalConfig::NextBucketNumber();
  GlobalConfig first;
  LoadItemText(first, xml, nullptr, true);
  EXPECT_EQ(before + 1, first.buckets.GetHead()->bucketID.GetValue());
  EXPECT_EQ(before + 2, first.buckets.GetTail()->bucketID.GetValue());
  EXPECT_TRUE(first.buckets.GetHead()->bucketID.IsModified());

  GlobalConfig second;
  LoadItemText(second, xml, nullptr, true);
  EXPECT_EQ(before + 3, second.buckets.GetHead()->bucketID.GetValue());

  GlobalConfig kept;
  LoadItemText(kept, xml, nullptr, false);
  EXPECT_EQ(500, kept.buckets.GetHead()->bucketID.GetValue());
  EXPECT_EQ(501, kept.buckets.GetTail()->bucketID.GetValue());
}

TEST(GlobalConfig, EmptyComputerNameGetsTheComputersName) {
  GlobalConfig fresh;
  GlobalConfig config;
  LoadItemText(config, Settings("<computerName></computerName>"));
  EXPECT_EQ(fresh.computerName.GetValue(), config.computerName.GetValue());
  LoadItemText(config, Settings("<computerName>host-a</computerName>"));
  EXPECT_EQ(CStr("host-a"), config.computerName.GetValue());
}

TEST(GlobalConfig, AddBucketNumbersAttachesAndTracesDuplicates) {
  GlobalConfig config;
  auto* first = new BucketConfig();
  first->bucketName.SetValue(CStr("disk"));
  first->accessKey.SetValue(CStr("AK"));
  config.AddBucket(first);
  EXPECT_EQ(&config, first->globalConfig);
  EXPECT_TRUE(config.buckets.IsListModified());

  ScopedRecordingEvents events(4);
  auto* second = new BucketConfig();
  second->bucketName.SetValue(CStr("disk"));
  second->accessKey.SetValue(CStr("AK"));
  config.AddBucket(second);
  EXPECT_EQ(first->bucketID.GetValue() + 1, second->bucketID.GetValue());
  EXPECT_EQ(2, config.buckets.GetCount());
  const auto lines = events.events().Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Duplicate bucket being added to configuration.\n", lines[0]);

  EXPECT_EQ(first, config.FindBucket("disk"));
  EXPECT_EQ(nullptr, config.FindBucket("Disk"));
  EXPECT_EQ(nullptr, config.FindBucket(nullptr));
}

TEST(GlobalConfig, FindsTheDiskOfAPathOnItsDrive) {
  GlobalConfig config;
  auto* mounted = new BucketConfig();
  mounted->networkDrive.mountPath.SetValue(CStr("/mnt/disk"));
  config.AddBucket(mounted);
  auto* lettered = new BucketConfig();
  lettered->networkDrive.mapDrive.SetValue(CStr("X:"));
  config.AddBucket(lettered);

  struct Case {
    const char* path;
    BucketConfig* bucket;
  } cases[] = {
      {"/mnt/disk", mounted}, {"/mnt/disk/a/b", mounted}, {"/mnt/disk2/a", nullptr},
      {"/mnt", nullptr},      {"X:\\file", lettered},     {"x:\\file", nullptr},
  };
  for (const Case& c : cases) {
    BucketConfig* found = nullptr;
    EXPECT_EQ(c.bucket != nullptr, config.FindBucketForMappedDrivePath(c.path, found)) << c.path;
    EXPECT_EQ(c.bucket, found) << c.path;
  }
}

TEST(GlobalConfig, SyncIsAllowedWhenSomeDiskAllowsIt) {
  const std::string legacy = "0123456789abcdef0123-Work";
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, int32_t>> disks;  // name, disabled features
    bool allowed;
  } cases[] = {
      {"no disks", {}, true},
      {"compat disk only", {{"plain", 0}}, false},
      {"legacy disk with sync switched off", {{legacy, kDisableSync}}, false},
      {"legacy disk", {{legacy, kDisableOnlineDisk}}, true},
      {"compat and legacy", {{"plain", 0}, {legacy, 0}}, true},
  };
  for (const Case& c : cases) {
    GlobalConfig config;
    for (const auto& [name, disabled] : c.disks) {
      auto* bucket = new BucketConfig();
      bucket->bucketName.SetValue(CStr(name.c_str()));
      bucket->accountType.SetValue(atAmazonShared);
      bucket->bucketDisabledFeatures.SetValue(disabled);
      config.AddBucket(bucket);
    }
    EXPECT_EQ(c.allowed, config.IsSyncAllowed()) << c.label;
  }
}

TEST(GlobalConfig, ApplyDisabledFeaturesSwitchesSyncOffWithoutMarkingIt) {
  GlobalConfig config;
  auto* bucket = new BucketConfig();
  bucket->bucketName.SetValue(CStr("plain"));
  bucket->syncConfig.Append(new BackupDirectoryConfig());
  config.AddBucket(bucket);
  GlobalConfig clean(config, false);
  clean.ApplyDisabledFeatures();
  EXPECT_FALSE(clean.enableSync.GetValue());
  EXPECT_FALSE(clean.enableSync.IsModified());
  EXPECT_TRUE(clean.buckets.GetHead()->syncConfig.IsEmpty());
}

TEST(GlobalConfig, CopyIsASeparateTreeWithAnUnmodifiedKey) {
  GlobalConfig config;
  config.configEncryptionKey.SetValue(CStr("changed key"));
  config.listenPort.SetValue(4000);
  auto* bucket = new BucketConfig();
  bucket->accountType.SetValue(atCloudFiles);
  config.AddBucket(bucket);

  GlobalConfig kept(config, true);
  EXPECT_EQ(CStr("changed key"), kept.configEncryptionKey.GetValue());
  EXPECT_FALSE(kept.configEncryptionKey.IsModified());
  EXPECT_TRUE(kept.listenPort.IsModified());
  EXPECT_EQ(&kept, kept.buckets.GetHead()->globalConfig);
  EXPECT_NE(bucket, kept.buckets.GetHead());
  ConfigCompareOptions options;
  options.ignored = {"configEncryptionKey"};
  EXPECT_EQ("", CompareConfigTrees(config, kept, options));

  GlobalConfig clean(config, false);
  EXPECT_FALSE(clean.IsModified());
  options.withFlags = false;
  EXPECT_EQ("", CompareConfigTrees(config, clean, options));
}

TEST(GlobalConfig, SecurityFlagsAndUserPasswordComeFromTheirSettings) {
  GlobalConfig config;
  config.securityFlags.SetValue(23);
  config.loginAccount.SetValue(1, CStr("pw"));
  const BaseConfigFile& file = config;
  EXPECT_EQ(23u, file.GetSecurityFlags());
  EXPECT_EQ(CStr("pw"), file.GetUserPassword());
  EXPECT_EQ(CStr("pw"), config.loginAccount.GetValue(1));
  config.loginAccount.SetValue(7, CStr("domain"));
  EXPECT_EQ(CStr("domain"), config.loginAccount.domain.GetValue());
  config.loginAccount.ClearValue(0);
  EXPECT_FALSE(config.loginAccount.userName.IsModified());
}

TEST(ConfigAmazonAccount, CreateMarksEachNonEmptyString) {
  std::unique_ptr<ConfigAmazonAccount> account(ConfigAmazonAccount::Create(CStr("nick"), CStr(""), CStr("secret")));
  EXPECT_TRUE(account->nickname.IsModified());
  EXPECT_FALSE(account->accessKey.IsModified());
  EXPECT_TRUE(account->secretKey.IsModified());
}

// --- proxy addresses ------------------------------------------------------------------------

struct ProxyParseCase {
  const char* url;
  bool enabled;
  int32_t type;
  const char* user;
  const char* password;
  const char* server;
};

TEST(ConfigProxyServer, SetProxyURLSplitsTheAddress) {
  const ProxyParseCase cases[] = {
      {"socks5://user:pass@proxy.example:1080", true, ptSOCKS5, "user", "pass", "proxy.example:1080"},
      {"http10://user@host:8080", true, ptHTTP10, "user", "", "host:8080"},
      {"http://user:p@ss@host:3128", true, ptHTTP, "user", "p@ss", "host:3128"},
      {"socks5hn://u:a:b@h:1", true, ptSOCKS5HN, "u", "a:b", "h:1"},
      {"host:3128", true, ptHTTP, "", "", "host:3128"},
      {"user:pw@host:1", true, ptHTTP, "user", "pw", "host:1"},
      {"SOCKS5://host:1", true, ptHTTP, "", "", "host:1"},
      {"ftp://host", true, ptHTTP, "", "", "host"},
      {"", false, ptSOCKS4A, "", "", ""},  // the type stays
  };
  for (const ProxyParseCase& c : cases) {
    ConfigProxyServer proxy("proxyServer");
    proxy.SetProxyURL(CStr("socks4a://olduser:oldpw@old:1"));
    proxy.SetProxyURL(CStr(c.url));
    EXPECT_EQ(c.enabled, proxy.enabled.GetValue()) << c.url;
    EXPECT_EQ(c.type, proxy.proxyType.GetNumber()) << c.url;
    EXPECT_EQ(CStr(c.user), proxy.userName.GetValue()) << c.url;
    EXPECT_EQ(CStr(c.password), proxy.password.GetValue()) << c.url;
    EXPECT_EQ(CStr(c.server), proxy.proxyServer.GetValue()) << c.url;
  }
}

struct ProxyFormatCase {
  bool enabled;
  int32_t type;
  const char* user;
  const char* password;
  const char* server;
  const char* url;
};

TEST(ConfigProxyServer, GetProxyURLFormsTheAddress) {
  const ProxyFormatCase cases[] = {
      {true, ptSOCKS5HN, "", "", "h:1", "socks5hn://h:1"},
      {true, ptSOCKS5, "u", "p", "h:2", "socks5://u:p@h:2"},
      {true, ptHTTP10, "u", "", "h:3", "http10://u:@h:3"},
      {false, ptSOCKS5, "u", "p", "h:2", ""},
      {true, 9, "", "", "h:1", "://h:1"},
      {true, -1, "u", "p", "h:1", "://u:p@h:1"},
  };
  for (const ProxyFormatCase& c : cases) {
    ConfigProxyServer proxy("proxyServer");
    proxy.enabled.SetValue(c.enabled);
    proxy.proxyType.ConfigInt::SetValue(c.type);
    proxy.userName.SetValue(CStr(c.user));
    proxy.password.SetValue(CStr(c.password));
    proxy.proxyServer.SetValue(CStr(c.server));
    EXPECT_EQ(CStr(c.url), proxy.GetProxyURL()) << c.url;
  }
}

TEST(ConfigProxyServer, AddressRoundTripsAndAnUnchangedAddressMarksNothing) {
  ConfigProxyServer proxy("proxyServer");
  proxy.SetProxyURL(CStr("socks4://me:s@cret@10.0.0.1:1080"));
  EXPECT_EQ(CStr("socks4://me:s@cret@10.0.0.1:1080"), proxy.GetProxyURL());
  ConfigProxyServer clean(proxy, false);
  clean.SetProxyURL(proxy.GetProxyURL());
  EXPECT_FALSE(clean.IsModified());
}

TEST(ProxyTypeNames, NameEachTypeAndOnlyThose) {
  const char* names[] = {"http", "http10", "socks4", "socks5", "socks4a", "socks5hn"};
  for (int32_t type = 0; type < 6; ++type) {
    EXPECT_EQ(CStr(names[type]), GetProxyTypeName(type));
    EXPECT_EQ(type, GetProxyTypeFromName(names[type]));
  }
  EXPECT_EQ(CStr(""), GetProxyTypeName(6));
  EXPECT_EQ(CStr(""), GetProxyTypeName(-1));
  EXPECT_EQ(ptHTTP, GetProxyTypeFromName("SOCKS5"));
  EXPECT_EQ(ptHTTP, GetProxyTypeFromName("socks"));
  EXPECT_EQ(ptHTTP, GetProxyTypeFromName(nullptr));
}

}  // namespace
