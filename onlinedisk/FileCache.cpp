// FileCache: handles, commits, open counts, eviction and clean-up. The
// take-over of the older cache format is in FileCacheMigration.cpp.
#include "onlinedisk/FileCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"

namespace {

constexpr int32_t kFirstOpenCells = 10;

uint32_t HashCacheID(int64_t key, uint32_t n) {
  const auto low = static_cast<uint32_t>(key);
  return n != 0 ? low % n : low;
}
int CompareCacheID(int64_t a, int64_t b) { return a == b ? 0 : 1; }

// Flushes a file's folder entry to disk; false on failure.
bool SyncFolder(const CStr& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// The number of a data file name "cf-<n>.tmp", or -1.
int64_t DataFileNumber(const char* name) {
  if (std::strncmp(name, "cf-", 3) != 0) return -1;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(name + 3, &end, 10);
  if (errno != 0 || end == name + 3 || std::strcmp(end, ".tmp") != 0 || n < 0) return -1;
  return n;
}

}  // namespace

FileCache::FileCache()
    : AsyncThread("FileCache"), openFiles_(&HashCacheID, &CompareCacheID), openCells_(kFirstOpenCells) {}

FileCache::~FileCache() { Stop(); }

CStr FileCache::GetCacheFilePath(int64_t cacheID) const {
  CStr path;
  path.Format("%!cf-%lld.tmp", cacheFolder_, cacheID);
  return path;
}

// --- start ---------------------------------------------------------------------------

void FileCache::Start(IDirectoryProvider* provider, CacheDB* database, const CStr& cacheFolder,
                      int32_t checkInterval, int64_t maximumSize) {
  provider_ = provider;
  database_ = database;
  cacheFolder_ = cacheFolder;
  if (!cacheFolder_.EndsWith('/')) cacheFolder_ += "/";
  checkInterval_.store(checkInterval);
  maximumSize_.store(maximumSize);
  CreateDirectoryPathForDir(cacheFolder_, kSecretFolderMode);

  RemoveIncomingFiles();
  try {
    ReserveIDsOfDataFiles();
    ZFastMutexLock hold(*this);
    totalSize_.store(database_->GetTotalSizeByType(kCacheEntryFile));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  struct stat info {};
  if (::stat((cacheFolder_ + kOlderFormatMarker).c_str(), &info) == 0) AsyncThread::Start(false);
}

// Leftovers of writes a crash interrupted: type-2 rows and their files.
void FileCache::RemoveIncomingFiles() {
  try {
    CacheEntryListPtr incoming = database_->GetCacheEntriesByType(kCacheEntryIncoming);
    if (!incoming) return;
    for (CacheEntry* row = incoming->GetHead(); row != nullptr; row = CacheEntryList::Next(row)) {
      DeleteCachedFile(row->cacheid, row->size, nullptr);
      database_->RemoveCacheEntry(row->cacheid);
    }
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(3, 1, e, "Error cleaning up incoming files");
  }
}

void FileCache::ReserveIDsOfDataFiles() {
  DIR* folder = ::opendir(cacheFolder_.c_str());
  if (folder == nullptr) return;
  int64_t highest = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const int64_t n = DataFileNumber(entry->d_name);
    if (n > highest) highest = n;
  }
  ::closedir(folder);
  if (highest > 0) database_->ReserveCacheIDs(highest);
}

// --- open counts ---------------------------------------------------------------------

void FileCache::AddOpenFile(int64_t cacheID) {
  ZFastMutexLock holdBucket(openFiles_.GetBucket(openFiles_.IndexOf(cacheID)).GetLock());
  OpenFileCount* count = openFiles_.Find(cacheID);
  if (count == nullptr) {
    count = openCells_.Alloc();
    count->cacheid = cacheID;
    count->count = 0;
    openFiles_.Add(count);
  }
  ++count->count;
}

void FileCache::ReleaseOpenFile(int64_t cacheID) {
  OpenFileCount* ofp;
  {
    ZFastMutexLock holdBucket(openFiles_.GetBucket(openFiles_.IndexOf(cacheID)).GetLock());
    ofp = openFiles_.Find(cacheID);
    if (ofp != nullptr && --ofp->count == 0) {
      openFiles_.Remove(ofp);
      openCells_.Free(ofp);
    }
  }
  try {
    ZV_ASSERT(NULL != ofp);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int32_t FileCache::GetOpenCount(int64_t cacheID) {
  ZFastMutexLock holdBucket(openFiles_.GetBucket(openFiles_.IndexOf(cacheID)).GetLock());
  const OpenFileCount* count = openFiles_.Find(cacheID);
  return count != nullptr ? count->count : 0;
}

// --- handles ---------------------------------------------------------------------------

FILE* FileCache::OpenCachedFile(const CStr& path, bool checkFresh, int64_t* cacheID) {
  CacheEntryPtr row = database_->GetCacheEntry(path);
  if (!row) return nullptr;
  const int32_t interval = checkInterval_.load();
  if (checkFresh && interval != -1 && row->lastcheck + interval < Now()) {
    CStr etag = row->etag;
    if (provider_->CheckPathModified(path, false, etag, nullptr)) {
      DeleteCachedFile(row->cacheid, row->size, nullptr);
      database_->RemoveCacheEntry(path);
      return nullptr;
    }
    database_->UpdateEntryCheckTime(row->cacheid, Now());
  }
  FILE* file = OpenFileUTF8(GetCacheFilePath(row->cacheid).c_str(), "rb");
  if (file != nullptr) AddOpenFile(row->cacheid);
  if (cacheID != nullptr) *cacheID = row->cacheid;
  return file;
}

FILE* FileCache::GetWriteHandle(int64_t* cacheID) {
  try {
    char placeholder[33];
    RandomHexString(placeholder, 32);
    const int64_t id = database_->AddFile(CStr(placeholder), kCacheEntryIncoming, Now(), nullptr, 0);
    const CStr local = GetCacheFilePath(id);
    // Never an existing file: the name is new, and a stale one is not ours.
    const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kSecretFileMode);
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      ZV_THROW(xFileOpenFailed, "Path: %! Error: %! (%d)", local, FormatSystemError(error), error);
    }
    AddOpenFile(id);
    *cacheID = id;
    return file;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void FileCache::CommitWriteHandle(FILE* file, int64_t cacheID, bool keep, const CStr* path, const CStr* etag,
                                  int32_t type) {
  if (file == nullptr) return;
  const bool durable = keep && path != nullptr && type == kCacheEntryQueuedUpload;
  bool written = std::fflush(file) == 0 && std::fseek(file, 0, SEEK_END) == 0;
  const int64_t size = written ? static_cast<int64_t>(std::ftell(file)) : 0;
  if (durable && written) written = ::fsync(::fileno(file)) == 0;
  const int writeError = errno;
  written = std::fclose(file) == 0 && written;
  ReleaseOpenFile(cacheID);

  if (keep && path != nullptr) {
    if (durable && written) written = SyncFolder(cacheFolder_);
    if (!written) {
      // Data that did not reach the disk is never filed: the caller learns
      // of it instead of finding a short copy later.
      DeleteCachedFile(cacheID, 0, nullptr);
      database_->RemoveCacheEntry(cacheID);
      ZV_THROW(xFileWriteFailed, "Path: %! Error: %! (%d)", GetCacheFilePath(cacheID), FormatSystemError(writeError),
               writeError);
    }
    int64_t oldSize = 0;
    CacheEntryPtr displaced = database_->ReplaceFileEntry(*path, cacheID, etag, size, type, &oldSize);
    ZFastMutexLock hold(*this);
    if (displaced) DeleteCachedFile(displaced->cacheid, displaced->size, nullptr);
    totalSize_.store(totalSize_.load() + size - oldSize);
    return;
  }
  CacheEntryPtr row = database_->GetCacheEntryByID(cacheID);
  DeleteCachedFile(cacheID, row ? row->size : 0, nullptr);
  database_->RemoveCacheEntry(cacheID);
}

void FileCache::CloseCachedFile(FILE* file, int64_t cacheID) {
  if (file == nullptr) return;
  std::fclose(file);
  ReleaseOpenFile(cacheID);
}

void FileCache::CopyCachedFile(const CStr& source, const CStr& destination, const CStr* etag) {
  FILE* in = nullptr;
  int64_t sourceID = 0;
  FILE* out = nullptr;
  int64_t copyID = 0;
  try {
    CacheEntryPtr row = database_->GetCacheEntry(source);
    if (!row) return;
    const CStr tag = etag != nullptr ? *etag : row->etag;
    in = OpenCachedFile(source, false, &sourceID);
    if (in == nullptr) return;
    out = GetWriteHandle(&copyID);
    char block[kCopyBlockSize];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) {
      if (std::fwrite(block, 1, n, out) != n) {
        const int error = errno;
        ZV_THROW(xFileWriteFailed, "Path: %! Error: %! (%d)", GetCacheFilePath(copyID), FormatSystemError(error),
                 error);
      }
    }
    if (std::ferror(in)) ZV_THROW(xFileReadFailed, "Path: %!", GetCacheFilePath(sourceID));
    CloseCachedFile(in, sourceID);
    in = nullptr;
    FILE* finished = out;
    out = nullptr;
    CommitWriteHandle(finished, copyID, true, &destination, &tag, kCacheEntryFile);
  } catch (ZVException& e) {
    try {
      CloseCachedFile(in, sourceID);
      CommitWriteHandle(out, copyID, false, nullptr, nullptr, kCacheEntryFile);
    } catch (ZVException& cleanup) {
      ZREPORT(3, 1, cleanup, "Could not throw away a partial copy");
    }
    ZV_RETHROW(e);
  }
}

// --- removal and eviction ----------------------------------------------------------------

void FileCache::DeleteCachedFile(int64_t cacheID, int64_t size, const CStr* newName) {
  const CStr local = GetCacheFilePath(cacheID);
  if (newName != nullptr && !newName->IsEmpty()) {
    RenameUTF8(local.c_str(), newName->c_str());
  } else {
    UnlinkUTF8(local.c_str());
  }
  ZTRACE(5, "DeleteCachedFile: cacheID=%lld %!", cacheID, local);
  ZFastMutexLock hold(*this);
  totalSize_.store(totalSize_.load() - size);
}

void FileCache::CheckCacheSize(int64_t bytesToAdd) {
  const int64_t maximum = maximumSize_.load();
  if (maximum == 0 || maximum >= bytesToAdd + totalSize_.load()) return;
  ZFastMutexLock hold(*this);
  int64_t need = bytesToAdd + totalSize_.load() - maximum;
  try {
    while (need > 0) {
      CacheEntryPtr slots[kEvictionBatch];
      int32_t held = 0;
      // Offers row to the slots from first to last: it takes a slot it is a
      // better victim for, and the row it pushed out goes on to the next.
      auto offer = [&](CacheEntryPtr row) {
        for (int32_t s = 0; s < held && row; ++s) {
          const CacheEntry& slot = *slots[s];
          const bool sizeAllowed = row->size <= 2 * need || slot.size >= 2 * need;
          const bool better = row->lastcheck < slot.lastcheck ||
                              (row->lastcheck == slot.lastcheck && row->size > slot.size);
          if (sizeAllowed && better) std::swap(row, slots[s]);
        }
      };
      database_->EnumerateCacheEntriesByType(kCacheEntryFile, [&](CacheEntryPtr row) {
        if (row->size == 0 || GetOpenCount(row->cacheid) > 0) return true;
        if (held < kEvictionBatch) {
          slots[held++] = std::move(row);
        } else {
          offer(std::move(row));
        }
        return true;
      });
      if (held == 0) break;
      // The batch holds the best victims; take them best first, so that a
      // batch of fewer than 20 copies is not evicted in database order.
      std::sort(slots, slots + held, [](const CacheEntryPtr& a, const CacheEntryPtr& b) {
        return a->lastcheck != b->lastcheck ? a->lastcheck < b->lastcheck : a->size > b->size;
      });
      bool evicted = false;
      for (int32_t s = 0; s < held && need > 0; ++s) {
        const CacheEntry& victim = *slots[s];
        if (GetOpenCount(victim.cacheid) > 0) continue;
        need -= victim.size;
        ZTRACE(4, "FC:CheckCacheSize - Removing %!", victim.path);
        database_->RemoveCacheEntry(victim.cacheid);
        DeleteCachedFile(victim.cacheid, victim.size, nullptr);
        evicted = true;
      }
      // Every candidate was opened meanwhile: stop instead of spinning.
      if (!evicted) break;
    }
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(3, 1, e, "Error freeing cache space");
  }
}

bool FileCache::RemoveCachedFile(const CStr& path, const CStr* newName) {
  try {
    CacheEntryPtr row = database_->GetCacheEntry(path);
    if (!row) return false;
    database_->RemoveCacheEntry(row->cacheid);
    DeleteCachedFile(row->cacheid, row->size, newName);
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void FileCache::RemoveCachedFilesUnderPath(const CStr& path) {
  try {
    CacheEntryListPtr rows = database_->GetCacheEntriesUnderPath(path, kCacheEntryFile);
    if (!rows) return;
    for (CacheEntry* row = rows->GetHead(); row != nullptr; row = CacheEntryList::Next(row)) {
      database_->RemoveCacheEntry(row->cacheid);
      DeleteCachedFile(row->cacheid, row->size, nullptr);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void FileCache::ClearFileCache() {
  try {
    CacheEntryListPtr rows = database_->GetCacheEntriesByType(kCacheEntryFile);
    if (rows) {
      for (CacheEntry* row = rows->GetHead(); row != nullptr; row = CacheEntryList::Next(row)) {
        DeleteCachedFile(row->cacheid, row->size, nullptr);
      }
    }
    database_->RemoveCacheEntriesByType(kCacheEntryFile);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void FileCache::ExpireFileCache() {
  try {
    database_->ExpireCacheEntriesByType(kCacheEntryFile);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void FileCache::ExpireFileCache(const CStr& path) { database_->ExpireCacheEntryByType(path); }
