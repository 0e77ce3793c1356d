// ActiveOperation: the online disk's record of one running transfer or task,
// seen by the monitor through operation reports and stopped by a cancel
// request.
//
// A record lives on the stack of the function that runs the transfer (or in
// the object that runs a task). Start registers it in its owner's list (the
// layer's active operations, which reports walk and cancel requests search);
// End takes it out again and releases the digest and cipher state. The
// destructor calls End, so a record that leaves its scope by an exception is
// never left behind in the list.
//
// Storage requests (net/) see the record only through its progress,
// maxProgress and cancelled fields and the callbacks below; the transfer
// callbacks of an online disk are in NetworkTransfer.h.
//
// Invariants:
//   1. ownerList is non-null exactly while the record is linked in that list.
//   2. operationID is 0 until Start and afterwards a value of the
//      process-wide counter (first value 1), renewed by Restart.
//   3. Once cancelled is set it stays set; the next callback that checks it
//      throws 37 "xOperationAborted".
//
// Threads: the transfer's thread starts, updates, restarts and ends the
// record. Report walks read type, id, start time and progress under the
// owner list's lock without the transfer's help, and any thread may set
// cancelled; those fields are atomics. path is set before the record is
// registered and not changed while it is.
#pragma once

#include <openssl/types.h>

#include <atomic>
#include <cstdint>

#include "core/MD5Digest.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"

struct ActiveOperation;

// The active operations of one online-disk layer.
using ActiveOperationList = ZorvikList<ActiveOperation, ZFastMutex>;

// How an operation's data is enciphered on the way to and from storage.
enum ActiveOperationCipher : int32_t {
  kCipherNone = 0,
  kCipherRC4 = 1,
  kCipherAES256CTR = 2,
};

struct ActiveOperation {
  ActiveOperation() = default;
  // Calls End.
  ~ActiveOperation();
  ActiveOperation(const ActiveOperation&) = delete;
  ActiveOperation& operator=(const ActiveOperation&) = delete;

  // Begins the operation: type and path as given (path is borrowed and must
  // outlive the operation), start time now, no progress, not cancelled, no
  // cipher, no digest, a new id; then appends it to owner when one is given.
  // A record that is still registered is ended first.
  void Start(int32_t operationType, const char* operationPath, ActiveOperationList* owner, int64_t now);
  // The same operation continues as a new step: the new type, a new id, the
  // start time now, and a started digest discarded. Progress, the cancel
  // flag and the registration stay.
  void Restart(int32_t operationType, int64_t now);
  // Takes the operation out of its owner list, releases the cipher and the
  // digest (byte count 0). Safe to call more than once.
  void End();

  // Sets up the cipher of the transfer (ActiveOperationCipher.cpp). The key
  // derivation text is the key (at most 1023 bytes) followed by the salt in
  // lower case, cut to 1023 bytes; the key comes from EVP_BytesToKey with
  // MD5, no salt and one round (16 bytes for RC4, 32 for AES-256). AES runs
  // in counter mode from the counter block MD5(salt), the salt's case kept.
  // A null key changes nothing; a null salt means the operation's path (or
  // the empty text); kCipherNone releases the cipher. RC4 comes from the
  // "legacy" provider: 87 "xNotSupported" when it cannot be loaded.
  void InitCipher(const char* key, const char* salt, int32_t kind);
  // Moves the key stream count bytes on, as if that many bytes had been
  // transformed (counter mode jumps there; RC4 runs through them).
  void SkipKeyStream(int64_t count);
  // Frees the cipher state and returns to kCipherNone. End calls it.
  void ReleaseCipher();

  // Enciphers or deciphers a block in place with the operation's cipher.
  // With kCipherNone the data is left alone; a cipher kind that is not set
  // up throws 87 "xNotSupported" rather than let data through unchanged.
  void EncryptData(char* data, uint32_t length);
  void DecryptData(char* data, uint32_t length);

  // The next id of the process-wide counter; the first is 1.
  static int32_t NextOperationID();

  MD5Digest digest;                     // MD5 of the plain data of an upload
  std::atomic<int32_t> type{0};         // operation type code (OperationTypes.h)
  const char* path = nullptr;           // borrowed; may be null
  std::atomic<int64_t> startTime{0};    // Unix seconds
  std::atomic<int64_t> progress{0};     // the amount done (bytes for transfers)
  std::atomic<int64_t> maxProgress{0};  // the amount at completion; 0 until known
  std::atomic<bool> cancelled{false};   // set when the operation is to stop
  std::atomic<int32_t> operationID{0};
  ActiveOperationList* ownerList = nullptr;
  // Cipher state: written by the transfer's thread only.
  int32_t cipherKind = kCipherNone;
  int64_t cipherPosition = 0;  // bytes of key stream used since InitCipher

  // Links in the owner list.
  ActiveOperation* prev = nullptr;
  ActiveOperation* next = nullptr;

 private:
  // Counter mode and RC4 are symmetric: one step serves both directions.
  void ApplyCipher(char* data, uint32_t length);

  EVP_CIPHER_CTX* cipherContext = nullptr;  // the key schedule and stream position
  uint8_t counterBlock[16] = {};            // AES: the counter block at the stream's start
};

// A percent of 0 or more sets progress to percent x maxProgress / 100
// (rounded toward zero); -1 only checks. Throws 37 "xOperationAborted" when
// the operation is cancelled.
void CopyProgress(int32_t progress, ActiveOperation* operation);
// Throws 37 "xOperationAborted" when the operation is cancelled.
void OnActiveOperationIdle(void* operation);
