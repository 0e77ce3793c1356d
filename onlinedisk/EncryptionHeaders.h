// The encryption metadata of online-disk objects: two user-metadata headers
// that travel with every encrypted object, written before an upload and read
// from the answer of a download, and the cipher of the transfer they set up.
//
//   <prefix>crypt: rc4_awskey                RC4 under the secret key (old objects, never written)
//   <prefix>crypt: rc4_salted_<key hash>     RC4 (old objects, never written)
//   <prefix>crypt: aes_salted_<key hash>     AES-256 in counter mode: the only kind written
//   <prefix>crypt-salt: <32 hex digits>      enters the key derivation and the counter block
//
// The prefix is the storage's user-metadata prefix ("x-amz-meta-" on S3,
// "X-Object-Meta-" on Cloud Files). The key hash (KeyManager.h) names which
// of the disk's keys encrypted the object. An object without "crypt", or with
// any other value, is plain.
//
// Invariants:
//   1. No two uploads of new content share a key stream: an encrypting upload
//      always gets a fresh random salt, unless it is the resumption of its own
//      earlier, interrupted upload (same object version, same key), which
//      continues that upload's key stream. A block-level delta update of an
//      encrypted object is never made: it would put two versions under one
//      key stream and leak the XOR of their contents; such an update becomes
//      a whole upload under a new salt.
//   2. A download's key stream is continuous from the object's first byte,
//      also when the storage delivers the object in several ranged answers.
#pragma once

#include <cstdint>

#include "core/CStr.h"

struct ActiveOperation;
class BaseStorageRequest;
class KeyManager;
class UpdateInfo;
struct ResumeInfo;
struct NetworkReadContext;

// Values of "crypt" and "crypt-salt" a server reported for the stored object
// (delta update or resume set-up).
struct StoredEncryptionValues {
  CStr crypt;  // empty: the stored object is plain
  CStr salt;
};

// Produces the metadata header lines of an upload into headers (empty on
// entry; each line ends in CR LF) and sets up the operation's cipher.
//   encrypt       the disk's encryption key is not empty
//   deltaUpdate   in: a block-level delta update of the stored object is
//                 planned; out: false when it must not be made
//   stored        the stored object's values when a delta update or a resume
//                 was set up, else null
//   resumeOffset  the planned resume offset of a resumed upload, else null;
//                 set to 0 when the resume must not be made
// A delta update or resume that cannot keep its metadata (invariant 1) is
// traced at level 4 as "Disabling update/resume due to encryption mismatch"
// and proceeds as a new upload. Throws 88 "xRandomKeyGenerationFailed" when
// no random salt can be made; never uploads with a weak one.
void WriteEncryptionHeaders(bool encrypt, bool& deltaUpdate, CStr& headers, ActiveOperation& operation,
                            const StoredEncryptionValues* stored, int64_t* resumeOffset, KeyManager& keyManager,
                            const char* metadataPrefix);

// The same for an upload of a layout: the stored values are those of the
// server's delta-update answer (when deltaUpdate) or of its resume answer
// (when resumed and it holds at least one byte; its offset may be set to 0).
void WriteUploadEncryptionHeaders(bool encrypt, bool& deltaUpdate, const UpdateInfo& update, bool resumed,
                                  ResumeInfo& resumeInfo, CStr& headers, ActiveOperation& operation,
                                  KeyManager& keyManager, const char* metadataPrefix);

// The header callback of a download (a HeaderCallback of net/ZorvikHTTP.h);
// userData is the NetworkReadContext (onlinedisk/types/NetworkTransfer.h).
// On a 2xx answer it records the ETag and the length in the context and sets
// up the operation's cipher from the metadata; the key stream is placed at
// the answer's first byte (the start of its Content-Range), and a later
// ranged answer of the same object that continues where the last one ended
// keeps the running stream (invariant 2). Throws 38 or 39 when the object's
// key hash is malformed or names no key of the disk.
void ReadEncryptionHeaders(int32_t status, int64_t totalLength, const CStr& headers, void* userData);

// Reads the object name from offset through the storage request into the
// download context: every answer's headers through ReadEncryptionHeaders,
// every block deciphered through OnNetworkReadData (via a buffer of its own:
// the storage hands out read-only blocks). Answers the storage request's
// Last-Modified; failures pass on with this function's frame.
int64_t ReadDecryptedObject(BaseStorageRequest& storage, const char* name, NetworkReadContext& context,
                            int64_t offset);
