#include "tests/support/monitor/ManagerFailureTable.h"

#include <cstring>
#include <vector>

namespace {

const std::vector<ManagerFailureEntry>& Entries() {
  static const std::vector<ManagerFailureEntry> entries = [] {
    std::vector<ManagerFailureEntry> out;
    size_t count = 0;
    const ZVManagerProxyRow* rows = GetManagerProxyTable(count);
    for (size_t i = 0; i < count; ++i) out.push_back({rows[i].method, rows[i].failureClass, rows[i].fallback, rows[i].report});
    return out;
  }();
  return entries;
}

}  // namespace

const ManagerFailureEntry* FindManagerFailureEntry(const char* method) {
  for (const ManagerFailureEntry& entry : Entries()) {
    if (std::strcmp(entry.method, method) == 0) return &entry;
  }
  return nullptr;
}
