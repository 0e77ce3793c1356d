// The network-drive restore without its window: where a disk folder came
// from on both kinds of service, the as-of moment of the time choices, and
// the folder walk that builds the restore list (targets, archived versions
// under their own names, names that may not become targets, Cancel and a
// failing listing).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikLocalTime.h"
#include "monitor/model/AsOfTimeChoice.h"
#include "monitor/model/NetworkDriveRestoreModel.h"
#include "monitor/model/RestoreListModel.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"

namespace {

// A disk whose one job backed up C:\Data, C:\ (a Windows service's layout)
// and /home/ann (another system's).
std::unique_ptr<BucketConfig> DiskWithBackedUpFolders() {
  auto disk = std::make_unique<BucketConfig>();
  auto* job = new BackupJobConfig();
  const std::pair<const char*, const char*> folders[] = {{"/backups/PC/C/Data/", "C:\\Data"},
                                                         {"/backups/PC/C/", "C:\\"},
                                                         {"/backups/srv/home/ann/", "/home/ann"}};
  for (const auto& [base, name] : folders) {
    auto* folder = new BackupDirectoryConfig();
    folder->basePath.SetValue(CStr(base));
    folder->directoryName.SetValue(CStr(name));
    job->backupDirectories.Append(folder);
  }
  disk->backupJobs.Append(job);
  return disk;
}

// "remote -> local" for every entry of the list, in list order.
std::vector<std::string> RestoreEntries(const RestoreListModel& list) {
  std::vector<std::string> entries;
  for (const RestoreFileInfo* e = list.List().GetHead(); e != nullptr; e = e->next) {
    entries.push_back(std::string(e->remotePath) + e->remoteFileName + " -> " + e->localPath + e->localFileName);
  }
  return entries;
}

// Answers every pulse, records its text, and presses Cancel at pulse
// number cancelAt (1 = the first; 0 = never).
class CountingProgress : public IFolderAddProgress {
 public:
  explicit CountingProgress(int cancelAt = 0) : cancelAt_(cancelAt) {}
  bool Pulse(const CStr& message) override {
    messages.push_back(Str(message));
    return static_cast<int>(messages.size()) != cancelAt_;
  }
  std::vector<std::string> messages;

 private:
  int cancelAt_;
};

// Sets TZ for one test and puts the old one back.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneForTest() {
    if (hadZone_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadZone_ = false;
  std::string old_;
};

}  // namespace

TEST(NetworkDriveRestoreModel, OriginalFolderOfADiskPathOnBothKindsOfService) {
  const std::unique_ptr<BucketConfig> disk = DiskWithBackedUpFolders();
  const struct {
    int32_t platform;
    int32_t type;
    const char* path;
    bool remote;
    const char* expected;
  } cases[] = {
      // The longest backed-up folder that holds the path, one separator.
      {0, kRestoreCurrent, "/backups/PC/C/Data/sub", false, "C:\\Data\\sub"},
      {0, kRestoreCurrent, "/backups/PC/C/x", false, "C:\\x"},
      {0, kRestoreCurrent, "/backups/PC/C/Data", false, "C:\\Data\\"},
      // A folder whose name only begins like a backed-up one is not in it.
      {0, kRestoreCurrent, "/backups/PC/C/DataX", false, "C:\\DataX"},
      {2, kRestoreCurrent, "/backups/srv/home/ann/docs/a", false, "/home/ann/docs/a"},
      // No backed-up folder: the "/backups/<computer>/" layout.
      {0, kRestoreCurrent, "/backups/PC/E/a/b", false, "E:\\a\\b"},
      {0, kRestoreCurrent, "/backups/PC/E", false, "E:\\"},
      {0, kRestoreCurrent, "/backups/PC/E/", false, ""},
      {0, kRestoreCurrent, "/backups/PC/ee/a", false, ""},
      {2, kRestoreCurrent, "/backups/PC/E/a/b", false, "/E/a/b"},
      {2, kRestoreCurrent, "/backups/srv/a/b", false, "/a/b"},
      {2, kRestoreCurrent, "/backups/srv/", false, "/"},
      {2, kRestoreCurrent, "/docs", false, ""},
      // The archive's mirror: the disk folder it mirrors, or its origin.
      {2, kRestoreVersions, "/~VersionArchive/Docs/x", true, "/Docs/x/"},
      {0, kRestoreVersions, "/~VersionArchive/backups/PC/C/Data/sub", false, "C:\\Data\\sub"},
      {2, kRestoreAsOf, "/~VersionArchive/Docs/x", true, "/Docs/x/"},
      {2, kRestoreAsOf, "/Docs/x", true, "/Docs/x/"},
      // The current files have no remote form.
      {2, kRestoreCurrent, "/backups/srv/a", true, "/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(AutoRestoreLocation(*disk, c.platform, c.type, CStr(c.path), c.remote)), c.expected)
        << "platform " << c.platform << ", type " << c.type << ", " << c.path;
  }
  try {
    AutoRestoreLocation(*disk, 2, kRestoreVersions, CStr("/~V"), true);
    ADD_FAILURE() << "a path shorter than the archive's was taken";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 89);
  }
}

