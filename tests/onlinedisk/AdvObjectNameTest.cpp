// Object names of the advanced layout: parsing, markers, the attributes
// field and encrypted names (known answers from python3-cryptography).
#include "onlinedisk/AdvObjectName.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CryptVectors.h"
#include "core/ZVException.h"
#include "onlinedisk/KeyManager.h"
#include "support/CaughtException.h"

namespace {

const std::string kNameM1 = "0123456789abcdef0123456789abcdef";
const std::string kNameM2 = "fedcba9876543210fedcba9876543210";

std::string Attr(std::initializer_list<std::string> strings) {
  std::string out;
  for (const std::string& s : strings) out += s + std::string(1, '\0');
  return out;
}

TEST(AdvObjectName, ParsesEveryKindOfName) {
  struct Case {
    std::string name;
    int result;
    std::string parent, marker, field;
    bool isDirectory;
    int64_t size;
    int32_t blockSize;
    const char* attributes;
  };
  const Case cases[] = {
      {"0.dir", 0, "ROOT", "ROOT", "", true, 0, 0, nullptr},
      {"ROOT/" + kNameM1 + "/dir/Docs", 0, "ROOT", kNameM1, "Docs", true, 0, 0, nullptr},
      {"ROOT/" + kNameM1 + "/dir", 0, "ROOT", kNameM1, "", true, 0, 0, nullptr},
      {kNameM1 + "/" + kNameM2 + "/file/a.txt/1234/0", 0, kNameM1, kNameM2, "a.txt", false, 1234, 0, nullptr},
      {kNameM1 + "/" + kNameM2 + "/file/a.txt/1234/0/mtime-5", 0, kNameM1, kNameM2, "a.txt", false, 1234, 0, "mtime-5"},
      {kNameM1 + "/" + kNameM2 + "/file/big/8589934592/7/a-1/ignored", 0, kNameM1, kNameM2, "big", false, 8589934592LL, 7, "a-1"},
      {kNameM1 + "/" + kNameM2 + "/whatever/x/1/0", 0, kNameM1, kNameM2, "x", false, 1, 0, nullptr},
      {kNameM1 + "/" + kNameM2 + "/dir/d/", 0, kNameM1, kNameM2, "d", true, 0, 0, nullptr},
      {"FILES/" + kNameM1 + "/0", 1, "FILES", kNameM1, "", false, 0, 0, nullptr},
      {"FILES/" + kNameM1 + "/3", 1, "FILES", kNameM1, "", false, 0, 3, nullptr},
  };
  for (const Case& c : cases) {
    AdvObjectName parsed;
    ASSERT_EQ(c.result, ParseAdvObject(c.name.c_str(), parsed)) << c.name;
    EXPECT_EQ(c.parent, parsed.parentMarker) << c.name;
    EXPECT_EQ(c.marker, parsed.marker) << c.name;
    EXPECT_EQ(c.field, parsed.name) << c.name;
    EXPECT_EQ(c.isDirectory, parsed.isDirectory) << c.name;
    EXPECT_EQ(c.size, parsed.size) << c.name;
    EXPECT_EQ(c.blockSize, parsed.blockSize) << c.name;
    if (c.attributes == nullptr) {
      EXPECT_EQ(nullptr, parsed.attributes) << c.name;
    } else {
      ASSERT_NE(nullptr, parsed.attributes) << c.name;
      EXPECT_STREQ(c.attributes, parsed.attributes) << c.name;
    }
  }
}

TEST(AdvObjectName, RefusesMalformedAndOverlongNames) {
  const std::string file = kNameM1 + "/" + kNameM2 + "/file/a.txt/";
  std::string limit = "ROOT/" + kNameM1 + "/dir/";
  limit += std::string(1023 - limit.size(), 'n');
  struct Case {
    std::string name;
    const char* details;  // the start of the expected text
  };
  const Case cases[] = {
      {file + "1234", "Invalid object name"},      // no block size
      {file + "/0", "Invalid object name"},        // empty size
      {file + "1234/", "Invalid object name"},     // empty block size
      {"ROOT/" + kNameM1, "Invalid object name"},      // no kind
      {"ROOT/" + kNameM1 + "/", "Invalid object name"},
      {"ROOT//dir/x", "Invalid object name"},
      {"/" + kNameM1 + "/dir/x", "Invalid object name"},
      {"FILES/" + kNameM1, "Invalid object name"},
      {"FILES/" + kNameM1 + "/", "Invalid object name"},
      {"0.key", "Invalid object name"},
      {limit + "n", "Object name too long"},
  };
  for (const Case& c : cases) {
    AdvObjectName parsed;
    ZVException e = CaughtFrom([&] { ParseAdvObject(c.name.c_str(), parsed); });
    EXPECT_EQ(13, e.GetCode()) << c.name;
    EXPECT_EQ(0u, std::string(e.GetErrorDetails().c_str()).rfind(c.details, 0)) << c.name << ": " << e.GetErrorDetails().c_str();
  }
  AdvObjectName parsed;
  ASSERT_EQ(1023u, limit.size());
  EXPECT_EQ(0, ParseAdvObject(limit.c_str(), parsed));
}

TEST(AdvObjectName, ChunkNamesGiveVaultAndNumber) {
  CStr vault;
  int64_t number = 0;
  ParseChunkObject("BACKUPS/vault-7/CHUNKS/123456789012", vault, number);
  EXPECT_EQ(vault, "vault-7");
  EXPECT_EQ(123456789012LL, number);
  for (const char* bad : {"BACKUPS/vault-7/CHUNKS", "BACKUPS/vault-7/CHUNKS/", "BACKUPS//CHUNKS/5", "BACKUPS"}) {
    ZVException e = CaughtFrom([&] { ParseChunkObject(bad, vault, number); });
    EXPECT_EQ(13, e.GetCode()) << bad;
    EXPECT_EQ(CStrFormat("Invalid Chunk Filename: %s", bad), e.GetErrorDetails()) << bad;
  }
}

TEST(AdvObjectName, MarkerIsLittleEndianTimeThenRandomHex) {
  char a[33];
  char b[33];
  CreateAdvMarkerAt(0x12345678, a);
  CreateAdvMarkerAt(0x12345678, b);
  EXPECT_EQ(32u, strlen(a));
  EXPECT_EQ("78563412", std::string(a, 8));
  EXPECT_EQ(std::string::npos, std::string(a).find_first_not_of("0123456789abcdef"));
  EXPECT_NE(std::string(a + 8), std::string(b + 8));  // 96 random bits
  CreateAdvMarker(a);
  EXPECT_EQ(32u, strlen(a));
}

TEST(AdvObjectName, AttributeExamplesEncodeAndDecode) {
  struct Case {
    std::string list;
    std::string field;
  };
  const Case cases[] = {
      {Attr({"mtime", "150", "wattr", "32"}), "mtime-150-wattr-32"},
      {Attr({"note", "a/b"}), "note-a_2fb"},
      {Attr({"a", "x-y_z"}), "a-x_-y__z"},
      {Attr({"q", "\"*\\:@ \x7f\x01\xc3\xa4"}), "q-_22_2a_5c_3a_40 _7f_01_c3_a4"},
      {Attr({"a", ""}), "a-"},
  };
  for (const Case& c : cases) {
    const CStr list(c.list.data(), c.list.size(), 0);
    EXPECT_EQ(c.field, EncodeAdvAttributes(list).c_str());
    EXPECT_EQ(c.list, std::string(DecodeAdvAttributes(c.field.c_str()).View())) << c.field;
  }
  // Readers accept upper-case hex and a terminating '-' after whole pairs.
  EXPECT_EQ(Attr({"n", "/"}), std::string(DecodeAdvAttributes("n-_2F").View()));
  EXPECT_EQ(Attr({"m", "5"}), std::string(DecodeAdvAttributes("m-5-").View()));
}

TEST(AdvObjectName, AnOddNumberOfStringsFailsToDecode) {
  for (const char* field : {"a-1-b", "a", "a-b-c"}) {
    ZVException e = CaughtFrom([&] { DecodeAdvAttributes(field); });
    EXPECT_EQ(13, e.GetCode()) << field;
    EXPECT_EQ(CStrFormat("Invalid attribute string: %s", field), e.GetErrorDetails());
  }
}

// Random lists with the characters that need escaping survive the round trip
// and never put '/' or a byte outside printable ASCII into the name.
TEST(AdvObjectName, RandomAttributeListsRoundTrip) {
  std::mt19937 random(28);
  const std::string alphabet = std::string("-_/\"*\\:@ azAZ09.") + "\x80\xff\x01\x7f";
  for (int round = 0; round < 500; ++round) {
    std::string list;
    const int pairs = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < 2 * pairs; ++i) {
      const int length = static_cast<int>(random() % 6);
      for (int k = 0; k < length; ++k) list += alphabet[random() % alphabet.size()];
      list += '\0';
    }
    const CStr field = EncodeAdvAttributes(CStr(list.data(), list.size(), 0));
    for (uint32_t i = 0; i < field.Length(); ++i) {
      const auto c = static_cast<unsigned char>(field[i]);
      ASSERT_TRUE(c >= 0x20 && c < 0x7f && c != '/') << Hex(list);
    }
    ASSERT_EQ(list, std::string(DecodeAdvAttributes(field.c_str()).View())) << Hex(list);
  }
}

