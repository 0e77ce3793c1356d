#include "config/ZorvikConfigFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigFileTestSupport.h"
#include "config/ConfigTreeCompare.h"
#include "config/GlobalConfig.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikSecurityUtil.h"
#include "support/CaughtException.h"
#include "support/MemoryLimitedChild.h"

namespace {

constexpr const char* kPassword = "right password";

// A tree with a secret, a disk with a job and a folder, and the security
// flags and user password given.
std::unique_ptr<GlobalConfig> MakeTree(int32_t flags, const char* password = kPassword) {
  auto config = std::make_unique<GlobalConfig>();
  config->securityFlags.SetValue(flags);
  config->loginAccount.password.SetValue(CStr(password));
  config->loginAccount.userName.SetValue(CStr("user@example.com"));
  config->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("Mine"), CStr("AKIA1"), CStr("SECRET1")));
  auto* bucket = new BucketConfig();
  bucket->bucketName.SetValue(CStr("disk-one"));
  bucket->accessKey.SetValue(CStr("AKIA1"));
  bucket->accountType.SetValue(atAmazonPersonal);
  auto* job = new BackupJobConfig();
  auto* folder = new BackupDirectoryConfig();
  folder->directoryName.SetValue(CStr("/home/user/documents"));
  folder->basePath.SetValue(CStr("/documents/"));
  job->AddBackupDirectory(folder);
  bucket->AddBackupJob(job);
  config->AddBucket(bucket);
  return config;
}

// Numbers are drawn anew on every load from a file.
const ConfigCompareOptions kIgnoringNumbers{true, {"bucketID", "backupJobID", "backupDirectoryID"}};

std::string RootName(const std::string& text) {
  ZXMLDocument document;
  if (document.Parse(text.c_str(), true) != 1) return "(not XML)";
  return document.GetRoot()->GetName();
}

std::string ChildText(const std::string& text, const char* name) {
  ZXMLDocument document;
  if (document.Parse(text.c_str(), true) != 1) return "(not XML)";
  const ZXMLElement* child = document.GetRoot()->FindChild(name);
  return child != nullptr ? Str(child->GetText()) : "(missing)";
}

// The names in a folder.
std::vector<std::string> FolderEntries(const CStr& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.c_str())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// --- where the file is ---------------------------------------------------------------------

TEST(ZorvikConfigFileLocation, NamesResolveByTheLocationRules) {
  SettingsFolders folders;
  const CStr absolute = folders.Temp().Join("elsewhere/settings.xml");
  EXPECT_EQ(absolute, ZorvikConfigFile::GetConfigFilePath(absolute.c_str(), 1));
  EXPECT_EQ(absolute, ZorvikConfigFile::GetConfigFilePath(absolute.c_str(), 2));

  // Missing beside the program: the per-user or the service's folder.
  EXPECT_EQ(folders.User() + kDefaultConfigFileName, ZorvikConfigFile::GetConfigFilePath(kDefaultConfigFileName, 1));
  EXPECT_EQ(folders.Data() + kDefaultConfigFileName, ZorvikConfigFile::GetConfigFilePath(kDefaultConfigFileName, 2));
  EXPECT_EQ(kSecretFolderMode, SettingsFolders::Mode(folders.Data()));
  EXPECT_FALSE(ZorvikConfigFile::ConfigFileExists(kDefaultConfigFileName));

  // Beside the program, it is preferred by both rules.
  SettingsFolders::Write(folders.Program() + kDefaultConfigFileName, "x");
  EXPECT_EQ(folders.Program() + kDefaultConfigFileName, ZorvikConfigFile::GetConfigFilePath(kDefaultConfigFileName, 1));
  EXPECT_EQ(folders.Program() + kDefaultConfigFileName, ZorvikConfigFile::GetConfigFilePath(kDefaultConfigFileName, 2));
  EXPECT_TRUE(ZorvikConfigFile::ConfigFileExists(kDefaultConfigFileName));

  const ZVException badLocation = CaughtFrom([] { ZorvikConfigFile::GetConfigFilePath(kDefaultConfigFileName, 3); });
  EXPECT_EQ(14, badLocation.GetCode());
  EXPECT_EQ(CStr("Invalid location"), badLocation.GetErrorDetails());
  const std::string longName(1100, 'n');
  EXPECT_EQ(13, CaughtFrom([&] { ZorvikConfigFile::GetConfigFilePath(longName.c_str(), 2); }).GetCode());
}

