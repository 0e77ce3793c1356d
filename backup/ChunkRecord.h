// ChunkRecordCodec: one block turned into its record inside a chunk, and a
// record turned back into the block.
//
// Record layout (records lie back to back in a chunk; where one starts and
// how long it is lives only in the backup database):
//   byte 0       flags: 1 = payload deflated, 2 = payload encrypted
//   bytes 1-16   only with flag 2: random bytes the record's cipher comes from
//   rest         payload: the block, deflated (zlib stream, default level)
//                when that is strictly shorter, then encrypted when the
//                disk has a key text
// Record cipher: salt text = lower-case hex MD5 of the 16 random bytes; the
// online disk's type-2 transfer cipher (AES-256-CTR, key by EVP_BytesToKey
// with MD5 over key text + salt text, counter block MD5(salt text)) under
// the key text and that salt. This is the stored format of existing vaults:
// the derivation is weak and nothing checks a record's integrity (see
// docs/layout.md); it is kept as it is.
//
// Deflate runs through libdeflate's one-call compressor at zlib's default
// level (6): the payload is the same zlib stream format any inflater reads,
// made in a fraction of zlib's time. Inflate is libdeflate's one-call
// decompressor too (it reads any zlib stream, checksum checked). For blocks up
// to 4 KiB whether the block is stored deflated is zlib's answer: where
// libdeflate's length could fall on the other side of the block's length
// than zlib's (under 64 bytes, and lengths within a few bytes of the
// block's), zlib deflates the block too and decides, and the shorter of the
// two streams is stored. Larger blocks are stored deflated when libdeflate's
// stream is strictly shorter.
// A codec keeps its compressor, decompressor and scratch buffers between
// calls, so it allocates nothing per block; it is used by one thread at a
// time.
#pragma once

#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/CStr.h"

struct ActiveOperation;

class ChunkRecordCodec {
 public:
  static constexpr uint8_t kFlagDeflated = 1;
  static constexpr uint8_t kFlagEncrypted = 2;
  static constexpr int32_t kRandomBytes = 16;
  static constexpr int32_t kLargestBlock = 1500000;

  ChunkRecordCodec();
  ~ChunkRecordCodec();
  ChunkRecordCodec(const ChunkRecordCodec&) = delete;
  ChunkRecordCodec& operator=(const ChunkRecordCodec&) = delete;

  // Replaces record with the record of the block. random (16 bytes) is used
  // only when keyText is not empty.
  void Encode(const char* data, uint32_t length, const CStr& keyText, const unsigned char* random, CStr& record);

  // The block's bytes from its record. Throws 89 "xAssertFailed" for an
  // empty record, an encrypted record without a key text or with no payload,
  // and 161 "xInvalidBlockData" when a deflated payload is not one complete
  // zlib stream or would expand beyond GetInflateLimit bytes.
  CStr Decode(const CStr& record, const CStr& keyText);
  // The same from the length bytes at record, into this codec's own
  // buffers: the bytes stay valid until the codec's next call.
  std::string_view DecodeView(const char* record, uint32_t length, const CStr& keyText);

  // The most bytes a deflated payload may expand to: the size of the
  // compression buffer (zlib's deflate bound of the largest block).
  uint32_t GetInflateLimit() const { return inflateLimit_; }

 private:
  // Encrypts or decrypts (the same operation) in place under the record
  // cipher of random.
  void ApplyRecordCipher(char* data, uint32_t length, const CStr& keyText, const unsigned char* random);

  // Whether libdeflate's length (deflated) may not tell what zlib's is.
  static bool AskZlib(uint32_t length, size_t deflated);
  // zlib's deflate of the block into zlibBuffer_: its length.
  uint32_t ZlibLength(const char* data, uint32_t length);

  // A buffer of at least length bytes for a payload decrypted or copied
  // out of its record.
  char* PlainBuffer(uint32_t length);

  struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
  };
  struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
  };
  std::unique_ptr<libdeflate_compressor, CompressorFree> deflater_;
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater_;
  std::unique_ptr<unsigned char[]> buffer_;  // deflate output, inflate output
  uint32_t bufferSize_ = 0;
  uint32_t inflateLimit_ = 0;
  z_stream zlib_{};  // zlib's deflate, set up on first use
  bool zlibReady_ = false;
  std::unique_ptr<unsigned char[]> zlibBuffer_;
  uint32_t zlibBufferSize_ = 0;
  std::unique_ptr<char[]> plain_;  // a decoded record's payload
  uint32_t plainSize_ = 0;
  std::unique_ptr<ActiveOperation> cipher_;
};
