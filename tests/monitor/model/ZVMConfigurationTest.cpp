#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/NetworkShareConfig.h"
#include "core/ZorvikPort.h"
#include "monitor/model/ZVMConfiguration.h"
#include "tests/support/ScopedTempFolder.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Folders {
  ScopedTempFolder root;
  std::string program = root / "program";
  std::string user = root / "user";
  Folders() {
    std::filesystem::create_directories(program);
  }
  ZVMConfiguration Make() const { return ZVMConfiguration(CStr(program), CStr(user)); }
};

}  // namespace

TEST(ZVMConfiguration, WithoutAFileKeysAnswerTheirDefaults) {
  Folders folders;
  ZVMConfiguration configuration = folders.Make();
  configuration.Load();
  EXPECT_EQ(0, configuration.Entries().GetCount());
  EXPECT_EQ(86400, configuration.GetInt("updater.check_period", 86400));
  EXPECT_STREQ("", configuration.GetString("gateway.username").c_str());
  EXPECT_STREQ("", configuration.GetString(nullptr).c_str());
}

TEST(ZVMConfiguration, ATwiceWrittenKeyKeepsItsFirstPlaceAndLastValue) {
  Folders folders;
  std::filesystem::create_directories(folders.user);
  std::ofstream(folders.user + "/zorvikmonitor-settings.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<MonitorConfiguration><monitor.size>800,600</monitor.size>"
         "<updater.skip>7</updater.skip><monitor.size>1024,768</monitor.size></MonitorConfiguration>";
  ZVMConfiguration configuration = folders.Make();
  configuration.Load();
  ASSERT_EQ(2, configuration.Entries().GetCount());
  EXPECT_STREQ("monitor.size", configuration.Entries().GetHead()->key.c_str());
  EXPECT_STREQ("1024,768", configuration.GetString("monitor.size").c_str());
  EXPECT_EQ(7, configuration.GetInt("updater.skip", 0));
}

TEST(ZVMConfiguration, AFileBesideTheProgramWinsForLoadAndSave) {
  Folders folders;
  std::filesystem::create_directories(folders.user);
  std::ofstream(folders.user + "/zorvikmonitor-settings.xml")
      << "<MonitorConfiguration><a>user</a></MonitorConfiguration>";
  std::ofstream(folders.program + "/zorvikmonitor-settings.xml")
      << "<MonitorConfiguration><a>program</a></MonitorConfiguration>";
  ZVMConfiguration configuration = folders.Make();
  configuration.Load();
  EXPECT_STREQ("program", configuration.GetString("a").c_str());
  configuration.SetString("a", "saved");
  ASSERT_TRUE(configuration.Save());
  EXPECT_NE(std::string::npos, ReadAll(folders.program + "/zorvikmonitor-settings.xml").find("<a>saved</a>"));
  EXPECT_NE(std::string::npos, ReadAll(folders.user + "/zorvikmonitor-settings.xml").find("<a>user</a>"));
}

TEST(ZVMConfiguration, SaveWritesAPrivateFileThatReadsBackAndReplacesALink) {
  Folders folders;
  std::filesystem::create_directories(folders.user);
  const std::string path = folders.user + "/zorvikmonitor-settings.xml";
  const std::string elsewhere = folders.root / "elsewhere.xml";
  std::ofstream(elsewhere) << "untouched";
  ASSERT_EQ(0, symlink(elsewhere.c_str(), path.c_str()));

  ZVMConfiguration configuration = folders.Make();
  configuration.SetString("gateway.username", "a&b <c>");
  configuration.SetString("logviewer.backupview.cwidths", "120,80");
  ASSERT_TRUE(configuration.Save());

  struct stat record {};
  ASSERT_EQ(0, lstat(path.c_str(), &record));
  EXPECT_TRUE(S_ISREG(record.st_mode));
  EXPECT_EQ(0600u, record.st_mode & 0777);
  EXPECT_EQ("untouched", ReadAll(elsewhere));
  EXPECT_EQ(std::string::npos, ReadAll(path).find('\r'));

  ZVMConfiguration again = folders.Make();
  again.Load();
  EXPECT_STREQ("a&b <c>", again.GetString("gateway.username").c_str());
  EXPECT_STREQ("120,80", again.GetString("logviewer.backupview.cwidths").c_str());
}

TEST(ZVMConfiguration, AFailedSaveKeepsTheOldFile) {
  Folders folders;
  std::filesystem::create_directories(folders.user);
  const std::string path = folders.user + "/zorvikmonitor-settings.xml";
  std::ofstream(path) << "<MonitorConfiguration><a>old</a></MonitorConfiguration>";
  ZVMConfiguration configuration = folders.Make();
  configuration.SetString("a", "new");
  // The write fails at its last step, as in a folder that refuses the rename.
  SetAtomicWriteHook([](const char*) { return false; });
  const bool saved = configuration.Save();
  SetAtomicWriteHook(nullptr);
  EXPECT_FALSE(saved);
  EXPECT_NE(std::string::npos, ReadAll(path).find("<a>old</a>"));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folders.user), {}));
}

