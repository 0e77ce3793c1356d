// LockingStorageRequest<T>: the storage request of an online disk, T (an
// S3Request or a CFRequest) with writes and deletes of one object name kept
// from racing each other.
//
// Several threads of one disk (callers, the write-back worker, copies, the
// drive) may upload and delete the same object at once. This wrapper makes
// that harmless:
//   - two uploads of one name never overlap: the second waits for the first;
//   - a delete never waits. When it meets a running upload of the same name
//     it still deletes at once and leaves a "delete pending" mark; the
//     uploader deletes the object again when its upload ends, whether the
//     upload succeeded or failed, so a delete issued during an upload wins.
// Every other operation is T's, unchanged.
//
// Invariants (under tableLock_):
//   1. An entry is in the table exactly while a thread holds its object lock
//      or counts itself in its waiters; the last one out unlinks it and
//      returns its cell to the pool.
//   2. The table lock is never held while a thread waits for an object lock
//      (lock order: object lock, then table lock; never the reverse while
//      blocking).
//   3. deletePending is only set while some thread holds the entry's object
//      lock, and that thread clears it after repeating the delete.
//
// Serialisation holds only among the users of one request object; every
// layer of one online disk shares its binding's request.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZVException.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikTrace.h"
#include "net/ZorvikHTTP.h"

// One object name being written or deleted.
struct LockedFileEntry {
  std::mutex objectLock;  // held by the writer or deleter of the object
  const char* key = nullptr;  // name's characters; the hash key
  CStr name;
  bool deletePending = false;  // a delete ran while the holder worked on the object
  int32_t waiters = 0;         // threads waiting for objectLock
  LockedFileEntry* next = nullptr;  // bucket links; `next` is also the pool's free link
  LockedFileEntry* prev = nullptr;

  const char* GetHashKey() const { return key; }
};

template <class T>
class LockingStorageRequest : public T {
 public:
  static constexpr int32_t kFirstCells = 10;

  LockingStorageRequest() : table_(HashString, CompareString), pool_(kFirstCells) {}
  ~LockingStorageRequest() override = default;

  int64_t WriteFile(const char* key, int64_t contentLength, DataSource source, void* sourceData,
                    bool returnModifiedTime, const char* extraHeaders, CStr* etagOut) override {
    LockedFileEntry* entry = LockFile(key, false);
    int64_t result = 0;
    try {
      result = T::WriteFile(key, contentLength, source, sourceData, returnModifiedTime, extraHeaders, etagOut);
    } catch (ZVException& e) {
      // The delete that arrived meanwhile still has to win, even though the
      // upload failed (it may have stored the object before failing).
      try {
        RepeatPendingDelete(entry, key);
      } catch (ZVException& deleteFailure) {
        ZREPORT(2, 2, deleteFailure, "Repeated delete of %s after a failed upload failed", key);
      }
      UnlockFile(entry);
      ZV_RETHROW(e);
    }
    try {
      RepeatPendingDelete(entry, key);
    } catch (ZVException& e) {
      ZREPORT(2, 2, e, "Repeated delete of %s after an upload failed", key);
      UnlockFile(entry);
      ZV_RETHROW(e);
    }
    UnlockFile(entry);
    return result;
  }

  void DeleteFileW(const char* key) override {
    LockedFileEntry* entry = LockFile(key, true);
    try {
      T::DeleteFileW(key);
    } catch (ZVException& e) {
      if (entry != nullptr) {
        ClearDeletePending(entry);  // invariant 3: a later writer must not delete its object
        UnlockFile(entry);
      }
      ZV_RETHROW(e);
    }
    if (entry != nullptr) {
      ClearDeletePending(entry);
      UnlockFile(entry);
    }
  }

  // The held entry of name, or null for a delete that met a running write or
  // delete (which then deletes again when it ends).
  LockedFileEntry* LockFile(const char* name, bool forDelete) {
    ZScopedLock<ZFastMutex> hold(tableLock_);
    LockedFileEntry* entry = table_.Find(name);
    if (entry != nullptr) {
      if (forDelete) {
        entry->deletePending = true;
        return nullptr;
      }
      ++entry->waiters;
      tableLock_.Unlock();  // invariant 2: never wait under the table lock
      entry->objectLock.lock();
      tableLock_.Lock();
      --entry->waiters;
      return entry;
    }
    entry = pool_.Alloc();
    entry->name = name;
    entry->key = entry->name.c_str();
    entry->deletePending = false;
    entry->waiters = 0;
    entry->next = entry->prev = nullptr;
    table_.Add(entry);
    // A new entry's lock is free (cells go back to the pool unlocked), so
    // this never waits under the table lock (invariant 2).
    const bool locked = entry->objectLock.try_lock();
    ZV_ASSERT(locked);
    return entry;
  }

  void UnlockFile(LockedFileEntry* entry) {
    ZScopedLock<ZFastMutex> hold(tableLock_);
    entry->objectLock.unlock();
    if (entry->waiters == 0) {
      table_.Remove(entry);
      entry->name.Empty();
      entry->key = nullptr;
      pool_.Free(entry);
    }
  }

  // For tests: names in the table, threads waiting for one name, and cells
  // of the pool.
  int32_t GetLockedCount() {
    ZScopedLock<ZFastMutex> hold(tableLock_);
    return table_.GetCount();
  }
  int32_t GetWaiterCount(const char* name) {
    ZScopedLock<ZFastMutex> hold(tableLock_);
    LockedFileEntry* entry = table_.Find(name);
    return entry == nullptr ? 0 : entry->waiters;
  }
  int32_t GetPoolCells() {
    ZScopedLock<ZFastMutex> hold(tableLock_);
    return pool_.GetTotalCells();
  }

 private:
  // Deletes the object again when a delete ran during the holder's work,
  // then clears the mark.
  void RepeatPendingDelete(LockedFileEntry* entry, const char* key) {
    bool pending = false;
    {
      ZScopedLock<ZFastMutex> hold(tableLock_);
      pending = entry->deletePending;
    }
    if (!pending) return;
    ZTRACE(4, "Deleting %s again: it was deleted while being written", key);
    // The mark is dropped also when the delete fails, so that a writer
    // waiting behind this one does not delete its own, newer object.
    try {
      T::DeleteFileW(key);
    } catch (ZVException&) {
      ClearDeletePending(entry);
      throw;
    }
    ClearDeletePending(entry);
  }

  void ClearDeletePending(LockedFileEntry* entry) {
    ZScopedLock<ZFastMutex> hold(tableLock_);
    entry->deletePending = false;
  }

  ZFastMutex tableLock_;  // guards table_, pool_ and every entry's deletePending and waiters
  ZorvikHash<LockedFileEntry, const char*, 10, ZNullMutex> table_;
  ZorvikCellPool<LockedFileEntry, ZNullMutex> pool_;
};
