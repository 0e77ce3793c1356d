#include "core/ZorvikSecurityUtil.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kNonceTextSize = 8;
constexpr size_t kCheckSize = 32;
constexpr size_t kCipherHeaderSize = kNonceTextSize + kCheckSize;
constexpr size_t kRC4KeySize = 16;

template <class T, void (*F)(T*)>
struct Freer {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Freer<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using BigNum = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_clear_free>>;
using BigNumCtx = std::unique_ptr<BN_CTX, Freer<BN_CTX, BN_CTX_free>>;
using Group = std::unique_ptr<EC_GROUP, Freer<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Freer<EC_POINT, EC_POINT_free>>;
using ParamBuild = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;

// OpenSSL leaves failures in a per-thread queue; the functions here answer
// with their own results, so the queue is emptied when they return.
struct ClearOpenSSLErrors {
  ~ClearOpenSSLErrors() { ERR_clear_error(); }
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHex(const CStr& text) {
  if (text.IsEmpty()) return false;
  for (char c : text.View()) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

// Pairs of hex digits to bytes; false for an odd count or a non-hex digit.
bool HexToBytes(const CStr& text, Bytes& out) {
  if (!IsHex(text) || text.Length() % 2 != 0) return false;
  out.resize(text.Length() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<unsigned char>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
  }
  return true;
}

// Standard Base64 text to bytes, read with the program's lenient rules.
Bytes DecodeBase64(const CStr& text) {
  const CStr raw = Base64Decode(text.c_str());
  return Bytes(raw.c_str(), raw.c_str() + raw.Length());
}

// The 32 hex digits of MD5(prefix + password), as the cipher's check.
CStr CheckText(const unsigned char* prefix, size_t prefixLength, const char* password) {
  const size_t passwordLength = strlen(password);
  Bytes text(prefix, prefix + prefixLength);
  text.insert(text.end(), password, password + passwordLength);
  CStr check;
  MD5HexOfText(text.data(), text.size(), check);
  return check;
}

// RC4 of n bytes under the key EVP_BytesToKey derives from the password.
void RC4WithPassword(const char* password, const unsigned char* in, size_t n, unsigned char* out) {
  const EVP_CIPHER* rc4 = ZorvikLegacyCrypto::Get().RC4();
  ClearOpenSSLErrors clear;
  unsigned char key[EVP_MAX_KEY_LENGTH];
  bool ok = DeriveKeyMD5(rc4, password, strlen(password), key) == static_cast<int>(kRC4KeySize);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  ok = ok && ctx && EVP_EncryptInit_ex2(ctx.get(), rc4, key, nullptr, nullptr) == 1;
  OPENSSL_cleanse(key, sizeof key);
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t done = 0; ok && done < n;) {
    const size_t step = n - done < kChunk ? n - done : kChunk;
    int written = 0;
    ok = EVP_EncryptUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(step)) == 1;
    done += step;
  }
  if (!ok) ZV_THROW(xNotSupported, "%s", "RC4 failed in the OpenSSL \"legacy\" provider.");
}

// --- elliptic curves -------------------------------------------------------------

const char* CurveForBits(long bits) {
  if (bits == 192) return SN_X9_62_prime192v1;
  if (bits == 256) return SN_X9_62_prime256v1;
  return SN_secp128r1;
}

// An EC key from its parts: the curve, the encoded public point and, for a
// private key, the private number.
PKey MakeKey(const char* curve, const Bytes& publicPoint, const BIGNUM* privateNumber) {
  ParamBuild build(OSSL_PARAM_BLD_new());
  if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, publicPoint.data(), publicPoint.size()) !=
          1 ||
      (privateNumber != nullptr && OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, privateNumber) != 1)) {
    return nullptr;
  }
  Params params(OSSL_PARAM_BLD_to_param(build.get()));
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, privateNumber != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    return nullptr;
  }
  return PKey(key);
}

