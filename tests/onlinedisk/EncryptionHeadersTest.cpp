#include "onlinedisk/EncryptionHeaders.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "CryptVectors.h"
#include "core/ZVException.h"
#include "onlinedisk/KeyManager.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/NetworkTransfer.h"
#include "onlinedisk/types/OperationTypes.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"

namespace {

constexpr const char* kPrefix = "x-amz-meta-";
const std::string kSalt = "fedcba9876543210fedcba9876543210";
constexpr const char* kMismatch = "Disabling update/resume due to encryption mismatch";

std::string Sample(size_t n) {
  std::string data(n, '\0');
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 37 + 11) & 0xff);
  return data;
}

void Collect(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  static_cast<std::string*>(progress.context)->append(data, length);
}

// One download of an object: header blocks and body pieces go through the
// header callback and OnNetworkReadData as a storage read delivers them.
class Download {
 public:
  Download(KeyManager& keys, const char* path) {
    operation.Start(otRead, path, nullptr, 0);
    context.consumer = Collect;
    context.consumerData = &received;
    context.operation = &operation;
    context.keyManager = &keys;
    context.metadataPrefix = kPrefix;
  }
  // A 2xx answer with the metadata lines (each ending CR LF) and more.
  void Answer(const std::string& lines, int64_t total = 0, int32_t status = 200) {
    const std::string block = "HTTP/1.1 " + std::to_string(status) + " OK\r\nETag: \"0123abcd\"\r\n" + lines + "\r\n";
    ReadEncryptionHeaders(status, total, CStr(block.c_str()), &context);
  }
  void Body(std::string piece) {
    ZorvikReadProgress storage;
    storage.context = &context;
    OnNetworkReadData(piece.data(), static_cast<uint32_t>(piece.size()), storage);
  }

  ActiveOperation operation;
  NetworkReadContext context;
  std::string received;
};

class EncryptionHeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    further.Add("old key");
    keys.SetKeys("secret", "master", &further, false, nullptr);
  }
  std::string Hash(const char* key, bool littleEndian = false) {
    return KeyManager::ComputeKeyHash(0x5eed1234u, key, littleEndian).c_str();
  }

  KeyManager keys;
  ZorvikStringArray further;
};

TEST_F(EncryptionHeadersTest, ReadingPicksTheCipherFromTheMetadata) {
  struct Case {
    std::string lines;
    int32_t kind;
  };
  const Case cases[] = {
      {"", kCipherNone},
      {"x-amz-meta-crypt: rc4_awskey\r\n", kCipherRC4},
      {"x-amz-meta-crypt: rc4_salted_" + Hash("old key") + "\r\n", kCipherRC4},
      {"x-amz-meta-crypt: aes_salted_" + Hash("master") + "\r\n", kCipherAES256CTR},
      {"X-Amz-Meta-Crypt: aes_salted_" + Hash("secret", true) + "\r\n", kCipherAES256CTR},
      {"x-amz-meta-crypt: des_salted_" + Hash("master") + "\r\n", kCipherNone},
      {"x-amz-meta-crypt: rc4_awskeys\r\n", kCipherNone},
      {"x-amz-meta-crypt-salt: " + kSalt + "\r\n", kCipherNone},
      {"x-object-meta-crypt: rc4_awskey\r\n", kCipherNone},  // another storage's prefix
  };
  for (const Case& c : cases) {
    Download download(keys, "/a");
    download.operation.InitCipher("stale", "s", kCipherRC4);
    download.Answer(c.lines, 1234);
    EXPECT_EQ(c.kind, download.operation.cipherKind) << c.lines;
    EXPECT_STREQ("0123abcd", download.context.etag.c_str());
    EXPECT_EQ(1234, download.context.length);
  }
}

TEST_F(EncryptionHeadersTest, ReadingRefusesBadKeyHashes) {
  std::string upper = Hash("master");
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string value;
    int32_t code;
  };
  const Case cases[] = {
      {"aes_salted_" + Hash("master").substr(1), ZVCode::xInvalidEncryptionHeader},
      {"aes_salted_" + Hash("master") + "0", ZVCode::xInvalidEncryptionHeader},
      {"rc4_salted_", ZVCode::xInvalidEncryptionHeader},
      {"aes_salted_" + upper, ZVCode::xUnknownEncryptionKey},
      {"rc4_salted_" + Hash("someone else's"), ZVCode::xUnknownEncryptionKey},
  };
  for (const Case& c : cases) {
    Download download(keys, "/a");
    EXPECT_EQ(c.code, CaughtFrom([&] { download.Answer("x-amz-meta-crypt: " + c.value + "\r\n"); }).GetCode())
        << c.value;
  }
}

