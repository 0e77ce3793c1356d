// The ZVException a call throws, for tests that examine it.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "core/ZVException.h"

// The exception the call throws, or one of code 0 when it returns normally.
template <class F>
ZVException CaughtOrNone(F&& f) {
  try {
    f();
  } catch (const ZVException& e) {
    return e;
  }
  return ZVException(0);
}

// The exception the call throws; a call that returns normally is a test
// failure.
template <class F>
ZVException CaughtFrom(F&& f) {
  ZVException e = CaughtOrNone(std::forward<F>(f));
  if (e.GetCode() == 0) ADD_FAILURE() << "no exception";
  return e;
}
