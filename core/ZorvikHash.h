// ZorvikHash: a hash table of N intrusive bucket lists.
//
// The program's keyed registries (object handles, cache entries, names seen
// in a listing) link their existing objects into one of N buckets, N a
// template argument (the program uses 1, 10, 20, 100 and 500). An element
// type provides `Key GetHashKey() const` and the list links its lists need
// (see ZorvikList.h; the link choice picks the second pair). The table is
// given a hash function (key, N -> bucket index) and a compare function
// (element's key, key -> 0 when they match); the pairs supplied below cover
// texts, case-sensitive or not, and integers.
//
// Lock policy: with ZFastMutex each bucket has its own lock and every
// operation locks only the bucket it works on; there is no lock for the whole
// table. ForEach holds one bucket lock at a time, so it sees each bucket
// consistent but not the table. Find and RemoveKey answer pointers whose life
// is the caller's business once the bucket lock is released.
//
// Invariants (hold whenever no bucket lock is held):
//   1. An element is in the bucket hash(its key, N).
//   2. count equals the sum of the bucket counts. The count is an atomic
//      counter read without a lock; while another thread adds or removes, it
//      may briefly disagree with the buckets.
//
// The destructor leaves the elements alone; an owner that must free them
// calls RemoveAll first.
#ifndef ZORVIK_CORE_ZORVIK_HASH_H
#define ZORVIK_CORE_ZORVIK_HASH_H

#include <atomic>
#include <cstdint>

#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"

// Bob Jenkins' one-at-a-time hash of the bytes of key, modulo n (the full
// hash when n is 0). A null key hashes as the empty text.
uint32_t HashString(const char* key, uint32_t n);
// The same over the bytes passed through tolower.
uint32_t HashStringNoCase(const char* key, uint32_t n);
// strcmp order; a null text compares as the empty text.
int CompareString(const char* a, const char* b);
// strcasecmp order; a null text compares as the empty text.
int CompareStringNoCase(const char* a, const char* b);
// The key as an unsigned 32-bit number, modulo n (the number itself when n is 0).
uint32_t HashInt(int32_t key, uint32_t n);
// 0 when equal, else 1.
int CompareInt(int32_t a, int32_t b);
// Descending order: 1 when a is smaller, -1 when larger, 0 when equal.
int CompareIntOrder(int32_t a, int32_t b);

template <class T, class Key, uint32_t N, class LockPolicy = ZNullMutex, bool kSecondLinks = false>
class ZorvikHash {
  static_assert(N > 0, "a hash needs at least one bucket");

 public:
  using HashFunction = uint32_t (*)(Key key, uint32_t n);
  using CompareFunction = int (*)(Key elementKey, Key key);
  using Bucket = ZorvikList<T, LockPolicy, kSecondLinks>;

  ZorvikHash(HashFunction hashFunction, CompareFunction compareFunction)
      : hashFunction_(hashFunction), compareFunction_(compareFunction) {}
  ZorvikHash(const ZorvikHash&) = delete;
  ZorvikHash& operator=(const ZorvikHash&) = delete;

  // The first element of key's bucket whose key compares 0 with key, or null.
  T* Find(Key key) {
    Bucket& bucket = BucketOf(key);
    ZScopedLock<LockPolicy> hold(bucket.GetLock());
    return FindIn(bucket, key);
  }

  // Appends element to the bucket of its key.
  void Add(T* element) {
    BucketOf(element->GetHashKey()).Append(element);
    count_.fetch_add(1, std::memory_order_relaxed);
  }

  // Unlinks element, which must be in this table; it is not deleted.
  void Remove(T* element) {
    BucketOf(element->GetHashKey()).Remove(element);
    count_.fetch_sub(1, std::memory_order_relaxed);
  }

  // Finds and unlinks the element of key under one hold of its bucket's lock;
  // answers it (not deleted), or null.
  T* RemoveKey(Key key) {
    Bucket& bucket = BucketOf(key);
    ZScopedLock<LockPolicy> hold(bucket.GetLock());
    T* element = FindIn(bucket, key);
    if (element != nullptr) {
      bucket.Remove(element);
      count_.fetch_sub(1, std::memory_order_relaxed);
    }
    return element;
  }

  // Unlinks and deletes every element of every bucket.
  void RemoveAll() {
    RemoveAll([](T* element) { delete element; });
  }

  // Unlinks every element, bucket by bucket, and hands each to dispose(element)
  // under its bucket's lock.
  template <class Dispose>
  void RemoveAll(Dispose dispose) {
    for (Bucket& bucket : buckets_) {
      ZScopedLock<LockPolicy> hold(bucket.GetLock());
      while (T* element = bucket.RemoveHead()) {
        count_.fetch_sub(1, std::memory_order_relaxed);
        dispose(element);
      }
    }
  }

  // Calls visitor(element, context) for the elements of bucket 0, then 1, ...,
  // each bucket in list order under its own lock; stops at once when the
  // visitor answers false. The visitor may remove the element it is given.
  template <class Visitor>
  void ForEach(Visitor visitor, void* context) {
    for (Bucket& bucket : buckets_) {
      ZScopedLock<LockPolicy> hold(bucket.GetLock());
      T* element = bucket.GetHead();
      while (element != nullptr) {
        T* next = Bucket::Next(element);
        if (!visitor(element, context)) return;
        element = next;
      }
    }
  }

  int32_t GetCount() const { return count_.load(std::memory_order_relaxed); }
  static constexpr uint32_t GetBucketCount() { return N; }
  Bucket& GetBucket(uint32_t index) { return buckets_[index]; }
  // The bucket index of key.
  uint32_t IndexOf(Key key) const { return hashFunction_(key, N) % N; }

 private:
  Bucket& BucketOf(Key key) { return buckets_[IndexOf(key)]; }

  T* FindIn(Bucket& bucket, Key key) {
    for (T* element = bucket.GetHead(); element != nullptr; element = Bucket::Next(element)) {
      if (compareFunction_(element->GetHashKey(), key) == 0) return element;
    }
    return nullptr;
  }

  Bucket buckets_[N];
  HashFunction hashFunction_;
  CompareFunction compareFunction_;
  std::atomic<int32_t> count_{0};
};

#endif  // ZORVIK_CORE_ZORVIK_HASH_H
