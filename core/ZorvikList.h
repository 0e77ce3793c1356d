// ZorvikList: the program's intrusive doubly linked list.
//
// Queues, caches and registries link objects that already exist, without
// allocating: the links live in the elements. An element type carries the
// public fields `prev` and `next` (of its own pointer type); a type that must
// sit in two lists at once carries a second pair, `prev2` and `next2`, and the
// list's link choice (the third template argument, true for the second pair)
// says which pair a list uses. The list never allocates or copies elements.
//
// Lock policy: with ZFastMutex every operation locks the list for its
// duration. A sequence of operations that must be atomic (take an element and
// change it, or iterate) is done with the list's lock held by the caller:
//     ZScopedLock<ZFastMutex> hold(list.GetLock());
//     for (Job* j = list.GetHead(); j; j = list.Next(j)) ...
// which works because ZFastMutex is recursive. With ZNullMutex the list
// belongs to one object or thread at a time.
//
// Invariants (hold whenever the list's lock is free):
//   1. head is null exactly when tail is null exactly when count is 0.
//   2. Walking from head along the chosen next links visits count elements
//      and ends at tail; the prev links walk the same chain backwards.
//   3. head's prev and tail's next (of the chosen pair) are null.
//   4. An element removed with Remove or RemoveHead has both links of the
//      chosen pair null.
//
// The count may be read without the lock (GetCount); it is then a snapshot.
#ifndef ZORVIK_CORE_ZORVIK_LIST_H
#define ZORVIK_CORE_ZORVIK_LIST_H

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/ZFastMutex.h"

template <class T, class LockPolicy = ZNullMutex, bool kSecondLinks = false>
class ZorvikList {
 public:
  using Element = T;
  using Lock = LockPolicy;

  ZorvikList() = default;
  // Leaves the elements alone: a list that must free them calls RemoveAll first.
  virtual ~ZorvikList() = default;
  ZorvikList(const ZorvikList&) = delete;
  ZorvikList& operator=(const ZorvikList&) = delete;

  // The link fields this list uses.
  static T*& NextLink(T* element) {
    if constexpr (kSecondLinks) {
      return element->next2;
    } else {
      return element->next;
    }
  }
  static T*& PrevLink(T* element) {
    if constexpr (kSecondLinks) {
      return element->prev2;
    } else {
      return element->prev;
    }
  }
  static T* Next(T* element) { return NextLink(element); }
  static T* Prev(T* element) { return PrevLink(element); }

  // Reading head and tail (and walking from them) needs the lock held by the
  // caller when other threads may change the list.
  T* GetHead() const { return head_; }
  T* GetTail() const { return tail_; }
  int32_t GetCount() const { return count_.load(std::memory_order_relaxed); }
  bool IsEmpty() const { return GetCount() == 0; }
  LockPolicy& GetLock() { return lock_; }

  // Links element at the tail.
  void Append(T* element) {
    ZScopedLock<LockPolicy> hold(lock_);
    NextLink(element) = nullptr;
    PrevLink(element) = tail_;
    if (tail_ != nullptr) {
      NextLink(tail_) = element;
    } else {
      head_ = element;
    }
    tail_ = element;
    SetCount(count_.load(std::memory_order_relaxed) + 1);
  }

  // Unlinks element, which must be in this list; it is not deleted.
  void Remove(T* element) {
    ZScopedLock<LockPolicy> hold(lock_);
    T* prev = PrevLink(element);
    T* next = NextLink(element);
    if (prev != nullptr) {
      NextLink(prev) = next;
    } else {
      head_ = next;
    }
    if (next != nullptr) {
      PrevLink(next) = prev;
    } else {
      tail_ = prev;
    }
    PrevLink(element) = nullptr;
    NextLink(element) = nullptr;
    SetCount(count_.load(std::memory_order_relaxed) - 1);
  }

  // Unlinks and returns the first element, or null when the list is empty.
  T* RemoveHead() {
    ZScopedLock<LockPolicy> hold(lock_);
    T* first = head_;
    if (first != nullptr) Remove(first);
    return first;
  }

  // Unlinks and deletes every element, each after it is unlinked. The lock is
  // held for the whole walk.
  void RemoveAll() { RemoveAll(true); }

  // With deleteElements false only forgets the elements: head, tail and count
  // are cleared, the elements' links are left as they were.
  void RemoveAll(bool deleteElements) {
    ZScopedLock<LockPolicy> hold(lock_);
    if (!deleteElements) {
      head_ = nullptr;
      tail_ = nullptr;
      SetCount(0);
      return;
    }
    while (T* first = head_) {
      Remove(first);
      delete first;
    }
  }

  // Reorders the elements by compare(a, b) (negative, 0, positive as strcmp).
  // The order of elements comparing equal is not defined.
  template <class Compare>
  void Sort(Compare compare) {
    ZScopedLock<LockPolicy> hold(lock_);
    const int32_t n = count_.load(std::memory_order_relaxed);
    if (n < 2) return;
    std::unique_ptr<T*[]> items(new T*[n]);
    int32_t i = 0;
    for (T* e = head_; e != nullptr; e = NextLink(e)) items[i++] = e;
    qsort_r(items.get(), static_cast<size_t>(n), sizeof(T*), &CompareThunk<Compare>, &compare);
    head_ = nullptr;
    tail_ = nullptr;
    SetCount(0);
    for (i = 0; i < n; ++i) Append(items[i]);
  }

 private:
  template <class Compare>
  static int CompareThunk(const void* a, const void* b, void* context) {
    Compare& compare = *static_cast<Compare*>(context);
    return compare(*static_cast<T* const*>(a), *static_cast<T* const*>(b));
  }

  // Writers hold the lock, so a plain store of the new value suffices; the
  // atomic lets GetCount read without it.
  void SetCount(int32_t n) { count_.store(n, std::memory_order_relaxed); }

  T* head_ = nullptr;
  T* tail_ = nullptr;
  LockPolicy lock_;
  std::atomic<int32_t> count_{0};
};

#endif  // ZORVIK_CORE_ZORVIK_LIST_H