// Objects as older writers stored them, enciphered by `openssl enc`.
TEST_F(EncryptionHeadersTest, SamplesMadeByOpenSSLDecrypt) {
  const std::string plain = Sample(700);
  struct Case {
    const char* name;
    std::string lines;
    std::string cipher;
    std::string password;  // key text + lower-cased salt
    std::string iv;
  };
  const Case cases[] = {
      // No salt header: the object's path is the salt.
      {"rc4_awskey", "x-amz-meta-crypt: rc4_awskey\r\n", "rc4", "secret/docs/report.txt", ""},
      // A percent-encoded salt is decoded first.
      {"rc4_salted_", "x-amz-meta-crypt: rc4_salted_" + Hash("old key") + "\r\nx-amz-meta-crypt-salt: Ab%2Fc+d\r\n",
       "rc4", "old keyab/c+d", ""},
      {"aes_salted_", "x-amz-meta-crypt: aes_salted_" + Hash("master") + "\r\nx-amz-meta-crypt-salt: " + kSalt + "\r\n",
       "aes-256-ctr", "master" + kSalt, MD5Bytes(kSalt)},
  };
  for (const Case& c : cases) {
    Download download(keys, "/Docs/Report.TXT");
    download.Answer(c.lines, 700);
    download.Body(OpenSSLEnc(c.cipher, c.password, c.iv, plain));
    EXPECT_EQ(plain, download.received) << c.name;
  }
}

TEST_F(EncryptionHeadersTest, RangedAnswersKeepOneKeyStream) {
  const std::string plain = Sample(300);
  for (const char* cipher : {"aes-256-ctr", "rc4"}) {
    const bool aes = std::string(cipher) == "aes-256-ctr";
    const std::string lines = std::string("x-amz-meta-crypt: ") + (aes ? "aes_salted_" : "rc4_salted_") +
                              Hash("master") + "\r\nx-amz-meta-crypt-salt: " + kSalt + "\r\n";
    const std::string stored = OpenSSLEnc(cipher, "master" + kSalt, aes ? MD5Bytes(kSalt) : "", plain);

    // Two answers of one read: 0-99 and 100-299.
    Download pieces(keys, "/a");
    pieces.Answer(lines + "Content-Range: bytes 0-99/300\r\n", 300);
    pieces.Body(stored.substr(0, 100));
    pieces.Answer(lines + "Content-Range: bytes 100-299/300\r\n", 300);
    pieces.Body(stored.substr(100));
    EXPECT_EQ(plain, pieces.received) << cipher;

    // A read from byte 150 starts the stream there.
    Download fromMiddle(keys, "/a");
    fromMiddle.Answer(lines + "Content-Range: bytes 150-299/300\r\n", 300);
    fromMiddle.Body(stored.substr(150));
    EXPECT_EQ(plain.substr(150), fromMiddle.received) << cipher;
  }
}

