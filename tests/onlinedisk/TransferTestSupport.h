// The ends of a disk's transfers in tests: a write source over a text and a
// read callback that collects what it gets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/MD5Digest.h"
#include "onlinedisk/types/NetworkTransfer.h"
#include "support/MD5Text.h"

// Buffers a read's content.
inline void CollectRead(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  static_cast<std::string*>(progress.context)->append(data, length);
}

// The source of a write: the text, in pieces of at most capacity.
struct TextWriteSource {
  std::string text;
  size_t at = 0;
  static bool Get(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
    auto& source = *static_cast<TextWriteSource*>(context);
    if (source.at >= source.text.size()) return false;
    length = static_cast<uint32_t>(std::min<size_t>(capacity, source.text.size() - source.at));
    std::memcpy(buffer, source.text.data() + source.at, length);
    source.at += length;
    return true;
  }
};

