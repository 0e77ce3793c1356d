// ChunkRecordCodec: deflate, the record cipher and inflate of block records.
#include "backup/ChunkRecord.h"

#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/types/ActiveOperation.h"

namespace {

// zlib's Z_DEFAULT_COMPRESSION.
constexpr int kDefaultLevel = 6;

// Where libdeflate's and zlib's lengths may fall on different sides of the
// block's own length, zlib decides (see Encode). libdeflate stores blocks
// under 55 bytes as they are; past that the two streams differ by a few
// bytes on small blocks (at most 11 seen below 64 bytes, 9 above).
constexpr uint32_t kAlwaysAskZlib = 64;
constexpr uint32_t kSmallBlock = 4096;
constexpr size_t kNearLength = 16;
// libdeflate's output of a block it does not shorten (one stored block):
// the block, 5 bytes of block header, 2 of stream header, 4 of checksum.
constexpr uint32_t kStoredOverhead = 11;

}  // namespace

ChunkRecordCodec::ChunkRecordCodec()
    : deflater_(libdeflate_alloc_compressor(kDefaultLevel)),
      inflater_(libdeflate_alloc_decompressor()),
      cipher_(std::make_unique<ActiveOperation>()) {
  ZV_ASSERT_TEXT(deflater_ != nullptr && inflater_ != nullptr, "zlib_result == Z_OK");
  // The limit of inflate stays zlib's deflate bound of the largest block
  // (records written before hold streams of zlib's own deflate).
  bufferSize_ = static_cast<uint32_t>(compressBound(kLargestBlock));
  inflateLimit_ = bufferSize_;
  buffer_.reset(new unsigned char[bufferSize_]);
}

ChunkRecordCodec::~ChunkRecordCodec() {
  if (zlibReady_) deflateEnd(&zlib_);
}

char* ChunkRecordCodec::PlainBuffer(uint32_t length) {
  if (plainSize_ < length || plain_ == nullptr) {
    plain_.reset(new char[length + 1]);
    plainSize_ = length;
  }
  return plain_.get();
}

bool ChunkRecordCodec::AskZlib(uint32_t length, size_t deflated) {
  if (length < kAlwaysAskZlib) return true;
  // Larger blocks: libdeflate's length decides (asking zlib about every
  // block near its own length would cost a full zlib deflate of most
  // blocks of already compressed files).
  if (length > kSmallBlock) return false;
  return deflated + kNearLength >= length && deflated <= length + kStoredOverhead;
}

uint32_t ChunkRecordCodec::ZlibLength(const char* data, uint32_t length) {
  if (!zlibReady_) {
    const int result = deflateInit(&zlib_, kDefaultLevel);
    ZV_ASSERT_TEXT(result == Z_OK, "zlib_result == Z_OK");
    zlibReady_ = true;
  } else {
    const int result = deflateReset(&zlib_);
    ZV_ASSERT_TEXT(result == Z_OK, "zlib_result == Z_OK");
  }
  const uint32_t room = static_cast<uint32_t>(deflateBound(&zlib_, length));
  if (zlibBufferSize_ < room) {
    zlibBuffer_.reset(new unsigned char[room]);
    zlibBufferSize_ = room;
  }
  zlib_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  zlib_.avail_in = length;
  zlib_.next_out = zlibBuffer_.get();
  zlib_.avail_out = room;
  const int result = deflate(&zlib_, Z_FINISH);
  ZV_ASSERT_TEXT(result == Z_STREAM_END, "zlib_result == Z_STREAM_END");
  return room - zlib_.avail_out;
}

void ChunkRecordCodec::ApplyRecordCipher(char* data, uint32_t length, const CStr& keyText,
                                         const unsigned char* random) {
  CStr salt;
  MD5HexOfText(random, kRandomBytes, salt);
  cipher_->InitCipher(keyText.c_str(), salt.c_str(), kCipherAES256CTR);
  cipher_->EncryptData(data, length);
  cipher_->ReleaseCipher();
}

