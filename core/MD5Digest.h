// MD5Digest: the MD5 digest of data that arrives in pieces, as lower-case hex.
//
// Upload bodies, downloaded installers and files read from disk are digested
// on the way through; the program compares and sends digests as 32 lower-case
// hexadecimal digits (content checks of storage objects, the update feed's
// checksum, sync decisions). The digest comes from OpenSSL's EVP interface.
//
// Invariants:
//   1. started is true exactly when the context holds an MD5 computation
//      begun by Update or UpdateFromFile and not yet finished.
//   2. totalBytes counts every byte fed since construction or the last Reset;
//      Finish does not change it.
//   3. A call that fails (returns false or throws) leaves the digest and the
//      count as they were before the call.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/types.h>

#include "core/CStr.h"

class MD5Digest {
 public:
  // The 32 hex digits of the digest of empty input.
  static constexpr const char* kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

  MD5Digest() = default;
  ~MD5Digest();
  MD5Digest(const MD5Digest&) = delete;
  MD5Digest& operator=(const MD5Digest&) = delete;

  // Feeds count bytes; the first call after construction, Finish or Reset
  // starts a new digest. Throws xFailed when OpenSSL cannot digest.
  void Update(const void* bytes, size_t count);

  // Feeds the whole content of the file at path (UTF-8), read in blocks of
  // 65536 bytes. Returns false, changing nothing, when the file cannot be
  // opened for reading (missing, not permitted, a folder). A failure while
  // reading throws xFileReadFailed and also changes nothing.
  bool UpdateFromFile(const CStr& path);

  // Writes the digest of everything fed since the digest started (of empty
  // input when nothing was) as 32 lower-case hex digits into output and
  // returns output. The next Update starts a new digest; totalBytes is kept.
  CStr& Finish(CStr& output);

  // The 16-byte digest of one buffer, on this object's context: after the
  // first call nothing is allocated or looked up per buffer (the backup
  // digests every block it cuts this way). A digest in progress is dropped;
  // totalBytes is not changed. Throws xFailed when OpenSSL cannot digest.
  void DigestOf(const void* bytes, size_t count, uint8_t (&digest)[16]);

  // Drops any digest in progress and sets totalBytes to 0.
  void Reset();

  uint64_t GetTotalBytes() const { return totalBytes_; }

 private:
  // Makes the context hold a started MD5 computation (invariant 1).
  void Start();

  EVP_MD_CTX* context_ = nullptr;  // allocated on first use
  bool started_ = false;
  uint64_t totalBytes_ = 0;
};
