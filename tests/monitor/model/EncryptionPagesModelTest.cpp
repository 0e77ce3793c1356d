// The encryption pages without windows: the 1.0 page's transfers with keys
// the service holds, its previous-key lines, the secret-key check and its
// pause, and the 2.0 page's actions on the fake service.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "monitor/model/ConfigureDialogModel.h"
#include "monitor/model/EncryptionPageRules.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScriptedPrompter.h"

namespace {

// The fake service with chosen answers, keeping the secrets it was given
// and what each Reconfigure held for the disk's password.
class EncryptionManager : public FakeManager {
 public:
  EncryptionManager() : FakeManager(FakeManager::MakeServiceConfiguration()) {}

  bool CheckAmazonS3Credentials(const char* accessKey, const char* secretKey) override {
    FakeManager::CheckAmazonS3Credentials(accessKey, secretKey);
    secretsGiven.emplace_back(secretKey);
    return credentialsAnswer;
  }
  bool ChangeBucketPassword(int32_t bucketID, const char* oldPassword, const char* password, bool encryptNames,
                            ZorvikStringArray* legacyKeys) override {
    FakeManager::ChangeBucketPassword(bucketID, oldPassword, password, encryptNames, legacyKeys);
    oldGiven = oldPassword != nullptr ? oldPassword : "(none)";
    newGiven = password != nullptr ? password : "(none)";
    if (failure) throw ZVException(*failure);
    return changeAnswer;
  }
  void Reconfigure(GlobalConfig* configuration) override {
    const BucketConfig* disk = configuration->buckets.GetHead();
    sentKeys.push_back(Str(disk->encryptionKey.GetValue()) + (disk->encryptionKey.IsModified() ? " (modified)" : ""));
    FakeManager::Reconfigure(configuration);
  }

  bool credentialsAnswer = false;
  bool changeAnswer = true;
  std::unique_ptr<ZVException> failure;
  std::vector<std::string> secretsGiven;
  std::string oldGiven, newGiven;
  std::vector<std::string> sentKeys;
};

// A disk as the service sends it: its keys blanked with the stored mark.
std::unique_ptr<BucketConfig> DiskWithStoredKeys(bool keyStored, bool previousStored) {
  auto disk = std::make_unique<BucketConfig>();
  disk->encryptionKey.SetStored(keyStored);
  disk->decryptionKeys.SetStored(previousStored);
  return disk;
}

std::vector<std::string> KeysOf(const BucketConfig& disk) {
  std::vector<std::string> keys;
  for (int32_t i = 0; i < disk.decryptionKeys.GetCount(); ++i) keys.push_back(Str(disk.decryptionKeys.GetAt(i)));
  return keys;
}

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "key" + std::to_string(i) + "\n";
  return text;
}

struct ZV20EncryptionActions : testing::Test {
  ZV20EncryptionActions() {
    model = std::make_unique<ConfigureDialogModel>(timers, ConfigureDialogModel::Hooks{});
    model->Init(manager);
    model->FinishInit();
    model->GetWorkingCopy()->ClearModified();
    disk = model->GetWorkingCopy()->buckets.GetHead();
    disk->encryptionKey.SetStored(true);
    hooks.manager = &manager;
    hooks.prompter = &prompter;
    hooks.reporter = [this](int, const ZVException&, const char* text) { shown.emplace_back(text); };
    hooks.persist = [this](int32_t kind, int32_t id) { model->PersistConfigChanges(kind, id); };
    hooks.noteActionSent = [this] { ++actionsSent; };
    hooks.endDialog = [this](int code) { ended.push_back(code); };
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& question : prompter.asked) captions.push_back(question.caption);
    return captions;
  }

  EncryptionManager manager;
  ManualTimerSource timers;
  std::unique_ptr<ConfigureDialogModel> model;
  BucketConfig* disk = nullptr;
  ScriptedPrompter prompter;
  EncryptionActionHooks hooks;
  std::vector<std::string> shown;
  std::vector<int> ended;
  int actionsSent = 0;
};

}  // namespace

