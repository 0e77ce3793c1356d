// The start-up repair dialogs' behaviour without windows: the user-name forms
// of a share connection, the credentials dialog, the new account password,
// the re-typed secret key and the choices offered for a missing online disk.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/BadSecretKeyModel.h"
#include "monitor/model/BucketNotFoundModel.h"
#include "monitor/model/NetworkShareConnection.h"
#include "monitor/model/PasswordChangedModel.h"
#include "monitor/model/RepairDialogResults.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "tests/support/CaughtException.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedPrompter.h"

namespace {

// The fake service, accepting exactly one user-name form for a share and one
// secret key, and keeping what it was handed for the test to read.
class RepairManager : public FakeManager {
 public:
  RepairManager() : FakeManager(FakeManager::MakeServiceConfiguration()) {}

  std::string acceptedUser = "\x01";  // no form matches by default
  std::string acceptedKey = "testing";
  std::vector<std::string> triedUsers;
  std::vector<std::string> passwords;
  std::unique_ptr<GlobalConfig> handedOver;  // a copy of what SetConfig got, flags kept

  bool NetAddConnection(const char* path, const char* username, const char* password) override {
    FakeManager::NetAddConnection(path, username, password);
    triedUsers.emplace_back(username);
    passwords.emplace_back(password);
    return acceptedUser == username;
  }
  bool CheckAmazonS3Credentials(const char* accessKey, const char* secretKey) override {
    FakeManager::CheckAmazonS3Credentials(accessKey, secretKey);
    return acceptedKey == secretKey;
  }
  void SetConfig(GlobalConfig* configuration) override {
    handedOver = std::make_unique<GlobalConfig>(*configuration, true);
    FakeManager::SetConfig(configuration);
  }

  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const Call& call : Calls()) methods.push_back(call.method);
    return methods;
  }
};

// This computer, as the tests see it: "bob" and "me" are known accounts of
// host HOST; the monitor runs as "me".
ShareAccountLookup TestAccounts() {
  ShareAccountLookup lookup;
  lookup.qualify = [](const char* user, CStr& qualified) {
    if (std::string(user) != "bob" && std::string(user) != "me") return false;
    qualified = CStrFormat("HOST\\%s", user);
    return true;
  };
  lookup.ownAccount = [] { return CStr("me"); };
  return lookup;
}

std::unique_ptr<FoundBucketInfoList> FoundDisks(std::vector<std::pair<const char*, int32_t>> disks) {
  auto list = std::make_unique<FoundBucketInfoList>();
  for (const auto& [fileName, type] : disks) {
    auto* info = new FoundBucketInfo();
    info->fileName = fileName;
    info->displayName = CStrFormat("shown-%s", fileName);
    info->type = type;
    list->Append(info);
  }
  return list;
}

}  // namespace

