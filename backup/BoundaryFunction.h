// BoundaryFunction: the interface of a block cutter, which splits the byte
// stream of one file into content-defined blocks.
//
// Calling order for one file: SetParameters, Reset, then Feed the stream,
// calling TakeBlock after every Feed that answered true, at the end of the
// file's metadata section and at the end of the file (a TakeBlock that
// yields 0 bytes is no block). Feeding a stream in pieces of any size gives
// the same blocks.
#pragma once

#include <cstdint>

class BoundaryFunction {
 public:
  virtual ~BoundaryFunction() = default;
  // Stores the block sizes; answers the maximum actually stored.
  virtual int32_t SetParameters(int32_t minimum, int32_t average, int32_t maximum) = 0;
  // Consumes bytes from data/length (both advanced in place) until a block
  // is complete (true) or the input is used up (false). Bytes not consumed
  // stay with the caller for the next Feed, after TakeBlock.
  virtual bool Feed(const uint8_t*& data, uint32_t& length) = 0;
  // The finished block (length bytes, valid until the next call) and the
  // start of the next.
  virtual const uint8_t* TakeBlock(int32_t& length) = 0;
  // Forgets the block being collected and the fingerprint.
  virtual void Reset() = 0;
};
