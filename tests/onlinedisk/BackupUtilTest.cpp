// Vault object names: what is built, what is read back from a listing, and
// which listed names are refused.
#include "onlinedisk/BackupUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "support/CaughtException.h"

namespace {

TEST(BackupUtilNames, ObjectNamesAndPrefixes) {
  struct Case {
    CStr name;
    const char* expected;
  };
  const Case cases[] = {
      {BackupUtil::GetBackupDBObjectName("V", 12, false, 0), "BACKUPS/V/DB/0000000012"},
      {BackupUtil::GetBackupDBObjectName("V", 12, false, 3), "BACKUPS/V/DB/0000000012/0000000003"},
      {BackupUtil::GetBackupDBObjectName("V", 12, true, 0), "BACKUPS/V/GC/0000000012"},
      {BackupUtil::GetBackupDBObjectName("V", 12, true, 1), "BACKUPS/V/GC/0000000012/0000000001"},
      {BackupUtil::GetBackupObjectPrefix("V", false), "BACKUPS/V/DB/"},
      {BackupUtil::GetBackupObjectPrefix("V", true), "BACKUPS/V/GC/"},
      {BackupUtil::GetBackupDBDirectoryPrefix("V", 12), "BACKUPS/V/DB/0000000012/"},
      {BackupUtil::GetChunkObjectName("V", 5), "BACKUPS/V/CHUNKS/0000000005"},
      {BackupUtil::GetChunkObjectName("V", 12345678901), "BACKUPS/V/CHUNKS/12345678901"},
      {BackupUtil::GetChunkPrefix("V"), "BACKUPS/V/CHUNKS"},
      {BackupUtil::GetBackupNamesPrefix(), "BACKUPS/NAMES/"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.name.c_str(), c.expected);

  const ZVException e = CaughtFrom([] { BackupUtil::GetBackupDBObjectName("V", 12, false, -1); });
  EXPECT_EQ(e.GetCode(), 89);
  EXPECT_STREQ(e.GetErrorDetails().c_str(), "blockIndex > -1");
}

TEST(BackupUtilNames, BackupIDOfDatabaseAndJournalNames) {
  struct Good {
    const char* name;
    int32_t id;
  };
  const Good good[] = {
      {"BACKUPS/V/DB/0000000012", 12},
      {"BACKUPS/V/DB/0000000012/0000000003", 12},
      {"BACKUPS/V/GC/0000000012/0000000001", 12},
      {"BACKUPS/V/DB/0000000007/", 7},
      {"BACKUPS/V/DB/0000000007/a/b/c", 7},
      {"BACKUPS/V/DB/2147483647", 2147483647},
  };
  for (const Good& g : good) EXPECT_EQ(BackupUtil::GetBackupID(g.name), g.id) << g.name;

  // Fewer than three separators, and indexes that would wrap onto another
  // database (2^32 + 12 is not database 12).
  for (const char* bad : {"BACKUPS/V/DB", "12", "", "BACKUPS/V/DB/4294967308", "BACKUPS/V/DB/2147483648",
                          "BACKUPS/V/DB/99999999999999999999999"}) {
    const ZVException e = CaughtFrom([&] { BackupUtil::GetBackupID(bad); });
    EXPECT_EQ(e.GetCode(), 13) << bad;
    EXPECT_EQ(std::string(e.GetErrorDetails().c_str()), std::string("Invalid backup db name: ") + bad);
  }
}

TEST(BackupUtilNames, NameRecordsRoundTrip) {
  struct Case {
    const char* computerName;
    int64_t timeStamp;
    int fields;  // dot-separated fields after "BACKUPS/NAMES/"
  };
  const Case cases[] = {
      {"host.example.com/rack", 0, 4},   {"host.example.com/rack", 1700000000, 5},
      {"abc", 0, 4},                     {"Réseau-Büro", 42, 5},
      {"ab", 0, 4},                      {"", 0, 4},
      {"\xff\xfe\xfd+/=", 0, 4},
  };
  for (const Case& c : cases) {
    const CStr name = BackupUtil::GetBackupNamesObjectName("vault-1", "cfg-2", "machine-3", c.computerName, c.timeStamp);
    const std::string text(name.c_str());
    ASSERT_EQ(text.rfind("BACKUPS/NAMES/", 0), 0u) << text;
    const std::string record = text.substr(14);
    EXPECT_EQ(std::count(record.begin(), record.end(), '.') + 1, c.fields) << text;
    EXPECT_EQ(record.find('/'), std::string::npos) << text;
    if (std::strlen(c.computerName) % 3 == 0) {
      EXPECT_EQ(record.find('_'), std::string::npos) << text;
    }

    std::unique_ptr<BackupVaultInfo> info(BackupUtil::ParseBackupNamesObjectName(name.View()));
    EXPECT_STREQ(info->backupGUID.c_str(), "vault-1");
    EXPECT_STREQ(info->configGUID.c_str(), "cfg-2");
    EXPECT_STREQ(info->machineID.c_str(), "machine-3");
    EXPECT_EQ(info->computerName.View(), std::string_view(c.computerName)) << text;
    EXPECT_EQ(info->timeStamp, c.timeStamp);
  }
  // Readers take '+' and '=' of the standard alphabet too.
  std::unique_ptr<BackupVaultInfo> standard(BackupUtil::ParseBackupNamesObjectName("BACKUPS/NAMES/v.c.m.Pj4+YQ==.77"));
  EXPECT_STREQ(standard->computerName.c_str(), ">>>a");
  EXPECT_EQ(standard->timeStamp, 77);
}

TEST(BackupUtilNames, UnusableNameRecordsAreRefused) {
  const std::string bad[] = {
      "no-separator.c.m.YWJj",       // no '/'
      "BACKUPS/NAMES/v.c.m",         // three fields
      "BACKUPS/NAMES/.c.m.YWJj",     // empty vault id
      "BACKUPS/NAMES/a\\b.c.m.YWJj", // another system's separator
      "BACKUPS/NAMES/a\tb.c.m.YWJj", // control characters
      "BACKUPS/NAMES/a\x7f.c.m.YWJj",
      std::string("BACKUPS/NAMES/a\0b.c.m.YWJj", 26),
  };
  for (const std::string& name : bad) {
    const ZVException e = CaughtFrom([&] { delete BackupUtil::ParseBackupNamesObjectName(name); });
    EXPECT_EQ(e.GetCode(), 13) << name;
    EXPECT_EQ(std::string(e.GetErrorDetails().c_str()).rfind("Invalid backup name: ", 0), 0u) << name;
  }
}

TEST(BackupDatabaseInfo, PartsMergeIntoOneRecord) {
  BackupDatabaseInfo first;
  first.backupGUID = "V";
  first.index = 4;
  first.size = 100;
  BackupDatabaseInfo part = first;
  part.size = 50;
  part.parts = 5;  // the other record's own count is not added
  first.MergeWith(part);
  EXPECT_EQ(first.size, 150);
  EXPECT_EQ(first.parts, 2);

  BackupDatabaseInfo otherVersion = part;
  otherVersion.index = 5;
  BackupDatabaseInfo otherVault = part;
  otherVault.backupGUID = "V2";
  for (const BackupDatabaseInfo* other : {&otherVersion, &otherVault}) {
    const ZVException e = CaughtFrom([&] { first.MergeWith(*other); });
    EXPECT_EQ(e.GetCode(), 89);
    EXPECT_STREQ(e.GetErrorDetails().c_str(), "CanMerge(other)");
    EXPECT_EQ(first.size, 150);
    EXPECT_EQ(first.parts, 2);
  }
}

}  // namespace
