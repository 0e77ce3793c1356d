// The bound of the debug-log window's text. At trace level 5 a long run
// sends lines without end; the window keeps the newest and drops the oldest
// whole lines once the text grows past kDebugLogCapChars.
#ifndef ZORVIK_MONITOR_MODEL_DEBUGLOGTEXT_H
#define ZORVIK_MONITOR_MODEL_DEBUGLOGTEXT_H

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "core/CStr.h"

inline constexpr size_t kDebugLogCapChars = size_t{1} << 20;

// How many characters to drop from the front of text so that it holds at
// most cap characters: 0 while it fits; otherwise up to the end of a line,
// leaving at most cap * 7 / 8 (so that trimming does not run on every line
// that follows). A single line longer than that is cut inside the line.
size_t DebugLogExcess(std::wstring_view text, size_t cap = kDebugLogCapChars);
// The same on UTF-8 text, counted in bytes; never cuts inside a character.
size_t DebugLogExcess(std::string_view text, size_t cap = kDebugLogCapChars);

// Trace lines on their way to the debug-log window: any thread appends, the
// GUI thread takes them on its tick. Held to the window's bound, so lines
// logged while no window takes them cannot grow without end.
class PendingDebugText {
 public:
  // Appends timeText, ": " and text with every CR LF made LF.
  void Append(const CStr& timeText, const CStr& text);
  // What was appended since the last call (UTF-8); empties the text.
  std::string Take();

 private:
  std::mutex lock_;  // guards text_
  std::string text_;
};

#endif  // ZORVIK_MONITOR_MODEL_DEBUGLOGTEXT_H
