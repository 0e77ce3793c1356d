// The helpers the backup and sync jobs share: path comparison, hard
// exclusions, the upload data source, remote folder creation, sort orders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "backup/SimpleBackupSyncUtilities.h"
#include "config/GlobalConfig.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/InMemoryZorvikAPI.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/ScopedTempFolder.h"

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(SimpleBackupSyncUtilitiesTest, DircmpnComparesComponents) {
  const struct {
    const char* a;
    const char* b;
    int n;
    int expected;
  } cases[] = {
      {"/a//b", "/a/b", -1, 0},      {"/a/b", "/a/c", -1, -1},     {"/a", "/a/b", -1, -1},
      {"/a/b", "/a", -1, 1},         {"/docs/", "/docs", -1, 0},   {"docs", "/docs", -1, 0},
      {"/docs", "/docs/sub", 5, 0},  {"/docs", "/docs/sub", 7, -1}, {"/ab", "/a/b", -1, 1},
      {"/A", "/a", -1, -1},          {"", "", -1, 0},              {"/", "/a", -1, -1},
      // A composed and a decomposed name are one name.
      {"/caf\xC3\xA9/x", "/cafe\xCC\x81/x", -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(SimpleBackupSyncUtilities::dircmpn(c.a, c.b, c.n)), c.expected) << c.a << " " << c.b << " " << c.n;
  }
}

BackupFile Record(const char* folder, const char* name, int64_t size, int32_t status = 1) {
  BackupFile record{};
  record.localPath = folder;
  record.remotePath = "/R";
  record.filename = name;
  record.fileSize = size;
  record.fileStatus = status;
  return record;
}

TEST(SimpleBackupSyncUtilitiesTest, HardExclusions) {
  GlobalConfig config;
  config.cacheDirectory.SetValue(CStr("/var/cache/zv"));
  RecordingEventSink sink;
  TraceLevelScope level(3);
  const struct {
    const char* folder;
    const char* name;
    int64_t size;
    int32_t status;
    bool passes;
    int32_t statusAfter;
  } cases[] = {
      {"/d", "big.iso", 5368709120LL, 1, true, 1},
      {"/d", "bigger.iso", 5368709121LL, 1, false, 4},
      {"/d", "fork", 10, 0, false, 0},
      {"/var/cache/zv", "cache.db", 10, 1, false, 4},
      {"/VAR/cache/ZV", "cache.db", 10, 1, false, 4},
      {"/var/cache/zv/sub", "x", 10, 1, true, 1},
      {"/d", "x.$$$restoring$$$", 10, 1, false, 1},
      {"/d", "x.$$$restoring$$$.txt", 10, 1, true, 1},
      {"/d", "x.txt", 10, 1, true, 1},
  };
  for (const auto& c : cases) {
    BackupFile record = Record(c.folder, c.name, c.size, c.status);
    EXPECT_EQ(SimpleBackupSyncUtilities::CheckHardExclusions(record, config), c.passes) << c.name;
    EXPECT_EQ(record.fileStatus, c.statusAfter) << c.name;
  }
  const auto reports = sink.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, 49);
  EXPECT_EQ(reports[0].severity, 1);
  EXPECT_NE(reports[0].message.find("Backup: File exceeds maximum size (5GB): bigger.iso"), std::string::npos);
}

TEST(SimpleBackupSyncUtilitiesTest, FileDataCountsStopsOnCancelAndFailsOnReadErrors) {
  ScopedTempFolder folder;
  const std::string path = folder.WriteFile("f", std::string(10, 'x'));
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::atomic<int32_t> cancel{0};
  int64_t progress = 100;
  SimpleBackupSyncUtilities::FileDataContext context;
  context.fileHandle = fd;
  context.progress = &progress;
  context.cancelFlag = &cancel;
  char buffer[4];
  uint32_t length = 0;
  std::vector<uint32_t> lengths;
  while (SimpleBackupSyncUtilities::GetBackupFileData(buffer, length, sizeof buffer, &context)) {
    lengths.push_back(length);
    ASSERT_LT(lengths.size(), 10u);
  }
  EXPECT_EQ(lengths, (std::vector<uint32_t>{4, 4, 2}));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(progress, 110);
  EXPECT_EQ(context.attemptBytes, 10);

  cancel = 1;
  EXPECT_EQ(CaughtFrom([&] { SimpleBackupSyncUtilities::GetBackupFileData(buffer, length, 4, &context); }).GetCode(),
            37);
  close(fd);
  cancel = 0;
  // A descriptor that cannot be read fails the upload instead of ending it.
  context.fileHandle = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(CaughtFrom([&] { SimpleBackupSyncUtilities::GetBackupFileData(buffer, length, 4, &context); }).GetCode(),
            76);
  close(context.fileHandle);
}

