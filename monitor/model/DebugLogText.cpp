#include "monitor/model/DebugLogText.h"

size_t DebugLogExcess(std::wstring_view text, size_t cap) {
  if (text.size() <= cap) return 0;
  const size_t keep = cap - cap / 8;
  const size_t minimum = text.size() - keep;
  const size_t lineEnd = text.find(L'\n', minimum > 0 ? minimum - 1 : 0);
  if (lineEnd == std::wstring_view::npos || lineEnd + 1 >= text.size()) return minimum;
  return lineEnd + 1;
}
