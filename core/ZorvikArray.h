// ZorvikArray: a pointer array that may own its elements.
//
// The program's ordinary list-by-index: jobs, settings, strings, search
// results. An owning array deletes its elements when they are removed
// (RemoveAt, RemoveAll) and when it is destroyed; a non-owning array hands
// them back and never deletes them. Growth and locking are those of
// ZorvikBasicArray.
//
// Ownership:
//   | operation            | owning array               | non-owning array        |
//   |----------------------|----------------------------|-------------------------|
//   | RemoveAt(i)          | deletes, returns null      | returns the element     |
//   | RemoveAll()          | deletes every element      | forgets them            |
//   | RemoveAll(false)     | deletes every element      | forgets them            |
//   | RemoveAll(true)      | deletes every element      | deletes every element   |
//   | destructor           | deletes every element      | forgets them            |
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/ZorvikBasicArray.h"

template <class T, class LockPolicy = ZNullMutex>
class ZorvikArray : public ZorvikBasicArray<T*, LockPolicy> {
  using Base = ZorvikBasicArray<T*, LockPolicy>;

 public:
  // compare(a, b, context): negative, 0 or positive as strcmp.
  using CompareFunction = int (*)(const T* a, const T* b, void* context);

  ZorvikArray() : Base(Base::kDefaultCapacity) {}
  explicit ZorvikArray(bool ownsElements, int32_t capacity = Base::kDefaultCapacity)
      : Base(capacity), ownsElements_(ownsElements) {}
  ~ZorvikArray() override { DeleteElements(ownsElements_); }

  // An owning array deletes its elements; see the ownership table above.
  void RemoveAll() override { RemoveAll(false); }

  // Deletes every element when deleteElements is set or the array owns its
  // elements, then empties the array as ZorvikBasicArray::RemoveAll.
  virtual void RemoveAll(bool deleteElements) {
    ZScopedLock<LockPolicy> hold(this->lock_);
    DeleteElements(deleteElements || ownsElements_);
    Base::RemoveAll();
  }

  // Takes the element at index out, moving the later ones down. An owning
  // array deletes it and answers null; a non-owning one answers the element.
  // An index outside [0, count) changes nothing and answers defaultElement.
  T* RemoveAt(int32_t index) {
    ZScopedLock<LockPolicy> hold(this->lock_);
    const int32_t count = this->GetCount();
    if (index < 0 || index >= count) return this->defaultElement_;
    T* element = this->data_[index];
    for (int32_t i = index; i + 1 < count; ++i) this->data_[i] = this->data_[i + 1];
    this->data_[count - 1] = nullptr;
    this->SetCount(count - 1);
    if (ownsElements_) {
      delete element;
      return nullptr;
    }
    return element;
  }

  // Takes the first n elements out (an owning array deletes them) and moves
  // the others down in one pass; n is held to [0, count].
  void RemoveFront(int32_t n) {
    ZScopedLock<LockPolicy> hold(this->lock_);
    const int32_t count = this->GetCount();
    if (n > count) n = count;
    if (n <= 0) return;
    if (ownsElements_) {
      for (int32_t i = 0; i < n; ++i) delete this->data_[i];
    }
    for (int32_t i = n; i < count; ++i) this->data_[i - n] = this->data_[i];
    for (int32_t i = count - n; i < count; ++i) this->data_[i] = nullptr;
    this->SetCount(count - n);
  }

  // Sorts the elements first..last (inclusive) by compare. A range outside
  // [0, count) is refused (89 "xAssertFailed"); an empty or one-element range
  // is left alone.
  void QuickSort(int32_t first, int32_t last, CompareFunction compare, void* context) {
    auto processRandom = [] { return static_cast<uint32_t>(std::rand()); };
    QuickSort(first, last, compare, context, processRandom);
  }
  // The same with the pivots drawn from random() (any callable answering an
  // unsigned number), for callers that must not share the process-wide rand().
  template <class Random>
  void QuickSort(int32_t first, int32_t last, CompareFunction compare, void* context, Random& random) {
    ZScopedLock<LockPolicy> hold(this->lock_);
    if (first >= last) return;
    ZV_ASSERT(first >= 0 && last < this->GetCount());
    SortRange(first, last, compare, context, random);
  }

  bool OwnsElements() const { return ownsElements_; }
  void SetOwnsElements(bool owns) { ownsElements_ = owns; }

 private:
  void DeleteElements(bool deleteThem) {
    if (!deleteThem) return;
    const int32_t count = this->GetCount();
    for (int32_t i = 0; i < count; ++i) {
      T* element = this->data_[i];
      this->data_[i] = nullptr;
      delete element;
    }
  }

  // Lomuto partition around a random pivot: the elements comparing 0 or less
  // against the pivot go to the front, the pivot goes between the two parts.
  // The smaller part is sorted by recursion and the larger by iteration, so
  // the depth stays logarithmic even when most keys are equal.
  template <class Random>
  void SortRange(int32_t first, int32_t last, CompareFunction compare, void* context, Random& random) {
    T** data = this->data_;
    while (first < last) {
      const int32_t pivotIndex = first + static_cast<int32_t>(random() % static_cast<uint32_t>(last - first));
      std::swap(data[pivotIndex], data[last]);
      const T* pivot = data[last];
      int32_t store = first;
      for (int32_t i = first; i < last; ++i) {
        if (compare(data[i], pivot, context) <= 0) std::swap(data[i], data[store++]);
      }
      std::swap(data[store], data[last]);
      if (store - first < last - store) {
        SortRange(first, store - 1, compare, context, random);
        first = store + 1;
      } else {
        SortRange(store + 1, last, compare, context, random);
        last = store - 1;
      }
    }
  }

  bool ownsElements_ = false;
};
