// RestoreReadCursor: the stored stream of one file version, read back for
// the stream writer during a vault restore.
//
// The stream of a version is its inline bytes (blockdata) followed by the
// bytes of its blocks in reassembly order. From position 0 it holds a
// header (length byte L, type byte, L - 2 further bytes), the metadata part
// up to dataoffset, then the file's data up to size. A version whose
// dataoffset is below 2 has no header.
//
// Everything here comes from the vault's database and chunks, so the cursor
// checks it before use: dataoffset must lie in [0, size], a header length in
// [2, dataoffset]; a broken header is 156 "xInvalidFileData". Reads never go
// past size; blocks that end before size are 89 "xAssertFailed" ("skip ==
// 0"), extra block bytes after size are never delivered.
//
// Invariants:
//   1. position counts the stream bytes delivered or skipped; it never
//      passes size.
//   2. Bytes come from blockdata while position is inside it, then from the
//      current block; a used-up block is followed by the next reassembly
//      entry, read through the chunk manager.
//   3. Data bytes read, and bytes skipped with counting on, are added to
//      *progress.
//   4. No byte of a block is delivered before the block's MD5 matched the
//      digest the database holds for it; a mismatch is 161
//      "xInvalidBlockData".
// A cursor belongs to one thread: the restore worker's (blocks read with
// ChunkManager::ReadBlockData) or a file writer's (ReadBlockShared with the
// writer's codec). With a codec, the current block lies in the codec's own
// buffer: nothing else decodes with that codec while the cursor reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "backup/ActiveFile.h"
#include "backup/FileReassemblyInfo.h"
#include "core/CStr.h"
#include "core/IRestoreCallback.h"

class ChunkManager;
class ChunkRecordCodec;

class RestoreReadCursor : public IRestoreCallback {
 public:
  // Starts at position 0 of file's stream. cancelled and progress may be
  // null; with a codec, blocks are read with the chunk manager's shared
  // reads (any thread), else with its worker's reads.
  void Reset(ChunkManager* chunks, const ActiveFile* file, const FileReassemblyInfoList* blocks,
             const std::atomic<bool>* cancelled, std::atomic<int64_t>* progress, ChunkRecordCodec* codec = nullptr);
  // Moves n bytes on; the data bytes among them count as progress when count.
  void Advance(int64_t n, bool count);
  int64_t GetPosition() const { return position_; }

  int32_t ReadStreamHeader(int32_t* type, int64_t* length) override;
  int32_t ReadData(void* buffer, uint32_t capacity) override;
  void GetRemainingSize(int64_t* length) override;
  int32_t ReadFileData(void* buffer, uint32_t capacity) override;
  CStr GetFileProperty(const char* name) override;

 private:
  // Copies at most n bytes (never past size) from the current source.
  int32_t ReadNext(char* out, int64_t n);
  void NextBlock();

  ChunkManager* chunks_ = nullptr;
  ChunkRecordCodec* codec_ = nullptr;
  const ActiveFile* file_ = nullptr;
  const FileReassemblyInfo* nextBlock_ = nullptr;
  const std::atomic<bool>* cancelled_ = nullptr;
  std::atomic<int64_t>* progress_ = nullptr;
  std::string_view block_;  // the current block: in codec_'s buffers, or in ownedBlock_
  CStr ownedBlock_;
  int64_t blockPosition_ = 0;
  int32_t blockNumber_ = 0;  // blocks read so far (for messages)
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t dataOffset_ = 0;
};
