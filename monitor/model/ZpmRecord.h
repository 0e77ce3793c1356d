// Image records: how every picture of the monitor is kept in the program.
//
// A record is an array of 32-bit words: word 0 the byte length N of an image
// file, word 1 its kind (1 JPEG, 2 GIF, anything else PNG), word 2 the swap
// flag, then the file's bytes four to a word, the first byte in the most
// significant position, the last word padded. The build turns the pictures of
// monitor/images/ into such records (ZVImages.h); code names a picture only
// through its ZVImages::<name>_zpm constant, so a missing picture fails the
// build.
//
// Invariants:
//   1. Word 2 is 0 while the data words hold the packed (big-endian) values,
//      1 once they were rewritten in place so that memory holds the file's
//      bytes in order. On a big-endian host the packed form is that order
//      already and nothing is rewritten.
//   2. Each record is rewritten at most once per process.
// Records are touched on the GUI thread only; no lock is taken.
#ifndef ZORVIK_MONITOR_MODEL_ZPMRECORD_H
#define ZORVIK_MONITOR_MODEL_ZPMRECORD_H

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kZpmKindJpeg = 1;
inline constexpr uint32_t kZpmKindGif = 2;

struct ZpmPicture {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  uint32_t kind = 0;
  // Data words brought into host order by this call (0 once done before).
  size_t wordsConverted = 0;
};

// The image file a record holds, after bringing its words into memory order
// the first time (invariant 1).
ZpmPicture UnpackZpmRecord(uint32_t* record);

#endif  // ZORVIK_MONITOR_MODEL_ZPMRECORD_H
