// Data protection bound to one account: the program's per-user protection of
// setting texts (the "PROTECTED:" values of the settings).
//
// A blob protected here opens only with the same account's key and the same
// entropy. The key is 32 random bytes in the file "dataprotection.key" of the
// account's configuration folder ($XDG_CONFIG_HOME/zorvik, else
// ~/.config/zorvik; the service uses /var/lib/zorvik), made by the first
// protection. A blob is AES-256-GCM:
//   "ZVDP" | version 1 | 12-byte random nonce | ciphertext | 16-byte tag
// with the five header bytes and the entropy authenticated as associated data.
// The description given to a protection is not kept in the blob.
//
// Invariants:
//   1. A key file in place is never replaced or rewritten here. A new one is
//      written 0600 to a temporary file in the same folder, synced, and
//      renamed without replacing, so concurrent first protections (threads or
//      processes) end up with the one key that won.
//   2. Unprotecting never creates a key or a folder.
//   3. A call that fails leaves the output empty and an error number (an
//      errno value) set; one that succeeds sets the error to 0.
//
// Threads: any thread; one CProtectedData object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CStr.h"

inline constexpr const char* kDataProtectionKeyFileName = "dataprotection.key";
inline constexpr const char* kServiceDataFolder = "/var/lib/zorvik";

// Where the key lives and which entropy is mixed in. The settings hold both;
// a default-constructed value is the user's folder and the program's default
// entropy.
struct ZorvikDataProtectionOptions {
  CStr keyFolder;                   // empty: DefaultKeyFolder()
  CStr entropy = DefaultEntropy();  // any bytes, authenticated with the blob

  // $XDG_CONFIG_HOME/zorvik when that variable holds an absolute path, else
  // the home folder's .config/zorvik; empty when no home folder is known.
  static CStr DefaultKeyFolder();
  // The program's default entropy: 8 bytes built from two 32-bit numbers.
  static CStr DefaultEntropy();
  // The service's options: its data folder (GetServiceDataFolder) and the
  // default entropy.
  static ZorvikDataProtectionOptions ForService();
};

class CProtectedData {
 public:
  // The input (not copied; it must outlive the calls) and the options.
  CProtectedData(const void* data, size_t length, const ZorvikDataProtectionOptions& options);
  virtual ~CProtectedData() = default;
  CProtectedData(const CProtectedData&) = delete;
  CProtectedData& operator=(const CProtectedData&) = delete;

  // Protects the input under the account's key, creating the key (and its
  // folder, 0700) when there is none. True with the blob in Output().
  bool ProtectedDataBlob(const char* description);
  // Opens a blob made by ProtectedDataBlob. True with the plain bytes in
  // Output(); EBADMSG for a blob that is damaged, made with another key or
  // another entropy; ENOENT when the account has no key.
  bool UnprotectData();

  const CStr& Output() const { return output_; }
  int Error() const { return error_; }

 private:
  bool Fail(int error);
  CStr KeyFolder() const;

  const unsigned char* data_;
  size_t length_;
  ZorvikDataProtectionOptions options_;
  CStr output_;
  int error_ = 0;
};
