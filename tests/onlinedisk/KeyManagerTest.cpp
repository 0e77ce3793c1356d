#include "onlinedisk/KeyManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CryptVectors.h"
#include "core/ZVException.h"
#include "support/CaughtException.h"

namespace {

TEST(KeyManager, KeyHashMatchesAnIndependentMD5InBothByteOrders) {
  struct Case {
    uint32_t salt;
    std::string key;
  };
  const Case cases[] = {{0x12345678u, "key"}, {0u, ""}, {0xfffffffeu, "p\xc3\xa4ss w\xc3\xb6rd"}, {0x80000001u, "x"}};
  for (const Case& c : cases) {
    char salt[9];
    snprintf(salt, sizeof salt, "%08x", c.salt);
    EXPECT_EQ(CryptVector({"keyhash", salt, Hex(c.key), "be"}),
              KeyManager::ComputeKeyHash(c.salt, c.key.c_str(), false).c_str())
        << c.key;
    EXPECT_EQ(CryptVector({"keyhash", salt, Hex(c.key), "le"}),
              KeyManager::ComputeKeyHash(c.salt, c.key.c_str(), true).c_str())
        << c.key;
  }
}

class KeyManagerKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    further.Add("old one");
    further.Add("old two");
    keys.SetKeys("secret", "master", &further, false, nullptr);
  }
  KeyManager keys;
  ZorvikStringArray further;
};

TEST_F(KeyManagerKeys, FindsEveryKeyByItsHashInEitherByteOrder) {
  for (const char* key : {"secret", "master", "old one", "old two"}) {
    for (bool littleEndian : {false, true}) {
      const CStr hash = KeyManager::ComputeKeyHash(0x01020304u, key, littleEndian);
      EXPECT_STREQ(key, keys.GetKeyFromKeyHash(hash.c_str()).c_str()) << key << " " << littleEndian;
    }
  }
  // The default key of GetKeyHash is the encryption key.
  EXPECT_STREQ("master", keys.GetKeyFromKeyHash(keys.GetKeyHash(7).c_str()).c_str());
}

TEST_F(KeyManagerKeys, RefusesMalformedAndUnknownHashes) {
  const std::string good = KeyManager::ComputeKeyHash(0xabcdef01u, "master", false).c_str();
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string hash;
    int32_t code;
  };
  const Case cases[] = {
      {good.substr(0, 39), ZVCode::xInvalidEncryptionHeader},
      {good + "0", ZVCode::xInvalidEncryptionHeader},
      {"", ZVCode::xInvalidEncryptionHeader},
      {upper, ZVCode::xUnknownEncryptionKey},
      {KeyManager::ComputeKeyHash(1, "not held", false).c_str(), ZVCode::xUnknownEncryptionKey},
  };
  for (const Case& c : cases) {
    const ZVException e = CaughtFrom([&] { keys.GetKeyFromKeyHash(c.hash.c_str()); });
    EXPECT_EQ(c.code, e.GetCode()) << c.hash;
    // Only hashes, never keys, in what a failure says.
    EXPECT_EQ(std::string::npos, std::string(e.GetErrorDetails().c_str()).find("master"));
  }
  EXPECT_STREQ("The decryption key required for this file was not found",
               CaughtFrom([&] { keys.GetKeyFromKeyHash(upper.c_str()); }).GetErrorDetails().c_str());
}

TEST_F(KeyManagerKeys, SetKeysRebuildsTheListInOrderAndLeavesTheCallersKeys) {
  ZorvikStringArray held;
  keys.GetDecryptionKeys(held);
  EXPECT_EQ("secret,master,old one,old two", std::string(held.Join(",").c_str()));

  keys.SetKeys("s2", "", nullptr, false, nullptr);
  ZorvikStringArray after;
  keys.GetDecryptionKeys(after);
  EXPECT_EQ("s2,", std::string(after.Join(",").c_str()));
  EXPECT_EQ(2, further.GetCount());
  EXPECT_EQ(ZVCode::xUnknownEncryptionKey,
            CaughtFrom([&] { keys.GetKeyFromKeyHash(KeyManager::ComputeKeyHash(1, "old one", false).c_str()); })
                .GetCode());
}

TEST(KeyManager, FileNameKeyIsAES256CBCUnderTheDerivedKey) {
  KeyManager keys;
  const uint8_t iv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  char block[32] = "file name, two blocks of 16 by.";
  // No file-name key yet.
  EXPECT_EQ(ZVCode::xAssertFailed, CaughtFrom([&] { keys.EncryptFileNameBlocks(iv, block, 32, block); }).GetCode());
  // Asked for without a key text: the assertion of the design, nothing changed.
  const ZVException e = CaughtFrom([&] { keys.SetKeys("s", "e", nullptr, true, ""); });
  EXPECT_EQ(ZVCode::xAssertFailed, e.GetCode());
  EXPECT_STREQ("filenameEncryptionKey != NULL && strlen(filenameEncryptionKey) > 0", e.GetErrorDetails().c_str());
  EXPECT_FALSE(keys.GetEncryptFileNames());

  keys.SetKeys("s", "e", nullptr, true, "name key");
  EXPECT_TRUE(keys.GetEncryptFileNames());
  const std::string plain(block, 32);
  const std::string ivBytes(reinterpret_cast<const char*>(iv), 16);
  char encrypted[32];
  keys.EncryptFileNameBlocks(iv, plain.data(), 32, encrypted);
  EXPECT_EQ(CryptVector({"aescbc", "enc", Hex("name key"), Hex(ivBytes), Hex(plain)}), std::string(encrypted, 32));

  // A later SetKeys without file-name encryption leaves the key as it was.
  keys.SetKeys("s", "e", nullptr, false, nullptr);
  char decrypted[32];
  keys.DecryptFileNameBlocks(iv, encrypted, 32, decrypted);
  EXPECT_EQ(plain, std::string(decrypted, 32));
  EXPECT_EQ(ZVCode::xAssertFailed, CaughtFrom([&] { keys.EncryptFileNameBlocks(iv, block, 15, block); }).GetCode());
}

}  // namespace
