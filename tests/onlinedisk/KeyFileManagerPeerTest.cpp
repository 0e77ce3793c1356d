// The key file against the object-storage peer: written and read through a
// real S3Request, checked with an independent S3 client (boto3) and
// deciphered independently with `openssl enc`.
#include "onlinedisk/KeyFileManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>

#include "CryptVectors.h"
#include "SwiftPeer.h"
#include "core/ZVException.h"
#include "onlinedisk/EncryptionHeaders.h"
#include "onlinedisk/KeyManager.h"
#include "onlinedisk/types/NetworkTransfer.h"
#include "onlinedisk/types/OperationTypes.h"
#include "support/CaughtException.h"

namespace {

constexpr const char* kPrefix = "x-amz-meta-";

// What boto3 reads of an object.
struct StoredObject {
  std::string body;
  std::string crypt;  // the "crypt" metadata, empty when absent
  std::string salt;
};

std::string JSONText(const std::string& json, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(json, match, std::regex("\"" + name + "\": \"([^\"]*)\""))) return "";
  return match[1].str();
}

void CollectText(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  static_cast<std::string*>(progress.context)->append(data, length);
}

bool ProduceText(char* buffer, uint32_t& length, uint32_t capacity, void* data) {
  auto& text = *static_cast<std::string*>(data);
  if (text.empty()) return false;
  length = std::min<uint32_t>(capacity, static_cast<uint32_t>(text.size()));
  std::memcpy(buffer, text.data(), length);
  text.erase(0, length);
  return true;
}

class KeyFilePeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    secret = peer.Value("S3_SECRET_KEY");
    Configure(disk, peer.Value("BUCKET") + "/" + Key("disk"));
  }

  KeyFileManager Manager(KeyManager& keys) { return KeyFileManager(secret.c_str(), &operations, &disk, kPrefix, &keys); }

  StoredObject Stored(const std::string& name) {
    const std::string json = peer.RunClient("body", {peer.Value("BUCKET"), Key("disk/" + name)});
    StoredObject object;
    object.body = Unhex(JSONText(json, "body"));
    object.crypt = JSONText(json, "crypt");
    object.salt = JSONText(json, "crypt-salt");
    return object;
  }

  // Uploads text as an online-disk layer does, under the keys' encryption key.
  void Upload(KeyManager& keys, const std::string& name, std::string text) {
    ActiveOperation operation;
    operation.Start(otWrite, name.c_str(), &operations, 0);
    bool delta = false;
    CStr headers;
    WriteEncryptionHeaders(!keys.GetEncryptionKey().IsEmpty(), delta, headers, operation, nullptr, nullptr, keys,
                           kPrefix);
    NetworkWriteContext context;
    context.source = ProduceText;
    context.sourceData = &text;
    context.operation = &operation;
    disk.WriteFile(name.c_str(), static_cast<int64_t>(text.size()), OnNetworkWriteFileGetData, &context, false,
                   headers.c_str(), nullptr);
  }

  std::string Download(KeyManager& keys, const std::string& name) {
    ActiveOperation operation;
    operation.Start(otRead, name.c_str(), &operations, 0);
    std::string text;
    NetworkReadContext context;
    context.consumer = CollectText;
    context.consumerData = &text;
    context.operation = &operation;
    context.keyManager = &keys;
    context.metadataPrefix = kPrefix;
    ReadDecryptedObject(disk, name.c_str(), context, 0);
    return text;
  }

  std::string secret;
  ActiveOperationList operations;
  S3Request disk;
};

TEST_F(KeyFilePeerTest, PasswordProtectedKeyFileHoldsTheKeysButNoSecret) {
  KeyManager keys;
  // A disk without key file opens with plain uploads.
  Manager(keys).SetupKeyManager("pw");
  EXPECT_TRUE(keys.GetEncryptionKey().IsEmpty());
  EXPECT_FALSE(keys.GetEncryptFileNames());
  EXPECT_EQ(nullptr, Manager(keys).ReadKeyFile("pw"));

  ZorvikStringArray legacy;
  legacy.Add("legacy one");
  Manager(keys).SetBucketPassword("", "pw", false, &legacy);
  EXPECT_EQ(0, operations.GetCount());

  const StoredObject file = Stored("0.key");
  ASSERT_EQ(0u, file.crypt.rfind("aes_salted_", 0)) << file.crypt;
  ASSERT_EQ(32u, file.salt.size());
  const std::string text = OpenSSLEnc("aes-256-ctr", "pw" + file.salt, MD5Bytes(file.salt), file.body);
  EXPECT_EQ(0u, text.rfind("<keyfile><encryptnewfiles>1</encryptnewfiles><encryptfilenames>0</encryptfilenames>", 0))
      << text;
  EXPECT_NE(std::string::npos, text.find("<value>legacy one</value>"));
  EXPECT_EQ(std::string::npos, text.find(secret));
  // The key hash names the password.
  KeyManager password;
  password.SetKeys("", "pw", nullptr, false, nullptr);
  EXPECT_STREQ("pw", password.GetKeyFromKeyHash(file.crypt.c_str() + 11).c_str());

  // A second computer sets up from the file: same master key, secret first.
  KeyManager other;
  Manager(other).SetupKeyManager("pw");
  EXPECT_EQ(keys.GetEncryptionKey().View(), other.GetEncryptionKey().View());
  EXPECT_NE(std::string::npos, text.find("<encryptionkey>" + std::string(other.GetEncryptionKey().c_str())));
  ZorvikStringArray held;
  other.GetDecryptionKeys(held);
  EXPECT_EQ(secret + "," + other.GetEncryptionKey().c_str() + ",legacy one", held.Join(",").c_str());

  // Wrong passwords.
  for (const char* wrong : {"PW", ""}) {
    const ZVException e = CaughtFrom([&] { Manager(other).ReadKeyFile(wrong); });
    EXPECT_EQ(ZVCode::xIncorrectBucketPassword, e.GetCode()) << wrong;
    EXPECT_STREQ("The online disk password is incorrect", e.GetErrorDetails().c_str());
  }
  EXPECT_EQ(ZVCode::xIncorrectBucketPassword,
            CaughtFrom([&] { Manager(other).SetBucketPassword("nope", "x", false, nullptr); }).GetCode());
  EXPECT_EQ(0, operations.GetCount());
}