TEST(ZVMConfiguration, NumbersPairsAndColumnWidthsReadAsStored) {
  struct IntCase {
    const char* text;
    int32_t value;
  };
  for (const IntCase& c : {IntCase{"  -42x", -42}, {"+7", 7}, {"abc", 0}, {"", 0}, {"99999999999", INT32_MAX}}) {
    EXPECT_EQ(c.value, ReadDecimalInt(c.text)) << c.text;
  }
  EXPECT_EQ(0, ParseNumberPair("800").first);
  EXPECT_EQ(600, ParseNumberPair("800,600").second);

  struct WidthCase {
    const char* text;
    int32_t columns;
    std::vector<int32_t> widths;
  };
  const WidthCase cases[] = {
      {"120,-1,x,80", 4, {120, 0, 0, 80}},
      {"120,-1,x,80", 2, {120, 0}},
      {"120,,80", 3, {120, 0, 0}},
      {",120", 2, {0, 0}},
      {"", 2, {0, 0}},
      {"50", 3, {50, 0, 0}},
  };
  for (const WidthCase& c : cases) {
    EXPECT_EQ(c.widths, ColumnWidthsToApply(c.text, c.columns)) << c.text << " on " << c.columns;
  }
  // Integer division toward zero on a work area with a negative origin.
  const ZVMNumberPair centred = CenteredPosition({-1280, 0, 0, 1024}, 401, 301);
  EXPECT_EQ(-1280 + 640 - 200, centred.first);
  EXPECT_EQ(512 - 150, centred.second);
}

TEST(MoveConfigListItems, TargetEndsWithTheSourceFoldersUnderFreshNumbers) {
  BackupJobConfig target, source;
  for (int i = 0; i < 5; ++i) target.AddBackupDirectory(new BackupDirectoryConfig());
  for (int i = 0; i < 3; ++i) source.AddBackupDirectory(new BackupDirectoryConfig());
  source.networkShares.Append(new NetworkShareConfig());
  std::vector<BackupDirectoryConfig*> moved;
  for (BackupDirectoryConfig* f = source.backupDirectories.GetHead(); f; f = source.backupDirectories.Next(f)) {
    moved.push_back(f);
  }
  const int32_t before = BackupDirectoryConfig::NextDirectoryNumber();

  MoveConfigListItems(target, source);

  EXPECT_TRUE(source.backupDirectories.IsEmpty());
  EXPECT_TRUE(source.networkShares.IsEmpty());
  ASSERT_EQ(3, target.backupDirectories.GetCount());
  EXPECT_EQ(1, target.networkShares.GetCount());
  EXPECT_TRUE(target.backupDirectories.IsModified());
  int index = 0;
  for (BackupDirectoryConfig* f = target.backupDirectories.GetHead(); f; f = target.backupDirectories.Next(f)) {
    EXPECT_EQ(moved[index], f);
    EXPECT_EQ(&target, f->backupJobConfig);
    EXPECT_EQ(before + 1 + index, f->backupDirectoryID.GetValue());
    ++index;
  }
}
