// The one time scale of the tests' bounded waits. A test waits for a state
// (a service's status, a window on the screen, a thread at a gate) with a
// limit meant only to end a test that hangs; on a busy machine everything
// is slower, so every such limit is multiplied by ZORVIK_TEST_TIME_SCALE: a
// number from 1 to 100 (default 1; anything else counts as 1).
// scripts/test.sh raises it when the machine is loaded. Nothing here makes
// a test wait longer when the state comes: only the give-up point moves.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>

inline double TestTimeScale() {
  static const double scale = [] {
    const char* text = std::getenv("ZORVIK_TEST_TIME_SCALE");
    if (text == nullptr || *text == 0) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && *end == 0 && value >= 1 && value <= 100 ? value : 1.0;
  }();
  return scale;
}

// limit times the scale, in milliseconds.
template <class Rep, class Period>
std::chrono::milliseconds ScaledLimit(std::chrono::duration<Rep, Period> limit) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(ms) * TestTimeScale()));
}
