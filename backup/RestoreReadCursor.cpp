#include "backup/RestoreReadCursor.h"

#include <algorithm>
#include <cstring>

#include "backup/BackupDB.h"
#include "backup/ChunkManager.h"
#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"

void RestoreReadCursor::Reset(ChunkManager* chunks, const ActiveFile* file, const FileReassemblyInfoList* blocks,
                              const std::atomic<bool>* cancelled, std::atomic<int64_t>* progress,
                              ChunkRecordCodec* codec) {
  ZV_ASSERT(file != nullptr && blocks != nullptr);
  if (file->size < 0 || file->dataoffset < 0 || file->dataoffset > file->size) {
    ZV_THROW(xInvalidFileData, "Stored stream of %s has data offset %lld beyond its size %lld",
             file->filename.c_str(), static_cast<long long>(file->dataoffset), static_cast<long long>(file->size));
  }
  chunks_ = chunks;
  codec_ = codec;
  file_ = file;
  nextBlock_ = blocks->GetHead();
  blockNumber_ = 0;
  cancelled_ = cancelled;
  progress_ = progress;
  block_ = {};
  ownedBlock_.Empty();
  blockPosition_ = 0;
  position_ = 0;
  size_ = file->size;
  dataOffset_ = file->dataoffset;
}

void RestoreReadCursor::NextBlock() {
  ZV_ASSERT_TEXT(nextBlock_ != nullptr, "skip == 0");
  ZV_ASSERT(chunks_ != nullptr);
  if (codec_ != nullptr) {
    block_ = chunks_->ReadBlockShared(nextBlock_->chunkid, nextBlock_->chunkoffset, nextBlock_->size, *codec_);
  } else {
    ownedBlock_ = chunks_->ReadBlockData(nextBlock_->chunkid, nextBlock_->chunkoffset, nextBlock_->size);
    block_ = ownedBlock_.View();
  }
  ++blockNumber_;
  // A record that decodes is not yet the block that was stored: a changed
  // byte in a stored (not deflated) record decodes without complaint.
  uint8_t digest[16];
  MD5OfBytes(block_.data(), block_.size(), digest);
  int64_t hash1 = 0;
  int64_t hash2 = 0;
  BackupDB::SplitDigest(digest, hash1, hash2);
  if (hash1 != nextBlock_->hash1 || hash2 != nextBlock_->hash2) {
    block_ = {};
    ZV_THROW(xInvalidBlockData, "Block %d of %s (chunk %lld, offset %d) does not match its MD5 in the backup database",
             blockNumber_, file_->filename.c_str(), static_cast<long long>(nextBlock_->chunkid),
             nextBlock_->chunkoffset);
  }
  blockPosition_ = 0;
  nextBlock_ = nextBlock_->next;
}

int32_t RestoreReadCursor::ReadNext(char* out, int64_t n) {
  n = std::min<int64_t>(n, size_ - position_);
  if (n <= 0) return 0;
  const int64_t inline_ = static_cast<int64_t>(file_->blockdata.Length());
  if (position_ < inline_) {
    const int64_t take = std::min(n, inline_ - position_);
    if (out != nullptr) memcpy(out, file_->blockdata.c_str() + position_, static_cast<size_t>(take));
    position_ += take;
    return static_cast<int32_t>(take);
  }
  while (blockPosition_ >= static_cast<int64_t>(block_.size())) NextBlock();
  const int64_t take = std::min(n, static_cast<int64_t>(block_.size()) - blockPosition_);
  if (out != nullptr) memcpy(out, block_.data() + blockPosition_, static_cast<size_t>(take));
  blockPosition_ += take;
  position_ += take;
  return static_cast<int32_t>(take);
}

void RestoreReadCursor::Advance(int64_t n, bool count) {
  while (n > 0) {
    const int32_t moved = ReadNext(nullptr, std::min<int64_t>(n, INT32_MAX));
    ZV_ASSERT_TEXT(moved > 0, "skip == 0");
    if (count && progress_ != nullptr) progress_->fetch_add(moved);
    n -= moved;
  }
}

int32_t RestoreReadCursor::ReadStreamHeader(int32_t* type, int64_t* length) {
  ZV_ASSERT(type != nullptr && length != nullptr);
  *type = 0;
  *length = 0;
  if (dataOffset_ < 2) return 0;
  unsigned char header[2];
  for (unsigned char& byte : header) {
    char c = 0;
    ZV_ASSERT_TEXT(ReadNext(&c, 1) == 1, "skip == 0");
    byte = static_cast<unsigned char>(c);
  }
  const int64_t headerLength = header[0];
  if (headerLength < 2 || headerLength > dataOffset_) {
    ZV_THROW(xInvalidFileData, "Stored stream of %s has a header of %d bytes", file_->filename.c_str(),
             static_cast<int32_t>(headerLength));
  }
  Advance(headerLength - 2, false);
  *type = header[1];
  *length = dataOffset_ - headerLength;
  return *type;
}

int32_t RestoreReadCursor::ReadData(void* buffer, uint32_t capacity) {
  const int64_t left = dataOffset_ - position_;
  if (left <= 0) return 0;
  return ReadNext(static_cast<char*>(buffer), std::min<int64_t>(left, capacity));
}

void RestoreReadCursor::GetRemainingSize(int64_t* length) {
  ZV_ASSERT(length != nullptr);
  *length = size_ - dataOffset_;
}

int32_t RestoreReadCursor::ReadFileData(void* buffer, uint32_t capacity) {
  if (cancelled_ != nullptr && cancelled_->load()) ZV_THROW(xOperationAborted, "%s", "Restore cancelled");
  if (position_ < dataOffset_) Advance(dataOffset_ - position_, true);
  // As much as the buffer takes, across blocks: the writer writes each
  // answer at once, and pieces of one block make many small writes.
  auto* out = static_cast<char*>(buffer);
  int64_t n = 0;
  while (n < static_cast<int64_t>(capacity)) {
    const int32_t got = ReadNext(out + n, static_cast<int64_t>(capacity) - n);
    if (got <= 0) break;
    n += got;
  }
  if (n > 0 && progress_ != nullptr) progress_->fetch_add(n);
  return static_cast<int32_t>(n);
}

CStr RestoreReadCursor::GetFileProperty(const char* name) {
  const char* value = file_ != nullptr ? file_->metadata.GetAttribute(name) : nullptr;
  return CStr(value != nullptr ? value : "");
}