TEST_F(KeyFilePeerTest, EmptyPasswordStoresTheKeyFileInTheClearAndOldObjectsStillRead) {
  KeyManager keys;
  Manager(keys).SetBucketPassword("", "pw", false, nullptr);
  const CStr master = keys.GetEncryptionKey();
  Upload(keys, "before", "written while encrypting");
  EXPECT_EQ(0u, Stored("before").crypt.rfind("aes_salted_", 0));

  Manager(keys).SetBucketPassword("pw", "", false, nullptr);
  const StoredObject file = Stored("0.key");
  EXPECT_EQ("", file.crypt);
  EXPECT_EQ(0u, file.body.rfind("<keyfile><encryptnewfiles>0</encryptnewfiles>", 0)) << file.body;
  // The master key is unchanged (it only decrypts now).
  EXPECT_NE(std::string::npos, file.body.find("<encryptionkey>" + std::string(master.c_str())));
  EXPECT_TRUE(keys.GetEncryptionKey().IsEmpty());

  Upload(keys, "after", "written in the clear");
  EXPECT_EQ("", Stored("after").crypt);
  EXPECT_EQ("written in the clear", Stored("after").body);

  KeyManager fresh;
  Manager(fresh).SetupKeyManager("");
  EXPECT_EQ("written while encrypting", Download(fresh, "before"));
  EXPECT_EQ("written in the clear", Download(fresh, "after"));
}

TEST_F(KeyFilePeerTest, AnyLegacyKeyBytesSurviveTheKeyFile) {
  const std::string odd = "\xff\xfe\x01 not UTF-8";
  ZorvikStringArray legacy;
  legacy.Add(CStr(odd.data(), odd.size(), 0));
  KeyManager keys;
  Manager(keys).SetBucketPassword("", "pw", false, &legacy);
  // Given again, the key is not stored twice.
  Manager(keys).SetBucketPassword("pw", "pw2", false, &legacy);
  std::unique_ptr<AdvKeyFile> file = Manager(keys).ReadKeyFile("pw2");
  ASSERT_NE(nullptr, file);
  EXPECT_TRUE(file->HasDecryptionKey(CStr(odd.data(), odd.size(), 0)));
  EXPECT_EQ(1, file->decryptionKeys.GetCount());
  EXPECT_NE(std::string::npos, std::string(file->WriteXML().c_str()).find("<value>BASE64:"));
}

TEST_F(KeyFilePeerTest, FileNamesAreEncryptedOnlyOnADiskWithoutRoot) {
  KeyManager keys;
  disk.UploadEmptyFile(KeyFileManager::kRootObjectName, false);
  Manager(keys).SetBucketPassword("", "pw", true, nullptr);
  EXPECT_FALSE(keys.GetEncryptFileNames());
  EXPECT_FALSE(Manager(keys).ReadKeyFile("pw")->encryptFileNames);

  S3Request fresh;
  Configure(fresh, peer.Value("BUCKET") + "/" + Key("fresh"));
  KeyManager freshKeys;
  KeyFileManager(secret.c_str(), nullptr, &fresh, kPrefix, &freshKeys).SetBucketPassword("", "pw", true, nullptr);
  EXPECT_TRUE(freshKeys.GetEncryptFileNames());
  // A later password change keeps the stored switch, whatever it is asked.
  KeyFileManager(secret.c_str(), nullptr, &fresh, kPrefix, &freshKeys).SetBucketPassword("pw", "", false, nullptr);
  EXPECT_TRUE(freshKeys.GetEncryptFileNames());
}

}  // namespace
