// The first setup pages without their windows: the proxy fields and what
// leaving the proxy page applies, the storage-account and product-account
// steps at a fake service, the online-disk list and the password steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/ProxyTypeChoice.h"
#include "monitor/model/SetupAccountModel.h"
#include "monitor/model/SetupDiskModel.h"
#include "monitor/model/SetupProxyModel.h"
#include "net/ZVWebServices.h"
#include "net/ZorvikOnlineCheck.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/SetupWizardHarness.h"

namespace {

struct SetupPagesTest : ::testing::Test {
  SetupPagesFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  OneDiskWizard wizard{prompter, feedback, fake};
  WizardBucket* disk = wizard.currentBucket;

  std::unique_ptr<GlobalConfig> ServiceConfiguration() {
    return std::unique_ptr<GlobalConfig>(fake.GetActiveConfiguration());
  }
  static FoundBucketInfo* Found(const char* display, const char* file, int type, int access = 3) {
    auto* found = new FoundBucketInfo();
    found->displayName = display;
    found->fileName = file;
    found->type = type;
    found->accountType = 1;
    found->access = access;
    return found;
  }
};

ZVException ServerFailure(int code, const char* serverCode, const char* serverMessage, int status) {
  ZVException e(code, __FILE__, __LINE__, "Test", "xTest", nullptr, CStr("details"));
  e.SetServerFields(serverCode, serverMessage, "");
  e.SetResultCode(status);
  return e;
}

}  // namespace

// --- the proxy page ------------------------------------------------------------