TEST(NetAddConnectionSmart, TriesTheUserNameFormsInOrder) {
  struct Case {
    const char* path;
    const char* user;
    const char* accepted;  // the one form the service takes; null: none
    std::vector<std::string> tried;
    const char* userAfter;
  };
  const Case cases[] = {
      // Qualified names are tried once, as passed.
      {"\\\\srv\\share", "DOM\\bob", "DOM\\bob", {"DOM\\bob"}, "DOM\\bob"},
      {"\\\\srv\\share", "bob@dom", nullptr, {"bob@dom"}, "bob@dom"},
      // Three characters: neither the server's nor this computer's form.
      {"\\\\a", "bob", nullptr, {"bob"}, "bob"},
      // No backslash after the server: the server form is skipped only.
      {"\\\\srv", "bob", "HOST\\bob", {"HOST\\bob"}, "HOST\\bob"},
      {"\\\\srv\\share", "bob", "srv\\bob", {"srv\\bob"}, "srv\\bob"},
      {"\\\\srv\\share", "bob", "bob", {"srv\\bob", "HOST\\bob", "bob"}, "bob"},
      // An account this computer does not know has no qualified form.
      {"\\\\srv\\share", "ghost", nullptr, {"srv\\ghost", "ghost"}, "ghost"},
      // Empty: as passed, then the monitor's own account qualified and plain.
      {"\\\\srv\\share", "", "me", {"", "HOST\\me", "me"}, "me"},
      {"\\\\srv\\share", "", "HOST\\me", {"", "HOST\\me"}, "HOST\\me"},
      {"\\\\srv\\share", "", nullptr, {"", "HOST\\me", "me"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " / " + c.user);
    RepairManager manager;
    if (c.accepted != nullptr) manager.acceptedUser = c.accepted;
    CStr user(c.user);
    EXPECT_EQ(c.accepted != nullptr, NetAddConnectionSmart(manager, c.path, user, "p w ", TestAccounts()));
    EXPECT_EQ(c.tried, manager.triedUsers);
    EXPECT_STREQ(c.userAfter, user.c_str());
    for (const std::string& password : manager.passwords) EXPECT_EQ("p w ", password);
  }
}

TEST(NetAddConnectionSmart, ALostServiceReachesTheCaller) {
  RepairManager manager;
  manager.FailMethod("NetAddConnection", 134);
  CStr user("bob");
  EXPECT_EQ(134, CaughtFrom([&] { NetAddConnectionSmart(manager, "\\\\srv\\share", user, "pw", TestAccounts()); })
                     .GetCode());
  EXPECT_STREQ("bob", user.c_str());
}

TEST(ChangeNetworkShareModel, TrimsTrailingBlanksCancelsFirstAndReportsARefusal) {
  RepairManager manager;
  ScriptedPrompter prompter;
  ChangeNetworkShareModel model('x', "\\\\srv\\share", manager, prompter, TestAccounts());
  EXPECT_STREQ("Convert Mapped Drive X:", model.Title().c_str());
  EXPECT_NE(nullptr, strstr(model.Explanation().c_str(), "mapped drive X: to a network share"));

  // Refused in every form: the box, and the dialog stays.
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_FALSE(model.TryConnect(" bob  ", "pw  "));
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Network Error", prompter.asked[0].caption);
  EXPECT_EQ("NetCancelConnection", manager.Methods().front());

  // Leading blanks stay, trailing ones go, in the name and the password.
  manager.acceptedUser = "srv\\ bob";
  manager.triedUsers.clear();
  manager.passwords.clear();
  EXPECT_TRUE(model.TryConnect(" bob  ", "pw  "));
  EXPECT_EQ(std::vector<std::string>{"srv\\ bob"}, manager.triedUsers);
  EXPECT_EQ(std::vector<std::string>{"pw"}, manager.passwords);
  EXPECT_STREQ("srv\\ bob", model.UserName().c_str());
  EXPECT_STREQ("pw", model.Password().c_str());
  EXPECT_EQ(1u, prompter.asked.size());
}

TEST(PasswordChangedModel, StoresTheTrimmedPasswordMarkedAndSavesIt) {
  RepairManager manager;
  ScriptedPrompter prompter;
  PasswordChangedModel model(manager, prompter);

  // Empty (after trimming): refused, nothing sent.
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_FALSE(model.Submit("  \t "));
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Please enter your new password.", prompter.asked[0].text);
  EXPECT_TRUE(manager.Calls().empty());

  EXPECT_TRUE(model.Submit(" new pass "));
  EXPECT_EQ((std::vector<std::string>{"GetActiveConfiguration", "SetConfig", "SaveConfig"}), manager.Methods());
  EXPECT_EQ(std::vector<std::string>{"2"}, manager.CallsOf("SaveConfig")[0].arguments);
  ASSERT_NE(nullptr, manager.handedOver);
  EXPECT_STREQ("new pass", manager.handedOver->loginAccount.password.GetValue().c_str());
  // Marked, or the service would take the blank it sent as "unchanged".
  EXPECT_TRUE(manager.handedOver->loginAccount.password.IsModified());
}

TEST(BadSecretKeyModel, AnUnknownDiskThrowsBeforeAnythingElse) {
  RepairManager manager;
  ScriptedPrompter prompter;
  EXPECT_EQ(29, CaughtFrom([&] { BadSecretKeyModel(manager, prompter, 77, nullptr); }).GetCode());
  EXPECT_EQ(std::vector<std::string>{"GetActiveConfiguration"}, manager.Methods());
}

TEST(BadSecretKeyModel, ChecksTheTypedKeyAndStoresOnlyAnAcceptedOne) {
  RepairManager manager;
  ScriptedPrompter prompter;
  int reports = 0;
  BadSecretKeyModel model(manager, prompter, 1, [&](int, const ZVException&, const char*) { ++reports; });

  // Refused by the storage: the box, nothing stored or sent.
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_FALSE(model.Verify(" wrong "));
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Unable to verify your secret key.", prompter.asked[0].text);
  EXPECT_EQ("Secret Key Error", prompter.asked[0].caption);
  ASSERT_EQ(1u, manager.CallsOf("CheckAmazonS3Credentials").size());
  EXPECT_EQ("AKIAFIXTURE", manager.CallsOf("CheckAmazonS3Credentials")[0].arguments[0]);

  // The check fails: reported once, the dialog stays.
  manager.FailMethod("CheckAmazonS3Credentials", 109);
  EXPECT_FALSE(model.Verify("testing"));
  EXPECT_EQ(1, reports);
  EXPECT_TRUE(manager.CallsOf("SetConfig").empty());
  manager.ClearFailures();

  // Accepted: into the account entry of the disk's access key, marked, saved.
  EXPECT_TRUE(model.Verify("  testing "));
  ASSERT_NE(nullptr, manager.handedOver);
  const ConfigAmazonAccount* account = manager.handedOver->amazonAccounts.GetHead();
  ASSERT_NE(nullptr, account);
  EXPECT_STREQ("testing", account->secretKey.GetValue().c_str());
  EXPECT_TRUE(account->secretKey.IsModified());
  EXPECT_EQ(std::vector<std::string>{"2"}, manager.CallsOf("SaveConfig").at(0).arguments);
}

TEST(BucketNotFoundModel, OffersOnlyTheAccountsUnusedDisks) {
  RepairManager manager;
  ScriptedPrompter prompter;
  // Matched by storage name exactly: "Fixture-Disk" is another disk.
  manager.QueueBucketList(FoundDisks({{"fixture-disk", 2}, {"free", 2}, {"Fixture-Disk", 7}}));
  BucketNotFoundModel model("fixture-disk", manager, prompter, nullptr);
  ASSERT_TRUE(model.Prepare());
  ASSERT_TRUE(model.HasDisksToOffer());
  EXPECT_EQ((std::vector<CStr>{"shown-free (Zorvik 2.0)", "shown-Fixture-Disk (Unknown Type)"}), model.Lines());
  EXPECT_NE(nullptr, strstr(model.Explanation().c_str(), "Apply this disk's settings"));
  const std::vector<BucketNotFoundModel::Button> buttons = model.Buttons();
  ASSERT_EQ(4u, buttons.size());
  EXPECT_EQ(kRepairApplyToDisk, buttons[3].id);

  // Apply without a selection stays open; with one, the disk is at hand.
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_EQ(0, model.OnButton(kRepairApplyToDisk, -1));
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("No Online Disk Selected", prompter.asked[0].caption);
  EXPECT_EQ(kRepairApplyToDisk, model.OnButton(kRepairApplyToDisk, 0));
  EXPECT_STREQ("free", model.DiskAt(0)->fileName.c_str());
  EXPECT_EQ(kRepairRemoveDisk, model.OnButton(kRepairRemoveDisk, -1));
}

TEST(BucketNotFoundModel, WithNothingToOfferShowsThreeWaysOut) {
  for (bool listingFails : {false, true}) {
    SCOPED_TRACE(listingFails ? "listing fails" : "every disk configured");
    RepairManager manager;
    ScriptedPrompter prompter;
    int reports = 0;
    manager.QueueBucketList(FoundDisks({{"fixture-disk", 2}}));
    if (listingFails) manager.FailMethod("GetBucketList", 109);
    BucketNotFoundModel model("fixture-disk", manager, prompter,
                              [&](int, const ZVException&, const char*) { ++reports; });
    ASSERT_TRUE(model.Prepare());
    EXPECT_FALSE(model.HasDisksToOffer());
    EXPECT_TRUE(model.Lines().empty());
    EXPECT_EQ(3u, model.Buttons().size());
    EXPECT_NE(nullptr, strstr(model.Explanation().c_str(), "otherwise First Time Setup must be run"));
    EXPECT_EQ(listingFails ? 1 : 0, reports);
    EXPECT_TRUE(prompter.asked.empty());
  }
}

TEST(BucketNotFoundModel, AMissingConfigurationEndsAtOnce) {
  RepairManager manager;
  ScriptedPrompter prompter;
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  BucketNotFoundModel model("gone", manager, prompter, nullptr);
  EXPECT_FALSE(model.Prepare());
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Unexpected Error", prompter.asked[0].caption);
  EXPECT_NE(std::string::npos, prompter.asked[0].text.find("missing online disk, gone"));
  EXPECT_TRUE(manager.CallsOf("GetBucketList").empty());
}