TEST(SimpleBackupSyncUtilitiesTest, CreatesMissingParentsOnlyWhenNeeded) {
  InMemoryZorvikAPI disk;
  SimpleBackupSyncUtilities::CreateDirectoryRecursive(disk, CStr("/local/a/b/c"), CStr("/a/b/c"), 7);
  EXPECT_NE(disk.Find("/a"), nullptr);
  EXPECT_NE(disk.Find("/a/b"), nullptr);
  ASSERT_NE(disk.Find("/a/b/c"), nullptr);
  EXPECT_TRUE(disk.Find("/a/b/c")->isDirectory);

  disk.ClearCalls();
  SimpleBackupSyncUtilities::CreateDirectoryRecursive(disk, CStr("/local/a/b/d"), CStr("/a/b/d"), 7);
  EXPECT_NE(disk.Find("/a/b/d"), nullptr);
  int creations = 0;
  for (const std::string& call : disk.Calls()) creations += call.rfind("CreateDirectoryW", 0) == 0;
  EXPECT_EQ(creations, 1);

  // A file in the way fails with the disk's error.
  disk.AddFile("/f", "x");
  EXPECT_EQ(CaughtFrom([&] { SimpleBackupSyncUtilities::CreateDirectoryRecursive(disk, CStr(), CStr("/f"), 7); })
                .GetCode(),
            18);
}

TEST(SimpleBackupSyncUtilitiesTest, SortOrders) {
  // Short and long listings sort alike: files first, then by path.
  for (int extra : {0, 12}) {
    DirectoryList listing;
    listing.AddEntry("/r/b", true, 0, 0, 0);
    listing.AddEntry("/r/Z.txt", false, 0, 0, 0);
    listing.AddEntry("/r/a", true, 0, 0, 0);
    listing.AddEntry("/r/a.txt", false, 0, 0, 0);
    for (int i = 0; i < extra; ++i) {
      listing.AddEntry(("/r/z" + std::to_string(i % 10) + "_" + std::to_string(i)).c_str(), false, 0, 0, 0);
    }
    SimpleBackupSyncUtilities::SortListing(listing);
    std::vector<std::string> names;
    for (DirectoryEntry* e = listing.GetHead(); e != nullptr; e = e->next) {
      if (e->prev != nullptr) {
        EXPECT_LT(SimpleBackupSyncUtilities::CompareListingEntries(e->prev, e), 0);
      }
      names.emplace_back(e->fileName);
    }
    ASSERT_EQ(names.size(), 4u + extra);
    EXPECT_EQ(names[0], "/r/Z.txt");
    EXPECT_EQ(names[1], "/r/a.txt");
    EXPECT_EQ(names[names.size() - 2], "/r/a");
    EXPECT_EQ(names.back(), "/r/b");
  }

  BackupFile inSub = Record("/l/sub", "a", 1);
  inSub.remotePath = "/R/sub";
  BackupFile inRoot = Record("/l", "b", 1);
  inRoot.remotePath = "/R";
  BackupFile folder = Record("/l/sub", "z", 0);
  folder.remotePath = "/R/sub";
  folder.flag = true;
  EXPECT_LT(SimpleBackupSyncUtilities::CompareBackupRecords(&inRoot, &inSub), 0);
  EXPECT_LT(SimpleBackupSyncUtilities::CompareBackupRecords(&inSub, &folder), 0);
  EXPECT_LT(SimpleBackupSyncUtilities::CompareSyncRecords(&folder, &inRoot), 0);
  EXPECT_GT(SimpleBackupSyncUtilities::CompareSyncRecords(&inSub, &folder), 0);
  EXPECT_EQ(SimpleBackupSyncUtilities::CompareBackupRecords(&inSub, &inSub), 0);
}

}  // namespace
