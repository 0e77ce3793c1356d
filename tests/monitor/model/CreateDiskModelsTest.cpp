// Making a new online disk in the setup wizard, without windows: the name
// rules, the location table, the account chooser's entries and the create
// and password pages' steps on the fake service.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/AmazonAccountChoices.h"
#include "monitor/model/BucketNameRules.h"
#include "monitor/model/CreateBucketModel.h"
#include "monitor/model/StorageLocationChoice.h"
#include "net/ZVWebServices.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/SetupWizardHarness.h"

namespace {

std::unique_ptr<FoundBucketInfoList> Disks(const std::vector<std::pair<const char*, const char*>>& nameAndKey) {
  auto list = std::make_unique<FoundBucketInfoList>();
  for (const auto& [name, key] : nameAndKey) {
    auto* found = new FoundBucketInfo();
    found->displayName = name;
    found->accessKey = key;
    list->Append(found);
  }
  return list;
}

std::vector<std::string> Texts(const AmazonAccountChoices& choices) {
  std::vector<std::string> texts;
  for (const auto& entry : choices.GetEntries()) texts.push_back(entry.text.c_str());
  return texts;
}

struct CreateDiskTest : ::testing::Test {
  SetupFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  OneDiskWizard wizard{prompter, feedback, fake};
  CreateBucketModel model{wizard};

  void SetUp() override {
    wizard.loggedIn = true;
    wizard.computerName = "Mail.Server-01";
  }
  WizardBucket& Disk() { return *wizard.currentBucket; }
  // Leaves the page forward with name and security, answering the
  // confirmation with answer.
  bool LeaveWith(const char* name, bool high, PromptAnswer answer = PromptAnswer::Yes) {
    model.TakeEntries(name, high);
    prompter.messageAnswers.push_back(answer);
    return model.Leave();
  }
  std::vector<std::string> DiskCalls() const {
    return fake.Methods({"CreateBucket", "AddBucket", "ChangeBucketPassword", "Reconfigure"});
  }
};

}  // namespace

TEST(NewDiskNames, DefaultNamesAndTheRulesInTheirOrder) {
  const std::vector<std::pair<const char*, const char*>> defaults = {
      {"Mail.Server-01", "mailserver"}, {"ab", "abdisk"}, {"X9", "xdisk"},
      {"", "disk"},                     {"ann@corp.com", "ann"}, {"Jo@corp.com", "jodisk"}};
  for (const auto& [source, name] : defaults) EXPECT_STREQ(name, MakeDefaultBucketName(source).c_str()) << source;

  const std::vector<std::pair<const char*, const char*>> rules = {
      {"ab", kBucketNameTooShort},  {"\xC3\xA9" "a", kBucketNameTooShort}, {"my_disk", kBucketNameBadChar},
      {"ABC", kBucketNameBadChar},  {"disk-", kBucketNameEndsInDash},     {"-disk", nullptr},
      {"a--b", nullptr},            {"abc", nullptr}};
  for (const auto& [name, text] : rules) {
    CStr error;
    EXPECT_EQ(text == nullptr, ValidateBucketName(name, error)) << name;
    if (text != nullptr) {
      EXPECT_STREQ(text, error.c_str()) << name;
    }
  }
  EXPECT_TRUE(HasInvalidBucketNameChar("disk one"));
  EXPECT_FALSE(HasInvalidBucketNameChar("disk-1"));

  const auto found = Disks({{"mailserver1", ""}, {"MAILSERVER2", ""}, {"mailserver4", ""}});
  EXPECT_STREQ("mailserver3", NumberedBucketName("mailserver", *found).c_str());
  EXPECT_STREQ("disk1", NumberedBucketName("disk", FoundBucketInfoList()).c_str());
}