TEST(ZorvikConfigFileLocation, RemembersTheLastNameCutAtItsLimit) {
  SettingsFolders folders;
  GlobalConfig config;
  EXPECT_FALSE(ZorvikConfigFile::LoadConfigFromFile("missing.xml", config, "", false, 2));
  EXPECT_EQ(folders.Data() + "missing.xml", ZorvikConfigFile::GetLastConfigFileName());

  const std::string longName = std::string(1022, 'a') + "\xC3\xA9" + "tail";  // "é" across the limit
  ZorvikConfigFile::SetLastConfigFileName(longName.c_str());
  EXPECT_EQ(std::string(1022, 'a'), Str(ZorvikConfigFile::GetLastConfigFileName()));
  const ZVException e = CaughtFrom([] { ZorvikConfigFile::SetLastConfigFileName(nullptr); });
  EXPECT_EQ(89, e.GetCode());
  EXPECT_EQ(CStr("fileName != NULL"), e.GetErrorDetails());
}

// --- forms of the text ---------------------------------------------------------------------------

TEST(ZorvikConfigFileForms, PlainFileRoundTripsWithSecretsUnderTheSettingsKey) {
  SettingsFolders folders;
  std::unique_ptr<GlobalConfig> config = MakeTree(0);
  ZorvikConfigFile::SaveConfigToFile(kDefaultConfigFileName, *config);
  const CStr path = folders.Data() + kDefaultConfigFileName;
  EXPECT_EQ(path, ZorvikConfigFile::GetLastConfigFileName());
  EXPECT_EQ(kSecretFileMode, SettingsFolders::Mode(path));

  const std::string text = ReadWholeFile(path);
  EXPECT_EQ("configuration", RootName(text));
  EXPECT_EQ(Str(config->configEncryptionKey.GetValue()), ChildText(text, "configEncryptionKey"));
  EXPECT_EQ(std::string::npos, text.find("SECRET1"));
  EXPECT_NE(std::string::npos, text.find("ENCRYPTED:"));

  std::unique_ptr<GlobalConfig> loaded(ZorvikConfigFile::LoadGlobalConfigFromFile("", false, nullptr));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ("", CompareConfigTrees(*config, *loaded, kIgnoringNumbers));
  EXPECT_EQ(CStr("SECRET1"), loaded->GetAmazonSecretKey(CStr("AKIA1")));
  EXPECT_NE(config->buckets.GetHead()->bucketID.GetValue(), loaded->buckets.GetHead()->bucketID.GetValue());
}

TEST(ZorvikConfigFileForms, WireCopiesArePlainAndKeepDiskAndJobNumbers) {
  SettingsFolders folders;
  std::unique_ptr<GlobalConfig> config = MakeTree(kSecurityPasswordProtected | kSecurityMachineKeyProtected);
  CStr text = ZorvikConfigFile::SaveConfigToBuffer(*config, false);
  EXPECT_EQ("configuration", RootName(Str(text)));
  EXPECT_EQ("protectedConfig", RootName(Str(ZorvikConfigFile::SaveConfigToBuffer(*config, true))));

  GlobalConfig copy;
  ASSERT_TRUE(ZorvikConfigFile::LoadConfigFromBuffer(text, copy, "", false, false));
  EXPECT_EQ("", CompareConfigTrees(*config, copy, ConfigCompareOptions{true, {"backupDirectoryID"}}));
}