class AdvNameEncryption : public ::testing::Test {
 protected:
  void SetUp() override { keys.SetKeys("secret", "master", nullptr, true, "name key"); }
  std::string Vector(const std::string& name, const std::string& marker) {
    return CryptVector({"advname", Hex("name key"), marker, Hex(name)});
  }
  KeyManager keys;
};

TEST_F(AdvNameEncryption, FieldsMatchAnIndependentCipherAndDecryptBack) {
  for (const std::string name : {"a.txt", "exactly16bytes!!", "seventeen bytes!!", "\xc3\xa4pfel"}) {
    const CStr field = EncryptAdvName(keys, kNameM1.c_str(), name.c_str());
    EXPECT_EQ(Vector(name, kNameM1), field.c_str()) << name;
    EXPECT_EQ(name, DecryptAdvName(keys, kNameM1.c_str(), field.c_str()).c_str());
  }
  const CStr five = EncryptAdvName(keys, kNameM1.c_str(), "hello");
  EXPECT_EQ(24u, five.Length());
  EXPECT_TRUE(std::string(five.c_str()).ends_with("__"));
  EXPECT_EQ(24u, EncryptAdvName(keys, kNameM1.c_str(), "exactly16bytes!!").Length());  // no padding block
  EXPECT_NE(EncryptAdvName(keys, kNameM2.c_str(), "hello"), five);                    // the marker is the IV
  EXPECT_TRUE(EncryptAdvName(keys, kNameM1.c_str(), "").IsEmpty());
  EXPECT_TRUE(DecryptAdvName(keys, kNameM1.c_str(), "").IsEmpty());
}