TEST(NewDiskLocation, ChoicesGiveAccountLocationAndBucketType) {
  struct Case {
    bool cloudFiles, europe;
    int s3AccountType, bucketType;
    int account, location, bucket;
  };
  const Case cases[] = {
      {false, true, 1, 3, 1, 1, 2},   // the managed account in Europe
      {false, false, 1, 2, 1, 0, 2},  // the managed account in the United States
      {false, false, 0, 3, 0, 0, 2},  // an own account switched back from Cloud Files
      {false, true, 0, 2, 0, 1, 2},   // an own account in Europe
      {true, true, 0, 2, 2, 0, 3},    // Cloud Files: the hidden region does not count
      {true, false, 1, 2, 2, 0, 3},
  };
  for (const Case& c : cases) {
    const StorageLocationResult r = ResolveStorageLocation(c.cloudFiles, c.europe, c.s3AccountType, c.bucketType);
    EXPECT_EQ(c.account, r.accountType);
    EXPECT_EQ(c.location, r.location);
    EXPECT_EQ(c.bucket, r.bucketType);
  }
  EXPECT_STREQ("Amazon S3 in Europe", StorageLocationText(1, 1).c_str());
  EXPECT_STREQ("Amazon S3 in the United States", StorageLocationText(0, 0).c_str());
  EXPECT_STREQ("Rackspace Cloud Files", StorageLocationText(2, 0).c_str());
  // Only the European price has the orange bullet.
  for (StorageNotes grid : {StorageNotes::CloudFiles, StorageNotes::AmazonUnitedStates, StorageNotes::AmazonEurope}) {
    const auto& notes = GetStorageNotes(grid);
    ASSERT_EQ(4u, notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(grid == StorageNotes::AmazonEurope && i == 2, notes[i].orange) << notes[i].text;
    }
  }
  EXPECT_STREQ("Offers best performance for European users", GetStorageNotes(StorageNotes::AmazonEurope)[1].text);
}

TEST(NewDiskAccountChooser, EntriesNicknamesAndTheAddedAccountsMove) {
  FakeManager fake(FakeManager::MakeServiceConfiguration());
  std::vector<std::string> reports;
  AmazonAccountChoices choices(fake, [&](int, const ZVException&, const char* text) { reports.push_back(text); });
  EXPECT_EQ(0, choices.Populate(""));
  EXPECT_EQ((std::vector<std::string>{kManagedAccountName, "fixture", kAddAccountEntry}), Texts(choices));
  EXPECT_EQ(nullptr, choices.GetEntries()[0].account);
  EXPECT_TRUE(choices.GetEntries()[2].IsAddMarker());

  choices.AddAccount(ConfigAmazonAccount::Create("Photos", "AKIAPHOTOS", "photo-secret"));
  choices.AddAccount(ConfigAmazonAccount::Create("fixture", "AKIASECOND", "second-secret"));
  EXPECT_EQ(2, choices.Populate("PHOTOS"));
  EXPECT_EQ((std::vector<std::string>{kManagedAccountName, "fixture", "Photos", "fixture", kAddAccountEntry}),
            Texts(choices));
  EXPECT_EQ(1, choices.Populate("Fixture"));  // the first of two of that nickname
  EXPECT_EQ(-1, choices.Populate("nobody"));
  EXPECT_EQ(0, choices.Populate("zorvik managed account"));

  // A failed configuration request still leaves the added accounts.
  fake.FailMethod("GetActiveConfiguration", ZVCode::xServiceTransport);
  choices.Populate("");
  fake.ClearFailures();
  EXPECT_EQ((std::vector<std::string>{"Error obtaining configuration"}), reports);
  EXPECT_EQ((std::vector<std::string>{kManagedAccountName, "Photos", "fixture", kAddAccountEntry}), Texts(choices));

  std::unique_ptr<GlobalConfig> configuration(fake.GetActiveConfiguration());
  choices.MoveAddedAccounts(*configuration);
  EXPECT_FALSE(choices.HasAddedAccounts());
  EXPECT_TRUE(configuration->amazonAccounts.IsListModified());
  std::vector<std::string> keys;
  for (ConfigAmazonAccount* a = configuration->amazonAccounts.GetHead(); a != nullptr;
       a = configuration->amazonAccounts.Next(a)) {
    keys.push_back(a->accessKey.GetValue().c_str());
  }
  EXPECT_EQ((std::vector<std::string>{"AKIAFIXTURE", "AKIAPHOTOS", "AKIASECOND"}), keys);
}

