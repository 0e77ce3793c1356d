// IDirectoryProvider: how the directory and file caches ask an online disk's
// layout about the storage. The caches never talk to the storage
// themselves; each layout (advanced, legacy, compat) implements these three.
// Every operation reports failures by throwing ZVException.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "onlinedisk/DirectoryList.h"

class IDirectoryProvider {
 public:
  // Lists the remote directory path ("" for the root). An empty etag is
  // filled with the current ETag of the directory's object (which is created
  // when missing); a non-empty one is used unchanged. markDirty is set to
  // true when the provider had to rewrite the directory's object. Answers a
  // new listing the caller owns, or null when the directory does not exist.
  virtual DirectoryList* GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool& markDirty) = 0;

  // True when the stored object of path (the directory's object when
  // isDirectory) no longer matches etag or is gone; etag then receives the
  // current value. lastModified, when given, receives the object's
  // Last-Modified time (Unix seconds) when the provider asked the storage.
  virtual bool CheckPathModified(const CStr& path, bool isDirectory, CStr& etag, int64_t* lastModified) = 0;

  // Rewrites the object of directory path and answers its new ETag. When the
  // directory no longer exists the provider calls the directory cache's
  // RemoveCachedDirectory(path) instead.
  virtual void FlushDirtyDirectory(const CStr& path, CStr& etag) = 0;

 protected:
  ~IDirectoryProvider() = default;
};
