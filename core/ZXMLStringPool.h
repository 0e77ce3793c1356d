// ZXMLStringPool: the element and attribute names of one XML document, each
// distinct name stored once.
//
// A settings file or a storage listing repeats a handful of names thousands
// of times; the pool keeps one copy of each in the document's arena. It is a
// 500-bucket hash of entries keyed by the name's one-at-a-time hash, with
// byte-wise comparison; the entries are cells of a pool whose first block has
// 100 cells. Names are still compared by their text everywhere: the pool only
// saves memory.
//
// Invariants:
//   1. No two entries hold equal names.
//   2. Every pooled name lives in the owner's arena and is NUL-terminated.
#ifndef ZORVIK_CORE_ZXMLSTRING_POOL_H
#define ZORVIK_CORE_ZXMLSTRING_POOL_H

#include <cstdint>

#include "core/ZorvikArena.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikHash.h"

struct _StringDupeEntry {
  const char* GetHashKey() const { return string; }

  const char* string = nullptr;  // in the arena
  uint32_t length = 0;
  _StringDupeEntry* next = nullptr;
  _StringDupeEntry* prev = nullptr;
};

class ZXMLStringPool {
 public:
  static constexpr uint32_t kBuckets = 500;
  static constexpr int32_t kFirstBlockCells = 100;

  explicit ZXMLStringPool(ZorvikArena& arena);
  ZXMLStringPool(const ZXMLStringPool&) = delete;
  ZXMLStringPool& operator=(const ZXMLStringPool&) = delete;

  // The pooled copy of name (null reads as the empty name) and its length;
  // null when the arena is exhausted.
  const char* Intern(const char* name, uint32_t* length);

  int32_t GetCount() const { return entries_.GetCount(); }

 private:
  ZorvikArena& arena_;
  ZorvikHash<_StringDupeEntry, const char*, kBuckets, ZNullMutex> entries_;
  ZorvikCellPool<_StringDupeEntry> cells_;
};

#endif  // ZORVIK_CORE_ZXMLSTRING_POOL_H
