// DirectoryCache: directory locks, fresh listings, changes, and the flush
// pass with its thread.
#include "onlinedisk/DirectoryCache.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "core/ZVActivityID.h"
#include "core/ZVException.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikTrace.h"
#include "net/RequestDeadline.h"
#include "net/ZorvikOnlineCheck.h"

namespace {

constexpr int32_t kLockBuckets = 5;
constexpr int32_t kFirstLockCells = 5;

uint32_t HashLockKey(uint32_t key, uint32_t n) { return n != 0 ? key % n : key; }
int CompareLockKey(uint32_t a, uint32_t b) { return a == b ? 0 : 1; }

int32_t EffectiveInterval(int32_t seconds) {
  if (seconds == -1) return -1;
  return seconds < DirectoryCache::kMinimumInterval ? DirectoryCache::kMinimumInterval : seconds;
}

using ListingPtr = std::unique_ptr<DirectoryList>;

}  // namespace

static_assert(kLockBuckets == 5, "the lock table has five buckets");

DirectoryCache::DirectoryCache()
    : AsyncThread("DirectoryCache"),
      activityID_(NextActivityID()),
      lockTable_(&HashLockKey, &CompareLockKey),
      lockCells_(kFirstLockCells) {}

DirectoryCache::~DirectoryCache() { Stop(); }

void DirectoryCache::SetTiming(const DirectoryCacheTiming& timing) { timing_ = timing; }

void DirectoryCache::Start(IDirectoryProvider* provider, CacheDB* database, int32_t checkInterval,
                           int32_t flushInterval) {
  provider_ = provider;
  database_ = database;
  SetIntervals(checkInterval, flushInterval);
  AsyncThread::Start(false);
  started_.store(true);
}

void DirectoryCache::SetIntervals(int32_t checkInterval, int32_t flushInterval) {
  checkInterval_.store(EffectiveInterval(checkInterval));
  flushInterval_.store(EffectiveInterval(flushInterval));
}

// --- directory locks ----------------------------------------------------------------

DirectoryCache::DirectoryLock* DirectoryCache::AcquireDirectoryLock(const CStr& path) {
  const uint32_t hash = HashString(path.c_str(), 0);
  DirectoryLock* lock;
  {
    ZFastMutexLock holdBucket(lockTable_.GetBucket(lockTable_.IndexOf(hash)).GetLock());
    lock = lockTable_.Find(hash);
    if (lock == nullptr) {
      lock = lockCells_.Alloc();
      lock->hash = hash;
      lock->users = 0;
      lockTable_.Add(lock);
    }
    ++lock->users;
  }
  try {
    RequestDeadline::LockWithin(lock->section);
  } catch (...) {
    DropDirectoryLockUser(lock, false);
    throw;
  }
  return lock;
}

void DirectoryCache::ReleaseDirectoryLock(DirectoryLock* lock) { DropDirectoryLockUser(lock, true); }

void DirectoryCache::DropDirectoryLockUser(DirectoryLock* lock, bool held) {
  ZFastMutexLock holdBucket(lockTable_.GetBucket(lockTable_.IndexOf(lock->hash)).GetLock());
  --lock->users;
  if (held) lock->section.unlock();
  if (lock->users == 0) {
    lockTable_.Remove(lock);
    lockCells_.Free(lock);
  }
}

DirectoryCache::ScopedDirectoryLock::ScopedDirectoryLock(DirectoryCache& cache, const CStr& path)
    : cache_(cache), lock_(cache.AcquireDirectoryLock(path)) {}

DirectoryCache::ScopedDirectoryLock::~ScopedDirectoryLock() { cache_.ReleaseDirectoryLock(lock_); }

// --- fresh listings -------------------------------------------------------------------

int64_t DirectoryCache::GetFreshListingID(const CStr& path, DirectoryList** fetched) {
  CStr etag;
  {
    CacheEntryPtr row = database_->GetCacheEntry(path);
    if (row) {
      const int32_t interval = checkInterval_.load();
      if (interval == -1 || row->lastcheck + interval >= database_->Now()) return row->cacheid;
      CStr current = row->etag;
      if (!provider_->CheckPathModified(path, true, current, nullptr)) {
        database_->UpdateEntryCheckTime(row->cacheid, database_->Now());
        return row->cacheid;
      }
      database_->RemoveCacheEntry(path);
      etag = current;
    }
  }
  bool markDirty = false;
  ListingPtr listing(provider_->GetNetworkDirectoryListing(path, etag, markDirty));
  if (!listing) return 0;
  const int64_t cacheid = database_->AddDirectoryList(path, etag, listing.get());
  if (markDirty) database_->MarkCacheEntryDirty(cacheid);
  if (fetched != nullptr) *fetched = listing.release();
  return cacheid;
}