TEST(ZV10EncryptionPage, PreviousKeyLinesAreSplitAtLineFeedsAndAtMostTwentyAreKept) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> keys;
    bool refused;
  } cases[] = {
      {"empty line between", "k1\n\nk2", {"k1", "k2"}, false},
      {"CR LF endings", "k1\r\nk2\r\n", {"k1", "k2"}, false},
      {"a lone CR stays", "k\r1\nk2 ", {"k\r1", "k2 "}, false},
      {"twenty lines", Lines(20), {}, false},
      {"twenty-one lines", Lines(21), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto disk = DiskWithStoredKeys(false, false);
    disk->decryptionKeys.SetValues(ZorvikStringArray());
    ZV10EncryptionFields fields;
    fields.previousKeys = CStr(c.text.c_str());
    const char* refusal = StoreZV10EncryptionPage(*disk, fields);
    if (c.refused) {
      EXPECT_STREQ(refusal, kTooManyPreviousKeys);
      EXPECT_FALSE(disk->IsModified()) << "nothing written";
      continue;
    }
    EXPECT_EQ(refusal, nullptr);
    if (c.keys.empty()) {
      EXPECT_EQ(disk->decryptionKeys.GetCount(), 20);
    } else {
      EXPECT_EQ(KeysOf(*disk), c.keys);
    }
  }
}

