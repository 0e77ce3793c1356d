// ZorvikStringDict: a dictionary from text keys to values.
//
// Named values (options, headers, handles by name) in a ZorvikHash of 100
// buckets keyed by the case-sensitive one-at-a-time hash. By default the
// dictionary owns its values: a replaced value and, on Clear or destruction,
// every value is deleted.
//
// Lock policy: writers (Set, Clear) take the dictionary's own lock and then
// one bucket lock, always in that order; readers (Lookup, Keys) take a bucket
// lock only. A pair (and its value) answered by Lookup stays valid until a
// writer replaces the value or clears the dictionary; callers that share a
// dictionary with such writers keep them apart themselves.
//
// Invariants (hold whenever no lock is held):
//   1. No two pairs have the same key.
//   2. An owning dictionary deletes each value exactly once: when Set replaces
//      it with another pointer, or on Clear or destruction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikStringArray.h"

template <class V>
class DictPair {
 public:
  DictPair(const CStr& key, V* value) : key_(key), value_(value) {}
  DictPair(const DictPair&) = delete;
  DictPair& operator=(const DictPair&) = delete;

  // A copy of the pair's key.
  CStr GetKey() const { return key_; }
  const char* GetHashKey() const { return key_.c_str(); }
  V* GetValue() const { return value_.load(std::memory_order_acquire); }
  // Stores a new value and answers the one it replaces.
  V* ExchangeValue(V* value) { return value_.exchange(value, std::memory_order_acq_rel); }

  DictPair* prev = nullptr;
  DictPair* next = nullptr;

 private:
  CStr key_;
  std::atomic<V*> value_;
};

template <class V, class LockPolicy = ZNullMutex>
class ZorvikStringDict {
 public:
  using Pair = DictPair<V>;
  static constexpr uint32_t kBuckets = 100;

  explicit ZorvikStringDict(bool ownsValues = true) : ownsValues_(ownsValues) {}
  ~ZorvikStringDict() { Clear(); }
  ZorvikStringDict(const ZorvikStringDict&) = delete;
  ZorvikStringDict& operator=(const ZorvikStringDict&) = delete;

  // Replaces the value of key (deleting the old one when the dictionary owns
  // its values and it is another pointer), or adds a pair with a copy of key.
  void Set(const CStr& key, V* value) {
    ZScopedLock<LockPolicy> writer(lock_);
    typename Hash::Bucket& bucket = hash_.GetBucket(hash_.IndexOf(key.c_str()));
    V* old = nullptr;
    {
      ZScopedLock<LockPolicy> hold(bucket.GetLock());
      Pair* pair = hash_.Find(key.c_str());
      if (pair == nullptr) {
        auto added = std::make_unique<Pair>(key, value);
        hash_.Add(added.get());
        added.release();
        return;
      }
      old = pair->ExchangeValue(value);
    }
    if (ownsValues_ && old != value) delete old;
  }

  // The pair of key (case-sensitive), or null. A null key is the empty key.
  Pair* Lookup(const char* key) { return hash_.Find(key); }
  Pair* Lookup(const CStr& key) { return hash_.Find(key.c_str()); }

  // A new owning array of every key, in bucket order; the caller owns it.
  ZorvikStringArray* Keys() {
    auto keys = std::make_unique<ZorvikStringArray>();
    hash_.ForEach(
        [](Pair* pair, void* context) {
          static_cast<ZorvikStringArray*>(context)->Add(pair->GetKey());
          return true;
        },
        keys.get());
    return keys.release();
  }

  // Removes and deletes every pair and, when owned, every value.
  void Clear() {
    ZScopedLock<LockPolicy> writer(lock_);
    const bool ownsValues = ownsValues_;
    hash_.RemoveAll([ownsValues](Pair* pair) {
      if (ownsValues) delete pair->GetValue();
      delete pair;
    });
  }

  int32_t GetCount() const { return hash_.GetCount(); }
  bool OwnsValues() const { return ownsValues_; }

 private:
  using Hash = ZorvikHash<Pair, const char*, kBuckets, LockPolicy>;

  LockPolicy lock_;
  Hash hash_{HashString, CompareString};
  bool ownsValues_;
};
