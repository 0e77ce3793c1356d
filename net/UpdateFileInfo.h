// UpdateFileInfo: the streaming encoder of one block-level update
// ("updatefile" body).
//
// The body is a sequence of records, each opened by a type byte:
//   2: 32-bit big-endian length n, n bytes: the write descriptor (first, once)
//   1: 32-bit big-endian first and last block: stored blocks first..last
//      (inclusive) come next in the new file
//   0: 32-bit big-endian length n, n bytes: literal bytes of the new file
// There is no closing record; the body ends with the file.
//
// The encoder slides a window over the new file byte by byte, rolling the
// weak checksum and confirming candidates of the UpdateInfo's block index by
// strong hash; the block after the last match is tried first. The body is
// produced while the HTTP client sends it (GetUpdateFileData), so memory
// stays at a few blocks whatever the file size.
//
// Invariants:
//   1. incomingBuffer holds at most 2 x blockSize bytes: file data read but
//      not yet encoded.
//   2. runFirst and runLast are both -1 (no pending run) or a range of
//      stored blocks, runFirst <= runLast, not yet written as a record.
//   3. fileDigest covers every byte taken from the source, in order; the
//      records written plus incomingBuffer and the pending run describe
//      exactly those bytes.
//   4. Outside the first fill, a pending run never covers more than
//      kEarlyFlushBytes of blocks when an encoder run ends.
//
// Threads: one upload, one thread at a time.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/MD5Digest.h"
#include "net/UpdateInfo.h"
#include "net/ZorvikHTTP.h"

class ZorvikServerRequest;

class UpdateFileInfo {
 public:
  static constexpr int64_t kEarlyFlushBytes = 0x100000;

  UpdateFileInfo(ZorvikServerRequest* owner, UpdateInfo& info, int64_t fileSize, DataSource source,
                 void* sourceData);
  UpdateFileInfo(const UpdateFileInfo&) = delete;
  UpdateFileInfo& operator=(const UpdateFileInfo&) = delete;

  // Appends the type-2 record.
  void WriteDescriptorRecord(const CStr& descriptor);
  // One run of the encoder; flushedEarly tells whether it ended by writing
  // out a long run (never in the first fill).
  void Encode(bool firstFill, bool& flushedEarly);
  // Reads file data until incomingBuffer holds 2 x blockSize bytes, the file
  // ends or the source answers false; true when incomingBuffer holds data.
  bool FillIncomingBuffer();
  // Appends the type-1 record of the pending run and clears it.
  void WriteCopyRecord();
  // Appends a type-0 record.
  void WriteDataRecord(const char* bytes, uint32_t count);

  ZorvikServerRequest* owner;
  UpdateInfo& info;
  CStr incomingBuffer;
  CStr outgoingBuffer;
  MD5Digest fileDigest;
  int32_t runFirst = -1;
  int32_t runLast = -1;
  int64_t fileBytesLeft;
  DataSource source;
  void* sourceData;

 private:
  void AppendBigEndian32(uint32_t value);
  // The block the window matches, or -1; quickBlock (or -1) is tried first.
  int32_t FindMatch(const char* window, uint32_t length, uint32_t weak, int32_t quickBlock);
};

// The DataSource of the "updatefile" request over an UpdateFileInfo: hands
// out encoded bytes, running the encoder when none are waiting. A count of 0
// with true ends the body.
bool GetUpdateFileData(char* buffer, uint32_t& count, uint32_t wanted, void* updateFileInfo);