// A private key from its hex text, with its compressed public point; null
// when the text is not hex or not a key of its curve (0 or past the order).
PKey PrivateKeyFromHex(const CStr& hex, Bytes* compressedPoint) {
  if (!IsHex(hex)) return nullptr;
  const char* curve = CurveForBits(4L * hex.Length());
  BIGNUM* raw = nullptr;
  if (BN_hex2bn(&raw, hex.c_str()) != static_cast<int>(hex.Length())) {
    BN_clear_free(raw);
    return nullptr;
  }
  BigNum d(raw);
  BigNumCtx bnCtx(BN_CTX_new());
  Group group(EC_GROUP_new_by_curve_name(OBJ_sn2nid(curve)));
  if (!bnCtx || !group || BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) {
    return nullptr;
  }
  Point point(EC_POINT_new(group.get()));
  if (!point || EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, bnCtx.get()) != 1) return nullptr;
  Bytes encoded(EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_COMPRESSED, nullptr, 0, bnCtx.get()));
  if (encoded.empty() || EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_COMPRESSED, encoded.data(),
                                            encoded.size(), bnCtx.get()) != encoded.size()) {
    return nullptr;
  }
  PKey key = MakeKey(curve, encoded, d.get());
  if (key && compressedPoint != nullptr) *compressedPoint = std::move(encoded);
  return key;
}

// A public key from its hex point; null when it is not a point of its curve.
PKey PublicKeyFromHex(const CStr& hex) {
  Bytes point;
  if (!HexToBytes(hex, point) || point.empty()) return nullptr;
  const long digits = hex.Length();
  const long bits = point[0] == 4 ? 2 * digits - 4 : 4 * digits - 8;
  return MakeKey(CurveForBits(bits), point, nullptr);
}

// --- machine key ----------------------------------------------------------------------

// The file's first line without its line end and trailing blanks, at most
// 254 bytes; empty when it cannot be read.
CStr FirstLineOf(const CStr& path) {
  FILE* f = fopen(path.c_str(), "re");
  if (f == nullptr) return CStr();
  char buffer[255] = {};
  const bool read = fgets(buffer, sizeof buffer, f) != nullptr;
  fclose(f);
  if (!read) return CStr();
  size_t n = strcspn(buffer, "\r\n");
  while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\t')) --n;
  return CStr(buffer, n, 0);
}

bool IsMachineId(const CStr& text) {
  if (text.Length() != 32) return false;
  for (char c : text.View()) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// --- digests and random texts ----------------------------------------------

void MD5OfBytes(const void* bytes, size_t length, uint8_t (&digest)[16]) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(bytes, length, out, &digestLength, EVP_md5(), nullptr) != 1 || digestLength != sizeof digest) {
    ERR_clear_error();
    ZV_THROW(xNotSupported, "%s", "MD5 is not available.");
  }
  std::memcpy(digest, out, sizeof digest);
}

void MD5HexOfText(const void* bytes, size_t length, CStr& result) {
  uint8_t digest[16];
  MD5OfBytes(bytes, length, digest);
  result.Append(HexEncode(digest, sizeof digest));
}

void MD5HexOfText(const CStr& text, CStr& result) { MD5HexOfText(text.c_str(), text.Length(), result); }

void RandomBytes(void* out, size_t n) {
  if (n > 0 && RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(n)) != 1) {
    ERR_clear_error();
    ZV_THROW(xRandomKeyGenerationFailed, "%s", "The random generator failed.");
  }
}

int DeriveKeyMD5(const EVP_CIPHER* cipher, const void* data, size_t length, uint8_t* key) {
  if (length > INT_MAX) ZV_THROW(xNotSupported, "%s", "Key text too long.");
  const int keyLength = EVP_BytesToKey(cipher, EVP_md5(), nullptr, static_cast<const unsigned char*>(data),
                                       static_cast<int>(length), 1, key, nullptr);
  if (keyLength <= 0) {
    ERR_clear_error();
    ZV_THROW(xNotSupported, "%s", "Key derivation failed.");
  }
  return keyLength;
}

