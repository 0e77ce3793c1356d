// An online disk's pages without windows: what the settings, previous
// versions and drive mapping pages show for a disk and write back, which
// controls the drive mapping page has on each platform, the volume name and
// mount point rules, the lines of the excluded file types, the disk's layout
// line, the typed word a deletion needs, deleting a configured disk,
// connecting a found one, and the upgrade form's checks.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/DiskPageRules.h"
#include "monitor/model/DiskPageTransfers.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "onlinedisk/DirectoryList.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedPrompter.h"

namespace {

std::vector<std::string> DiskPageTexts(const std::vector<CStr>& texts) {
  std::vector<std::string> out;
  for (const CStr& text : texts) out.push_back(Str(text));
  return out;
}

// A disk read from the settings, so no item starts modified.
std::unique_ptr<BucketConfig> StoredDisk() {
  auto disk = std::make_unique<BucketConfig>();
  disk->ClearModified();
  return disk;
}

void AddSyncFolder(BucketConfig& disk) {
  auto* folder = new BackupDirectoryConfig();
  folder->basePath.SetValue(CStr("/sync/Photos"));
  disk.syncConfig.Append(folder);
  disk.ClearModified();
}

}  // namespace

// --- the online disk settings page ------------------------------------------------------

TEST(BucketSettingsPage, CacheChoiceIntervalAndRetriesBetweenDiskAndPage) {
  struct Case {
    const char* name;
    int32_t stored;
    bool syncFolder;
    bool single, choiceEnabled;
    int32_t minutes;
    int32_t written;
    bool modified;
  };
  const std::vector<Case> cases = {
      // A sync folder needs the checks for changes: -1 shows (and becomes) 2 minutes.
      {"sync folder, never checked", -1, true, false, false, 2, 120, true},
      {"90 seconds", 90, false, false, true, 1, 60, true},
      {"single computer", -1, false, true, true, 2, -1, false},
      {"two minutes", 120, false, false, true, 2, 120, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<BucketConfig> disk = StoredDisk();
    disk->cacheCheckInterval.SetValue(c.stored);
    if (c.syncFolder) AddSyncFolder(*disk);
    disk->ClearModified();
    BucketSettingsFields fields;
    LoadBucketSettingsPage(*disk, fields);
    EXPECT_EQ(fields.singleComputer, c.single);
    EXPECT_EQ(fields.intervalMinutes, c.minutes);
    EXPECT_EQ(BucketSettingsChoiceEnabled(*disk), c.choiceEnabled);
    StoreBucketSettingsPage(*disk, fields);
    EXPECT_EQ(disk->cacheCheckInterval.GetValue(), c.written);
    EXPECT_EQ(disk->cacheCheckInterval.IsModified(), c.modified);
    EXPECT_FALSE(disk->retryCount.IsModified());
  }

  // Choosing the single computer keeps the minutes in the page but stores -1;
  // no retries at all is a choice too.
  std::unique_ptr<BucketConfig> disk = StoredDisk();
  BucketSettingsFields fields;
  LoadBucketSettingsPage(*disk, fields);
  EXPECT_EQ(fields.retryCount, 6);
  fields.singleComputer = true;
  fields.intervalMinutes = 7;
  fields.retryCount = 0;
  fields.uploadResume = false;
  StoreBucketSettingsPage(*disk, fields);
  EXPECT_EQ(disk->cacheCheckInterval.GetValue(), -1);
  EXPECT_EQ(disk->retryCount.GetValue(), 0);
  EXPECT_TRUE(disk->retryCount.IsModified());
  EXPECT_FALSE(disk->uploadResume.GetValue());
  EXPECT_FALSE(disk->deltaUpdates.IsModified());
}

// --- the previous versions page --------------------------------------------------------

TEST(PreviousVersionsPage, DefaultsShowAsDesignedAndGoBackUnchanged) {
  std::unique_ptr<BucketConfig> disk = StoredDisk();
  PreviousVersionsFields fields;
  LoadPreviousVersionsPage(*disk, fields);
  EXPECT_TRUE(fields.keepChanged);
  EXPECT_TRUE(fields.keepDeleted);
  EXPECT_EQ(fields.filesIndex, 0);  // "All files"
  EXPECT_TRUE(fields.sizeChecked);
  EXPECT_EQ(fields.sizeMB, 5000);
  EXPECT_TRUE(fields.durationChecked);
  EXPECT_EQ(fields.days, 95);
  EXPECT_FALSE(fields.minChecked);
  EXPECT_EQ(fields.minCount, 1);
  EXPECT_TRUE(fields.maxChecked);
  EXPECT_EQ(fields.maxCount, 10);
  EXPECT_TRUE(PreviousVersionOptionsEnabled(fields));
  StorePreviousVersionsPage(*disk, fields);
  EXPECT_FALSE(disk->IsModified());
}

TEST(PreviousVersionsPage, StoredOddValuesComeBackInThePagesForm) {
  // No age limit stored as 0: the box is cleared, its spin keeps what it had,
  // and -1 goes back.
  std::unique_ptr<BucketConfig> disk = StoredDisk();
  disk->archiveCleanupConfig.archiveDuration.SetValue(0);
  disk->archiveFlag.SetValue(2);
  disk->ClearModified();
  PreviousVersionsFields fields;
  LoadPreviousVersionsPage(*disk, fields);
  EXPECT_FALSE(fields.durationChecked);
  EXPECT_EQ(fields.days, 60);
  EXPECT_EQ(fields.filesIndex, 0);
  StorePreviousVersionsPage(*disk, fields);
  EXPECT_EQ(disk->archiveCleanupConfig.archiveDuration.GetValue(), -1);
  EXPECT_TRUE(disk->archiveCleanupConfig.archiveDuration.IsModified());
  EXPECT_EQ(disk->archiveFlag.GetValue(), 3);
  EXPECT_TRUE(disk->archiveFlag.IsModified());

  // Nothing kept: the options are disabled but still written.
  fields.keepChanged = false;
  fields.keepDeleted = false;
  fields.filesIndex = 1;
  fields.sizeChecked = false;
  fields.typesChecked = true;
  fields.maxChecked = false;
  fields.minChecked = true;
  fields.minCount = 3;
  EXPECT_FALSE(PreviousVersionOptionsEnabled(fields));
  StorePreviousVersionsPage(*disk, fields);
  const ConfigArchiveSettings& keep = disk->archiveConfig;
  EXPECT_FALSE(keep.archiveUpdated.GetValue());
  EXPECT_FALSE(keep.archiveDeleted.GetValue());
  EXPECT_EQ(disk->archiveFlag.GetValue(), 1);
  EXPECT_EQ(keep.maxArchiveSize.GetValue(), 0);
  EXPECT_TRUE(keep.enableExcludeTypes.GetValue());
  EXPECT_EQ(keep.maxArchiveCount.GetValue(), 0);
  EXPECT_EQ(disk->archiveCleanupConfig.minArchiveCount.GetValue(), 3);
}

TEST(PreviousVersionsPage, ExcludedTypesAreTrimmedLinesKeptAsTyped) {
  struct Case {
    const char* text;
    std::vector<std::string> patterns;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n \n\t\n", {}},
      {"*.bak\n", {"*.bak"}},
      {" \t*.TMP \r\n\n~*\n*.bak\n*.bak", {"*.TMP", "~*", "*.bak", "*.bak"}},
      {"a b.txt", {"a b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DiskPageTexts(ExcludedTypesFromText(CStr(c.text))), c.patterns);
  }
  ZorvikStringArray stored;
  stored.Add("*.bak");
  stored.Add("~*");
  EXPECT_EQ(Str(ExcludedTypesText(stored)), "*.bak\n~*\n");
  EXPECT_EQ(DiskPageTexts(ExcludedTypesFromText(ExcludedTypesText(stored))), (std::vector<std::string>{"*.bak", "~*"}));
}

// --- the drive mapping page -------------------------------------------------------------

TEST(DriveMappingPage, VolumeNamesAndMountPointsFollowTheirPatterns) {
  struct Case {
    const char* name;
    bool mountPoint, volumeName;
  };
  const std::vector<Case> cases = {
      {"/mnt/my_disk-1", true, false},
      {"/mnt/my-disk_1", false, false},
      {"mnt/disk", false, false},
      {"/a b", false, false},
      {"/mnt", true, false},
      {"/a.b/c_d_e-f-g/x", true, false},
      {"/", false, false},
      {"/mnt/", false, false},
      {"//mnt", false, false},
      {"/a_", false, false},
      {"/a-", false, false},
      {"/a_-b", false, false},
      {"/dïsk", false, false},
      {"My_Vol-1.x", false, true},
      {"vol ume", false, false},
      {"vol\\ume", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidMountPoint(c.name), c.mountPoint);
    EXPECT_EQ(IsValidVolumeName(c.name), c.volumeName);
  }
}

TEST(DriveMappingPage, FormFollowsThePlatformAndBothMachines) {
  using Row = DriveMappingForm::FirstRow;
  struct Case {
    const char* name;
    DriveMappingMachine machine;
    Row row;
    std::string label;
    bool buttons, webDav, localhost;
  };
  const std::vector<Case> cases = {
      // This system's service: a mount point, and nothing about drive letters
      // even though the monitor answers the newest Windows version.
      {"mount points", {2, 16, false, 16}, Row::NameText, "Mount Point:", false, false, false},
      {"volume names", {1, 0, true, 16}, Row::NameText, "Network Drive Name:", false, false, false},
      {"Windows, no driver", {0, 16, false, 16}, Row::LetterList, "", false, false, true},
      {"Windows 2000 service without driver", {0, 2, false, 16}, Row::LettersNeedNewerWindows, "", false, false, true},
      {"Windows 2000 both with driver", {0, 2, true, 2}, Row::LetterList, "", true, false, false},
      {"driver on a newer monitor", {0, 8, true, 8}, Row::LetterList, "", true, true, false},
      {"old monitor without driver", {0, 8, false, 2}, Row::LetterList, "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DriveMappingForm form = ChooseDriveMappingForm(c.machine);
    EXPECT_EQ(form.firstRow, c.row);
    EXPECT_EQ(std::string(form.nameLabel), c.label);
    EXPECT_EQ(form.driveTypeButtons, c.buttons);
    EXPECT_EQ(form.webDavButton, c.webDav);
    EXPECT_EQ(form.localhostBox, c.localhost);
  }
}

TEST(DriveMappingPage, LetterListOffersFreeLettersAndKeepsTheDisksOwn) {
  const auto bit = [](char letter) { return 1u << (letter - 'A'); };
  // Free on the service: A, C, D, E, F, Z; in use on the monitor: E.
  const uint32_t free = bit('A') | bit('C') | bit('D') | bit('E') | bit('F') | bit('Z');
  const std::vector<CStr> letters = DriveLetterChoices(free, bit('E'));
  EXPECT_EQ(DiskPageTexts(letters), (std::vector<std::string>{"(disabled)", "D", "F", "Z"}));

  const DriveMappingForm form = ChooseDriveMappingForm({0, 16, false, 16});
  GlobalConfig config;
  struct Case {
    const char* stored;
    int32_t index;
    size_t count;
  };
  for (const Case& c : {Case{"", 0, 4}, Case{"f", 2, 4}, Case{"G", 4, 5}}) {
    SCOPED_TRACE(c.stored);
    std::unique_ptr<BucketConfig> disk = StoredDisk();
    disk->networkDrive.mapDrive.SetValue(CStr(c.stored));
    disk->ClearModified();
    DriveMappingFields fields;
    fields.letters = letters;
    LoadDriveMappingPage(config, *disk, form, 0, fields);
    EXPECT_EQ(fields.letterIndex, c.index);
    ASSERT_EQ(fields.letters.size(), c.count);
    EXPECT_EQ(Str(fields.letters.back()), c.count == 5 ? "G" : "Z");

    CStr message;
    fields.letterIndex = 0;  // "(disabled)"
    EXPECT_TRUE(StoreDriveMappingPage(config, *disk, form, 0, fields, nullptr, message));
    EXPECT_TRUE(disk->networkDrive.mapDrive.IsEmpty());
    fields.letterIndex = 3;
    EXPECT_TRUE(StoreDriveMappingPage(config, *disk, form, 0, fields, nullptr, message));
    EXPECT_EQ(Str(disk->networkDrive.mapDrive.GetValue()), "Z");
  }
}

TEST(DriveMappingPage, DriveTypeButtonsWriteTheTwoGlobalSwitches) {
  struct Case {
    const char* name;
    DriveMappingMachine machine;
    bool driver, redirector;
    DriveType shown, chosen;
    bool driverOut, redirectorOut;
  };
  const std::vector<Case> cases = {
      {"WebDAV keeps the redirector", {0, 16, true, 16}, true, true, DriveType::NetworkShare, DriveType::WebDav, false,
       true},
      {"removable media", {0, 16, true, 16}, false, true, DriveType::WebDav, DriveType::RemovableMedia, true, false},
      {"network share", {0, 16, true, 16}, true, false, DriveType::RemovableMedia, DriveType::NetworkShare, true,
       true},
      // Two buttons only: a stored false selects neither and stays false.
      {"Windows 2000 monitor", {0, 2, true, 2}, false, false, DriveType::None, DriveType::None, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DriveMappingForm form = ChooseDriveMappingForm(c.machine);
    GlobalConfig config;
    config.useFileSystemDriver.SetValue(c.driver);
    config.useFileSystemNetworkRedirector.SetValue(c.redirector);
    config.ClearModified();
    std::unique_ptr<BucketConfig> disk = StoredDisk();
    DriveMappingFields fields;
    fields.letters = DriveLetterChoices(0, 0);
    LoadDriveMappingPage(config, *disk, form, 0, fields);
    EXPECT_EQ(fields.driveType, c.shown);
    fields.driveType = c.chosen;
    CStr message;
    EXPECT_TRUE(StoreDriveMappingPage(config, *disk, form, 0, fields, nullptr, message));
    EXPECT_EQ(config.useFileSystemDriver.GetValue(), c.driverOut);
    EXPECT_EQ(config.useFileSystemNetworkRedirector.GetValue(), c.redirectorOut);
    EXPECT_EQ(config.useFileSystemDriver.IsModified(), c.driver != c.driverOut);
  }

  // Without the buttons the switches stay as they are, whatever the fields say.
  GlobalConfig config;
  config.useFileSystemDriver.SetValue(true);
  config.ClearModified();
  std::unique_ptr<BucketConfig> disk = StoredDisk();
  DriveMappingFields fields;
  fields.driveType = DriveType::WebDav;
  fields.localhost = true;
  CStr message;
  EXPECT_TRUE(StoreDriveMappingPage(config, *disk, ChooseDriveMappingForm({2, 16, false, 16}), 2, fields, nullptr,
                                    message));
  EXPECT_TRUE(config.useFileSystemDriver.GetValue());
  EXPECT_FALSE(config.IsModified());
  EXPECT_FALSE(disk->localhostDriveMapping.GetValue());
}

TEST(DriveMappingPage, NamesAreCheckedBeforeTheyAreStored) {
  struct Case {
    const char* name;
    int32_t platform;
    const char* stored;
    const char* typed;
    bool holdsFiles;
    const char* message;  // null: accepted
    bool asked;           // whether the service was asked about the folder
  };
  const std::vector<Case> cases = {
      {"new empty mount point", 2, "", "/mnt/zv_disk-1", false, nullptr, true},
      {"mount point holding files", 2, "", "/mnt/used", true, kMountPointHoldsFiles, true},
      {"the stored mount point", 2, "/mnt/used", "/mnt/used", true, nullptr, false},
      {"bad mount point", 2, "/mnt/old", "/mnt/my-disk_1", false, kMountPointRefused, false},
      {"cleared mount point", 2, "/mnt/old", "", true, nullptr, false},
      {"volume name", 1, "", "Zorvik_Disk", false, nullptr, false},
      {"volume name with a blank", 1, "", "Zorvik Disk", false, kVolumeNameRefused, false},
      {"volume name with a backslash", 1, "", "Zorvik\\Disk", false, kVolumeNameRefused, false},
      {"cleared volume name", 1, "Old", "", false, nullptr, false},
      {"another platform: no check", 3, "", "any thing", true, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DriveMappingForm form = ChooseDriveMappingForm({c.platform, 0, false, 16});
    GlobalConfig config;
    std::unique_ptr<BucketConfig> disk = StoredDisk();
    ConfigString& setting = disk->networkDrive.Setting(DriveNameSettingIndex(c.platform));
    setting.SetValue(CStr(c.stored));
    disk->ClearModified();
    DriveMappingFields fields;
    LoadDriveMappingPage(config, *disk, form, c.platform, fields);
    EXPECT_EQ(Str(fields.name), c.stored);
    fields.name = CStr(c.typed);
    fields.cacheMB = 2000;
    std::vector<std::string> asked;
    const FolderHoldsFiles holds = [&](const CStr& path) {
      asked.push_back(Str(path));
      return c.holdsFiles;
    };
    CStr message;
    const bool accepted = StoreDriveMappingPage(config, *disk, form, c.platform, fields, holds, message);
    EXPECT_EQ(accepted, c.message == nullptr);
    EXPECT_EQ(Str(message), c.message != nullptr ? c.message : "");
    EXPECT_EQ(Str(setting.GetValue()), accepted ? c.typed : c.stored);
    EXPECT_EQ(asked, c.asked ? std::vector<std::string>{c.typed} : std::vector<std::string>{});
    // Written before the name was looked at, refused or not.
    EXPECT_EQ(disk->maxCacheSize.GetValue(), 2000);
  }
}

TEST(DriveMappingPage, TheServiceSaysWhetherAMountPointHoldsFiles) {
  class ListingService : public FakeManager {
   public:
    DirectoryList* GetLocalDirectoryListing(const char* path, bool includeFiles) override {
      DirectoryList* list = FakeManager::GetLocalDirectoryListing(path, includeFiles);
      if (std::string(path) == "/mnt/used") list->AddEntry("notes.txt", false, 5, 0, 0);
      return list;
    }
  } service;
  EXPECT_TRUE(ServiceFolderHoldsFiles(service, CStr("/mnt/used")));
  EXPECT_FALSE(ServiceFolderHoldsFiles(service, CStr("/mnt/empty")));
  const std::vector<FakeManager::Call> calls = service.CallsOf("GetLocalDirectoryListing");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"/mnt/used", "true"}));
}

// --- the online disk page and the disk found in an account ------------------------------

namespace {

// The fake service whose password checks answer from a queue (then true).
class PasswordCheckManager : public FakeManager {
 public:
  bool CheckBucketPassword(BucketConfig* bucket, const char* password) override {
    FakeManager::CheckBucketPassword(bucket, password);
    tried.push_back(password != nullptr ? password : "(none)");
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<bool> answers;
  std::vector<std::string> tried;
};

std::vector<std::string> AskedTexts(const ScriptedPrompter& prompter) {
  std::vector<std::string> texts;
  for (const ScriptedPrompter::Question& question : prompter.asked) texts.push_back(question.text);
  return texts;
}

}  // namespace

TEST(DiskTypeLine, NamesTheLayoutAndTheRegionOfA20Disk) {
  const CStr us = GetBucketNameForType("photos", "AKIAFIXTURE", btAdv, false);
  const CStr eu = GetBucketNameForType("photos", "AKIAFIXTURE", btAdv, true);
  ASSERT_NE(Str(us).find("-us/"), std::string::npos);
  const struct {
    int32_t type;
    CStr name;
    const char* line;
  } cases[] = {
      {btCompat, "photos", "Online Disk Type: Compatible"},
      {btLegacy, "photos", "Online Disk Type: Zorvik 1.0"},
      {btAdv, us, "Online Disk Type: Zorvik 2.0 (US)"},
      {btAdv, eu, "Online Disk Type: Zorvik 2.0 (EU)"},
      {btAdvCF, "cfzv2-us-photos", "Online Disk Type: Zorvik 2.0CF"},
      {7, "photos", "Online Disk Type: Unknown Type"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(GetOnlineDiskTypeText(c.type, c.name)), c.line) << c.type;

  // The page's description: the account, a line break, the layout (found
  // from the storage name).
  FakeManager service(FakeManager::MakeServiceConfiguration());
  std::unique_ptr<GlobalConfig> config(service.GetActiveConfiguration());
  BucketConfig& disk = *config->buckets.GetHead();
  disk.bucketName.SetValue(us);
  disk.accountType.SetValue(atAmazonPersonal);
  EXPECT_EQ(Str(GetOnlineDiskDescription(disk)), "Account: fixture\nOnline Disk Type: Zorvik 2.0 (US)");
}

TEST(DiskDeletion, OnlyTheExactWordThenOkLetsItGo) {
  ScriptedPrompter prompter;
  for (const char* typed : {"confirm", "CONFIRM ", " CONFIRM", ""}) {
    prompter.messageAnswers = {PromptAnswer::Ok};
    EXPECT_FALSE(ConfirmTypedDelete(prompter, CStr(typed), kDiskDeleteQuestions)) << typed;
    EXPECT_EQ(prompter.asked.back().caption, "Confirmation needed");
    EXPECT_EQ(prompter.asked.back().text, kDiskDeleteQuestions.wordMissing);
  }
  prompter.messageAnswers = {PromptAnswer::Cancel};
  EXPECT_FALSE(ConfirmTypedDelete(prompter, CStr("CONFIRM"), kDiskDeleteQuestions));
  EXPECT_EQ(prompter.asked.back().caption, "Final Confirmation");
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_TRUE(ConfirmTypedDelete(prompter, CStr("CONFIRM"), kDiskDeleteQuestions));
  EXPECT_EQ(prompter.asked.size(), 6u);
}

TEST(DiskDeletion, FilesGoOnlyAfterTheDiskLeftTheConfiguration) {
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  BucketConfig disk;
  disk.bucketName.SetValue(CStr("0a1b-photos"));
  disk.accessKey.SetValue(CStr("AKIAFIXTURE"));
  disk.accountType.SetValue(atAmazonShared);

  DeleteConnectedDisk(manager, disk, [](BucketConfig&) { return false; });
  EXPECT_TRUE(manager.CallsOf("DeleteBucket").empty());

  // The removal may replace the configuration that held the disk: the
  // deletion uses what the disk held before.
  DeleteConnectedDisk(manager, disk, [](BucketConfig& removed) {
    removed.bucketName.SetValue(CStr("replaced"));
    removed.accessKey.SetValue(CStr("replaced"));
    return true;
  });
  const std::vector<FakeManager::Call> deletes = manager.CallsOf("DeleteBucket");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].arguments, (std::vector<std::string>{"1", "0a1b-photos", "AKIAFIXTURE"}));
}

TEST(FoundDiskConnection, AsksUntilThePasswordOpensTheDiskAndKeepsTheLastOne) {
  PasswordCheckManager manager;
  ScriptedPrompter prompter;
  BucketConfig found;
  found.ClearModified();
  // Wrong, then an empty entry (tried as it is), then the right one.
  manager.answers = {false, false, false, true};
  prompter.textAnswers = {std::string("wrong"), std::string(), std::string("right")};
  std::vector<std::string> added;
  EXPECT_TRUE(ConnectFoundDisk(manager, found, prompter,
                               [&](BucketConfig& disk) { added.push_back(Str(disk.encryptionKey.GetValue())); }));
  EXPECT_EQ(manager.tried, (std::vector<std::string>{"", "wrong", "", "right"}));
  EXPECT_EQ(AskedTexts(prompter), (std::vector<std::string>{"This online disk is encrypted.  Please enter its password.",
                                                            "The password is incorrect.  Please try again.",
                                                            "This online disk is encrypted.  Please enter its password."}));
  for (const ScriptedPrompter::Question& question : prompter.asked) {
    EXPECT_EQ(question.kind, "password");
    EXPECT_EQ(question.caption, "Password Required");
  }
  EXPECT_EQ(added, (std::vector<std::string>{"right"}));
  EXPECT_TRUE(found.encryptionKey.IsModified());

  // A stored password that opens the disk: no question.
  prompter.asked.clear();
  EXPECT_TRUE(ConnectFoundDisk(manager, found, prompter, [&](BucketConfig&) { added.push_back("again"); }));
  EXPECT_TRUE(prompter.asked.empty());
  EXPECT_EQ(added.size(), 2u);
}

TEST(FoundDiskConnection, CancelAndFailuresAddNothing) {
  PasswordCheckManager manager;
  ScriptedPrompter prompter;
  BucketConfig found;
  int adds = 0;
  const auto add = [&](BucketConfig&) { ++adds; };

  manager.answers = {false};
  prompter.textAnswers = {std::nullopt};
  EXPECT_FALSE(ConnectFoundDisk(manager, found, prompter, add));
  EXPECT_TRUE(found.encryptionKey.GetValue().IsEmpty());

  manager.FailMethod("CheckBucketPassword", 48);
  prompter.asked.clear();
  EXPECT_THROW(ConnectFoundDisk(manager, found, prompter, add), ZVException);
  EXPECT_TRUE(prompter.asked.empty());
  EXPECT_EQ(adds, 0);
}

TEST(UpgradeForm, ChecksInOrderAndReturnsThePasswordOnlyUnderHigh) {
  const struct {
    const char* what;
    const char* name;
    bool high;
    const char* password;
    bool match;
    const char* caption;  // null: accepted
  } cases[] = {
      {"empty name, standard", "", false, "", true, "No online disk name entered"},
      {"empty name, high with a mismatch", "", true, "a", false, "No online disk name entered"},
      {"high: a mismatch before emptiness", "disk", true, "", false, "Password mismatch"},
      {"high: empty", "disk", true, "", true, "No online password entered"},
      {"high: accepted", "disk", true, "secret", true, nullptr},
      {"standard: passwords not looked at", "disk", false, "", false, nullptr},
  };
  for (const auto& c : cases) {
    UpgradeEntries entries;
    entries.name = c.name;
    entries.highSecurity = c.high;
    entries.password = c.password;
    entries.passwordsMatch = c.match;
    const std::optional<UpgradeRefusal> refusal = CheckUpgradeEntries(entries);
    EXPECT_EQ(refusal ? std::string(refusal->caption) : "", c.caption != nullptr ? c.caption : "") << c.what;
  }

  UpgradeEntries typed;
  typed.name = "disk";
  typed.password = "typed before switching back";
  typed.encryptNames = true;
  typed.deleteOld = true;
  const UpgradeEntries standard = UpgradeResults(typed);
  EXPECT_TRUE(standard.password.IsEmpty());
  EXPECT_TRUE(standard.encryptNames);
  EXPECT_TRUE(standard.deleteOld);
  typed.highSecurity = true;
  EXPECT_EQ(Str(UpgradeResults(typed).password), "typed before switching back");

  BucketConfig disk;
  disk.accessKey.SetValue(CStr("AKIAFIXTURE"));
  EXPECT_EQ(Str(UpgradeStorageName(CStr("newdisk"), disk)),
            Str(GetBucketNameForType("newdisk", "AKIAFIXTURE", btAdv, false)));
}
