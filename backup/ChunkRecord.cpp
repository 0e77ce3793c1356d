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

}  // namespace

ChunkRecordCodec::ChunkRecordCodec()
    : deflater_(libdeflate_alloc_compressor(kDefaultLevel)), cipher_(std::make_unique<ActiveOperation>()) {
  ZV_ASSERT_TEXT(deflater_ != nullptr, "zlib_result == Z_OK");
  const int result = inflateInit(&inflater_);
  ZV_ASSERT_TEXT(result == Z_OK, "zlib_result == Z_OK");
  // The limit of inflate stays zlib's deflate bound of the largest block
  // (records written before hold streams of zlib's own deflate).
  bufferSize_ = static_cast<uint32_t>(compressBound(kLargestBlock));
  inflateLimit_ = bufferSize_;
  buffer_.reset(new unsigned char[bufferSize_]);
}

ChunkRecordCodec::~ChunkRecordCodec() { inflateEnd(&inflater_); }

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
  if (length > bufferSize_) {
    // Larger than any block the cutter makes; grow once for it.
    buffer_.reset(new unsigned char[length]);
    bufferSize_ = length;
  }
  // Only a stream strictly shorter than the block is kept: the output room
  // is length - 1, and 0 (it did not fit) means "store it raw".
  const size_t room = length > 0 ? length - 1 : 0;
  const auto deflated =
      static_cast<uint32_t>(libdeflate_zlib_compress(deflater_.get(), data, length, buffer_.get(), room));

  uint8_t flags = 0;
  const char* payload = data;
  uint32_t payloadLength = length;
  if (deflated > 0 && deflated < length) {
    ZTRACE(5, "Compressed block with %d bytes to %d bytes", static_cast<int32_t>(length),
           static_cast<int32_t>(deflated));
    flags |= kFlagDeflated;
    payload = reinterpret_cast<const char*>(buffer_.get());
    payloadLength = deflated;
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
  ZV_ASSERT_TEXT(record.Length() > 0, "rOneBlock.Len() > 0");
  const uint8_t flags = static_cast<uint8_t>(record[0]);
  uint32_t header = 1;
  CStr payload;
  if ((flags & kFlagEncrypted) != 0) {
    ZV_ASSERT_TEXT(keyText.Length() > 0, "encryptionKey.Len() > 0");
    ZV_ASSERT_TEXT(record.Length() > static_cast<uint32_t>(kRandomBytes) + 1, "rOneBlock.Len() > AES_BLOCK_SIZE+1");
    header = 1 + kRandomBytes;
    payload = CStr(record.c_str() + header, record.Length() - header, 0);
    char* bytes = payload.Reserve(payload.Length());
    ApplyRecordCipher(bytes, payload.Length(), keyText,
                      reinterpret_cast<const unsigned char*>(record.c_str() + 1));
    payload.ReleaseBuffer(static_cast<int32_t>(record.Length() - header));
  } else {
    payload = CStr(record.c_str() + header, record.Length() - header, 0);
  }
  if ((flags & kFlagDeflated) == 0) return payload;

  int result = inflateReset(&inflater_);
  ZV_ASSERT_TEXT(result == Z_OK, "zlib_result == Z_OK");
  if (bufferSize_ < inflateLimit_) {
    buffer_.reset(new unsigned char[inflateLimit_]);
    bufferSize_ = inflateLimit_;
  }
  inflater_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.c_str()));
  inflater_.avail_in = payload.Length();
  inflater_.next_out = buffer_.get();
  inflater_.avail_out = inflateLimit_;
  result = inflate(&inflater_, Z_FINISH);
  // Only one complete stream that fits the limit and uses every byte is a block.
  if (result != Z_STREAM_END || inflater_.avail_in != 0) {
    CStr start;
    for (uint32_t i = 0; i < 4 && i < payload.Length(); ++i) {
      start.AppendFormat("%02x", static_cast<uint32_t>(static_cast<uint8_t>(payload[i])));
    }
    ZV_THROW(xInvalidBlockData, "Unable to decompress block starting with 0x%! and length %d (%d)", start,
             static_cast<int32_t>(payload.Length()), result);
  }
  return CStr(reinterpret_cast<const char*>(buffer_.get()), inflateLimit_ - inflater_.avail_out, 0);
}