TEST_F(AdvNameEncryption, BrokenFieldsAreRefused) {
  for (const char* field : {"abc", "AAAAAAAA", "****"}) {
    EXPECT_EQ(13, CaughtFrom([&] { DecryptAdvName(keys, kNameM1.c_str(), field); }).GetCode()) << field;
  }
  const CStr good = EncryptAdvName(keys, kNameM1.c_str(), "x");
  EXPECT_EQ(13, CaughtFrom([&] { DecryptAdvName(keys, "ROOT", good.c_str()); }).GetCode());
}

TEST_F(AdvNameEncryption, EntryObjectNamesFollowTheLayout) {
  const CStr attributes(Attr({"mtime", "5"}).data(), 8, 0);
  KeyManager plain;
  plain.SetKeys("secret", "", nullptr, false, nullptr);
  EXPECT_EQ("ROOT/" + kNameM1 + "/dir/Docs", BuildAdvEntryObjectName("Docs", kNameM1.c_str(), "ROOT", true, 0, 0, CStr(), &plain).c_str());
  EXPECT_EQ(kNameM1 + "/" + kNameM2 + "/file/a.txt/5/0/mtime-5",
            BuildAdvEntryObjectName("a.txt", kNameM2.c_str(), kNameM1.c_str(), false, 5, 0, attributes, nullptr).c_str());
  const CStr secret = BuildAdvEntryObjectName("a.txt", kNameM2.c_str(), kNameM1.c_str(), false, 5, 0, attributes, &keys);
  AdvObjectName parsed;
  ASSERT_EQ(0, ParseAdvObject(secret.c_str(), parsed));
  EXPECT_EQ(Vector("a.txt", kNameM2), parsed.name);
  EXPECT_EQ("a.txt", std::string(DecryptAdvName(keys, parsed.marker, parsed.name).c_str()));
  EXPECT_STREQ("mtime-5", parsed.attributes);
}

TEST(AdvObjectName, DataObjectNamesNeedAMarker) {
  EXPECT_EQ("FILES/" + kNameM1 + "/0", GetAdvDataObjectName(kNameM1.c_str()).c_str());
  ZVException e = CaughtFrom([] { GetAdvDataObjectName(nullptr); });
  EXPECT_EQ(121, e.GetCode());
  EXPECT_EQ(e.GetErrorDetails(), "Null marker in GetObjectNameForFile");
}

TEST(AdvObjectName, NamesFromTheBucketMustBeSafeEntryNames) {
  for (const char* good : {"a", "a b", "\xc3\xa4", "..x", ".hidden"}) EXPECT_TRUE(IsAcceptableEntryName(good)) << good;
  for (const char* bad : {"", ".", "..", "a/b", "tab\there", "del\x7f"}) EXPECT_FALSE(IsAcceptableEntryName(bad)) << bad;
  EXPECT_FALSE(IsAcceptableEntryName(CStr("a\0b", 3, 0)));
}

}  // namespace
