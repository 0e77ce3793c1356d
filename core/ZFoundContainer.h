// ZFoundContainer: one container (bucket) of a storage account in a
// container listing: a found entry whose name is the container's, whose size
// is its byte count, and which knows how many objects it holds.
#pragma once

#include <cstdint>

#include "core/ZFoundFile.h"

class ZFoundContainer : public ZFoundFile {
 public:
  int32_t objectCount = 0;
};
