// The cipher of a transfer against vectors of `openssl enc` (which derives
// its own key from the password) and python3-cryptography.
#include <gtest/gtest.h>

#include <string>

#include "CryptVectors.h"
#include "core/ZVException.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/OperationTypes.h"
#include "support/CaughtException.h"

namespace {

const std::string kCipherSalt = "0123456789abcdef0123456789abcdef";

std::string CipherSample(size_t n) {
  std::string data(n, '\0');
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return data;
}

// data through a fresh operation's cipher, in one call.
std::string Transform(int32_t type, const char* key, const char* salt, int32_t kind, std::string data,
                      const char* path = nullptr) {
  ActiveOperation operation;
  operation.Start(type, path, nullptr, 0);
  operation.InitCipher(key, salt, kind);
  operation.EncryptData(data.data(), static_cast<uint32_t>(data.size()));
  return data;
}

TEST(TransferCipher, AESCounterModeMatchesOpenSSLAndPython) {
  const std::string plain = CipherSample(5000);
  const std::string ours = Transform(otWrite, "master key", kCipherSalt.c_str(), kCipherAES256CTR, plain);
  const std::string counter = MD5Bytes(kCipherSalt);
  EXPECT_EQ(OpenSSLEnc("aes-256-ctr", "master key" + kCipherSalt, counter, plain), ours);
  EXPECT_EQ(CryptVector({"aesctr", Hex("master key" + kCipherSalt), Hex(counter), Hex(plain)}), ours);
  // Counter mode: deciphering is the same step.
  EXPECT_EQ(plain, Transform(otRead, "master key", kCipherSalt.c_str(), kCipherAES256CTR, ours));
}

TEST(TransferCipher, PiecesContinueOneKeyStream) {
  const std::string plain = CipherSample(1 + 15 + 17 + 4096 + 100);
  for (int32_t kind : {kCipherAES256CTR, kCipherRC4}) {
    const std::string expected = Transform(otWrite, "k", kCipherSalt.c_str(), kind, plain);
    ActiveOperation operation;
    operation.Start(otWrite, nullptr, nullptr, 0);
    operation.InitCipher("k", kCipherSalt.c_str(), kind);
    std::string pieces = plain;
    size_t at = 0;
    for (size_t n : {1, 15, 17, 4096, 100}) {
      operation.EncryptData(pieces.data() + at, static_cast<uint32_t>(n));
      at += n;
    }
    EXPECT_EQ(expected, pieces) << kind;
  }
}

TEST(TransferCipher, RC4MatchesOpenSSLAndReadsBack) {
  const std::string plain = CipherSample(3000);
  const std::string ours = Transform(otWrite, "secret", kCipherSalt.c_str(), kCipherRC4, plain);
  EXPECT_EQ(OpenSSLEnc("rc4", "secret" + kCipherSalt, "", plain), ours);
  EXPECT_EQ(plain, Transform(otRead, "secret", kCipherSalt.c_str(), kCipherRC4, ours));
}

TEST(TransferCipher, SaltCaseChangesTheCounterButNotTheKey) {
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  const std::string plain = CipherSample(64);
  const std::string ours = Transform(otWrite, "k", upper.c_str(), kCipherAES256CTR, plain);
  // The key from the lower-cased salt, the counter from the salt as given.
  EXPECT_EQ(OpenSSLEnc("aes-256-ctr", "k" + kCipherSalt, MD5Bytes(upper), plain), ours);
  EXPECT_NE(Transform(otWrite, "k", kCipherSalt.c_str(), kCipherAES256CTR, plain), ours);
  // RC4 has no counter: both cases give one stream.
  EXPECT_EQ(Transform(otWrite, "k", kCipherSalt.c_str(), kCipherRC4, plain),
            Transform(otWrite, "k", upper.c_str(), kCipherRC4, plain));
}

TEST(TransferCipher, DerivationTextStopsAt1023Bytes) {
  const std::string plain = CipherSample(40);
  const std::string longKey(1100, 'k');
  // Only the key's first 1023 bytes count; the salt no longer fits.
  EXPECT_EQ(OpenSSLEnc("rc4", longKey.substr(0, 1023), "", plain),
            Transform(otWrite, longKey.c_str(), kCipherSalt.c_str(), kCipherRC4, plain));
  // A key of 1000 bytes leaves room for 23 bytes of salt.
  const std::string key1000(1000, 'q');
  EXPECT_EQ(OpenSSLEnc("rc4", key1000 + kCipherSalt.substr(0, 23), "", plain),
            Transform(otWrite, key1000.c_str(), kCipherSalt.c_str(), kCipherRC4, plain));
}

TEST(TransferCipher, MissingSaltMeansThePathAndMissingKeyChangesNothing) {
  const std::string plain = CipherSample(50);
  EXPECT_EQ(OpenSSLEnc("rc4", "secret/docs/a.txt", "", plain),
            Transform(otWrite, "secret", nullptr, kCipherRC4, plain, "/Docs/A.txt"));
  EXPECT_EQ(OpenSSLEnc("rc4", "secret", "", plain), Transform(otWrite, "secret", nullptr, kCipherRC4, plain));
  EXPECT_EQ(plain, Transform(otWrite, nullptr, kCipherSalt.c_str(), kCipherAES256CTR, plain));
}

TEST(TransferCipher, SkipKeyStreamReachesAnyOffset) {
  const std::string plain = CipherSample(6000);
  for (int32_t kind : {kCipherAES256CTR, kCipherRC4}) {
    const std::string whole = Transform(otWrite, "k", kCipherSalt.c_str(), kind, plain);
    for (size_t offset : {0, 1, 15, 16, 17, 5000}) {
      ActiveOperation operation;
      operation.Start(otRead, nullptr, nullptr, 0);
      operation.InitCipher("k", kCipherSalt.c_str(), kind);
      std::string tail = whole.substr(offset);
      // Part of the stream used already: the skip counts from there.
      const size_t first = offset / 2;
      std::string head = whole.substr(0, first);
      operation.DecryptData(head.data(), static_cast<uint32_t>(head.size()));
      operation.SkipKeyStream(static_cast<int64_t>(offset - first));
      operation.DecryptData(tail.data(), static_cast<uint32_t>(tail.size()));
      EXPECT_EQ(plain.substr(offset), tail) << kind << " " << offset;
    }
  }
}

TEST(TransferCipher, EndReleasesTheCipher) {
  ActiveOperation operation;
  operation.Start(otWrite, nullptr, nullptr, 0);
  operation.InitCipher("k", kCipherSalt.c_str(), kCipherAES256CTR);
  operation.End();
  EXPECT_EQ(kCipherNone, operation.cipherKind);
  std::string data = CipherSample(20);
  operation.EncryptData(data.data(), 20);
  EXPECT_EQ(CipherSample(20), data);
  EXPECT_EQ(ZVCode::xNotSupported, CaughtFrom([&] { operation.InitCipher("k", "s", 7); }).GetCode());
}

}  // namespace
