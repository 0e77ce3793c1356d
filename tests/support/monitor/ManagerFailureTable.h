// How the monitor's manager proxy treats a failed call, method by method:
// the failure classes FakeManager follows when a test makes a method fail.
//
// The entries are read from the proxy's own table
// (service/ZVManagerProxyTable.h), so that fake and proxy cannot drift.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_MANAGERFAILURETABLE_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_MANAGERFAILURETABLE_H

#include <cstdint>

#include "service/ZVManagerProxyTable.h"

using ManagerFailureClass = ZVProxyFailureClass;

struct ManagerFailureEntry {
  const char* method;
  ManagerFailureClass failureClass;
  int64_t fallback;    // the answer of a swallowed failure (0, 1 for true)
  const char* report;  // Report entries: the text reported with the exception
};

// The entry of a method; null for a method the proxy's table does not name.
const ManagerFailureEntry* FindManagerFailureEntry(const char* method);

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_MANAGERFAILURETABLE_H
