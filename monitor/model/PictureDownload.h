// A picture on the web, fetched for a window (ImageFromUrl in
// monitor/dialogs/ZVMImages.h decodes it): always over HTTPS, whichever
// scheme the address names, through the program's HTTP client and its CA
// handling, abandoned after 20 s without a byte, and refused above 4 MiB.
// Touches no window: callers run it on a worker thread.
#ifndef ZORVIK_MONITOR_MODEL_PICTUREDOWNLOAD_H
#define ZORVIK_MONITOR_MODEL_PICTUREDOWNLOAD_H

#include <cstdint>

#include "core/CStr.h"

inline constexpr int64_t kPictureBodyLimit = int64_t{4} << 20;
inline constexpr int32_t kPictureStallSeconds = 20;

struct PictureAddress {
  CStr host;  // empty when the address has neither scheme
  CStr path;  // "/" when the address names none
};
// Splits "http://host/a/b.png" or "https://host" into host and path.
PictureAddress SplitPictureAddress(const char* url);

struct DownloadedPicture {
  bool fetched = false;  // false: the request failed (traced as a warning)
  uint32_t kind = 0;     // 1 JPEG, 2 GIF, 3 PNG, as image records name them
  CStr body;
};
// proxyURL may be null (no proxy).
DownloadedPicture DownloadPicture(const char* url, const char* proxyURL);

#endif  // ZORVIK_MONITOR_MODEL_PICTUREDOWNLOAD_H