void RandomHexString(char* buffer, int n) {
  const size_t count = n > 0 ? static_cast<size_t>(n / 2) : 0;
  Bytes bytes(count);
  if (count > 0) RandomBytes(bytes.data(), count);
  const CStr hex = HexEncode(bytes.data(), count);
  std::memcpy(buffer, hex.c_str(), hex.Length() + 1);
  OPENSSL_cleanse(bytes.data(), bytes.size());
}

int NewGUIDString(char* buffer) {
  unsigned char b[16];
  const int result = RAND_bytes(b, sizeof b);
  if (result != 1) {
    ERR_clear_error();
    buffer[0] = 0;
    return result;
  }
  const uint32_t first = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  const uint32_t second = b[4] | b[5] << 8;
  const uint32_t third = ((b[6] | b[7] << 8) & 0x0fffu) | 0x4000u;
  const uint32_t variant = (b[8] & 0x3fu) | 0x80u;
  snprintf(buffer, 37, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", first, second, third, variant, b[9], b[10],
           b[11], b[12], b[13], b[14], b[15]);
  return result;
}

// --- password cipher -----------------------------------------------------------------

ZorvikLegacyCrypto::ZorvikLegacyCrypto(const char* moduleFolder) {
  ClearOpenSSLErrors clear;
  context_ = OSSL_LIB_CTX_new();
  if (context_ != nullptr &&
      (moduleFolder == nullptr || OSSL_PROVIDER_set_default_search_path(context_, moduleFolder) == 1)) {
    provider_ = OSSL_PROVIDER_load(context_, "legacy");
  }
  if (provider_ != nullptr) rc4_ = EVP_CIPHER_fetch(context_, "RC4", nullptr);
  if (rc4_ == nullptr) {
    if (provider_ != nullptr) OSSL_PROVIDER_unload(provider_);
    OSSL_LIB_CTX_free(context_);
    ZV_THROW(xNotSupported, "%s",
             "The OpenSSL \"legacy\" provider could not be loaded, so RC4 is not available to read or write "
             "password-protected texts.");
  }
}

ZorvikLegacyCrypto::~ZorvikLegacyCrypto() {
  EVP_CIPHER_free(rc4_);
  OSSL_PROVIDER_unload(provider_);
  OSSL_LIB_CTX_free(context_);
}

const ZorvikLegacyCrypto& ZorvikLegacyCrypto::Get() {
  // Kept for the life of the process; never destroyed, so no exit-time
  // order with OpenSSL's own clean-up arises.
  static std::mutex lock;
  static ZorvikLegacyCrypto* instance = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (instance == nullptr) instance = new ZorvikLegacyCrypto();
  return *instance;
}

void InitializeSecurityUtil() { ZorvikLegacyCrypto::Get(); }

CStr EncryptWithPassword(const CStr& plainText, const char* password) {
  if (plainText.IsEmpty()) return CStr();
  if (password == nullptr) password = "";
  unsigned char nonceBytes[4];
  RandomBytes(nonceBytes, sizeof nonceBytes);
  const uint32_t nonce =
      nonceBytes[0] | nonceBytes[1] << 8 | nonceBytes[2] << 16 | static_cast<uint32_t>(nonceBytes[3]) << 24;
  char nonceText[kNonceTextSize + 1];
  snprintf(nonceText, sizeof nonceText, "%08x", nonce);

  Bytes raw(kCipherHeaderSize + plainText.Length());
  memcpy(raw.data(), nonceText, kNonceTextSize);
  const CStr check = CheckText(raw.data(), kNonceTextSize, password);
  memcpy(raw.data() + kNonceTextSize, check.c_str(), kCheckSize);
  RC4WithPassword(password, reinterpret_cast<const unsigned char*>(plainText.c_str()), plainText.Length(),
                  raw.data() + kCipherHeaderSize);
  return Base64Encode(raw.data(), raw.size());
}

