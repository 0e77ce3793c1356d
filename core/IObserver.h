// IObserver<T>: the receiving side of the engine's observer pattern.
//
// An observer registers with an IObservable<T> under an id of its choosing
// (a bucket id, 0) and is then handed every event the observable announces,
// each as its own heap copy.
#pragma once

#include <cstdint>

template <class T>
class IObserver {
 public:
  // Called on the notifying thread, under the observable's list lock, with
  // the id the observer registered with. The observer owns event and
  // deletes it.
  virtual void OnEvent(int32_t id, T* event) = 0;

 protected:
  ~IObserver() = default;
};