// An empty settings key is a key: secrets are stored under it, never plain.
TEST(ZorvikConfigFileForms, EmptySettingsKeyIsNotWrittenButStillEncryptsTheSecrets) {
  SettingsFolders folders;
  std::unique_ptr<GlobalConfig> config = MakeTree(0);
  config->configEncryptionKey.SetValue(CStr());
  CStr text = ZorvikConfigFile::SaveConfigToBuffer(*config, true);
  const std::string written = Str(text);
  EXPECT_EQ("(missing)", ChildText(written, "configEncryptionKey"));
  EXPECT_EQ(std::string::npos, written.find("SECRET1"));
  EXPECT_EQ(std::string::npos, written.find(kPassword));
  // The stored password opens under the empty key.
  const size_t at = written.find(">ENCRYPTED:", written.find("<password", written.find("<loginAccount")));
  ASSERT_NE(std::string::npos, at) << written;
  const size_t begin = at + std::strlen(">ENCRYPTED:");
  CStr password;
  ASSERT_TRUE(DecryptWithPassword(CStr(written.substr(begin, written.find('<', begin) - begin).c_str()), "",
                                  password));
  EXPECT_EQ(CStr(kPassword), password);

  GlobalConfig loaded;
  ASSERT_FALSE(loaded.configEncryptionKey.IsEmpty());
  ASSERT_TRUE(ZorvikConfigFile::LoadConfigFromBuffer(text, loaded, "", false, true));
  EXPECT_TRUE(loaded.configEncryptionKey.IsEmpty());
  EXPECT_EQ(CStr("SECRET1"), loaded.GetAmazonSecretKey(CStr("AKIA1")));
  EXPECT_EQ(CStr(kPassword), loaded.loginAccount.password.GetValue());
}

// A file written by another program under the empty key, without the key
// element: the password reads back, and the next save keeps it encrypted.
TEST(ZorvikConfigFileForms, PasswordUnderTheEmptyKeyLoadsAndIsSavedEncrypted) {
  SettingsFolders folders;
  const std::string file = "<configuration><GlobalConfig><loginAccount><userName>u@example.com</userName>"
                           "<password>ENCRYPTED:" +
                           Str(EncryptWithPassword(CStr("pa55 word"), "")) +
                           "</password></loginAccount></GlobalConfig></configuration>";
  SettingsFolders::Write(folders.Data() + kDefaultConfigFileName, file);
  std::unique_ptr<GlobalConfig> loaded(ZorvikConfigFile::LoadGlobalConfigFromFile("", false, nullptr));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(CStr("pa55 word"), loaded->loginAccount.password.GetValue());

  ZorvikConfigFile::SaveConfigToFile(kDefaultConfigFileName, *loaded);
  const std::string saved = ReadWholeFile(folders.Data() + kDefaultConfigFileName);
  EXPECT_EQ(std::string::npos, saved.find("pa55"));
  EXPECT_NE(std::string::npos, saved.find(">ENCRYPTED:", saved.find("<password", saved.find("<loginAccount"))))
      << saved;
}

TEST(ZorvikConfigFileForms, ProtectedSettingsKeyOpensForThisAccountOrIsIgnoredOnRequest) {
  SettingsFolders folders;
  std::unique_ptr<GlobalConfig> config = MakeTree(0);
  const std::string plain = Str(ZorvikConfigFile::SaveConfigToBuffer(*config, false));
  const std::string key = Str(config->configEncryptionKey.GetValue());
  auto withKeyText = [&](const std::string& keyText) {
    std::string text = plain;
    text.replace(text.find(key), key.size(), keyText);
    return text;
  };

  CStr protectedText(withKeyText(Str(config->configEncryptionKey.GetProtectedSettingsString(CStr(key.c_str())))));
  GlobalConfig loaded;
  ASSERT_TRUE(ZorvikConfigFile::LoadConfigFromBuffer(protectedText, loaded, "", false, true));
  EXPECT_EQ(CStr(key.c_str()), loaded.configEncryptionKey.GetValue());
  EXPECT_EQ(CStr("SECRET1"), loaded.GetAmazonSecretKey(CStr("AKIA1")));

  CStr foreign(withKeyText("PROTECTED:bm90IGZyb20gdGhpcyBhY2NvdW50"));
  GlobalConfig strict;
  EXPECT_EQ(40, CaughtFrom([&] { ZorvikConfigFile::LoadConfigFromBuffer(foreign, strict, "", false, true); }).GetCode());
  GlobalConfig lenient;
  EXPECT_TRUE(ZorvikConfigFile::LoadConfigFromBuffer(foreign, lenient, "", true, true));
  EXPECT_EQ(config->configGUID.GetValue(), lenient.configGUID.GetValue());
}

