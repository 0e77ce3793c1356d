#include "core/platform/CProtectedData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "support/ScopedTempFolder.h"
#include "support/CStrText.h"

namespace {

namespace fs = std::filesystem;


std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned PermissionsOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Two accounts, each with its own configuration folder (not yet made).
class ProtectedSettingsText : public ::testing::Test {
 protected:
  ProtectedSettingsText() {
    alice.keyFolder = CStr((root.Path() / "alice" / ".config" / "zorvik").string());
    bob.keyFolder = CStr((root.Path() / "bob" / ".config" / "zorvik").string());
  }
  static std::string KeyFile(const ZorvikDataProtectionOptions& o) {
    return (fs::path(Str(o.keyFolder)) / kDataProtectionKeyFileName).string();
  }
  // The details of the exception f throws, which must carry the code named.
  template <class F>
  static std::string Failure(F&& f, int32_t code, const char* codeString) {
    try {
      f();
    } catch (const ZVException& e) {
      EXPECT_EQ(e.GetCode(), code);
      EXPECT_EQ(Str(e.GetCodeString()), codeString);
      return Str(e.GetErrorDetails());
    }
    ADD_FAILURE() << "no exception";
    return "";
  }
  static std::string UnprotectFailure(const CStr& text, const ZorvikDataProtectionOptions& o) {
    return Failure([&] { DecryptSettingsData(text, o); }, 40, "xSettingsDecryptionFailed");
  }
  static std::string ProtectFailure(const CStr& text, const ZorvikDataProtectionOptions& o) {
    return Failure([&] { EncryptSettingsData("item", text, o); }, 41, "xSettingsEncryptionFailed");
  }

  ScopedTempFolder root;
  ZorvikDataProtectionOptions alice;
  ZorvikDataProtectionOptions bob;
};

TEST_F(ProtectedSettingsText, RoundTripsUnderTheAccountsNewKey) {
  const std::string texts[] = {"p", "s3cret pässwörd ✓ 東京", std::string("a\0b", 3), std::string(200000, 'z')};
  for (const std::string& text : texts) {
    const CStr protectedText = EncryptSettingsData("password", CStr(text), alice);
    EXPECT_EQ(Str(DecryptSettingsData(protectedText, alice)), text);
    EXPECT_NE(protectedText, EncryptSettingsData("password", CStr(text), alice));  // fresh nonce each time
  }
  EXPECT_EQ(ReadFile(KeyFile(alice)).size(), 32u);
  EXPECT_EQ(PermissionsOf(KeyFile(alice)), 0600u);
  EXPECT_EQ(PermissionsOf(Str(alice.keyFolder)), 0700u);
  EXPECT_EQ(PermissionsOf(root / "alice"), 0700u);
  // Nothing but the key is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Str(alice.keyFolder)), fs::directory_iterator()), 1);
}

TEST_F(ProtectedSettingsText, AnotherAccountCannotReadIt) {
  const std::string stored = "PROTECTED:" + Str(EncryptSettingsData("proxyPassword", CStr("hunter2"), alice));
  const CStr rest(stored.substr(10));

  // Bob has no key yet: the text fails, and no key is made for him.
  EXPECT_EQ(UnprotectFailure(rest, bob), "DP Unprotect Failed: " + std::to_string(ENOENT));
  EXPECT_FALSE(fs::exists(Str(bob.keyFolder)));

  // With a key of his own it still fails.
  EncryptSettingsData("x", CStr("bob's"), bob);
  EXPECT_EQ(UnprotectFailure(rest, bob), "DP Unprotect Failed: " + std::to_string(EBADMSG));
  EXPECT_EQ(Str(DecryptSettingsData(rest, alice)), "hunter2");
}

TEST_F(ProtectedSettingsText, DamagedTextOrOtherEntropyFails) {
  const std::string good = Str(EncryptSettingsData("item", CStr("value"), alice));
  std::string flipped = good;
  flipped[good.size() / 2] = flipped[good.size() / 2] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {flipped, good.substr(0, good.size() - 8), std::string("AAAA"), std::string("%%%%")}) {
    EXPECT_EQ(UnprotectFailure(CStr(bad), alice), "DP Unprotect Failed: " + std::to_string(EBADMSG)) << bad;
  }
  ZorvikDataProtectionOptions otherEntropy = alice;
  otherEntropy.entropy = CStr("12345678");
  EXPECT_EQ(UnprotectFailure(CStr(good), otherEntropy), "DP Unprotect Failed: " + std::to_string(EBADMSG));
}