TEST(NetworkDriveRestoreModel, TimeChoicesFollowTheClockStyleAndGiveTheMomentChosen) {
  const LocalTimeFormatter twelve = [](int, int, int, bool) { return CStr("8:00 PM"); };
  const LocalTimeFormatter twentyFour = [](int, int, int, bool) { return CStr("20:00"); };
  EXPECT_FALSE(UsesTwentyFourHourClock(twelve));
  EXPECT_TRUE(UsesTwentyFourHourClock(twentyFour));

  const AsOfChoices day = MakeAsOfChoices(true, 20, 3);
  ASSERT_EQ(day.hours.size(), 24u);
  EXPECT_EQ(Str(day.hours.front()), "00");
  EXPECT_EQ(Str(day.hours.back()), "23");
  ASSERT_EQ(day.minutes.size(), 12u);
  EXPECT_EQ(Str(day.minutes.back()), "55");
  EXPECT_EQ(Str(day.hour) + ":" + Str(day.minute), "20:00");
  EXPECT_FALSE(day.hasAmPm);
  const struct {
    int hour, minute;
    const char *shownHour, *shownMinute, *amPm;
  } shown[] = {{0, 7, "12", "05", "AM"}, {12, 30, "12", "30", "PM"}, {13, 59, "1", "55", "PM"}, {11, 0, "11", "00", "AM"}};
  for (const auto& s : shown) {
    const AsOfChoices c = MakeAsOfChoices(false, s.hour, s.minute);
    ASSERT_EQ(c.hours.size(), 12u);
    EXPECT_EQ(Str(c.hours.front()), "1");
    EXPECT_TRUE(c.hasAmPm);
    EXPECT_EQ(Str(c.hour) + ":" + Str(c.minute) + " " + Str(c.amPm),
              std::string(s.shownHour) + ":" + s.shownMinute + " " + s.amPm);
  }

  ZoneForTest utc("UTC");
  const CStr am("AM"), pm("PM");
  EXPECT_EQ(AsOfTime(2026, 12, 17, CStr("12"), CStr("05"), &am), 1797465900);  // 00:05
  EXPECT_EQ(AsOfTime(2026, 12, 17, CStr("12"), CStr("30"), &pm), 1797510600);  // 12:30
  EXPECT_EQ(AsOfTime(2026, 12, 17, CStr("1"), CStr("00"), &pm), 1797512400);   // 13:00
  EXPECT_EQ(AsOfTime(2026, 12, 17, CStr("00"), CStr("05"), nullptr), 1797465900);
  EXPECT_EQ(AsOfTime(2026, 12, 17, CStr("12"), CStr("30"), nullptr), 1797510600);
  EXPECT_EQ(AsOfTime(1969, 12, 31, CStr("23"), CStr("55"), nullptr), -1);
}

