#include "core/RegistryKey.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/ZorvikSystemInfo.h"
#include "core/platform/ZorvikRegistryStore.h"
#include "support/ZorvikTempFolder.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\Zorvik\\Server";

class RegistryKeyTest : public ::testing::Test {
 protected:
  ZorvikTempFolder folder_;
  ScopedSpecialFolder machine_{kFolderCommonAppData, folder_.Join("varlib")};
  ScopedSpecialFolder user_{kFolderAppData, folder_.Join("config")};
  ZorvikRegistryStore& store_ = ZorvikRegistryStore::For(RegistryRoot::kLocalMachine);

  CStr MachineFile() const { return folder_.Join("varlib/zorvik/registry.dat"); }
};

TEST_F(RegistryKeyTest, StringsReadBackAsWritten) {
  ASSERT_TRUE(store_.CreateKey(kKey));
  RegistryKey key;
  ASSERT_TRUE(key.Open(RegistryRoot::kLocalMachine, kKey, RegistryAccess::kFullAccess));
  const std::pair<const char*, const char*> values[] = {
      {"", "the default value"},
      {"EnableIconOverlays", "1"},
      {"Empty", ""},
      {"Path", "C:\\Program Files\\Zorvik\\zorvik.exe,-202"},
      {"Controls", "tab\there\nline two\r\n%41 100%"},
      {"Unicode \xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac"},
  };
  for (const auto& [name, value] : values) ASSERT_TRUE(key.WriteString(name, value)) << name;
  key.Close();
  EXPECT_FALSE(key.IsOpen());

  // A fresh key reads what is in the file.
  RegistryKey reader;
  ASSERT_TRUE(reader.Open(RegistryRoot::kLocalMachine, "software\\ZORVIK\\server", RegistryAccess::kRead));
  for (const auto& [name, value] : values) {
    CStr read;
    ASSERT_TRUE(reader.ReadString(name, read)) << name;
    EXPECT_STREQ(read.c_str(), value) << name;
  }
  CStr read;
  EXPECT_TRUE(reader.ReadString("enableiconoverlays", read)) << "value names ignore case";
  EXPECT_FALSE(reader.ReadString("Missing", read));

  struct stat st;
  ASSERT_EQ(stat(MachineFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder_.Join("varlib/zorvik").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryKeyTest, OnlyStringValuesReadAsStrings) {
  ASSERT_TRUE(store_.CreateKey(kKey));
  RegistryValue number;
  number.type = kRegistryTypeDWord;
  number.number = 1;
  ASSERT_TRUE(store_.SetValue(kKey, "IoBlockLegacyFsFilters", number));
  RegistryValue expandable;
  expandable.type = kRegistryTypeExpandString;
  expandable.text = "%USERPROFILE%\\Desktop";
  ASSERT_TRUE(store_.SetValue(kKey, "Desktop", expandable));
  number.number = UINT32_MAX + 1ull;
  EXPECT_FALSE(store_.SetValue(kKey, "TooBig", number)) << "a DWORD holds 32 bits";

  RegistryKey key;
  ASSERT_TRUE(key.Open(RegistryRoot::kLocalMachine, kKey, RegistryAccess::kRead));
  CStr read;
  EXPECT_FALSE(key.ReadString("IoBlockLegacyFsFilters", read));
  ASSERT_TRUE(key.ReadString("Desktop", read));
  EXPECT_STREQ(read.c_str(), "%USERPROFILE%\\Desktop") << "not expanded";
  RegistryValue back;
  ASSERT_TRUE(store_.GetValue(kKey, "IoBlockLegacyFsFilters", &back));
  EXPECT_EQ(back.type, kRegistryTypeDWord);
  EXPECT_EQ(back.number, 1u);
}

TEST_F(RegistryKeyTest, KeysOpenOnlyWhenTheyExistAndWriteOnlyWithFullAccess) {
  RegistryKey key;
  EXPECT_FALSE(key.Open(RegistryRoot::kLocalMachine, kKey, RegistryAccess::kFullAccess));
  EXPECT_FALSE(key.WriteString("Name", "value")) << "not open";
  EXPECT_FALSE(PathExists(MachineFile())) << "reading creates nothing";

  ASSERT_TRUE(store_.CreateKey(kKey));
  EXPECT_TRUE(store_.KeyExists("SOFTWARE\\Zorvik")) << "parents are created with the key";
  ASSERT_TRUE(key.Open(RegistryRoot::kLocalMachine, kKey, RegistryAccess::kRead));
  EXPECT_FALSE(key.WriteString("Name", "value"));

  ASSERT_TRUE(key.Open(RegistryRoot::kLocalMachine, kKey, RegistryAccess::kFullAccess));
  ASSERT_TRUE(key.WriteString("Name", "value"));
  ASSERT_TRUE(store_.DeleteKey(kKey));
  CStr read;
  EXPECT_FALSE(key.ReadString("Name", read)) << "a deleted key reads as missing";
  EXPECT_FALSE(key.WriteString("Name", "again"));
  EXPECT_FALSE(store_.KeyExists(kKey));

  for (const char* bad : {"\\SOFTWARE", "SOFTWARE\\", "SOFTWARE\\\\Zorvik"}) {
    EXPECT_FALSE(store_.CreateKey(bad)) << bad;
  }
}

TEST_F(RegistryKeyTest, KeysWithSubkeysAreNotDeleted) {
  // "A B" sorts between "A" and "A\C": the subkey must still be found.
  ASSERT_TRUE(store_.CreateKey("A\\C"));
  ASSERT_TRUE(store_.CreateKey("A B"));
  EXPECT_FALSE(store_.DeleteKey("A"));
  EXPECT_FALSE(store_.DeleteKey(""));
  EXPECT_FALSE(store_.DeleteKey("Missing"));
  EXPECT_TRUE(store_.DeleteKey("A\\C"));
  EXPECT_TRUE(store_.DeleteKey("a"));
  EXPECT_TRUE(store_.KeyExists("A B"));
}

TEST_F(RegistryKeyTest, MachineAndAccountStoresAreSeparate) {
  ZorvikRegistryStore& account = ZorvikRegistryStore::For(RegistryRoot::kCurrentUser);
  ASSERT_TRUE(account.CreateKey(kKey));
  EXPECT_FALSE(store_.KeyExists(kKey));
  EXPECT_STREQ(account.FilePath().c_str(), folder_.Join("config/zorvik/registry.dat").c_str());
  EXPECT_TRUE(PathExists(account.FilePath()));
}

TEST_F(RegistryKeyTest, AStoreThatCannotBeReadIsNeverOverwritten) {
  ASSERT_TRUE(store_.CreateKey(kKey));
  const std::string garbage = "not a registry\nK\tSOFTWARE\n";
  folder_.WriteFile("varlib/zorvik/registry.dat", garbage);
  EXPECT_FALSE(store_.KeyExists("SOFTWARE"));
  EXPECT_FALSE(store_.CreateKey("Other"));
  RegistryValue value;
  EXPECT_FALSE(store_.SetValue("", "Name", value));
  EXPECT_EQ(ReadWholeFile(MachineFile()), garbage);
}

}  // namespace