TEST_F(ProtectedSettingsText, EmptyTextNeedsNoKey) {
  EXPECT_TRUE(EncryptSettingsData("item", CStr(), alice).IsEmpty());
  EXPECT_TRUE(DecryptSettingsData(CStr(), alice).IsEmpty());
  EXPECT_FALSE(fs::exists(root / "alice"));
}

TEST_F(ProtectedSettingsText, ExistingKeyIsNeverReplaced) {
  const CStr first = EncryptSettingsData("item", CStr("one"), alice);
  const std::string key = ReadFile(KeyFile(alice));
  const CStr second = EncryptSettingsData("item", CStr("two"), alice);
  EXPECT_EQ(ReadFile(KeyFile(alice)), key);
  EXPECT_EQ(Str(DecryptSettingsData(first, alice)), "one");
  EXPECT_EQ(Str(DecryptSettingsData(second, alice)), "two");

  // A damaged key file is reported, not overwritten.
  std::ofstream(KeyFile(alice), std::ios::binary | std::ios::trunc) << "short";
  EXPECT_EQ(ProtectFailure(CStr("three"), alice), "DP Protect Failed: " + std::to_string(EINVAL));
  EXPECT_EQ(ReadFile(KeyFile(alice)), "short");
}

TEST_F(ProtectedSettingsText, UnusableFolderIsReported) {
  ZorvikDataProtectionOptions blocked;
  blocked.keyFolder = CStr((fs::path(root.WriteFile("plain-file", "x")) / "zorvik").string());
  EXPECT_EQ(ProtectFailure(CStr("value"), blocked), "DP Protect Failed: " + std::to_string(ENOTDIR));
}

TEST_F(ProtectedSettingsText, BlobCarriesHeaderNonceAndTag) {
  CProtectedData data("abc", 3, alice);
  ASSERT_TRUE(data.ProtectedDataBlob("desc"));
  const std::string blob = Str(data.Output());
  EXPECT_EQ(blob.size(), 5u + 12u + 3u + 16u);
  EXPECT_EQ(blob.substr(0, 5), std::string("ZVDP\x01", 5));

  CProtectedData back(blob.data(), blob.size(), alice);
  ASSERT_TRUE(back.UnprotectData());
  EXPECT_EQ(Str(back.Output()), "abc");
  EXPECT_EQ(back.Error(), 0);
}

// The account folder follows XDG_CONFIG_HOME when it is absolute, else HOME.
class DefaultKeyFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DefaultKeyFolder, FollowsTheAccountsConfigFolder) {
  setenv("HOME", "/home/alice", 1);
  setenv("XDG_CONFIG_HOME", "/srv/conf", 1);
  EXPECT_EQ(Str(ZorvikDataProtectionOptions::DefaultKeyFolder()), "/srv/conf/zorvik");
  setenv("XDG_CONFIG_HOME", "relative/conf", 1);
  EXPECT_EQ(Str(ZorvikDataProtectionOptions::DefaultKeyFolder()), "/home/alice/.config/zorvik");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Str(ZorvikDataProtectionOptions::DefaultKeyFolder()), "/home/alice/.config/zorvik");
  EXPECT_EQ(Str(ZorvikDataProtectionOptions::ForService().keyFolder), "/var/lib/zorvik");
  EXPECT_EQ(ZorvikDataProtectionOptions().entropy.Length(), 8u);
}

}  // namespace
