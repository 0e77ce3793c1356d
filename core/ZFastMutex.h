// The two lock policies of the program's containers and lockable objects,
// and the scoped lock that holds one for a scope.
//
// ZFastMutex is recursive: the thread that holds it may lock it again (the
// containers rely on this, e.g. a locked list's RemoveAll unlinks each
// element under the lock it already holds). ZNullMutex does nothing; a
// container built with it belongs to one object or thread at a time.
#ifndef ZORVIK_CORE_ZFAST_MUTEX_H
#define ZORVIK_CORE_ZFAST_MUTEX_H

#include <mutex>

class ZFastMutex {
 public:
  ZFastMutex() = default;
  ZFastMutex(const ZFastMutex&) = delete;
  ZFastMutex& operator=(const ZFastMutex&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

class ZNullMutex {
 public:
  void Lock() {}
  void Unlock() {}
  bool TryLock() { return true; }
};

// Holds a lock policy object for a scope and releases it on every path.
template <class LockPolicy>
class ZScopedLock {
 public:
  explicit ZScopedLock(LockPolicy& lock) : lock_(&lock) { lock_->Lock(); }
  ~ZScopedLock() { lock_->Unlock(); }
  ZScopedLock(const ZScopedLock&) = delete;
  ZScopedLock& operator=(const ZScopedLock&) = delete;

 private:
  LockPolicy* lock_;
};

using ZFastMutexLock = ZScopedLock<ZFastMutex>;

#endif  // ZORVIK_CORE_ZFAST_MUTEX_H