// --- without the password cipher -----------------------------------------------------------------

// A settings file whose secrets are under the settings key "settings key 1":
// the cipher texts were made apart from our code (RC4 under MD5 of the key,
// nonce "1a2b3c4d"), so writing the file needs no cipher.
const char* const kFileWithSecrets =
    "<configuration><configEncryptionKey>settings key 1</configEncryptionKey><GlobalConfig>"
    "<loginAccount><userName>u@example.com</userName>"
    "<password>ENCRYPTED:MWEyYjNjNGQ0NGRhNzMzMGZkMmJlNDVmZmRjZmNhZWJiMzVkOWVlOezKuNeial8B7CNUIoSquEM=</password>"
    "</loginAccount><amazonAccounts><value><amazonAccount><nickname>Mine</nickname><accessKey>AKIA1</accessKey>"
    "<secretKey>ENCRYPTED:MWEyYjNjNGQ0NGRhNzMzMGZkMmJlNDVmZmRjZmNhZWJiMzVkOWVlOd7smOqSUBo=</secretKey>"
    "</amazonAccount></value></amazonAccounts></GlobalConfig></configuration>";

TEST(ZorvikConfigFileCipher, SecretsMadeApartFromOurCodeOpen) {
  SettingsFolders folders;
  SettingsFolders::Write(folders.Data() + kDefaultConfigFileName, kFileWithSecrets);
  std::unique_ptr<GlobalConfig> loaded(ZorvikConfigFile::LoadGlobalConfigFromFile("", false, nullptr));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(CStr("account password"), loaded->loginAccount.password.GetValue());
  EXPECT_EQ(CStr("SECRET1"), loaded->GetAmazonSecretKey(CStr("AKIA1")));
}

// When OpenSSL cannot load the provider that holds RC4 (minimal and FIPS
// builds), reading the file fails with 87 instead of emptying the secrets,
// so nothing is saved over them. Run in a child process started afresh with
// the provider folder pointed at an empty one.
TEST(ZorvikConfigFileCipher, MissingCipherFailsTheLoadAndLeavesTheFileAsItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SettingsFolders folders;
  const CStr path = SettingsFolders::Write(folders.Data() + kDefaultConfigFileName, kFileWithSecrets);
  const CStr emptyModules = folders.Temp().Join("no-modules");
  CreateDirUTF8(emptyModules.c_str());
  ScopedEnvironment modules("OPENSSL_MODULES", emptyModules.c_str());
  EXPECT_EXIT(
      {
        int32_t code = 0;
        try {
          delete ZorvikConfigFile::LoadGlobalConfigFromFile("", false, nullptr);
        } catch (const ZVException& e) {
          code = e.GetCode();
        }
        const bool unchanged = ReadWholeFile(path) == kFileWithSecrets;
        std::fprintf(stderr, "code=%d unchanged=%d\n", code, unchanged ? 1 : 0);
        std::exit(code == ZVCode::xNotSupported && unchanged ? 0 : 1);
      },
      testing::ExitedWithCode(0), "code=87 unchanged=1");
}

// --- the envelope ------------------------------------------------------------------------------