TEST(ZV10EncryptionPage, KeysTheServiceHoldsAreKeptUnlessReplacedOrCleared) {
  auto stored = DiskWithStoredKeys(true, true);
  ZV10EncryptionFields loaded;
  LoadZV10EncryptionPage(*stored, loaded);
  EXPECT_TRUE(loaded.encrypt) << "a stored key selects the encrypt choice";
  EXPECT_TRUE(loaded.key.IsEmpty());
  EXPECT_TRUE(loaded.keyStored);
  EXPECT_TRUE(loaded.previousStored);

  struct Case {
    const char* name;
    bool encrypt;
    const char* key;
    const char* previous;
    bool removePrevious;
    const char* keyAfter;
    bool keyModified;
    bool keyStillStored;
    std::vector<std::string> previousAfter;
    bool previousModified;
  } cases[] = {
      {"as loaded", true, "", "", false, "", false, true, {}, false},
      {"no encryption", false, "ignored", "", false, "", true, false, {}, false},
      {"new key and list", true, "fresh", "old1\nold2", false, "fresh", true, false, {"old1", "old2"}, true},
      {"remove previous", true, "", "typed", true, "", false, true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto disk = DiskWithStoredKeys(true, true);
    ZV10EncryptionFields fields = loaded;
    fields.encrypt = c.encrypt;
    fields.key = CStr(c.key);
    fields.previousKeys = CStr(c.previous);
    fields.removePrevious = c.removePrevious;
    ASSERT_EQ(StoreZV10EncryptionPage(*disk, fields), nullptr);
    EXPECT_EQ(Str(disk->encryptionKey.GetValue()), c.keyAfter);
    EXPECT_EQ(disk->encryptionKey.IsModified(), c.keyModified);
    EXPECT_EQ(disk->encryptionKey.IsStored(), c.keyStillStored);
    EXPECT_EQ(KeysOf(*disk), c.previousAfter);
    EXPECT_EQ(disk->decryptionKeys.IsModified(), c.previousModified);
  }

  auto plain = DiskWithStoredKeys(false, false);
  ZV10EncryptionFields none;
  LoadZV10EncryptionPage(*plain, none);
  EXPECT_FALSE(none.encrypt);
  none.encrypt = true;  // with an empty field: still no key, nothing to send
  ASSERT_EQ(StoreZV10EncryptionPage(*plain, none), nullptr);
  EXPECT_FALSE(plain->IsModified());
}

TEST(ZV10EncryptionPage, TheSecretKeyCheckSendsTheTrimmedEntryAndPausesAfterThreeWrongOnes) {
  EncryptionManager manager;
  BucketConfig disk;
  disk.accountType.SetValue(atAmazonPersonal);
  disk.accessKey.SetValue(CStr("AKIADISK"));
  SecretKeyUnlock unlock(disk);
  ASSERT_FALSE(unlock.IsUnlocked());
  int64_t now = 1000;
  for (int i = 0; i < SecretKeyUnlock::kMaxWrongEntries; ++i) {
    EXPECT_EQ(unlock.Verify(manager, CStr(" \tsecret X \n"), now), SecretKeyUnlock::Outcome::Wrong);
  }
  EXPECT_EQ(manager.secretsGiven, std::vector<std::string>(3, "secret X"));
  EXPECT_EQ(manager.CallsOf("CheckAmazonS3Credentials").at(0).arguments.at(0), "AKIADISK");
  EXPECT_FALSE(unlock.CanVerify(now));
  EXPECT_EQ(unlock.Verify(manager, CStr("secret"), now + 29999), SecretKeyUnlock::Outcome::Paused);
  EXPECT_EQ(manager.secretsGiven.size(), 3u) << "no call while paused";
  now += SecretKeyUnlock::kPauseMilliseconds;
  EXPECT_TRUE(unlock.CanVerify(now));
  manager.credentialsAnswer = true;
  EXPECT_EQ(unlock.Verify(manager, CStr("secret"), now), SecretKeyUnlock::Outcome::Unlocked);
  EXPECT_TRUE(unlock.IsUnlocked());

  BucketConfig shared;
  shared.accountType.SetValue(atAmazonShared);
  EXPECT_TRUE(SecretKeyUnlock(shared).IsUnlocked()) << "no secret key of the person's own to re-enter";
}

TEST(ZV20EncryptionPage, ChangePasswordNeedsThreeFieldsAndAnExactConfirmation) {
  struct Case {
    const char* oldPassword;
    const char* newPassword;
    const char* confirmation;
    bool allowed;
  } cases[] = {
      {"old", "new", "new", true},  {"", "new", "new", false},  {"old", "", "", false},
      {"old", "new", "", false},    {"old", "new", "New", false}, {"old", "new ", "new", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChangePasswordAllowed(CStr(c.oldPassword), CStr(c.newPassword), CStr(c.confirmation)), c.allowed)
        << c.oldPassword << "/" << c.newPassword << "/" << c.confirmation;
  }
}

TEST_F(ZV20EncryptionActions, AChangedPasswordIsSentAndSavedAndAWrongOldOneChangesNothing) {
  manager.changeAnswer = false;
  prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok, PromptAnswer::Ok};
  EXPECT_FALSE(ChangeZV20Password(hooks, *disk, CStr("wrong"), CStr("beta"), CStr("beta")));
  EXPECT_EQ(Captions(), std::vector<std::string>{"Password Not Changed"});
  EXPECT_EQ(prompter.asked.at(0).text, "Old password is incorrect.");
  EXPECT_FALSE(disk->encryptionKey.IsModified());
  EXPECT_TRUE(disk->encryptionKey.IsStored());
  EXPECT_TRUE(manager.CallsOf("SaveConfig").empty());

  manager.changeAnswer = true;
  prompter.asked.clear();
  EXPECT_TRUE(ChangeZV20Password(hooks, *disk, CStr("alpha "), CStr("beta"), CStr("beta")));
  EXPECT_EQ(manager.oldGiven, "alpha ") << "sent as typed";
  EXPECT_EQ(manager.newGiven, "beta");
  EXPECT_EQ(manager.sentKeys, std::vector<std::string>{"beta (modified)"});
  ASSERT_EQ(manager.CallsOf("SaveConfig").size(), 1u);
  EXPECT_EQ(manager.CallsOf("SaveConfig")[0].arguments, std::vector<std::string>{"2"});
  EXPECT_EQ(actionsSent, 1);
  EXPECT_EQ(Captions(), std::vector<std::string>{"Password Changed"});

  prompter.asked.clear();
  EXPECT_FALSE(ChangeZV20Password(hooks, *disk, CStr("beta"), CStr("gamma"), CStr("Gamma")));
  EXPECT_EQ(Captions(), std::vector<std::string>{"Error"});
  EXPECT_EQ(manager.CallsOf("ChangeBucketPassword").size(), 2u) << "a mismatch calls nothing";
}