bool DecryptWithPassword(const CStr& cipherText, const char* password, CStr& result) {
  if (cipherText.IsEmpty()) {
    result.Empty();
    return true;
  }
  if (password == nullptr) return false;
  const Bytes raw = DecodeBase64(cipherText);
  const size_t nonceLength = raw.size() < kNonceTextSize ? raw.size() : kNonceTextSize;
  const CStr expected = CheckText(raw.data(), nonceLength, password);
  const size_t checkEnd = raw.size() < kCipherHeaderSize ? raw.size() : kCipherHeaderSize;
  const size_t storedLength = checkEnd > kNonceTextSize ? checkEnd - kNonceTextSize : 0;
  if (storedLength != expected.Length() ||
      CRYPTO_memcmp(raw.data() + kNonceTextSize, expected.c_str(), storedLength) != 0) {
    return false;
  }
  const size_t n = raw.size() - kCipherHeaderSize;
  CStr plain;
  char* out = plain.Reserve(static_cast<uint32_t>(n));
  if (n > 0) RC4WithPassword(password, raw.data() + kCipherHeaderSize, n, reinterpret_cast<unsigned char*>(out));
  plain.ReleaseBuffer(static_cast<int32_t>(n));
  result = plain;
  return true;
}

// --- machine key -------------------------------------------------------------

CStr GetMachineKey(const ZorvikMachineKeyOptions& options) {
  CStr identity = FirstLineOf(options.machineIdPath);
  if (!IsMachineId(identity)) identity = FirstLineOf(options.hostNamePath);
  identity.Append(options.salt);
  CStr key;
  MD5HexOfText(identity, key);
  return key;
}

// --- elliptic-curve keys -------------------------------------------------------------

CStr GetECPublicKeyText(const CStr& privateKeyHex) {
  ClearOpenSSLErrors clear;
  Bytes point;
  CStr text;
  if (PrivateKeyFromHex(privateKeyHex, &point)) text.Append(HexEncode(point.data(), point.size()));
  return text;
}

CStr ECSignDigest(const void* digest, size_t length, const CStr& privateKeyHex) {
  ClearOpenSSLErrors clear;
  PKey key = PrivateKeyFromHex(privateKeyHex, nullptr);
  if (!key) return CStr();
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  const auto* tbs = static_cast<const unsigned char*>(digest);
  size_t signatureLength = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &signatureLength, tbs, length) != 1) {
    return CStr();
  }
  Bytes signature(signatureLength);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &signatureLength, tbs, length) != 1) return CStr();
  return Base64Encode(signature.data(), signatureLength);
}

bool VerifyECSignature(const void* digest16, const CStr& signatureBase64, const CStr& publicKeyHex) {
  return VerifyECDigestSignature(digest16, 16, signatureBase64, publicKeyHex);
}

bool VerifyECDigestSignature(const void* digest, size_t length, const CStr& signatureBase64, const CStr& publicKeyHex) {
  ClearOpenSSLErrors clear;
  PKey key = PublicKeyFromHex(publicKeyHex);
  if (!key) return false;
  const Bytes signature = DecodeBase64(signatureBase64);
  if (signature.empty()) return false;
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), static_cast<const unsigned char*>(digest),
                         length) == 1;
}

// --- protected setting texts ---------------------------------------------------------

CStr EncryptSettingsData(const char* description, const CStr& text, const ZorvikDataProtectionOptions& options) {
  if (text.IsEmpty()) return CStr();
  CProtectedData data(text.c_str(), text.Length(), options);
  if (!data.ProtectedDataBlob(description != nullptr && description[0] != 0 ? description : nullptr)) {
    ZV_THROW(xSettingsEncryptionFailed, "DP Protect Failed: %d", data.Error());
  }
  const CStr& blob = data.Output();
  return Base64Encode(reinterpret_cast<const unsigned char*>(blob.c_str()), blob.Length());
}

CStr DecryptSettingsData(const CStr& text, const ZorvikDataProtectionOptions& options) {
  if (text.IsEmpty()) return CStr();
  const Bytes blob = DecodeBase64(text);
  CProtectedData data(blob.data(), blob.size(), options);
  if (!data.UnprotectData() || data.Output().IsEmpty()) {
    ZV_THROW(xSettingsDecryptionFailed, "DP Unprotect Failed: %d", data.Error());
  }
  return data.Output();
}
