#include "net/UpdateFileInfo.h"

#include <algorithm>
#include <cstring>

#include "core/ZorvikTrace.h"

UpdateFileInfo::UpdateFileInfo(ZorvikServerRequest* owner, UpdateInfo& info, int64_t fileSize, DataSource source,
                               void* sourceData)
    : owner(owner),
      info(info),
      incomingBuffer(CStr::WithCapacity(2 * static_cast<uint32_t>(info.blockSize))),
      outgoingBuffer(CStr::WithCapacity(2 * static_cast<uint32_t>(info.blockSize))),
      fileBytesLeft(fileSize),
      source(source),
      sourceData(sourceData) {}

void UpdateFileInfo::AppendBigEndian32(uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  outgoingBuffer.Append(bytes, 4);
}

void UpdateFileInfo::WriteDescriptorRecord(const CStr& descriptor) {
  outgoingBuffer.Append('\x02');
  AppendBigEndian32(descriptor.Length());
  outgoingBuffer.Append(descriptor);
}

void UpdateFileInfo::WriteCopyRecord() {
  outgoingBuffer.Append('\x01');
  AppendBigEndian32(static_cast<uint32_t>(runFirst));
  AppendBigEndian32(static_cast<uint32_t>(runLast));
  runFirst = runLast = -1;
}

void UpdateFileInfo::WriteDataRecord(const char* bytes, uint32_t count) {
  outgoingBuffer.Append('\x00');
  AppendBigEndian32(count);
  outgoingBuffer.Append(bytes, count);
}

bool UpdateFileInfo::FillIncomingBuffer() {
  const int64_t capacity = 2 * static_cast<int64_t>(info.blockSize);
  while (fileBytesLeft > 0) {
    const auto wanted = static_cast<uint32_t>(std::min<int64_t>(capacity - incomingBuffer.Length(), fileBytesLeft));
    if (wanted == 0) {
      ZTRACE(4,
             "In UpdateFileInfo::FillIncomingBuffer() setting wantedBytes=0, with blocksize=%d, "
             "incomingBuffer.GetLength()=%d, fileBytesLeft=%d",
             info.blockSize, incomingBuffer.Length(), static_cast<int32_t>(fileBytesLeft));
      break;
    }
    const uint32_t length = incomingBuffer.Length();
    char* buffer = incomingBuffer.Reserve(length + wanted);
    uint32_t count = 0;
    const bool delivered = source(buffer + length, count, wanted, sourceData);
    if (!delivered) count = 0;
    count = std::min(count, wanted);
    incomingBuffer.ReleaseBuffer(static_cast<int32_t>(length + count));
    if (!delivered) break;
    fileDigest.Update(buffer + length, count);
    fileBytesLeft -= count;
    if (count >= wanted) break;
  }
  return !incomingBuffer.IsEmpty();
}

int32_t UpdateFileInfo::FindMatch(const char* window, uint32_t length, uint32_t weak, int32_t quickBlock) {
  uint8_t strong[16];
  bool hashed = false;
  const auto hashSize = static_cast<size_t>(info.hashSize);
  auto agrees = [&](int32_t block) {
    if (info.GetWeakChecksum(block) != weak || info.GetExpectedLength(block) != length) return false;
    if (!hashed) {
      info.ComputeStrongHash(window, length, strong);
      hashed = true;
    }
    return std::memcmp(strong, info.GetStrongHash(block), hashSize) == 0;
  };
  if (quickBlock >= 0 && quickBlock < info.numBlocks && agrees(quickBlock)) return quickBlock;
  if (!info.MayHoldWeakChecksum(weak)) return -1;
  for (int32_t block = info.buckets[weak % UpdateInfo::kBucketCount]; block >= 0;
       block = info.chain[static_cast<size_t>(block)]) {
    if (agrees(block)) return block;
  }
  return -1;
}

void UpdateFileInfo::Encode(bool firstFill, bool& flushedEarly) {
  flushedEarly = false;
  const auto blockSize = static_cast<uint32_t>(info.blockSize);
  while (FillIncomingBuffer()) {
    const auto* data = reinterpret_cast<const uint8_t*>(incomingBuffer.c_str());
    const uint32_t available = incomingBuffer.Length();
    uint16_t s1 = 0;
    uint16_t s2 = 0;
    uint32_t previousLength = 0;
    int32_t match = -1;
    uint32_t n = 0;
    uint32_t length = 0;
    for (; n < blockSize && n < available; ++n) {
      length = std::min(blockSize, available - n);
      if (n == 0) {
        const uint32_t weak = ComputeWeakChecksum(incomingBuffer.c_str(), length);
        s1 = static_cast<uint16_t>(weak);
        s2 = static_cast<uint16_t>(weak >> 16);
      } else {
        const auto old = static_cast<int8_t>(data[n - 1]);
        s1 = static_cast<uint16_t>(s1 - old);
        s2 = static_cast<uint16_t>(s2 - static_cast<int32_t>(previousLength) * old);
        if (length == previousLength) {
          s1 = static_cast<uint16_t>(s1 + static_cast<int8_t>(data[n + length - 1]));
          s2 = static_cast<uint16_t>(s2 + s1);
        }
      }
      previousLength = length;
      const uint32_t weak = (uint32_t{s2} << 16) | s1;
      const int32_t quick = (n == 0 && runLast != -1) ? runLast + 1 : -1;
      match = FindMatch(incomingBuffer.c_str() + n, length, weak, quick);
      if (match >= 0) break;
    }
    if (match >= 0) {
      if (runLast != -1 && n == 0 && match == runLast + 1) {
        runLast = match;
      } else {
        if (runLast != -1) WriteCopyRecord();
        runFirst = runLast = match;
        if (n > 0) WriteDataRecord(incomingBuffer.c_str(), n);
      }
      incomingBuffer.TrimLeftCount(n + length);
    } else {
      if (runLast != -1) WriteCopyRecord();
      WriteDataRecord(incomingBuffer.c_str(), n);
      incomingBuffer.TrimLeftCount(n);
    }
    if (!firstFill && runLast != -1 &&
        static_cast<int64_t>(runLast - runFirst) * blockSize > kEarlyFlushBytes) {
      WriteCopyRecord();
      flushedEarly = true;
      return;
    }
    if (outgoingBuffer.Length() >= blockSize || incomingBuffer.IsEmpty()) break;
  }
  if (incomingBuffer.IsEmpty() && runLast != -1) WriteCopyRecord();
}

bool GetUpdateFileData(char* buffer, uint32_t& count, uint32_t wanted, void* updateFileInfo) {
  auto& state = *static_cast<UpdateFileInfo*>(updateFileInfo);
  count = 0;
  bool flushedEarly = false;
  for (;;) {
    const uint32_t move = std::min(wanted - count, state.outgoingBuffer.Length());
    std::memcpy(buffer + count, state.outgoingBuffer.c_str(), move);
    state.outgoingBuffer.TrimLeftCount(move);
    count += move;
    if (count == wanted || flushedEarly) return true;
    state.Encode(false, flushedEarly);
    if (state.outgoingBuffer.IsEmpty()) return true;
  }
}
