// IObservable<T>: what the engine's event sources offer their observers
// (the online disk's file changes, the sync folders' change sources, the
// disk layer's folder-change notifications). ZObservable<T> implements it.
#pragma once

#include <cstdint>

#include "core/IObserver.h"

template <class T>
class IObservable {
 public:
  // Registers observer with id; an observer already registered moves to the
  // end with the new id.
  virtual void AddObserver(IObserver<T>* observer, int32_t id) = 0;
  // Removes the registration of observer, if any.
  virtual void RemoveObserver(IObserver<T>* observer) = 0;

 protected:
  ~IObservable() = default;
};