TEST_F(ZV20EncryptionActions, SwitchingOffAsksFirstThenSendsTheTypedPasswordAsTheOldOne) {
  prompter.messageAnswers = {PromptAnswer::No};
  EXPECT_FALSE(DisableZV20Encryption(hooks, *disk));
  prompter.messageAnswers = {PromptAnswer::Yes};
  prompter.textAnswers = {std::nullopt};
  EXPECT_FALSE(DisableZV20Encryption(hooks, *disk));
  EXPECT_TRUE(manager.CallsOf("ChangeBucketPassword").empty());

  manager.changeAnswer = false;
  prompter.messageAnswers = {PromptAnswer::Yes, PromptAnswer::Ok};
  prompter.textAnswers = {std::string("typed")};
  prompter.asked.clear();
  EXPECT_FALSE(DisableZV20Encryption(hooks, *disk));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Disable Encryption", "Disable Encryption",
                                                  "Failed to Disable Encryption"}));
  EXPECT_EQ(prompter.asked.at(1).kind, "password");
  EXPECT_EQ(prompter.asked.at(2).text, "Unable to disable encryption.");
  EXPECT_FALSE(disk->encryptionKey.IsModified());

  manager.changeAnswer = true;
  prompter.messageAnswers = {PromptAnswer::Yes};
  prompter.textAnswers = {std::string("typed")};
  EXPECT_TRUE(DisableZV20Encryption(hooks, *disk));
  EXPECT_EQ(manager.oldGiven, "typed");
  EXPECT_EQ(manager.newGiven, "(none)");
  EXPECT_EQ(manager.sentKeys, std::vector<std::string>{" (modified)"}) << "the stored key is cleared";
  EXPECT_EQ(actionsSent, 1);
}

TEST_F(ZV20EncryptionActions, SwitchingOnRefusesAMismatchBeforeEmptinessAndFailuresAreShownOrEndTheDialog) {
  disk->encryptionKey.SetStored(false);
  prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok};
  EXPECT_FALSE(EnableZV20Encryption(hooks, *disk, CStr(""), false));
  EXPECT_FALSE(EnableZV20Encryption(hooks, *disk, CStr(""), true));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Password mismatch", "No password supplied"}));
  EXPECT_TRUE(manager.CallsOf("ChangeBucketPassword").empty());

  EXPECT_TRUE(EnableZV20Encryption(hooks, *disk, CStr(" new"), true));
  EXPECT_EQ(manager.oldGiven, "(none)");
  EXPECT_EQ(manager.newGiven, " new");
  EXPECT_EQ(manager.sentKeys, std::vector<std::string>{" new (modified)"});

  manager.failure = std::make_unique<ZVException>(48, __FILE__, __LINE__, "test", "code", nullptr, CStr("failed"));
  EXPECT_FALSE(EnableZV20Encryption(hooks, *disk, CStr("x"), true));
  EXPECT_EQ(shown, std::vector<std::string>{"Unable to enable encryption on this online disk"});
  manager.failure = std::make_unique<ZVException>(109, __FILE__, __LINE__, "test", "code", nullptr, CStr("lost"));
  EXPECT_FALSE(ChangeZV20Password(hooks, *disk, CStr("a"), CStr("b"), CStr("b")));
  EXPECT_EQ(ended, std::vector<int>{5101});
  EXPECT_EQ(shown.size(), 1u) << "a lost service is not shown";
}
