// The program's small cryptographic services, all on OpenSSL 3 (EVP
// interfaces): MD5 texts, random texts and GUIDs, the password cipher, the
// machine key, elliptic-curve signatures, and the protected setting texts.
//
// The password cipher is a stored format (encrypted setting values after
// "ENCRYPTED:", the settings envelope, older settings). Before Base64 a cipher
// text is:
//   nonce   8 bytes   "%08x" of 4 random bytes read as a little-endian number
//   check  32 bytes   lower-case hex MD5 of the nonce text and the password
//   data   the rest   RC4 of the plain text under MD5(password)
// (MD5(password) is what EVP_BytesToKey gives for RC4 with MD5, no salt and
// one round.) The key is the same for every text of one password; nothing
// covers the data's integrity. RC4 lives in OpenSSL's "legacy" provider,
// which InitializeSecurityUtil loads; the cipher functions load it on first
// use as well and throw 87 "xNotSupported" when it cannot be loaded.
//
// Hex output is lower case, two digits a byte; Base64 is the standard
// alphabet with "=" padding.
//
// Threads: every function here runs on any thread and keeps no state beyond
// the loaded provider.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

#include "core/CStr.h"
#include "core/platform/CProtectedData.h"

// --- digests and random texts ----------------------------------------------

// Appends the 32 hex digits of the MD5 of the bytes to result.
void MD5HexOfText(const void* bytes, size_t length, CStr& result);
void MD5HexOfText(const CStr& text, CStr& result);
// The 16 bytes of the MD5 of the bytes. Throws 87 "xNotSupported" when
// OpenSSL offers no MD5.
void MD5OfBytes(const void* bytes, size_t length, uint8_t (&digest)[16]);

// Fills out with n bytes from RAND_bytes. Throws 88
// "xRandomKeyGenerationFailed" when the generator fails: callers make keys,
// salts and nonces of them and never fall back to weaker bytes.
void RandomBytes(void* out, size_t n);

// EVP_BytesToKey with MD5, no salt and one round over data: the key of the
// cipher (its key length, at most EVP_MAX_KEY_LENGTH bytes) written to key;
// answers the key length. The stored key formats of the program (the
// password cipher, object encryption, key files) are derived this way.
// Throws 87 "xNotSupported" when OpenSSL refuses.
int DeriveKeyMD5(const EVP_CIPHER* cipher, const void* data, size_t length, uint8_t* key);

// Writes 2 * (n / 2) random hex digits and a NUL into buffer (room for n + 1
// bytes): n = 7 gives 6 digits. Throws 88 "xRandomKeyGenerationFailed" when
// the random generator fails (these texts become keys and ids).
void RandomHexString(char* buffer, int n);

// Writes a random version-4 GUID text "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"
// (y one of 8, 9, a, b) and a NUL into buffer (at least 37 bytes; 38 by
// custom). Returns RAND_bytes' result: 1 on success; on failure the buffer
// holds the empty text.
int NewGUIDString(char* buffer);

// --- password cipher ---------------------------------------------------------

// OpenSSL's "legacy" provider in a library context of its own, so that
// loading it changes nothing for the rest of the process.
class ZorvikLegacyCrypto {
 public:
  // Loads the provider from moduleFolder, or from OpenSSL's module folder
  // when null. Throws 87 "xNotSupported" when it cannot be loaded or offers
  // no RC4.
  explicit ZorvikLegacyCrypto(const char* moduleFolder = nullptr);
  ~ZorvikLegacyCrypto();
  ZorvikLegacyCrypto(const ZorvikLegacyCrypto&) = delete;
  ZorvikLegacyCrypto& operator=(const ZorvikLegacyCrypto&) = delete;

  const EVP_CIPHER* RC4() const { return rc4_; }

  // The process's instance, loaded by the first call. Throws as the
  // constructor; a later call tries again.
  static const ZorvikLegacyCrypto& Get();

 private:
  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_PROVIDER* provider_ = nullptr;
  EVP_CIPHER* rc4_ = nullptr;
};

// Loads what the cipher functions need; called once at start-up so that a
// missing provider shows at once. Throws 87 "xNotSupported".
void InitializeSecurityUtil();

// The Base64 cipher text of plainText under password (a null password is the
// empty one). An empty plain text gives the empty text.
CStr EncryptWithPassword(const CStr& plainText, const char* password);

// True with the plain text in result; false, with result untouched, for a
// null password, a wrong password or a damaged text. An empty cipher text
// empties result and gives true.
bool DecryptWithPassword(const CStr& cipherText, const char* password, CStr& result);

// --- machine key -------------------------------------------------------------

inline constexpr const char* kDefaultMachineKeySalt = "7d3f1c9a5b2e48d6a0c4e9f1b3d5a7c2";

// Where the machine's identity is read and the salt mixed into it. The
// settings hold the salt; the paths change only in tests.
struct ZorvikMachineKeyOptions {
  CStr salt = kDefaultMachineKeySalt;
  CStr machineIdPath = "/etc/machine-id";
  CStr hostNamePath = "/proc/sys/kernel/hostname";
};

// The 32 hex digits of MD5(identity + salt). The identity is the machine id
// (32 hex digits, fixed at installation) or, when the machine has none, the
// host name (empty when unreadable). The key identifies this computer: it
// is the password of protected setting values, the owner of backup vaults and
// the "machineid" sent to the maker, so it must not change between runs.
// Never fails.
CStr GetMachineKey(const ZorvikMachineKeyOptions& options = {});

// --- elliptic-curve keys ---------------------------------------------------------
//
// A private key is hex text; its curve follows from its length in bits (4 a
// digit): 192 P-192, 256 P-256, any other secp128r1. A public key is a point
// in hex, compressed ("02"/"03" and x) or uncompressed ("04", x and y); its
// curve follows from the bits of one coordinate likewise. Signatures are DER
// ECDSA signatures in Base64, over a digest given as bytes.

// The compressed public point of the private key; empty when the key is not
// hex or not a valid key of its curve.
CStr GetECPublicKeyText(const CStr& privateKeyHex);
// The Base64 signature of the digest; empty when the key is not valid or
// signing fails.
CStr ECSignDigest(const void* digest, size_t length, const CStr& privateKeyHex);
// True when the signature of the 16-byte digest verifies against the key.
bool VerifyECSignature(const void* digest16, const CStr& signatureBase64, const CStr& publicKeyHex);
// The same for a digest of any length (a SHA-256 digest of a file, say).
bool VerifyECDigestSignature(const void* digest, size_t length, const CStr& signatureBase64, const CStr& publicKeyHex);

// --- protected setting texts (CProtectedData) ---------------------------------------

// The Base64 text of the text protected for this account ("PROTECTED:" is the
// caller's). Empty for an empty text. Throws 41 "xSettingsEncryptionFailed",
// "DP Protect Failed: %d" with the error number.
CStr EncryptSettingsData(const char* description, const CStr& text, const ZorvikDataProtectionOptions& options = {});
// The plain text of a text made by EncryptSettingsData. Empty for an empty
// text. Throws 40 "xSettingsDecryptionFailed", "DP Unprotect Failed: %d" with
// the error number, for a damaged text, one protected for another account
// (another key) or with other entropy, or when the account has no key.
CStr DecryptSettingsData(const CStr& text, const ZorvikDataProtectionOptions& options = {});