TEST_F(EncryptionHeadersTest, EveryNewUploadGetsItsOwnSaltAndReadsBack) {
  const std::string plain = Sample(1000);
  const std::regex form(
      "x-amz-meta-crypt: aes_salted_([0-9a-f]{40})\r\nx-amz-meta-crypt-salt: ([0-9a-f]{32})\r\n");
  std::vector<std::string> salts;
  for (int i = 0; i < 2; ++i) {
    ActiveOperation operation;
    operation.Start(otWrite, "/a", nullptr, 0);
    bool delta = false;
    CStr headers;
    WriteEncryptionHeaders(true, delta, headers, operation, nullptr, nullptr, keys, kPrefix);
    std::smatch match;
    const std::string text = headers.c_str();
    ASSERT_TRUE(std::regex_match(text, match, form)) << text;
    EXPECT_STREQ("master", keys.GetKeyFromKeyHash(match[1].str().c_str()).c_str());
    salts.push_back(match[2].str());

    std::string data = plain;
    operation.EncryptData(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(OpenSSLEnc("aes-256-ctr", "master" + match[2].str(), MD5Bytes(match[2].str()), plain), data);
    Download download(keys, "/a");
    download.Answer(text);
    download.Body(data);
    EXPECT_EQ(plain, download.received);
  }
  EXPECT_NE(salts[0], salts[1]);
}

TEST_F(EncryptionHeadersTest, DeltaUpdatesAndResumesKeepMetadataOnlyWhenSafe) {
  const std::string current = "aes_salted_" + Hash("master");
  const std::string other = "aes_salted_" + Hash("old key");
  const std::string rc4 = "rc4_salted_" + Hash("master");
  enum Expect { kEmpty, kStored, kFresh };
  struct Case {
    const char* name;
    bool encrypt;
    bool delta;
    std::string storedCrypt;
    int64_t resume;  // -1: no resume
    bool deltaAfter;
    int64_t resumeAfter;
    Expect headers;
    bool traced;
  };
  const Case cases[] = {
      {"plain delta of plain object", false, true, "", -1, true, -1, kEmpty, false},
      {"plain resume of plain object", false, false, "", 1000, false, 1000, kEmpty, false},
      {"encrypting delta, same key", true, true, current, -1, false, -1, kFresh, true},
      {"encrypting delta of plain object", true, true, "", -1, false, -1, kFresh, true},
      {"encrypting delta of RC4 object", true, true, rc4, -1, false, -1, kFresh, true},
      {"plain delta of encrypted object", false, true, current, -1, false, -1, kEmpty, true},
      {"encrypting resume, same key", true, false, current, 1000, false, 1000, kStored, false},
      {"encrypting resume, older key", true, false, other, 1000, false, 0, kFresh, true},
      {"encrypting resume of RC4 object", true, false, rc4, 1000, false, 0, kFresh, true},
      {"plain resume of encrypted object", false, false, current, 1000, false, 0, kEmpty, true},
  };
  for (const Case& c : cases) {
    RecordingEventSink sink;
    TraceLevelScope level(4);
    StoredEncryptionValues stored;
    stored.crypt = c.storedCrypt.c_str();
    stored.salt = c.storedCrypt.empty() ? "" : kSalt.c_str();
    bool delta = c.delta;
    int64_t resume = c.resume;
    CStr headers;
    ActiveOperation operation;
    operation.Start(otWrite, "/a", nullptr, 0);
    WriteEncryptionHeaders(c.encrypt, delta, headers, operation, &stored, c.resume >= 0 ? &resume : nullptr, keys,
                           kPrefix);
    EXPECT_EQ(c.deltaAfter, delta) << c.name;
    EXPECT_EQ(c.resumeAfter, resume) << c.name;
    const std::string text = headers.c_str();
    switch (c.headers) {
      case kEmpty:
        EXPECT_EQ("", text) << c.name;
        EXPECT_EQ(kCipherNone, operation.cipherKind) << c.name;
        break;
      case kStored:
        EXPECT_EQ("x-amz-meta-crypt: " + c.storedCrypt + "\r\nx-amz-meta-crypt-salt: " + kSalt + "\r\n", text)
            << c.name;
        EXPECT_EQ(kCipherAES256CTR, operation.cipherKind) << c.name;
        break;
      case kFresh:
        EXPECT_EQ(std::string::npos, text.find(kSalt)) << c.name;
        EXPECT_NE(std::string::npos, text.find("aes_salted_")) << c.name;
        EXPECT_EQ(kCipherAES256CTR, operation.cipherKind) << c.name;
        break;
    }
    bool traced = false;
    for (const std::string& line : sink.lines()) traced = traced || line.find(kMismatch) != std::string::npos;
    EXPECT_EQ(c.traced, traced) << c.name;
  }
}

TEST_F(EncryptionHeadersTest, ResumedUploadContinuesItsOwnKeyStream) {
  // The first part of the upload went up under the stored salt; the resume
  // enciphers the whole file again from the start (the server's held part is
  // compared and skipped), so the bytes must be those of one stream.
  const std::string plain = Sample(500);
  StoredEncryptionValues stored;
  stored.crypt = ("aes_salted_" + Hash("master")).c_str();
  stored.salt = kSalt.c_str();
  bool delta = false;
  int64_t resume = 200;
  CStr headers;
  ActiveOperation operation;
  operation.Start(otWrite, "/a", nullptr, 0);
  WriteEncryptionHeaders(true, delta, headers, operation, &stored, &resume, keys, kPrefix);
  std::string data = plain;
  operation.EncryptData(data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(OpenSSLEnc("aes-256-ctr", "master" + kSalt, MD5Bytes(kSalt), plain), data);
}

}  // namespace
