// ZObservable<T>: the observer list behind every IObservable<T> of the
// engine. Event sources derive from it and call NotifyObservers.
//
// Threads: registrations and notifications come from any thread; the list's
// lock (recursive) is held for every add, remove and walk, so a notification
// runs its observers one after another on the notifying thread, and an
// observer being removed is not called once RemoveObserver has returned. An
// observer's handler must not add or remove observers of the observable that
// is calling it.
//
// Invariants:
//   1. An observer is registered at most once.
//   2. Observers are notified in the order of their (latest) registration.
//   3. Each observer receives its own heap copy of an event.
#pragma once

#include <cstdint>

#include "core/IObservable.h"
#include "core/ZFastMutex.h"
#include "core/ZVException.h"
#include "core/ZorvikList.h"

// One registration: the observer and the id it registered with.
template <class T>
struct ZObserverListItem {
  IObserver<T>* observer = nullptr;
  int32_t id = 0;
  ZObserverListItem* prev = nullptr;
  ZObserverListItem* next = nullptr;
};

template <class T>
class ZObservable : public IObservable<T> {
 public:
  using Item = ZObserverListItem<T>;

  ZObservable() = default;
  ZObservable(const ZObservable&) = delete;
  ZObservable& operator=(const ZObservable&) = delete;
  // Removes every registration; the observers are not told.
  virtual ~ZObservable() { observers_.RemoveAll(); }

  // A null observer throws 89 "xAssertFailed".
  void AddObserver(IObserver<T>* observer, int32_t id) override {
    ZV_ASSERT(observer != nullptr);
    ZFastMutexLock hold(observers_.GetLock());
    RemoveObserver(observer);
    auto* item = new Item;
    item->observer = observer;
    item->id = id;
    observers_.Append(item);
  }

  void RemoveObserver(IObserver<T>* observer) override {
    ZFastMutexLock hold(observers_.GetLock());
    for (Item* item = observers_.GetHead(); item != nullptr; item = observers_.Next(item)) {
      if (item->observer == observer) {
        observers_.Remove(item);
        delete item;
        return;
      }
    }
  }

  // Hands every observer, in registration order, its own copy of event.
  void NotifyObservers(const T& event) {
    ZFastMutexLock hold(observers_.GetLock());
    for (Item* item = observers_.GetHead(); item != nullptr; item = observers_.Next(item)) {
      item->observer->OnEvent(item->id, new T(event));
    }
  }

  int32_t GetObserverCount() const { return observers_.GetCount(); }

 private:
  ZorvikList<Item, ZFastMutex> observers_;
};
