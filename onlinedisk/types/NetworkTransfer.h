// The two callbacks through which every download and upload of an online disk
// passes, and the contexts they work on.
//
// A download hands each block the storage request receives to
// OnNetworkReadData: the block is deciphered in place, checked against the
// cancel flag, given to the caller's consumer, counted, and copied to the
// local cache file. An upload asks OnNetworkWriteFileGetData for each block:
// it checks the cancel flag, takes the next plain block from the caller's
// source, copies it to the cache file, adds it to the operation's MD5 and
// progress, and enciphers it in place. So the cache file and the digest see
// the plain data and the storage sees the enciphered bytes.
//
// Both contexts are built by the layer that runs the transfer and live on
// its stack for the transfer's length; the callbacks run on the transfer's
// thread. A cancel request reaches the transfer within one block.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/CStr.h"

struct ActiveOperation;
class KeyManager;

// What a reader of an online disk's file receives with every block.
struct ZorvikReadProgress {
  int64_t transferSize = -1;  // the storage request's first size value
  int64_t totalSize = -1;     // the object's total size, -1 when unknown
  void* context = nullptr;    // the reader's context
  int64_t reserved = 0;
};

// Receives each block of a file's content. May throw a ZVException to end
// the transfer.
using ZorvikReadDataCallback = void (*)(const char* data, uint32_t length, const ZorvikReadProgress& progress);
// Puts up to capacity bytes of a file's content into buffer, sets length
// and answers true; answers false when no more content follows. May throw.
using ZorvikGetDataCallback = bool (*)(char* buffer, uint32_t& length, uint32_t capacity, void* context);

// The state of one download.
struct NetworkReadContext {
  ZorvikReadDataCallback consumer = nullptr;  // may be null: the data only goes to the cache file
  void* consumerData = nullptr;               // handed back in the consumer's record
  FILE* cacheFile = nullptr;                  // open for writing, or null
  ActiveOperation* operation = nullptr;       // never null during a transfer
  KeyManager* keyManager = nullptr;           // used by the header callback
  int64_t length = -1;                        // the object length last reported by the storage request
  int64_t bytesReceived = 0;
  CStr etag;                                  // filled by the header callback
  CStr metadataPrefix;                        // the storage's user-metadata prefix
};

// The state of one upload.
struct NetworkWriteContext {
  ZorvikGetDataCallback source = nullptr;
  void* sourceData = nullptr;
  FILE* cacheFile = nullptr;             // open for writing, or null
  ActiveOperation* operation = nullptr;  // never null during a transfer
  int64_t bytesSent = 0;
};

// One received block. data must be writable (it is deciphered in place);
// storage.context is the NetworkReadContext. Throws 37 "xOperationAborted"
// when the operation is cancelled (before the consumer sees the block), 16
// "xFileWriteFailed" when the cache file takes less than the block, and
// passes a consumer's failure on with this function's frame added.
void OnNetworkReadData(char* data, uint32_t length, const ZorvikReadProgress& storage);

// The data source of an upload; context is the NetworkWriteContext. Throws
// 37 when the operation is cancelled, 16 when the cache file takes less than
// the block, 89 "xAssertFailed" when the source claims more than capacity,
// and passes a source's failure on with this function's frame added.
bool OnNetworkWriteFileGetData(char* buffer, uint32_t& length, uint32_t capacity, void* context);
