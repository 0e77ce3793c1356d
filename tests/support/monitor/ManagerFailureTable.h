// How the monitor's manager proxy treats a failed call, method by method:
// the failure classes FakeManager follows when a test makes a method fail.
//
// The proxy will keep the same table (one entry per manager method); until
// it exists this file is the one place of it, and the proxy's table replaces
// it then, so that fake and proxy cannot drift.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_MANAGERFAILURETABLE_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_MANAGERFAILURETABLE_H

#include <cstdint>

enum class ManagerFailureClass {
  Propagate,      // P: the exception reaches the caller unchanged
  Rethrow,        // R: the method's frame is added, then it reaches the caller
  TransportOnly,  // T: 109 and 134 as R; any other code is reported, the call returns
  Error,          // E: reported (frame added), the call returns its fallback
  Warning,        // W: reported at level 4, the call returns its fallback
  OutSlot,        // O: a copy goes into the caller's exception slot, the call answers false
  Report,         // reported without a frame, the call returns its fallback
};

struct ManagerFailureEntry {
  const char* method;
  ManagerFailureClass failureClass;
  int64_t fallback;  // the answer of a swallowed failure (0, 1 for true)
};

// The entry of a method; null for a method the table does not name.
const ManagerFailureEntry* FindManagerFailureEntry(const char* method);

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_MANAGERFAILURETABLE_H