TEST(ZorvikConfigFileEnvelope, OpensUnderTheRightPasswordOrTheWritingMachine) {
  enum Password { kRight, kWrong, kEmpty };
  const char* const passwords[] = {kPassword, "wrong password", ""};
  for (int32_t flags : {0, 2, 4, 6}) {
    for (Password password : {kRight, kWrong, kEmpty}) {
      for (bool sameMachine : {true, false}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags << ", password " << passwords[password]
                                        << (sameMachine ? ", same machine" : ", other machine"));
        SettingsFolders folders;
        std::unique_ptr<GlobalConfig> config = MakeTree(flags);
        ZorvikConfigFile::SaveConfigToFile(kDefaultConfigFileName, *config);
        const std::string text = ReadWholeFile(folders.Data() + kDefaultConfigFileName);
        EXPECT_EQ(flags == 0 ? "configuration" : "protectedConfig", RootName(text));
        if (flags != 0) {
          EXPECT_EQ((flags & 2) == 0, ChildText(text, "userKey").empty());
          EXPECT_EQ((flags & 4) == 0, ChildText(text, "machineKey").empty());
          EXPECT_EQ(std::string::npos, text.find(Str(config->configEncryptionKey.GetValue())));
        }

        if (!sameMachine) folders.UseMachine("machine-b");
        const bool opens = flags == 0 || ((flags & 2) != 0 && password == kRight) || ((flags & 4) != 0 && sameMachine);
        GlobalConfig loaded;
        if (opens) {
          EXPECT_TRUE(ZorvikConfigFile::LoadConfigFromFile(kDefaultConfigFileName, loaded, passwords[password], false, 2));
          EXPECT_EQ(config->configGUID.GetValue(), loaded.configGUID.GetValue());
        } else {
          const ZVException e = CaughtFrom([&] {
            ZorvikConfigFile::LoadConfigFromFile(kDefaultConfigFileName, loaded, passwords[password], false, 2);
          });
          EXPECT_EQ(75, e.GetCode());
          EXPECT_EQ(CStr("Bad user or machine key"), e.GetErrorDetails());
        }
      }
    }
  }
}

TEST(ZorvikConfigFileEnvelope, DataUnderAnotherKeyIsABadDecryptionKey) {
  SettingsFolders folders;
  std::unique_ptr<GlobalConfig> config = MakeTree(0);
  const CStr plain = ZorvikConfigFile::SaveConfigToBuffer(*config, false);
  CStr text = CStr("<protectedConfig><userKey>") + EncryptWithPassword(CStr("data key one"), kPassword) +
              "</userKey><MACHINEKEY/><configData>" + EncryptWithPassword(plain, "data key two") +
              "</configData></protectedConfig>";
  GlobalConfig loaded;
  const ZVException e = CaughtFrom([&] { ZorvikConfigFile::LoadConfigFromBuffer(text, loaded, kPassword, false, true); });
  EXPECT_EQ(75, e.GetCode());
  EXPECT_EQ(CStr("Bad settings decryption key"), e.GetErrorDetails());
}

TEST(ZorvikConfigFileEnvelope, OlderProtectedTextsOpenUnderTheLegacyKey) {
  SettingsFolders folders;
  folders.UseLegacyKey("00112233445566778899aabbccddeeff");
  std::unique_ptr<GlobalConfig> config = MakeTree(0);
  const CStr plain = ZorvikConfigFile::SaveConfigToBuffer(*config, false);
  const char* key = "00112233445566778899aabbccddeeff";
  struct Case {
    CStr text;
    const char* password;
    bool opens;
  } cases[] = {
      {"PROTECT-CONFIG:" + EncryptWithPassword(plain, key), "", true},
      {"PROTECT-STARTUP:" + EncryptWithPassword(plain, (CStr(key) + "pw").c_str()), "pw", true},
      {"PROTECT-STARTUP:" + EncryptWithPassword(plain, (CStr(key) + "pw").c_str()), "other", false},
      {"PROTECT-CONFIG:" + EncryptWithPassword(plain, kDefaultLegacySettingsKey), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.c_str());
    CStr text = c.text;
    GlobalConfig loaded;
    if (c.opens) {
      ASSERT_TRUE(ZorvikConfigFile::LoadConfigFromBuffer(text, loaded, c.password, false, true));
      EXPECT_EQ(config->configGUID.GetValue(), loaded.configGUID.GetValue());
      EXPECT_EQ(plain, text);
    } else {
      EXPECT_EQ(75, CaughtFrom([&] { ZorvikConfigFile::LoadConfigFromBuffer(text, loaded, c.password, false, true); })
                        .GetCode());
    }
  }
}