TEST(NetworkDriveRestoreModel, AnAmericanLocaleWritesTheTimeWithTwelveHours) {
  const char* old = std::getenv("LC_ALL");
  const std::string kept = old != nullptr ? old : "";
  locale_t probe = newlocale(LC_TIME_MASK, "en_US.UTF-8", nullptr);
  if (probe == nullptr) GTEST_SKIP() << "the locale en_US.UTF-8 is not installed";
  freelocale(probe);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  const bool twentyFour = UsesTwentyFourHourClock(&FormatLocalTime);
  if (old != nullptr) {
    setenv("LC_ALL", kept.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  EXPECT_FALSE(twentyFour);
}

TEST(NetworkDriveRestoreModel, AFolderWalkRestoresEveryFileBelowItsTarget) {
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  manager.SetDirectoryListing("/docs", {{"/docs/Über uns.txt", false}, {"/docs/sub", true}, {"/docs/two", true}});
  manager.SetDirectoryListing("/docs/sub", {{"/docs/sub/a b.txt", false}});
  manager.SetDirectoryListing("/docs/two", {{"/docs/two/c.txt", false}});
  // The as-of view of /docs lists an archived version beside the files.
  const std::unique_ptr<BucketConfig> disk = DiskWithBackedUpFolders();
  const struct {
    int32_t platform;
    int32_t type;
    int32_t to;
    const char* target;
    std::vector<std::string> entries;
  } cases[] = {
      // Depth first, the last sub-folder first; the service's separator.
      {2, kRestoreCurrent, kRestoreToThisFolder, "/restore/docs/",
       {"/docs/Über uns.txt -> /restore/docs/Über uns.txt", "/docs/two/c.txt -> /restore/docs/two/c.txt",
        "/docs/sub/a b.txt -> /restore/docs/sub/a b.txt"}},
      {0, kRestoreCurrent, kRestoreToThisFolder, "C:\\restore\\docs",
       {"/docs/Über uns.txt -> C:\\restore\\docs\\Über uns.txt", "/docs/two/c.txt -> C:\\restore\\docs\\two\\c.txt",
        "/docs/sub/a b.txt -> C:\\restore\\docs\\sub\\a b.txt"}},
      // Back into the disk: always '/'.
      {0, kRestoreAsOf, kRestoreToOriginalRemote, "/docs/",
       {"/docs/Über uns.txt -> /docs/Über uns.txt", "/docs/two/c.txt -> /docs/two/c.txt",
        "/docs/sub/a b.txt -> /docs/sub/a b.txt"}},
  };
  for (const auto& c : cases) {
    manager.SetPlatform(c.platform);
    NetworkDriveRestoreModel model(manager, 1, *disk, c.platform);
    RestoreListModel list;
    CountingProgress progress;
    const FolderAddResult result =
        model.AddFolder(list, CStr(c.target), CStr("/docs"), list.BeginGroup(), c.type, c.to, 1700000000, progress);
    EXPECT_TRUE(result.added);
    EXPECT_EQ(result.fileCount, 3);
    EXPECT_EQ(result.totalSize, 3);
    EXPECT_EQ(RestoreEntries(list), c.entries) << c.target;
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Getting directory list..."});
  }
  // Only the as-of case asked for the folders as they were.
  EXPECT_EQ(manager.CallsOf("GetSnapshotDirectoryListing").size(), 3u);
}

TEST(NetworkDriveRestoreModel, ArchivedVersionsComeBackUnderTheirOwnNamesAndTheArchiveIsNotWalked) {
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  manager.SetPlatform(2);
  manager.SetDirectoryListing("", {{"/docs", true}, {"/~VersionArchive", true}});
  manager.SetDirectoryListing("/~VersionArchive", {{"/~VersionArchive/docs", true}});
  manager.SetDirectoryListing("/~VersionArchive/docs", {{"/~VersionArchive/docs/ARCHIVE1700000000-old.txt", false}});
  manager.SetDirectoryListing("/docs", {{"/docs/new.txt", false},
                                        {"/~VersionArchive/docs/ARCHIVE1700000000-old.txt", false}});
  const std::unique_ptr<BucketConfig> disk = DiskWithBackedUpFolders();
  NetworkDriveRestoreModel model(manager, 1, *disk, 2);
  RestoreListModel list;
  CountingProgress progress;
  // The whole disk as of a moment: its own folders, never the archive
  // folder a second time.
  EXPECT_TRUE(model.AddFolder(list, CStr("/r"), CStr(""), list.BeginGroup(), kRestoreAsOf, kRestoreToThisFolder,
                              1700000000, progress)
                  .added);
  EXPECT_EQ(RestoreEntries(list),
            (std::vector<std::string>{"/docs/new.txt -> /r/docs/new.txt",
                                      "/~VersionArchive/docs/ARCHIVE1700000000-old.txt -> /r/docs/old.txt"}));
  // A folder of the archive itself.
  RestoreListModel archived;
  EXPECT_TRUE(model.AddFolder(archived, CStr("/r/docs"), CStr("/~VersionArchive/docs"), archived.BeginGroup(),
                              kRestoreAsOf, kRestoreToThisFolder, 1700000000, progress)
                  .added);
  EXPECT_EQ(RestoreEntries(archived),
            std::vector<std::string>{"/~VersionArchive/docs/ARCHIVE1700000000-old.txt -> /r/docs/old.txt"});
}

TEST(NetworkDriveRestoreModel, NamesThatCannotBeTargetsAreLeftOutAndCounted) {
  EXPECT_TRUE(IsSafeRestoreName("a b.txt", true));
  EXPECT_TRUE(IsSafeRestoreName("a\\b", false));
  for (const std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                     std::string_view("a\0b", 3), std::string_view("a/b"), std::string_view("tab\t"),
                                     std::string_view("del\x7f")}) {
    EXPECT_FALSE(IsSafeRestoreName(bad, false)) << bad;
  }
  EXPECT_FALSE(IsSafeRestoreName("a\\..", true));

  FakeManager manager(FakeManager::MakeServiceConfiguration());
  manager.SetPlatform(2);
  manager.SetDirectoryListing("/docs", {{"/docs/good.txt", false},
                                        {"/docs/..", false},
                                        {"/docs/a/b", false},  // a name holding '/'
                                        {"/docs/bell\x07.txt", false},
                                        {"/other/stray.txt", false},
                                        {"/docs/..", true},
                                        {"/~VersionArchive/docs/ARCHIVE1-..", false},
                                        {"/~VersionArchive/docs/ARCHIVE1-", false}});
  const std::unique_ptr<BucketConfig> disk = DiskWithBackedUpFolders();
  NetworkDriveRestoreModel model(manager, 1, *disk, 2);
  RestoreListModel list;
  CountingProgress progress;
  const int32_t group = list.BeginGroup();
  const FolderAddResult result =
      model.AddFolder(list, CStr("/r"), CStr("/docs"), group, kRestoreCurrent, kRestoreToThisFolder, 0, progress);
  ASSERT_TRUE(result.added);
  EXPECT_EQ(RestoreEntries(list), std::vector<std::string>{"/docs/good.txt -> /r/good.txt"});
  EXPECT_EQ(result.skipped, 7);
  list.AddGroupRow({CStr("/docs"), CStr("/r"), true, group, result.fileCount, result.totalSize, result.skipped});
  EXPECT_EQ(Str(list.TotalsText()), "Total files to restore: 1 (1 byte), 7 files skipped (unsafe names)");
  EXPECT_TRUE(list.HasSkipped());
  // A single file's shown name is checked too.
  EXPECT_FALSE(model.FileTarget(CStr("/r"), CStr(".."), kRestoreToThisFolder));
  EXPECT_EQ(Str(*model.FileTarget(CStr("/r/"), CStr("a.txt"), kRestoreToThisFolder)), "/r/a.txt");
  NetworkDriveRestoreModel windows(manager, 1, *disk, 0);
  EXPECT_FALSE(windows.FileTarget(CStr("C:\\r"), CStr("..\\x"), kRestoreToThisFolder));
  EXPECT_EQ(Str(*windows.FileTarget(CStr("C:\\"), CStr("a.txt"), kRestoreToThisFolder)), "C:\\a.txt");
}

TEST(NetworkDriveRestoreModel, CancelAndAFailingListingDropOnlyTheirOwnGroup) {
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  manager.SetPlatform(2);
  std::vector<std::pair<std::string, bool>> many;
  for (int i = 0; i < 120; ++i) many.emplace_back("/big/file " + std::to_string(i) + ".dat", false);
  manager.SetDirectoryListing("/big", many);
  manager.SetDirectoryListing("/small", {{"/small/a", false}, {"/small/b", false}});
  const std::unique_ptr<BucketConfig> disk = DiskWithBackedUpFolders();
  NetworkDriveRestoreModel model(manager, 1, *disk, 2);
  RestoreListModel list;
  CountingProgress first;
  const int32_t small = list.BeginGroup();
  ASSERT_TRUE(model.AddFolder(list, CStr("/r"), CStr("/small"), small, kRestoreCurrent, kRestoreToThisFolder, 0, first)
                  .added);

  // 120 files pulse after 50 and 100; Cancel at the second of those.
  CountingProgress cancelled(3);
  const FolderAddResult gone =
      model.AddFolder(list, CStr("/r"), CStr("/big"), list.BeginGroup(), kRestoreCurrent, kRestoreToThisFolder, 0,
                      cancelled);
  EXPECT_FALSE(gone.added);
  EXPECT_EQ(cancelled.messages, (std::vector<std::string>{"Getting directory list...", "50 files: /big/file 49.dat...",
                                                          "100 files: /big/file 99.dat..."}));
  EXPECT_EQ(list.List().GetCount(), 2);
  EXPECT_EQ(list.List().GetTotalSize(), 2);

  CountingProgress whole;
  EXPECT_TRUE(model.AddFolder(list, CStr("/r"), CStr("/big"), list.BeginGroup(), kRestoreCurrent,
                              kRestoreToThisFolder, 0, whole)
                  .added);
  EXPECT_EQ(whole.messages.size(), 3u);
  EXPECT_EQ(list.List().GetCount(), 122);

  manager.FailMethod("GetDirectoryListing", 109);
  CountingProgress failing;
  try {
    model.AddFolder(list, CStr("/r"), CStr("/small"), list.BeginGroup(), kRestoreCurrent, kRestoreToThisFolder, 0,
                    failing);
    ADD_FAILURE() << "a failing listing was not reported";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 109);
  }
  EXPECT_EQ(list.List().GetCount(), 122);
}