void ChunkRecordCodec::Encode(const char* data, uint32_t length, const CStr& keyText, const unsigned char* random,
                              CStr& record) {
  const size_t bound = libdeflate_zlib_compress_bound(deflater_.get(), length);
  if (bound > bufferSize_) {
    // Larger than any block the cutter makes; grow once for it.
    buffer_.reset(new unsigned char[bound]);
    bufferSize_ = static_cast<uint32_t>(bound);
  }
  // The room is libdeflate's bound: with less it gives up on streams that
  // would have fitted, and blocks that deflate were stored raw.
  const size_t deflated = libdeflate_zlib_compress(deflater_.get(), data, length, buffer_.get(), bufferSize_);
  ZV_ASSERT_TEXT(deflated > 0, "zlib_result == Z_STREAM_END");

  // The block is stored deflated when zlib's stream (default level) is
  // strictly shorter. libdeflate's length stands for zlib's unless the two
  // may disagree (AskZlib); the shorter of the two streams is kept, either
  // being a zlib stream any inflater reads.
  bool shorter = deflated < length;
  const unsigned char* stream = buffer_.get();
  size_t streamLength = deflated;
  if (AskZlib(length, deflated)) {
    const uint32_t zlibLength = ZlibLength(data, length);
    shorter = zlibLength < length;
    if (zlibLength < streamLength) {
      stream = zlibBuffer_.get();
      streamLength = zlibLength;
    }
  }

  uint8_t flags = 0;
  const char* payload = data;
  uint32_t payloadLength = length;
  if (shorter) {
    ZTRACE(5, "Compressed block with %d bytes to %d bytes", static_cast<int32_t>(length),
           static_cast<int32_t>(streamLength));
    flags |= kFlagDeflated;
    payload = reinterpret_cast<const char*>(stream);
    payloadLength = static_cast<uint32_t>(streamLength);
  }
  const bool encrypt = !keyText.IsEmpty();
  const uint32_t header = encrypt ? 1 + kRandomBytes : 1;
  if (encrypt) flags |= kFlagEncrypted;

  record.Empty();
  char* out = record.Reserve(header + payloadLength);
  out[0] = static_cast<char>(flags);
  if (encrypt) std::memcpy(out + 1, random, kRandomBytes);
  std::memcpy(out + header, payload, payloadLength);
  if (encrypt) ApplyRecordCipher(out + header, payloadLength, keyText, random);
  record.ReleaseBuffer(static_cast<int32_t>(header + payloadLength));
}

CStr ChunkRecordCodec::Decode(const CStr& record, const CStr& keyText) {
  const std::string_view block = DecodeView(record.c_str(), record.Length(), keyText);
  return CStr(block.data(), block.size(), 0);
}

std::string_view ChunkRecordCodec::DecodeView(const char* record, uint32_t length, const CStr& keyText) {
  ZV_ASSERT_TEXT(length > 0, "rOneBlock.Len() > 0");
  const uint8_t flags = static_cast<uint8_t>(record[0]);
  const char* payload = record + 1;
  uint32_t payloadLength = length - 1;
  if ((flags & kFlagEncrypted) != 0) {
    ZV_ASSERT_TEXT(keyText.Length() > 0, "encryptionKey.Len() > 0");
    ZV_ASSERT_TEXT(length > static_cast<uint32_t>(kRandomBytes) + 1, "rOneBlock.Len() > AES_BLOCK_SIZE+1");
    payloadLength = length - 1 - kRandomBytes;
    char* plain = PlainBuffer(payloadLength);
    std::memcpy(plain, record + 1 + kRandomBytes, payloadLength);
    ApplyRecordCipher(plain, payloadLength, keyText, reinterpret_cast<const unsigned char*>(record + 1));
    payload = plain;
  }
  if ((flags & kFlagDeflated) == 0) {
    // The record's own bytes may go with their chunk: the block is a copy.
    if (payload != plain_.get()) payload = static_cast<const char*>(std::memcpy(PlainBuffer(payloadLength), payload, payloadLength));
    return {payload, payloadLength};
  }

  size_t used = 0;
  size_t made = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(inflater_.get(), payload, payloadLength, buffer_.get(),
                                                                 inflateLimit_, &used, &made);
  // Only one complete stream that fits the limit and uses every byte is a block.
  if (result != LIBDEFLATE_SUCCESS || used != payloadLength) {
    CStr start;
    for (uint32_t i = 0; i < 4 && i < payloadLength; ++i) {
      start.AppendFormat("%02x", static_cast<uint32_t>(static_cast<uint8_t>(payload[i])));
    }
    ZV_THROW(xInvalidBlockData, "Unable to decompress block starting with 0x%! and length %d (%d)", start,
             static_cast<int32_t>(payloadLength), result == LIBDEFLATE_SUCCESS ? -1 : static_cast<int32_t>(result));
  }
  return {reinterpret_cast<const char*>(buffer_.get()), made};
}