TEST(ProxyTypeChoice, EntriesMapToTypesByNameBothWays) {
  const struct {
    const char* name;
    ProxyType type;
  } cases[] = {{"HTTP/1.1", ptHTTP},   {"HTTP/1.0", ptHTTP10}, {"SOCKS4", ptSOCKS4},
               {"SOCKS4A", ptSOCKS4A}, {"SOCKS5", ptSOCKS5},   {"SOCKS5 (send hostnames)", ptSOCKS5HN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int index = -1;
    for (size_t i = 0; i < kProxyTypeChoiceNames.size(); ++i) {
      if (std::string(kProxyTypeChoiceNames[i]) == c.name) index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0);
    EXPECT_EQ(c.type, ProxyTypeOfChoice(index));
    EXPECT_EQ(index, ChoiceOfProxyType(c.type));
  }
  EXPECT_EQ(ptHTTP, ProxyTypeOfChoice(6));
  EXPECT_EQ(0, ChoiceOfProxyType(17));
}

TEST(SetupProxyForm, FieldsBecomeTheUrlAndAnEmptyServerNone) {
  SetupProxyForm form{5, "h:8080", "u", "p"};
  EXPECT_STREQ("socks5hn://u:p@h:8080", SetupProxyUrl(form).c_str());
  form.server = "";
  EXPECT_STREQ("", SetupProxyUrl(form).c_str());

  SetupProxyForm back{0, "kept", "", ""};
  EXPECT_FALSE(SetupProxyFormFromUrl("", back));
  EXPECT_STREQ("kept", back.server.c_str());
  ASSERT_TRUE(SetupProxyFormFromUrl("socks4a://h:1080", back));
  EXPECT_STREQ("SOCKS4A", kProxyTypeChoiceNames[static_cast<size_t>(back.typeChoice)]);
  EXPECT_STREQ("h:1080", back.server.c_str());
  EXPECT_STREQ("", back.userName.c_str());
}

TEST_F(SetupPagesTest, LeavingTheProxyPageSetsTheOnlineCheckAndTheServiceOnlyWhenChanged) {
  ZorvikOnlineCheck check;
  {
    std::unique_ptr<GlobalConfig> configuration = ServiceConfiguration();
    configuration->proxyServer.SetProxyURL("http://old:3128");
    configuration->ClearModified();
    fake.Reconfigure(configuration.release());
  }
  const size_t before = fake.CallsOf("Reconfigure").size();
  wizard.proxyURL = "http://old:3128";
  ApplySetupProxy(wizard, check);  // the service has it already: nothing sent
  EXPECT_EQ(before, fake.CallsOf("Reconfigure").size());
  EXPECT_STREQ("http://old:3128", check.GetProxyServer().c_str());

  wizard.proxyURL = "";
  ApplySetupProxy(wizard, check);
  EXPECT_EQ(before + 1, fake.CallsOf("Reconfigure").size());
  EXPECT_FALSE(ServiceConfiguration()->proxyServer.enabled.GetValue());
  EXPECT_STREQ("", check.GetProxyServer().c_str());

  wizard.proxyURL = SetupProxyUrl({4, "h:1080", "u", "p"});
  ApplySetupProxy(wizard, check);
  EXPECT_STREQ("socks5://u:p@h:1080", check.GetProxyServer().c_str());
  EXPECT_EQ(ptSOCKS5, ServiceConfiguration()->proxyServer.proxyType.GetValue());

  fake.FailMethod("GetActiveConfiguration", ZVCode::xFailed);
  ApplySetupProxy(wizard, check);
  EXPECT_EQ(std::vector<std::string>{"Error configuring proxy settings"}, feedback.reports);
}

TEST(SetupProxyForm, TheConnectionErrorTextKeepsNoCredential) {
  const CStr text(
      "Connection Test Failed\nproxy socks5hn://someone:hunter22@h:8080 refused\n"
      "Authorization: AWS AKIDX:c2lnbmF0dXJl\nGET /check.txt?Expires=1&Signature=abcDEF%2B&x=1 HTTP/1.1\n"
      "the password hunter22 again");
  const std::string scrubbed = ScrubConnectionError(text, "socks5hn://someone:hunter22@h:8080").c_str();
  for (const char* secret : {"hunter22", "c2lnbmF0dXJl", "abcDEF", "someone"}) {
    EXPECT_EQ(std::string::npos, scrubbed.find(secret)) << secret << " in:\n" << scrubbed;
  }
  EXPECT_NE(std::string::npos, scrubbed.find("x=1"));
  EXPECT_NE(std::string::npos, scrubbed.find("h:8080"));
}

// --- the storage-account page ---------------------------------------------------

TEST(AmazonKeyFields, TypedOrChosenKeysAndTheSecretMask) {
  FoundAwsAccountInfo listed;
  listed.nickname = "Work";
  listed.accessKey = "AKIALISTED";
  FoundAwsAccountInfo unnamed;
  unnamed.accessKey = "AKIAUNNAMED";
  const CStr label = AmazonAccountLabel(listed);
  EXPECT_STREQ("Work: AKIALISTED", label.c_str());

  const struct {
    const char* name;
    AmazonKeyFields fields;
    const char* nickname;
    const char* accessKey;
    const char* secretKey;
  } cases[] = {
      {"typed", {"  AKIATYPED \t", false, "", nullptr, " s3cret "}, "My Amazon S3 Account", "AKIATYPED", "s3cret"},
      {"chosen", {label, true, label, &listed, "new"}, "Work", "AKIALISTED", "new"},
      {"chosen without nickname", {"x", true, "x", &unnamed, ""}, "My Amazon S3 Account", "AKIAUNNAMED", "earlier"},
      {"edited after choosing", {label + "X", true, label, &listed, kSecretMask}, "My Amazon S3 Account",
       "Work: AKIALISTEDX", "earlier"},
      {"entry without record", {label, true, label, nullptr, " ***** "}, "My Amazon S3 Account", "Work: AKIALISTED",
       "earlier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigAmazonAccount account;
    account.secretKey.SetValue("earlier");
    account.secretKey.ClearModified();
    TakeAmazonKeyFields(c.fields, account);
    EXPECT_STREQ(c.nickname, account.nickname.GetValue().c_str());
    EXPECT_STREQ(c.accessKey, account.accessKey.GetValue().c_str());
    EXPECT_STREQ(c.secretKey, account.secretKey.GetValue().c_str());
    EXPECT_EQ(std::string(c.secretKey) != "earlier", account.secretKey.IsModified());
  }
}

TEST_F(SetupPagesTest, StoredKeysReplaceEveryEntryOfTheirKeyWithOneAtTheEnd) {
  {
    std::unique_ptr<GlobalConfig> configuration = ServiceConfiguration();
    configuration->amazonAccounts.Append(ConfigAmazonAccount::Create("one", "AKIAKEY", "x"));
    configuration->amazonAccounts.Append(ConfigAmazonAccount::Create("two", "AKIAKEY", "y"));
    fake.Reconfigure(configuration.release());
  }
  wizard.loggedIn = true;
  std::unique_ptr<ConfigAmazonAccount> account(ConfigAmazonAccount::Create("mine", "AKIAKEY", "secret"));
  std::unique_ptr<ZVException> searchFailure;
  ASSERT_TRUE(LeaveAmazonAccountPage(wizard, *account, searchFailure));
  const std::vector<std::string> order = fake.Methods();
  EXPECT_EQ("GetBucketList", order.back());  // a new search for the account's disks
  const auto configuration = ServiceConfiguration();
  ASSERT_EQ(2, configuration->amazonAccounts.GetCount());
  EXPECT_STREQ("AKIAFIXTURE", configuration->amazonAccounts.GetHead()->accessKey.GetValue().c_str());
  EXPECT_STREQ("mine", configuration->amazonAccounts.GetTail()->nickname.GetValue().c_str());
  EXPECT_STREQ("AKIAKEY", disk->accessKey.c_str());
  EXPECT_EQ(0, disk->accountType);
  EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(SetupPagesTest, MissingOrRefusedKeysAskOrStay) {
  std::unique_ptr<ZVException> searchFailure;
  std::unique_ptr<ConfigAmazonAccount> half(ConfigAmazonAccount::Create("n", "AKIAHALF", ""));
  disk->accessKey = "AKIAOLD";
  prompter.messageAnswers = {PromptAnswer::Cancel, PromptAnswer::Ok};
  EXPECT_FALSE(LeaveAmazonAccountPage(wizard, *half, searchFailure));
  EXPECT_TRUE(LeaveAmazonAccountPage(wizard, *half, searchFailure));
  ASSERT_EQ(2u, prompter.asked.size());
  EXPECT_EQ("Key missing", prompter.asked[0].caption);
  EXPECT_STREQ("", disk->accessKey.c_str());
  EXPECT_TRUE(fake.CallsOf("CheckAmazonS3Credentials").empty());

  std::unique_ptr<ConfigAmazonAccount> wrong(ConfigAmazonAccount::Create("n", "AKIAWRONG", "bad"));
  fake.SetCredentialsAnswer(false);
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_FALSE(LeaveAmazonAccountPage(wizard, *wrong, searchFailure));
  EXPECT_EQ("Key Verification Error", prompter.asked.back().caption);
  EXPECT_TRUE(fake.CallsOf("Reconfigure").empty());

  fake.SetCredentialsAnswer(true);
  fake.searchFails = true;
  wizard.loggedIn = true;
  EXPECT_FALSE(LeaveAmazonAccountPage(wizard, *wrong, searchFailure));
  ASSERT_NE(nullptr, searchFailure);
  EXPECT_EQ(ZVCode::xHTTPBadResult, searchFailure->GetCode());
}

TEST(AmazonKeyErrorText, ByTheServersCode) {
  const struct {
    ZVException e;
    const char* start;
  } cases[] = {
      {ServerFailure(ZVCode::xHTTPBadResult, "NotSignedUp", "", 403), "You are not signed up for S3"},
      {ServerFailure(ZVCode::xHTTPBadResult, "InvalidAccessKeyId", "", 403), "The Access Key ID you entered"},
      {ServerFailure(ZVCode::xHTTPBadResult, "SignatureDoesNotMatch", "", 403), "The Secret Key you entered"},
      {ServerFailure(ZVCode::xHTTPBadResult, "SlowDown", "Reduce your rate", 503),
       "Amazon S3 returned an error while trying to access your account (503)\nSlowDown - Reduce your rate"},
      {ServerFailure(ZVCode::xFailed, "NotSignedUp", "", 403), "xTest - details"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(0u, std::string(AmazonKeyErrorText(c.e).c_str()).find(c.start)) << AmazonKeyErrorText(c.e).c_str();
  }
}

// --- the product-account page -----------------------------------------------------

TEST_F(SetupPagesTest, LoginStoresTheAccountThenLogsInStartsAndReadsTheAccount) {
  std::unique_ptr<ZVException> failure;
  prompter.messageAnswers = {PromptAnswer::Ok};
  const size_t calls = fake.Calls().size();
  EXPECT_FALSE(LeaveZorvikAccountPage(wizard, "a@b.c", "", {"a@b.c", "", ""}, failure));
  EXPECT_EQ("Missing Information", prompter.asked.back().caption);
  EXPECT_EQ(calls, fake.Calls().size());

  // Blanks pass the emptiness check and are sent trimmed.
  ASSERT_TRUE(LeaveZorvikAccountPage(wizard, "  ", "pw", {"", "pw", ""}, failure));
  std::vector<std::string> order;
  for (const std::string& method : fake.Methods()) {
    if (method == "Reconfigure" || method == "Login" || method == "Startup" || method == "GetActiveConfiguration") {
      order.push_back(method);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"GetActiveConfiguration", "Reconfigure", "Login", "Startup",
                                      "GetActiveConfiguration"}),
            order);
  EXPECT_EQ("true", fake.CallsOf("Login")[0].arguments[0]);
  EXPECT_TRUE(wizard.loggedIn);
  EXPECT_EQ(0, feedback.open);

  fake.FailMethod("Login", ZVCode::xAccountLoginFailed);
  EXPECT_FALSE(LeaveZorvikAccountPage(wizard, "e", "p", {"e", "p", ""}, failure));
  ASSERT_NE(nullptr, failure);
  EXPECT_EQ(0, feedback.open);
}

TEST(SetupLoginErrorText, TheBillingSentenceOnlyWithAnAddressAndNoResetLinkForABindFailure) {
  const ZVException login = ServerFailure(ZVCode::xAccountLoginFailed, "BadPassword", "Wrong password", 403);
  const SetupLoginErrorText without = MakeSetupLoginErrorText(login, "");
  EXPECT_STREQ(
      "Error logging in to your account (BadPassword): Wrong password.\n\nPlease use the Reset Password link below "
      "to reset your account password. ",
      without.text.c_str());
  EXPECT_TRUE(without.showResetLink);
  const SetupLoginErrorText with = MakeSetupLoginErrorText(login, "billing@example.com");
  EXPECT_NE(std::string::npos, std::string(with.text.c_str()).find("contact billing@example.com.\n\n"));

  const SetupLoginErrorText bind = MakeSetupLoginErrorText(ServerFailure(ZVCode::xBindSocketFailed, "", "", 0), "");
  EXPECT_FALSE(bind.showResetLink);
  EXPECT_EQ(0u, std::string(bind.text.c_str()).find("Zorvik Server Dazived was unable to open"));
}

// --- the online-disk pages ----------------------------------------------------------

TEST_F(SetupPagesTest, FoundDisksAreLabelledAndSortedIgnoringCase) {
  auto list = std::make_unique<FoundBucketInfoList>();
  list->Append(Found("beta", "b", 2));
  list->Append(Found("Alpha", "a", 1));
  list->Append(Found("alpha", "a2", 0));
  list->Append(Found("gamma", "g", 7));
  fake.QueueBucketList(std::move(list));
  wizard.loggedIn = true;
  std::vector<std::string> labels;
  for (const BucketListItem& item : MakeFoundBucketItems(wizard)) labels.push_back(item.label.c_str());
  EXPECT_EQ((std::vector<std::string>{"alpha (Compatible)", "Alpha (Zorvik 1.0)", "beta (Zorvik 2.0)",
                                      "gamma (Unknown Type)"}),
            labels);
  EXPECT_STREQ("Zorvik 2.0CF", BucketTypeLabel(3));

  std::vector<BucketListItem> ordered{{"a", nullptr, nullptr}, {"B", nullptr, nullptr}, {"b", nullptr, nullptr}};
  ordered[2].foundBucket = reinterpret_cast<FoundBucketInfo*>(&ordered);  // marks the entry
  SortBucketListItems(ordered);
  EXPECT_NE(nullptr, ordered[2].foundBucket);  // already in order: untouched
}

TEST_F(SetupPagesTest, PassByRulesOfTheDiskAndUsagePages) {
  EXPECT_TRUE(ShouldSkipExistingBucketsPage(0));
  EXPECT_FALSE(ShouldSkipExistingBucketsPage(1));
  EXPECT_TRUE(ShouldSkipUsagePage(0, 0));
  EXPECT_TRUE(ShouldSkipUsagePage(1, 1));
  EXPECT_FALSE(ShouldSkipUsagePage(1, 0));
  EXPECT_FALSE(ShouldSkipUsagePage(2, 2));
  disk->bucketAccess = 1;
  EXPECT_FALSE(BucketOffersBackup(*disk));
  disk->bucketAccess = 3;
  disk->disabledFeatures = 0;
  EXPECT_TRUE(BucketOffersBackup(*disk));
  disk->disabledFeatures = 8;
  EXPECT_FALSE(BucketOffersBackup(*disk));
  EXPECT_FALSE(PlatformOffersNetworkDrive(0, 1));
  EXPECT_TRUE(PlatformOffersNetworkDrive(0, 2));
  EXPECT_TRUE(PlatformOffersNetworkDrive(2, 0));

  disk->driveLetter = "/mnt/disk";
  ApplyUsageChoices(*disk, false, true, true);
  EXPECT_STREQ("", disk->driveLetter.c_str());
  EXPECT_NE(nullptr, disk->backupJobConfig);
  EXPECT_NE(nullptr, disk->syncFolders);
}

TEST_F(SetupPagesTest, ChoosingADiskAndLeavingThePage) {
  std::unique_ptr<FoundBucketInfo> found(Found("Docs", "docs-file", 2));
  ChooseSetupBucket(wizard, found.get());
  EXPECT_FALSE(wizard.createNewBucket);
  EXPECT_STREQ("docs-file", disk->bucketName.c_str());

  // An advanced disk needing no password is added now.
  ASSERT_TRUE(LeaveExistingBucketsPage(wizard));
  EXPECT_EQ(1, disk->bucketID);
  EXPECT_EQ(1u, fake.CallsOf("AddBucket").size());
  EXPECT_EQ(0, feedback.open);

  // A refused addition (its password turned out wrong) vetoes silently.
  fake.FailMethod("AddBucket", ZVCode::xIncorrectBucketPassword);
  EXPECT_FALSE(LeaveExistingBucketsPage(wizard));
  EXPECT_TRUE(feedback.reports.empty());
  fake.ClearFailures();

  // A disk that needs a password gets its configuration for the next page.
  fake.passwords["docs-file"] = "right";
  disk->bucketConfig.reset();
  ASSERT_TRUE(LeaveExistingBucketsPage(wizard));
  ASSERT_NE(nullptr, disk->bucketConfig);
  EXPECT_STREQ("docs-file", disk->bucketConfig->bucketName.GetValue().c_str());

  // A legacy disk or a new disk: nothing at the service.
  const size_t calls = fake.Calls().size();
  std::unique_ptr<FoundBucketInfo> legacy(Found("Old", "old-file", 1));
  ChooseSetupBucket(wizard, legacy.get());
  EXPECT_TRUE(LeaveExistingBucketsPage(wizard));
  ChooseSetupBucket(wizard, nullptr);
  EXPECT_TRUE(wizard.createNewBucket);
  EXPECT_STREQ("", disk->bucketName.c_str());
  EXPECT_EQ(2, disk->bucketType);
  EXPECT_EQ(-9, disk->disabledFeatures);
  EXPECT_TRUE(LeaveExistingBucketsPage(wizard));
  EXPECT_EQ(calls, fake.Calls().size());
}

TEST(DecryptionKeys, OneKeyPerLineAtMostTwenty) {
  ZorvikStringArray keys;
  ASSERT_TRUE(SplitDecryptionKeys("k1\n\nk2\n", keys));
  EXPECT_STREQ("k1\nk2", JoinDecryptionKeys(keys).c_str());
  ASSERT_TRUE(SplitDecryptionKeys("", keys));
  EXPECT_EQ(0, keys.GetCount());

  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "key" + std::to_string(i) + "\n";
  ASSERT_TRUE(SplitDecryptionKeys(CStr(twenty.c_str()), keys));
  EXPECT_EQ(20, keys.GetCount());
  EXPECT_FALSE(SplitDecryptionKeys(CStr((twenty + "key21").c_str()), keys));
  EXPECT_EQ(20, keys.GetCount());  // refused: the earlier keys stay
}

TEST_F(SetupPagesTest, PasswordCheckAddsTheRightDisksAndEmptiesTheWrongOnes) {
  disk->accountType = 1;
  disk->bucketName = "first";
  disk->password = "wrong";
  auto* second = new WizardBucket(&wizard);
  second->accountType = 1;
  second->bucketName = "second";
  second->password = "two";
  wizard.buckets.Append(second);
  fake.passwords = {{"first", "one"}, {"second", "two"}};

  std::vector<std::string> cleared;
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_FALSE(CheckExistingPasswords(wizard, [&](const CStr& name) { cleared.emplace_back(name.c_str()); }));
  EXPECT_EQ(std::vector<std::string>{"first"}, cleared);
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Incorrect Online Disk Password", prompter.asked[0].caption);
  EXPECT_EQ(1u, fake.CallsOf("AddBucket").size());
  EXPECT_EQ(1, second->bucketID);
  EXPECT_EQ(0, disk->bucketID);
  EXPECT_EQ(0, feedback.open);

  // A disk without a name cannot be checked: message (1), nothing further.
  second->bucketName = "";
  disk->password = "one";
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_FALSE(CheckExistingPasswords(wizard, [](const CStr&) {}));
  EXPECT_EQ("Error Checking Password", prompter.asked.back().caption);
  EXPECT_NE(std::string::npos, prompter.asked.back().text.find("(1)"));
}
