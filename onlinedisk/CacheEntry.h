// CacheEntry: one row of the cache database's `cacheentries` table in memory
// (a cached file copy, a cached directory listing, a file being written or
// the data of a queued upload).
//
// Cells come from the CacheDB's pool. A cell handed out by a CacheDB method
// belongs to the caller until it goes back with CacheDB::FreeCacheEntry (or
// its list with CacheDB::FreeCacheEntryList); the owning pointers below do
// that on every path.
#pragma once

#include <cstdint>
#include <memory>

#include "core/CStr.h"
#include "core/ZorvikList.h"

// Kinds of rows (the `type` column).
enum CacheEntryType : int32_t {
  kCacheEntryFile = 0,         // cached copy of a remote file
  kCacheEntryDirectory = 1,    // cached listing of a remote directory
  kCacheEntryIncoming = 2,     // file-cache data file being written
  kCacheEntryQueuedUpload = 3  // data of an upload the write-back layer has not sent yet
};

struct CacheEntry {
  int64_t cacheid = 0;
  CStr path;       // remote path, or the random name of data without one
  CStr etag;       // may hold any bytes; empty when there is none
  int64_t lastcheck = 0;  // Unix seconds of the last fetch or check; 0: expired
  int32_t type = 0;
  bool dirty = false;     // directory rows: the listing still has to be flushed
  int64_t size = 0;
  CacheEntry* next = nullptr;  // list links; `next` is also the pool's free link
  CacheEntry* prev = nullptr;
};

using CacheEntryList = ZorvikList<CacheEntry>;

class CacheDB;

// Gives a cell back to the pool of the CacheDB it came from.
struct CacheEntryReturn {
  CacheDB* db = nullptr;
  void operator()(CacheEntry* entry) const;
};
// Gives every cell of a list back and deletes the list.
struct CacheEntryListReturn {
  CacheDB* db = nullptr;
  void operator()(CacheEntryList* list) const;
};

using CacheEntryPtr = std::unique_ptr<CacheEntry, CacheEntryReturn>;
using CacheEntryListPtr = std::unique_ptr<CacheEntryList, CacheEntryListReturn>;
