// The network drive's small helpers: the sink that fills a local copy from a
// download.
#pragma once

#include <cstdint>

#include "onlinedisk/types/NetworkTransfer.h"

// What a download into a local copy writes to: the descriptor of the copy
// and where the next bytes go.
struct ZVFSOnFileDataTag {
  // Refuses a negative descriptor with 89 "xAssertFailed" ("-1 != fd").
  explicit ZVFSOnFileDataTag(int fd);
  int fd;
  int64_t offset = 0;
};

class ZVFSUtil {
 public:
  // The download sink; progress.context is the ZVFSOnFileDataTag (null
  // fails with 89 "NULL != tag"). Writes every byte at the tag's offset;
  // a write error throws 16 "xFileWriteFailed" ("File write failed: %d").
  // The kernel interface has no per-call time-out, so a long download needs
  // no extension here.
  static void OnFileData(const char* data, uint32_t length, const ZorvikReadProgress& progress);
};
