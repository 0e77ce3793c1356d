// The bound of the debug-log window's text. At trace level 5 a long run
// sends lines without end; the window keeps the newest and drops the oldest
// whole lines once the text grows past kDebugLogCapChars.
#ifndef ZORVIK_MONITOR_MODEL_DEBUGLOGTEXT_H
#define ZORVIK_MONITOR_MODEL_DEBUGLOGTEXT_H

#include <cstddef>
#include <string_view>

inline constexpr size_t kDebugLogCapChars = size_t{1} << 20;

// How many characters to drop from the front of text so that it holds at
// most cap characters: 0 while it fits; otherwise up to the end of a line,
// leaving at most cap * 7 / 8 (so that trimming does not run on every line
// that follows). A single line longer than that is cut inside the line.
size_t DebugLogExcess(std::wstring_view text, size_t cap = kDebugLogCapChars);

#endif  // ZORVIK_MONITOR_MODEL_DEBUGLOGTEXT_H
