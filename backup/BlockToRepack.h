// BlockToRepack: one live block of a chunk chosen for repacking, as the
// repacking planner reads them (ascending offset in the chunk). The array
// hands out cells of its own pool, so the `next` field is the pool's link.
#pragma once

#include <cstdint>

#include "core/ZorvikArrayLAS.h"

struct BlockToRepack {
  int64_t blockid = 0;
  int32_t chunkoffset = 0;
  int32_t size = 0;
  int64_t cleanupindex = 0;

  BlockToRepack* next = nullptr;
};

using BlockToRepackArray = ZorvikArrayLAS<BlockToRepack>;