TEST_F(CreateDiskTest, TheFirstShowingSettlesTheAccountAndProposesAName) {
  // An own account of the configuration is taken first.
  fake.QueueBucketList(Disks({{"mailserver1", "AKIAFIXTURE"}, {"MAILSERVER2", ""}}));
  CreateBucketModel::NameProposal proposal = model.PrepareShowing();
  EXPECT_EQ(0, Disk().accountType);
  EXPECT_STREQ("AKIAFIXTURE", Disk().accessKey.c_str());
  EXPECT_STREQ("fixture", model.GetAccountDisplayName().c_str());
  EXPECT_EQ(0, model.GetS3AccountType());
  EXPECT_STREQ("mailserver3", proposal.name.c_str());
  EXPECT_TRUE(proposal.openField);
  EXPECT_STREQ("Amazon S3 in the United States", model.GetLocationText().c_str());

  // The entered name comes back; the disks are not searched again.
  model.TakeEntries("photos", false);
  proposal = model.PrepareShowing();
  EXPECT_STREQ("photos", proposal.name.c_str());
  EXPECT_TRUE(proposal.keepField);
  EXPECT_EQ(1u, fake.CallsOf("GetBucketList").size());
}

TEST_F(CreateDiskTest, WithoutOwnAccountsTheMakersDefaultStorageDecides) {
  FakeManager empty;  // no accounts
  OneDiskWizard other(prompter, feedback, empty);
  other.loggedIn = true;
  feedback.defaultStorageKind = 2;
  feedback.cloudFilesDisabled = true;
  CreateBucketModel page(other);
  const CreateBucketModel::NameProposal proposal = page.PrepareShowing();
  EXPECT_EQ(2, other.currentBucket->accountType);
  EXPECT_TRUE(page.IsCloudFilesDisabled());
  EXPECT_FALSE(page.IsAccountRowShown());
  EXPECT_STREQ("Rackspace Cloud Files", page.GetLocationText().c_str());
  EXPECT_STREQ("disk", proposal.name.c_str());  // no disks found: the default, field closed
  EXPECT_FALSE(proposal.openField);
  EXPECT_STREQ(kManagedAccountName, page.GetAccountDisplayName().c_str());
}

TEST_F(CreateDiskTest, AFailedSearchIsReportedOnceAndSkipsNumberingAndTheDuplicateCheck) {
  fake.FailMethod("GetBucketList", ZVCode::xServiceTransport);
  EXPECT_STREQ("mailserver", model.PrepareShowing().name.c_str());
  model.PrepareShowing();
  EXPECT_TRUE(LeaveWith("mailserver", false));
  EXPECT_EQ((std::vector<std::string>{kSearchFailedText}), feedback.reports);
  EXPECT_EQ((std::vector<std::string>{"CreateBucket", "AddBucket"}), DiskCalls());
}

TEST_F(CreateDiskTest, LeavingForwardChecksConfirmsAndCreatesStandardDisks) {
  fake.QueueBucketList(Disks({{"photos", "AKIAFIXTURE"}, {"music", "AKIAOTHER"}}));
  model.PrepareShowing();

  // Rule, No, duplicate of the same account: nothing is created.
  EXPECT_FALSE(LeaveWith("ab", false, PromptAnswer::Ok));
  EXPECT_STREQ("Invalid Online Disk Name", prompter.asked.back().caption.c_str());
  EXPECT_STREQ(kBucketNameTooShort, prompter.asked.back().text.c_str());
  EXPECT_FALSE(LeaveWith("newdisk", false, PromptAnswer::No));
  EXPECT_STREQ("Creating New Online Disk", prompter.asked.back().caption.c_str());
  model.TakeEntries("photos", false);
  prompter.messageAnswers = {PromptAnswer::Yes, PromptAnswer::Ok};
  EXPECT_FALSE(model.Leave());
  EXPECT_STREQ("Online Disk Exists", prompter.asked.back().caption.c_str());
  EXPECT_TRUE(DiskCalls().empty());
  EXPECT_EQ(0, feedback.open);

  // High security: the password page creates the disk.
  EXPECT_TRUE(LeaveWith("secure", true));
  EXPECT_TRUE(DiskCalls().empty());

  // The same name in another account passes, and is created with the
  // record's account and location.
  EXPECT_TRUE(LeaveWith("music", false));
  EXPECT_EQ((std::vector<std::string>{"CreateBucket", "AddBucket"}), DiskCalls());
  EXPECT_EQ((std::vector<std::string>{"2", "0", "music", "0", "AKIAFIXTURE"}), fake.CallsOf("CreateBucket")[0].arguments);
  EXPECT_FALSE(Disk().encryptFilenames);
  EXPECT_TRUE(wizard.createNewBucket);
  EXPECT_EQ(0, feedback.open);
}

