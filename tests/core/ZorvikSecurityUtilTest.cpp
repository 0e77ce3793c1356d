#include "core/ZorvikSecurityUtil.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/ECCKeyManager.h"
#include "core/ZVException.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "support/CStrText.h"

namespace {


// Base64 through OpenSSL's own decoder, independent of the code under test.
std::string DecodeBase64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "<invalid>";
  size_t pad = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// --- digests and random texts ----------------------------------------------

TEST(ZorvikSecurityDigest, MD5HexAppendsLowerCaseDigest) {
  CStr out("x=");
  MD5HexOfText("abc", 3, out);
  EXPECT_EQ(Str(out), "x=900150983cd24fb0d6963f7d28e17f72");
  CStr empty;
  MD5HexOfText(CStr(), empty);
  EXPECT_EQ(Str(empty), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(ZorvikSecurityRandom, RandomHexStringWritesWholeBytesAndTerminator) {
  const std::regex hex("^[0-9a-f]*$");
  for (const auto& [n, digits] : std::vector<std::pair<int, size_t>>{{0, 0}, {1, 0}, {7, 6}, {32, 32}, {64, 64}}) {
    char buffer[80];
    memset(buffer, 'Z', sizeof buffer);
    RandomHexString(buffer, n);
    EXPECT_EQ(strlen(buffer), digits) << n;
    EXPECT_TRUE(std::regex_match(buffer, hex)) << buffer;
    EXPECT_EQ(buffer[digits + 1], 'Z') << "wrote past the terminator for n=" << n;
  }
  char a[33];
  char b[33];
  RandomHexString(a, 32);
  RandomHexString(b, 32);
  EXPECT_STRNE(a, b);
}

TEST(ZorvikSecurityRandom, NewGUIDStringIsVersion4WithVariantBits) {
  const std::regex guid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  std::set<char> variants;
  for (int i = 0; i < 200; ++i) {
    char buffer[38];
    memset(buffer, 'Z', sizeof buffer);
    ASSERT_EQ(NewGUIDString(buffer), 1);
    ASSERT_TRUE(std::regex_match(buffer, guid)) << buffer;
    EXPECT_EQ(buffer[37], 'Z');
    seen.insert(buffer);
    variants.insert(buffer[19]);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(variants.size(), 4u);  // 8, 9, a and b all occur (chance of a miss ~ 4 * 0.75^200)
}

// --- password cipher ---------------------------------------------------------
//
// Stored texts written with the openssl command line:
//   { nonce; md5(nonce + password) hex; rc4 -K md5(password) of the text } | base64

struct GoldenCipherText {
  const char* cipherText;
  const char* password;
  const char* plainText;
};

const GoldenCipherText kGolden[] = {
    {"MGJhZGMwZGU1YjFmMWQ3ODY1Zjk2ODVlOWQxMzkzMWQ1MWM1ZmUwMuaKT7cueQqXvmJ0A0bv7kI9L49i3kLe0BqazGQRRZ6hamc=",
     "pässwörd-✓", "Grüße aus Zürich — 東京 ✓"},
    {"MDAwMDAwMDE2ZmRkZWE2OTlhZTI1YzJkNzNiZDU4YzliMjg0NTBmZMJ0nf/KCsblFjXdi3sIaV1jWzs=", "secret",
     "The quick brown fox"},
    {"N2YzZTJhMTA3M2Q1ZjA2ODU2MzNhNTgxYWE0MzJjZjBkNzNlMDJkOMJ0nf/KCsblFjXdi3sIaV1jWzs=", "secret",
     "The quick brown fox"},
    // exactly 40 bytes: nonce and check only
    {"ZGVhZGJlZWYxOWRlOWM3ODNkNDk3YmZjYzBmYjFjOWM1ZGE4OTBiNQ==", "secret", ""},
};
// RC4 under md5("secret") of "The quick brown fox".
constexpr const char* kQuickBrownFoxData = "c2749dffca0ac6e51635dd8b7b08695d635b3b";

TEST(ZorvikPasswordCipher, ReadsStoredTexts) {
  for (const auto& g : kGolden) {
    CStr out("previous");
    ASSERT_TRUE(DecryptWithPassword(CStr(g.cipherText), g.password, out)) << g.cipherText;
    EXPECT_EQ(Str(out), g.plainText);
  }
}

TEST(ZorvikPasswordCipher, WritesTheStoredLayout) {
  const std::string plain = "The quick brown fox";
  std::set<std::string> nonces;
  for (int i = 0; i < 2; ++i) {
    const std::string raw = DecodeBase64(Str(EncryptWithPassword(CStr(plain), "secret")));
    ASSERT_EQ(raw.size(), 40 + plain.size());
    const std::string nonce = raw.substr(0, 8);
    EXPECT_TRUE(std::regex_match(nonce, std::regex("^[0-9a-f]{8}$"))) << nonce;
    CStr check;
    MD5HexOfText(CStr(nonce + "secret"), check);
    EXPECT_EQ(raw.substr(8, 32), Str(check));
    EXPECT_EQ(Hex(raw.substr(40)), kQuickBrownFoxData);
    nonces.insert(nonce);
  }
  EXPECT_EQ(nonces.size(), 2u);  // the nonce varies (a repeat has chance 2^-32)
}

TEST(ZorvikPasswordCipher, RoundTripsTextsExactly) {
  const std::string binary("a\0b\xff\x80 end", 9);
  for (const std::string& text :
       {std::string("x"), std::string("Grüße, 東京, ✓ — naïve café"), binary, std::string(100000, 'q')}) {
    for (const char* password : {"", "secret", "pässwörd ✓"}) {
      const CStr cipher = EncryptWithPassword(CStr(text), password);
      CStr out;
      ASSERT_TRUE(DecryptWithPassword(cipher, password, out));
      EXPECT_EQ(Str(out), text);
    }
  }
}

TEST(ZorvikPasswordCipher, WrongPasswordOrDamagedTextLeavesResultUntouched) {
  const std::string good = kGolden[1].cipherText;
  std::string damagedCheck = good;
  damagedCheck[20] = damagedCheck[20] == 'A' ? 'B' : 'A';
  const struct {
    std::string cipherText;
    const char* password;
  } cases[] = {
      {good, "Secret"},         {good, ""},       {good, nullptr},        {good.substr(0, 40), "secret"},
      {damagedCheck, "secret"}, {"YW", "secret"}, {"!!!!!!!!", "secret"},
  };
  for (const auto& c : cases) {
    CStr out("untouched");
    EXPECT_FALSE(DecryptWithPassword(CStr(c.cipherText), c.password, out)) << c.cipherText;
    EXPECT_EQ(Str(out), "untouched");
  }
}

TEST(ZorvikPasswordCipher, EmptyTextsStayEmpty) {
  EXPECT_TRUE(EncryptWithPassword(CStr(), "secret").IsEmpty());
  CStr out("old");
  EXPECT_TRUE(DecryptWithPassword(CStr(), nullptr, out));
  EXPECT_TRUE(out.IsEmpty());
}

TEST(ZorvikPasswordCipher, MissingLegacyProviderIsAClearError) {
  ScopedTempFolder empty;
  const ZVException e = CaughtFrom([&] { ZorvikLegacyCrypto crypto(empty.Path().c_str()); });
  EXPECT_EQ(e.GetCode(), ZVCode::xNotSupported);
  EXPECT_NE(Str(e.GetErrorDetails()).find("legacy"), std::string::npos) << Str(e.GetErrorDetails());
  EXPECT_NO_THROW(InitializeSecurityUtil());
}

// --- machine key -------------------------------------------------------------------
//
// Expected keys: printf '%s%s' identity salt | md5sum

TEST(ZorvikMachineKey, DigestsMachineIdOrHostNameWithSalt) {
  ScopedTempFolder folder;
  const std::string id = folder.WriteFile("machine-id", "0123456789abcdef0123456789abcdef\n");
  const std::string unset = folder.WriteFile("unset-id", "uninitialized\n");
  const std::string host = folder.WriteFile("hostname", "backup-host-01\n");
  const std::string renamed = folder.WriteFile("renamed", "another-name\n");
  const std::string missing = folder / "missing";
  const struct {
    std::string machineId, hostName, salt, key;
  } cases[] = {
      {id, host, kDefaultMachineKeySalt, "8c3d403ef2d5299a9e8dfa8c13f27102"},
      {id, renamed, kDefaultMachineKeySalt, "8c3d403ef2d5299a9e8dfa8c13f27102"},  // a renamed host keeps its key
      {id, host, "00112233445566778899aabbccddeeff", "b9a8f819f01582acff64018a9bebf453"},
      {missing, host, kDefaultMachineKeySalt, "f4168c2c5351527cfa0f71565f7c9eb8"},
      {unset, host, kDefaultMachineKeySalt, "f4168c2c5351527cfa0f71565f7c9eb8"},
      {missing, missing, kDefaultMachineKeySalt, "3afc4231ad6ef2a13f73d7d0cb40ffa1"},
  };
  for (const auto& c : cases) {
    ZorvikMachineKeyOptions options;
    options.machineIdPath = CStr(c.machineId);
    options.hostNamePath = CStr(c.hostName);
    options.salt = CStr(c.salt);
    EXPECT_EQ(Str(GetMachineKey(options)), c.key) << c.machineId << " " << c.hostName;
  }
}

TEST(ZorvikMachineKey, ThisComputersKeyIsStable) {
  const CStr key = GetMachineKey();
  EXPECT_TRUE(std::regex_match(Str(key), std::regex("^[0-9a-f]{32}$")));
  EXPECT_EQ(key, GetMachineKey());
}

// --- elliptic-curve keys ---------------------------------------------------------------
//
// Keys made with `openssl ecparam -genkey` and printed with
// `openssl ec -text -conv_form compressed`.

struct CurveKey {
  const char* privateKey;
  const char* publicKey;
};

const CurveKey kP256One = {"0000000000000000000000000000000000000000000000000000000000000001",
                           "036b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"};  // the generator
const CurveKey kP256 = {"4ed4f75ad824ccbc5a7b458de44f5107e4264812e6fb03a0b788153bd04d27c3",
                        "02482d57af5f00f977e138f8d601421500e0f3ef43a2b2186eea264b9ff2ff7cf1"};
const CurveKey kP192 = {"c6147994ab95da309586f81f7a7870dc1d037c2cdbc502ea",
                        "03905ea0634fbc4c7dfa5c19c76548870081b17fbcfab45d9c"};
const CurveKey kSecp128 = {"2340d923f65ceaad0ef20237a3317d9c", "0271ef6fe066d5bc21c5a5e4f2475312b2"};
const CurveKey kCurves[] = {kP256One, kP256, kP192, kSecp128};

const unsigned char kDigest[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

TEST(ZorvikECKeys, PublicKeyTextIsTheCompressedPoint) {
  for (const auto& k : kCurves) EXPECT_EQ(Str(GetECPublicKeyText(CStr(k.privateKey))), k.publicKey);
  const std::string order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";  // P-256
  for (const std::string& bad : {std::string(), std::string("xyz"), std::string(64, '0'), order,
                                 std::string("4ed4f75ad824ccbc5a7b458de44f5107e4264812e6fb03a0b788153bd04d27cg")}) {
    EXPECT_TRUE(GetECPublicKeyText(CStr(bad)).IsEmpty()) << bad;
  }
}

TEST(ZorvikECKeys, SignaturesVerifyOnlyWithTheSigningKeyAndDigest) {
  for (const auto& k : kCurves) {
    const CStr signature = ECSignDigest(kDigest, sizeof kDigest, CStr(k.privateKey));
    ASSERT_FALSE(signature.IsEmpty()) << k.privateKey;
    EXPECT_TRUE(VerifyECSignature(kDigest, signature, CStr(k.publicKey))) << k.privateKey;
    unsigned char other[16];
    memcpy(other, kDigest, sizeof other);
    other[15] ^= 1;
    EXPECT_FALSE(VerifyECSignature(other, signature, CStr(k.publicKey)));
    for (const auto& o : kCurves) {
      if (&o == &k) continue;
      EXPECT_FALSE(VerifyECSignature(kDigest, signature, CStr(o.publicKey))) << o.publicKey;
    }
  }
}

TEST(ZorvikECKeys, VerifiesSignaturesMadeElsewhere) {
  // openssl pkeyutl -sign -inkey <kP256> over kDigest
  const CStr signature(
      "MEQCIA4wfxQ29Oc5ZLBBoulZgmmdu9nPgme+MxQDzP632gpbAiA0+4cVZWdYBgDcLWiXm6s2edU2gPUN97MpL8HJXJJtaQ==");
  const CStr uncompressed(
      "04482d57af5f00f977e138f8d601421500e0f3ef43a2b2186eea264b9ff2ff7cf18703db22b264816ded9ea2be69542d05e73dd43f3fed"
      "027d4dae8904546a6fc2");
  EXPECT_TRUE(VerifyECSignature(kDigest, signature, CStr(kP256.publicKey)));
  EXPECT_TRUE(VerifyECSignature(kDigest, signature, uncompressed));
  // The DER form of the signature made here is readable by OpenSSL as a P-256 ECDSA signature.
  const std::string der = DecodeBase64(Str(ECSignDigest(kDigest, sizeof kDigest, CStr(kP256.privateKey))));
  ASSERT_GE(der.size(), 8u);
  EXPECT_EQ(static_cast<unsigned char>(der[0]), 0x30);
  EXPECT_EQ(static_cast<size_t>(static_cast<unsigned char>(der[1])), der.size() - 2);
}

TEST(ZorvikECKeys, MalformedInputsGiveEmptyOrFalse) {
  const CStr signature = ECSignDigest(kDigest, sizeof kDigest, CStr(kP256.privateKey));
  EXPECT_TRUE(ECSignDigest(kDigest, sizeof kDigest, CStr("not hex")).IsEmpty());
  EXPECT_TRUE(ECSignDigest(kDigest, sizeof kDigest, CStr()).IsEmpty());
  const std::string pub = kP256.publicKey;
  for (const std::string& key : {std::string(), pub.substr(1), pub.substr(0, 64) + "zz",
                                 "02" + std::string(64, 'f')}) {  // odd, not hex, x past the field
    EXPECT_FALSE(VerifyECSignature(kDigest, signature, CStr(key))) << key;
  }
  for (const char* bad : {"", "AAAA", "not base64 at all"}) {
    EXPECT_FALSE(VerifyECSignature(kDigest, CStr(bad), CStr(kP256.publicKey))) << bad;
  }
}

// --- key manager -------------------------------------------------------------------------

TEST(ECCKeyManager, SignNeedsExactlyOnePrivateKey) {
  ECCKeyManager manager;
  const ZVException none = CaughtFrom([&] { manager.Sign(kDigest, sizeof kDigest); });
  EXPECT_EQ(none.GetCode(), 137);
  EXPECT_EQ(Str(none.GetCodeString()), "xSignError");
  EXPECT_EQ(Str(none.GetErrorDetails()), "Expected 1 private key, found 0.");

  const CStr first(kP256.privateKey);
  const CStr second(kP192.privateKey);
  manager.SetKey(GetECPublicKeyText(first), &first);
  manager.SetKey(GetECPublicKeyText(second), &second);
  const ZVException two = CaughtFrom([&] { manager.Sign(kDigest, sizeof kDigest); });
  EXPECT_EQ(Str(two.GetErrorDetails()), "Expected 1 private key, found 2.");
}

TEST(ECCKeyManager, SignsWithTheOnePrivateKeyBesidePublicKeys) {
  ECCKeyManager manager;
  const CStr privateKey(kP256.privateKey);
  const CStr name = GetECPublicKeyText(privateKey);
  manager.SetKey(CStr(kP192.publicKey), nullptr);
  manager.SetKey(name, &privateKey);
  manager.SetKey(name, &privateKey);  // entered again: still one entry
  EXPECT_EQ(manager.Keys().size(), 2u);
  CStr stored;
  ASSERT_TRUE(manager.Lookup(name, &stored));
  EXPECT_EQ(stored, privateKey);

  const CStr signature = manager.Sign(kDigest, sizeof kDigest);
  EXPECT_TRUE(VerifyECSignature(kDigest, signature, name));
  EXPECT_FALSE(VerifyECSignature(kDigest, signature, CStr(kP192.publicKey)));

  manager.RemoveAll();
  EXPECT_TRUE(manager.Keys().empty());
}

}  // namespace
