// The ZVException a call throws, for tests that examine it; a call that
// returns normally is a test failure.
#pragma once

#include <gtest/gtest.h>

#include "core/ZVException.h"

template <class F>
ZVException CaughtFrom(F&& f) {
  try {
    f();
  } catch (const ZVException& e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  return ZVException();
}