TEST_F(CreateDiskTest, AnOwnAccountTypeWithoutItsAccountCreatesNothing) {
  Disk().accountType = 0;
  Disk().accessKey = "AKIAGONE";  // not in the configuration
  model.PrepareShowing();
  EXPECT_EQ(nullptr, model.GetAccount());
  EXPECT_FALSE(LeaveWith("newdisk", false));
  EXPECT_EQ((std::vector<std::string>{"Error creating online disk"}), feedback.reports);
  EXPECT_TRUE(DiskCalls().empty());
}

TEST_F(CreateDiskTest, AccountsAddedInTheChooserReachTheServiceWithTheirSecretOnly) {
  model.PrepareShowing();
  AmazonAccountChoices unchanged(fake, nullptr);
  unchanged.Populate("");
  ASSERT_TRUE(model.ApplyAccountChoice(unchanged, nullptr));  // the managed account, nothing added
  EXPECT_TRUE(fake.CallsOf("Reconfigure").empty());
  EXPECT_EQ(1, Disk().accountType);
  EXPECT_TRUE(Disk().accessKey.IsEmpty());

  AmazonAccountChoices choices(fake, nullptr);
  choices.AddAccount(ConfigAmazonAccount::Create("Photos", "AKIAPHOTOS", "photo-secret"));
  const int index = choices.Populate("Photos");
  ASSERT_TRUE(model.ApplyAccountChoice(choices, choices.GetEntries()[index].account.get()));
  ASSERT_EQ(1u, fake.CallsOf("Reconfigure").size());
  EXPECT_EQ(0, Disk().accountType);
  EXPECT_STREQ("AKIAPHOTOS", Disk().accessKey.c_str());
  EXPECT_STREQ("Photos", model.GetAccountDisplayName().c_str());
  EXPECT_EQ(3u, fake.CallsOf("GetBucketList").size());  // searched again after each choice

  std::unique_ptr<GlobalConfig> service(fake.GetActiveConfiguration());
  const ConfigAmazonAccount* first = service->amazonAccounts.GetHead();
  const ConfigAmazonAccount* added = service->amazonAccounts.GetTail();
  EXPECT_STREQ("AKIAPHOTOS", added->accessKey.GetValue().c_str());
  EXPECT_TRUE(first->secretKey.GetValue().IsEmpty());
  EXPECT_FALSE(first->secretKey.IsModified());
  EXPECT_STREQ("photo-secret", added->secretKey.GetValue().c_str());
  EXPECT_TRUE(added->secretKey.IsModified());

  // A failed hand-over keeps the account chosen before.
  AmazonAccountChoices failing(fake, nullptr);
  failing.AddAccount(ConfigAmazonAccount::Create("Later", "AKIALATER", "later-secret"));
  failing.Populate("");
  fake.FailMethod("Reconfigure", ZVCode::xServiceTransport);
  EXPECT_FALSE(model.ApplyAccountChoice(failing, nullptr));
  EXPECT_EQ(0, Disk().accountType);
  EXPECT_EQ((std::vector<std::string>{"Error adding Amazon accounts to configuration"}), feedback.reports);
}

TEST_F(CreateDiskTest, ThePasswordPageCreatesTheHighSecurityDisk) {
  model.PrepareShowing();
  ASSERT_TRUE(LeaveWith("secure", true));
  prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok};
  EXPECT_FALSE(LeaveNewPasswordPage(wizard, "one", false));
  EXPECT_STREQ("Password mismatch", prompter.asked.back().caption.c_str());
  EXPECT_FALSE(LeaveNewPasswordPage(wizard, "", true));
  EXPECT_STREQ("No password supplied", prompter.asked.back().caption.c_str());
  EXPECT_TRUE(DiskCalls().empty());

  EXPECT_TRUE(LeaveNewPasswordPage(wizard, "s3cret pass", true));
  EXPECT_EQ((std::vector<std::string>{"CreateBucket", "AddBucket", "ChangeBucketPassword"}), DiskCalls());
  ASSERT_EQ(1u, fake.passwordsSet.size());
  EXPECT_EQ(std::make_pair(std::string("s3cret pass"), std::string("s3cret pass")), fake.passwordsSet[0]);
  EXPECT_EQ("false", fake.CallsOf("ChangeBucketPassword")[0].arguments[3]);
  EXPECT_STREQ("s3cret pass", Disk().password.c_str());
}