// --- bad files -----------------------------------------------------------------------------------

TEST(ZorvikConfigFileBadInput, DamagedFilesGiveTheirCodeAndStayAsTheyWere) {
  SettingsFolders folders;
  const std::string plain = Str(ZorvikConfigFile::SaveConfigToBuffer(*MakeTree(0), true));
  const std::string envelope = Str(ZorvikConfigFile::SaveConfigToBuffer(*MakeTree(6), true));
  struct Case {
    const char* label;
    std::string content;
    int code;  // 0: not a settings document (false)
  } cases[] = {
      {"empty", "", 30},
      {"truncated plain", plain.substr(0, plain.size() / 2), 30},
      {"truncated envelope", envelope.substr(0, envelope.size() / 2), 30},
      {"not XML", "AccessKeyID=K\nBucket=b\n", 30},
      {"envelope without data", "<protectedConfig><userKey>x</userKey><machineKey/></protectedConfig>", 0},
      {"envelope with a damaged key", "<protectedConfig><userKey>x</userKey><machineKey/><configData>y</configData>"
                                      "</protectedConfig>", 75},
      {"other XML", "<configuration><Other/></configuration>", 0},
      {"older text not opening", "PROTECT-CONFIG:bm90aGluZw==", 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CStr path = SettingsFolders::Write(folders.Data() + kDefaultConfigFileName, c.content);
    if (c.code == 0) {
      EXPECT_EQ(nullptr, ZorvikConfigFile::LoadGlobalConfigFromFile(kPassword, true, nullptr));
    } else {
      const ZVException e = CaughtFrom([] { ZorvikConfigFile::LoadGlobalConfigFromFile(kPassword, true, nullptr); });
      EXPECT_EQ(c.code, e.GetCode());
      if (c.code == 30) {
        EXPECT_EQ(0u, Str(e.GetErrorDetails()).find("Error parsing settings file: "));
      }
    }
    EXPECT_EQ(c.content, ReadWholeFile(path));
  }
  // Expat's message for a file without any element.
  SettingsFolders::Write(folders.Data() + kDefaultConfigFileName, "");
  EXPECT_EQ(CStr("Error parsing settings file: no element found"),
            CaughtFrom([] { ZorvikConfigFile::LoadGlobalConfigFromFile("", false, nullptr); }).GetErrorDetails());
}

TEST(ZorvikConfigFileBadInput, EightMegabytesOfUnknownSettingsLoadInBoundedMemory) {
  // Settings a later version may add, each on its own line, in the root and
  // in the tree's element: text between hundreds of thousands of children.
  SettingsFolders folders;
  std::unique_ptr<GlobalConfig> config = MakeTree(0);
  std::string text = Str(ZorvikConfigFile::SaveConfigToBuffer(*config, true));
  std::string unknown;
  while (unknown.size() < (4u << 20)) unknown += "<futureSetting>on</futureSetting>\n";
  const std::string treeEnd = std::string("</") + config->GetName() + ">";
  ASSERT_NE(text.find(treeEnd), std::string::npos);
  text.insert(text.find(treeEnd), unknown);
  text.insert(text.rfind("</configuration>"), unknown);
  SettingsFolders::Write(folders.Data() + kDefaultConfigFileName, text);

  auto load = [&config]() -> int {
    std::unique_ptr<GlobalConfig> loaded(ZorvikConfigFile::LoadGlobalConfigFromFile("", false, nullptr));
    if (loaded == nullptr) return 1;
    return CompareConfigTrees(*config, *loaded, kIgnoringNumbers).empty() ? 0 : 2;
  };
  if (MemoryLimitEnforced()) {
    EXPECT_EQ(0, RunWithMemoryLimit(int64_t{256} << 20, load));
  } else {
    EXPECT_EQ(0, load());  // sanitizers reserve too much address space for a limit
  }
}

TEST(ZorvikConfigFileBadInput, UnreadableFileIsAPermissionFailureAndMissingIsNone) {
  SettingsFolders folders;
  EXPECT_EQ(nullptr, ZorvikConfigFile::LoadGlobalConfigFromFile("", false, nullptr));
  // Only this user's own regular file is read, and only up to the limit:
  // nothing at the path is followed, waited for or read without end.
  const CStr path = folders.Data() + kDefaultConfigFileName;
  const CStr other = folders.Data() + "other.xml";
  ASSERT_TRUE(CreateDirectoryPathForDir(folders.Data()));
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* problem;
  } cases[] = {
      {"folder", [&] { ASSERT_EQ(0, mkdir(path.c_str(), 0700)); }, " is not a regular file"},
      {"fifo", [&] { ASSERT_EQ(0, mkfifo(path.c_str(), 0600)); }, " is not a regular file"},
      {"link", [&] {
         SettingsFolders::Write(other, "<configuration><GlobalConfig/></configuration>");
         ASSERT_EQ(0, symlink(other.c_str(), path.c_str()));
       }, " is a symbolic link"},
      {"dangling link", [&] { ASSERT_EQ(0, symlink(other.c_str(), path.c_str())); }, " is a symbolic link"},
      {"writable by others", [&] {
         SettingsFolders::Write(path, "<configuration><GlobalConfig/></configuration>");
         ASSERT_EQ(0, chmod(path.c_str(), 0666));
       }, " can be written by other users (mode 0666)"},
      {"huge", [&] {
         SettingsFolders::Write(path, "<configuration>");
         ASSERT_EQ(0, truncate(path.c_str(), off_t{1} << 30));  // sparse: no disk used
       }, " is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(other.c_str());
    unlink(path.c_str());
    rmdir(path.c_str());
    c.plant();
    const ZVException e = CaughtFrom([] { ZorvikConfigFile::LoadGlobalConfigFromFile("", false, nullptr); });
    EXPECT_EQ(31, e.GetCode());
    EXPECT_EQ(path + c.problem, e.GetErrorDetails());
  }
  unlink(path.c_str());
}

// --- saving --------------------------------------------------------------------------------------

// Loads the file again and checks it is still the first tree's.
void ExpectFirstTreeStill(const SettingsFolders& folders, const std::string& before, const GlobalConfig& first) {
  EXPECT_EQ(before, ReadWholeFile(folders.Data() + kDefaultConfigFileName));
  std::unique_ptr<GlobalConfig> loaded(ZorvikConfigFile::LoadGlobalConfigFromFile(kPassword, false, nullptr));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(first.configGUID.GetValue(), loaded->configGUID.GetValue());
}

TEST(ZorvikConfigFileSave, FailureBeforeTheRenameLeavesThePreviousFile) {
  SettingsFolders folders;
  std::unique_ptr<GlobalConfig> first = MakeTree(6);
  ZorvikConfigFile::SaveConfigToFile(kDefaultConfigFileName, *first);
  const std::string before = ReadWholeFile(folders.Data() + kDefaultConfigFileName);

  SetAtomicWriteHook([](const char*) { return false; });
  const ZVException e = CaughtFrom([] { ZorvikConfigFile::SaveConfigToFile(kDefaultConfigFileName, *MakeTree(0)); });
  SetAtomicWriteHook(nullptr);
  EXPECT_EQ(15, e.GetCode());
  EXPECT_EQ(CStrFormat("Unable to open settings file: %! (%! - %d)", folders.Data() + kDefaultConfigFileName,
                       FormatSystemError(EIO), EIO),
            e.GetErrorDetails());
  ExpectFirstTreeStill(folders, before, *first);
  EXPECT_EQ(std::vector<std::string>{kDefaultConfigFileName}, FolderEntries(folders.Data()));
}

TEST(ZorvikConfigFileSave, ProcessEndingMidSaveLeavesThePreviousFile) {
  SettingsFolders folders;
  std::unique_ptr<GlobalConfig> first = MakeTree(0);
  ZorvikConfigFile::SaveConfigToFile(kDefaultConfigFileName, *first);
  const std::string before = ReadWholeFile(folders.Data() + kDefaultConfigFileName);
  std::unique_ptr<GlobalConfig> second = MakeTree(0);

  struct Case {
    const char* label;
    void (*prepare)();
  } cases[] = {
      {"killed between write and rename", [] { SetAtomicWriteHook([](const char*) -> bool { _exit(0); }); }},
      {"file size limit reached while writing",
       [] {
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{100, 100};
         setrlimit(RLIMIT_FSIZE, &limit);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      c.prepare();
      try {
        ZorvikConfigFile::SaveConfigToFile(kDefaultConfigFileName, *second);
      } catch (const ZVException& e) {
        _exit(e.GetCode());
      }
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(c.prepare == cases[0].prepare ? 0 : 15, WEXITSTATUS(status));
    ExpectFirstTreeStill(folders, before, *first);
  }
}

TEST(ZorvikConfigFileSave, UnwritableFolderIsAnOpenFailure) {
  SettingsFolders folders;
  const CStr name = folders.Temp().Join("no-such-folder/settings.xml");
  const ZVException e = CaughtFrom([&] { ZorvikConfigFile::SaveConfigToFile(name.c_str(), *MakeTree(0)); });
  EXPECT_EQ(15, e.GetCode());
  EXPECT_EQ(CStrFormat("Unable to open settings file: %! (%! - %d)", name, FormatSystemError(ENOENT), ENOENT),
            e.GetErrorDetails());
  EXPECT_EQ(name, ZorvikConfigFile::GetLastConfigFileName());
}

// --- numbered copies -----------------------------------------------------------------------------

TEST(ZorvikConfigFileBackup, CopiesGoAfterTheHighestNumberNeverReplaceAndOnlyTheNewestFiveStay) {
  SettingsFolders folders;
  ZorvikConfigFile::BackupConfigFile(kDefaultConfigFileName);  // no settings file: nothing
  EXPECT_TRUE(FolderEntries(folders.Data()).empty());

  ZorvikConfigFile::SaveConfigToFile(kDefaultConfigFileName, *MakeTree(0));
  const CStr path = folders.Data() + kDefaultConfigFileName;
  SettingsFolders::Write(path + "-backup-0", "zero");
  SettingsFolders::Write(path + "-backup-1", "one");
  ZorvikConfigFile::BackupConfigFile(kDefaultConfigFileName);
  EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(path + "-backup-2"));
  EXPECT_EQ(kSecretFileMode, SettingsFolders::Mode(path + "-backup-2"));
  EXPECT_EQ("zero", ReadWholeFile(path + "-backup-0"));
  EXPECT_EQ("one", ReadWholeFile(path + "-backup-1"));

  ZorvikConfigFile::BackupConfigFile(kDefaultConfigFileName);
  EXPECT_TRUE(PathExists(path + "-backup-3"));
  EXPECT_EQ(5u, FolderEntries(folders.Data()).size());

  // Every further copy drops the oldest beyond the newest five; a gap left
  // by a removed copy is not filled.
  for (int i = 0; i < 20; ++i) ZorvikConfigFile::BackupConfigFile(kDefaultConfigFileName);
  EXPECT_EQ(static_cast<size_t>(1 + kKeptConfigBackups), FolderEntries(folders.Data()).size());
  for (int n = 19; n <= 23; ++n) EXPECT_TRUE(PathExists(path + CStrFormat("-backup-%d", n))) << n;
  EXPECT_FALSE(PathExists(path + "-backup-18"));
  EXPECT_FALSE(PathExists(path + "-backup-0"));
}

TEST(ZorvikConfigFileBackup, UnreadableSourceFailsWithoutACopy) {
  SettingsFolders folders;
  ASSERT_TRUE(CreateDirectoryPathForDir(folders.Data() + kDefaultConfigFileName));
  const ZVException e = CaughtFrom([] { ZorvikConfigFile::BackupConfigFile(kDefaultConfigFileName); });
  EXPECT_EQ(174, e.GetCode());
  EXPECT_EQ(CStr("Unable to backup configuration file"), e.GetErrorDetails());
  EXPECT_FALSE(PathExists(folders.Data() + kDefaultConfigFileName + "-backup-0"));
}

}  // namespace