DirectoryList* DirectoryCache::GetCachedDirectoryListing(const CStr& dir) {
  try {
    ScopedDirectoryLock lock(*this, dir);
    DirectoryList* fetched = nullptr;
    const int64_t cacheid = GetFreshListingID(dir, &fetched);
    if (fetched != nullptr) return fetched;
    if (cacheid == 0) return nullptr;
    return database_->GetDatabaseDirectoryListing(cacheid, dir);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

DirectoryEntry* DirectoryCache::GetCachedDirectoryEntry(const CStr& dir, const CStr& name) {
  try {
    ScopedDirectoryLock lock(*this, dir);
    const int64_t cacheid = GetFreshListingID(dir, nullptr);
    if (cacheid == 0) return nullptr;
    return database_->GetDatabaseDirectoryEntry(cacheid, name, dir);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- changes ------------------------------------------------------------------------------

void DirectoryCache::ModifyCachedDirectoryEntry(const CStr& dir, const DirectoryEntry* entry,
                                                const CStr* removeName) {
  try {
    ScopedDirectoryLock lock(*this, dir);
    const int64_t cacheid = GetFreshListingID(dir, nullptr);
    if (cacheid == 0) return;
    if (entry != nullptr) database_->AddUpdateDirectoryEntry(cacheid, *entry);
    if (removeName != nullptr) database_->RemoveDirectoryEntry(cacheid, *removeName);
    database_->MarkCacheEntryDirty(cacheid);

    const char* slash = std::strrchr(dir.c_str(), '/');
    if (slash == nullptr) return;
    const CStr parent(dir.c_str(), static_cast<size_t>(slash - dir.c_str()), 0);
    const CStr name(slash + 1);
    // The parent's listing is changed under dir's lock only; each of these
    // statements holds the database lock.
    const int64_t parentid = GetFreshListingID(parent, nullptr);
    if (parentid == 0) return;
    database_->UpdateDirectoryEntryModifiedTime(parentid, name, database_->Now());
    database_->MarkCacheEntryDirty(parentid);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void DirectoryCache::RenamePath(const CStr& oldPath, const CStr& newPath, const CStr& etag) {
  try {
    ScopedDirectoryLock lock(*this, oldPath);
    if (CacheEntryPtr row = database_->GetCacheEntry(oldPath)) {
      ZTRACE(5, "RemoveCacheEntry: %!", newPath);
      database_->RemoveCacheEntry(newPath);
      row->path = newPath;
      row->etag = etag;
      row->lastcheck = database_->Now();
      database_->UpdateCacheEntry(*row);
    }
    database_->RenamePath(oldPath, newPath);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void DirectoryCache::ClearDirtyFlag(const CStr& path, bool touchCheckTime, const CStr* etag) {
  try {
    ScopedDirectoryLock lock(*this, path);
    CacheEntryPtr row = database_->GetCacheEntry(path);
    if (!row || !row->dirty) return;
    row->dirty = false;
    if (etag != nullptr) row->etag = *etag;
    if (touchCheckTime) row->lastcheck = database_->Now();
    database_->UpdateCacheEntry(*row);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void DirectoryCache::UpdateCachedDirectoryEtag(const CStr& path, const CStr& etag) {
  try {
    CacheEntryPtr row = database_->GetCacheEntry(path);
    if (!row) return;
    row->etag = etag;
    row->lastcheck = database_->Now();
    database_->UpdateCacheEntry(*row);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void DirectoryCache::RemoveCachedDirectory(const CStr& path) {
  ScopedDirectoryLock lock(*this, path);
  database_->RemoveCacheEntry(path);
}

void DirectoryCache::AddEmptyCachedDirectory(const CStr& path, const CStr& etag) {
  ScopedDirectoryLock lock(*this, path);
  database_->RemoveCacheEntry(path);
  database_->AddDirectoryList(path, etag, nullptr);
}

void DirectoryCache::DeleteCachedDirectoryAndSubdirectories(const CStr& path) {
  try {
    RemoveCachedDirectory(path);
    CacheEntryListPtr below = database_->GetCacheEntriesUnderPath(path, kCacheEntryDirectory);
    if (!below) return;
    for (CacheEntry* row = below->GetHead(); row != nullptr; row = CacheEntryList::Next(row)) {
      database_->RemoveCacheEntry(row->cacheid);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void DirectoryCache::ClearDirectoryCache() {
  try {
    database_->RemoveCacheEntriesByType(kCacheEntryDirectory);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void DirectoryCache::ExpireDirectoryCache() {
  try {
    database_->ExpireCacheEntriesByType(kCacheEntryDirectory);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- flushing ----------------------------------------------------------------------------

void DirectoryCache::FlushDirtyDirectories() {
  CacheEntryListPtr rows(nullptr, CacheEntryListReturn{database_});
  try {
    rows = database_->GetDirtyCacheEntries();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(3, 1, e, "Failed to get dirty directory list");
    return;
  }
  if (!rows) return;

  ZorvikStringArray flushed;
  bool failed = false;
  for (CacheEntry* row = rows->GetHead(); row != nullptr; row = CacheEntryList::Next(row)) {
    try {
      ScopedDirectoryLock lock(*this, row->path);
      CacheEntryPtr current = database_->GetCacheEntryByID(row->cacheid);
      if (!current) {
        ZTRACE(4, "FlushDirtyDirectories: %! no longer in cache", row->path);
      } else if (!current->dirty) {
        ZTRACE(4, "FlushDirtyDirectories: %! no longer dirty", row->path);
      } else {
        CStr etag = current->etag;
        // Someone else changed the directory since it was cached: the
        // listing is fetched anew on its next read.
        if (provider_->CheckPathModified(row->path, true, etag, nullptr)) database_->RemoveCacheEntry(row->cacheid);
        ZTRACE(4, "FlushDirtyDirectories: Flushing %!", row->path);
        provider_->FlushDirtyDirectory(row->path, etag);
        ClearDirtyFlag(row->path, true, &etag);
        flushed.Add(row->path);
      }
    } catch (ZVException& e) {
      e.SetActivityID(activityID_);
      e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
      ZREPORT(3, 1, e, "Failed to touch directory file %! (will retry)", row->path);
      failed = true;
      if (e.IsNetworkError() && !IsOnline()) break;
    }
  }

  Sleep(kAfterFlushWaitMs);
  observable_.NotifyObservers(flushed);
  if (!failed) {
    if (ZorvikManagerEvents* sink = ZorvikProcessSinks::CurrentEvents()) sink->OnClearException(activityID_);
  }
}

// Changed folders are marked for other computers only while the service's
// online check succeeds: says so once per offline spell in which changes
// wait. True when it said so.
bool DirectoryCache::NoteChangesHeldOffline() {
  CacheEntryListPtr rows(nullptr, CacheEntryListReturn{database_});
  try {
    rows = database_->GetDirtyCacheEntries();
  } catch (ZVException&) {
    return false;
  }
  if (!rows || rows->GetHead() == nullptr) return false;
  ZTRACE(2,
         "DirectoryCache: the online check fails, so changed folders (%! first) are not marked for other computers; "
         "they see the changes once the check succeeds again",
         rows->GetHead()->path);
  return true;
}

void DirectoryCache::ExecuteAsyncThread() {
  bool offlineNoted = false;
  int64_t lastFlush = database_->Now();
  while (!IsExitRequested()) {
    const int32_t interval = flushInterval_.load();
    const int64_t now = database_->Now();
    if (interval != -1 && now - lastFlush > interval) {
      if (IsOnline()) {
        FlushDirtyDirectories();
        lastFlush = now;
        offlineNoted = false;
      } else if (!offlineNoted) {
        offlineNoted = NoteChangesHeldOffline();
      }
    }
    Sleep(kThreadSleepMs);
  }
}

void DirectoryCache::RequestExit() {
  AsyncThread::RequestExit();
  std::lock_guard<std::mutex> hold(sleepLock_);
  sleepWake_.notify_all();
}

void DirectoryCache::Sleep(uint32_t ms) {
  if (timing_.sleepMs) {
    timing_.sleepMs(ms);
    return;
  }
  std::unique_lock<std::mutex> hold(sleepLock_);
  sleepWake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return IsExitRequested(); });
}

bool DirectoryCache::IsOnline() {
  if (timing_.isOnline) return timing_.isOnline();
  return ZorvikOnlineCheck::GetShared().IsOnline(true, nullptr);
}
