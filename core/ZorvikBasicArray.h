// ZorvikBasicArray: a growable array of pointers that never deletes what
// they point to (or of plain values, such as block ids; "null" is then 0).
//
// The base of the program's pointer arrays (ZorvikArray, ZorvikArrayLAS,
// ZorvikStringArray). The array starts with a capacity of slots (50 unless
// the owner asks otherwise) and grows by growthPercent (25) of its capacity,
// or straight to the index stored when that is further: 50, 62, 77, 96, ...
//
// Invariants (hold whenever the array's lock is free):
//   1. 0 <= count <= capacity, and data holds capacity slots.
//   2. Slots from count to capacity are null.
//   3. GetAt answers defaultElement for every index outside [0, count).
//
// Lock policy: with ZFastMutex SetAt, Add, GetAt and RemoveAll lock the array;
// a caller that needs several of them to be atomic holds GetLock() itself (the
// lock is recursive). GetCount may be read without the lock.
//
// A growth the heap refuses throws ZVException 1 "xFailed" and leaves the
// array as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "core/ZFastMutex.h"
#include "core/ZVException.h"

template <class P, class LockPolicy = ZNullMutex>
class ZorvikBasicArray {
 public:
  static constexpr int32_t kDefaultCapacity = 50;
  static constexpr int32_t kDefaultGrowthPercent = 25;

  explicit ZorvikBasicArray(int32_t capacity = kDefaultCapacity) {
    ZV_ASSERT(capacity >= 0);
    if (capacity > 0) Reallocate(capacity);
  }
  virtual ~ZorvikBasicArray() { std::free(data_); }
  ZorvikBasicArray(const ZorvikBasicArray&) = delete;
  ZorvikBasicArray& operator=(const ZorvikBasicArray&) = delete;

  // Nulls every slot and sets the count to 0; nothing is deleted.
  virtual void RemoveAll() {
    ZScopedLock<LockPolicy> hold(lock_);
    for (int32_t i = 0; i < capacity_; ++i) data_[i] = P{};
    SetCount(0);
  }

  // Stores pointer at index, growing the array when index is at or beyond the
  // capacity; a count below index + 1 becomes index + 1 (skipped slots stay
  // null). A negative index is refused (89 "xAssertFailed").
  void SetAt(int32_t index, P pointer) {
    ZScopedLock<LockPolicy> hold(lock_);
    ZV_ASSERT(index >= 0 && index < INT32_MAX);
    if (index >= capacity_) {
      int64_t grown = static_cast<int64_t>(capacity_) * (100 + growthPercent_) / 100;
      if (grown < static_cast<int64_t>(index) + 1) grown = static_cast<int64_t>(index) + 1;
      if (grown > INT32_MAX) grown = INT32_MAX;
      Reallocate(static_cast<int32_t>(grown));
    }
    data_[index] = pointer;
    if (index >= count_.load(std::memory_order_relaxed)) SetCount(index + 1);
  }

  // Stores pointer at the end; returns the index used.
  int32_t Add(P pointer) {
    ZScopedLock<LockPolicy> hold(lock_);
    const int32_t index = count_.load(std::memory_order_relaxed);
    SetAt(index, pointer);
    return index;
  }

  // The pointer at index, or defaultElement outside [0, count).
  P GetAt(int32_t index) {
    ZScopedLock<LockPolicy> hold(lock_);
    if (index < 0 || index >= count_.load(std::memory_order_relaxed)) return defaultElement_;
    return data_[index];
  }

  int32_t GetCount() const { return count_.load(std::memory_order_relaxed); }
  int32_t GetCapacity() const { return capacity_; }
  int32_t GetGrowthPercent() const { return growthPercent_; }
  void SetGrowthPercent(int32_t percent) { growthPercent_ = percent; }
  P GetDefaultElement() const { return defaultElement_; }
  void SetDefaultElement(P element) { defaultElement_ = element; }
  LockPolicy& GetLock() { return lock_; }

 protected:
  // Writers hold the lock; the atomic lets GetCount read without it.
  void SetCount(int32_t n) { count_.store(n, std::memory_order_relaxed); }

  P* data_ = nullptr;
  P defaultElement_{};
  int32_t capacity_ = 0;
  std::atomic<int32_t> count_{0};
  int32_t growthPercent_ = kDefaultGrowthPercent;
  LockPolicy lock_;

 private:
  void Reallocate(int32_t capacity) {
    void* grown = std::realloc(data_, static_cast<size_t>(capacity) * sizeof(P));
    if (grown == nullptr) ZV_THROW(xFailed, "Out of memory growing an array to %d slots", capacity);
    data_ = static_cast<P*>(grown);
    for (int32_t i = capacity_; i < capacity; ++i) data_[i] = P{};
    capacity_ = capacity;
  }
};
