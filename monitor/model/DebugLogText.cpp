#include "monitor/model/DebugLogText.h"

namespace {

template <class Char>
size_t Excess(std::basic_string_view<Char> text, size_t cap) {
  if (text.size() <= cap) return 0;
  const size_t keep = cap - cap / 8;
  const size_t minimum = text.size() - keep;
  const size_t lineEnd = text.find(Char('\n'), minimum > 0 ? minimum - 1 : 0);
  if (lineEnd == std::basic_string_view<Char>::npos || lineEnd + 1 >= text.size()) return minimum;
  return lineEnd + 1;
}

}  // namespace

size_t DebugLogExcess(std::wstring_view text, size_t cap) { return Excess(text, cap); }

size_t DebugLogExcess(std::string_view text, size_t cap) {
  size_t drop = Excess(text, cap);
  // Continuation bytes belong to the character cut: drop them too.
  while (drop > 0 && drop < text.size() && (static_cast<unsigned char>(text[drop]) & 0xC0) == 0x80) ++drop;
  return drop;
}

void PendingDebugText::Append(const CStr& timeText, const CStr& text) {
  std::string line(timeText.c_str());
  line += ": ";
  const std::string_view in(text.c_str(), text.Length());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    line += in[i];
  }
  std::lock_guard hold(lock_);
  text_ += line;
  text_.erase(0, DebugLogExcess(std::string_view(text_)));
}

std::string PendingDebugText::Take() {
  std::lock_guard hold(lock_);
  std::string taken;
  taken.swap(text_);
  return taken;
}
