// ZVManagerProxyTable: what the monitor's manager proxy sends for each
// manager method, and how it treats the method's failure.
//
// One row per method in the interface's order, then the proxy's own methods
// (BackupConfig, IsConfiguredStrict). The wire columns (wire name,
// parameters in order with type and optional flag, reply parameters, step
// marks) have the shape of the service's dispatcher rows
// (manager/ManagerMethodHandlers.h), so a test lays both tables side by side
// and proxy and dispatcher cannot drift. The proxy's own columns follow:
// time-out, attempts, failure class, the answer of a swallowed failure and
// whether the method takes over the object handed in.
//
// Invariants:
//   1. Each interface method that has a wire form has exactly one row,
//      found by its method name; IsConfiguredStrict is the one row whose
//      wire name belongs to another row's method ("mgr.IsConfigured").
//   2. A row's parameters are the ones the proxy appends after
//      "objectHandle", in the order it appends them.
//   3. attempts >= 1; attempt n (from 0) waits timeout << n seconds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "manager/ManagerMethodHandlers.h"

// How a method treats a failed call.
enum class ZVProxyFailureClass : uint8_t {
  Propagate,      // P: the exception reaches the caller unchanged
  Rethrow,        // R: the method's frame is added and a copy is thrown
  TransportOnly,  // T: 109 and 134 as R; any other code gets the frame, is reported, the call returns
  Error,          // E: frame added, reported above level 1, decoding goes on with the empty reply
  Warning,        // W: reported above level 3 (no frame), the method answers its fallback
  OutSlot,        // O: a copy goes into the caller's exception slot, the method answers false
  Report,         // reported above level 1 with the row's text (no frame), the method answers its fallback
};

struct ZVManagerProxyRow {
  const char* method;    // the interface's name, "RunBackup"
  const char* wireName;  // "mgr.RunBackup"
  ManagerWireParam params[ManagerMethodRow::kMaxParams];
  ManagerWireParam replies[ManagerMethodRow::kMaxReplies];
  uint32_t steps;  // ManagerMethodStep bits, as the dispatcher's row has them

  // The proxy's own columns.
  int32_t timeout;  // seconds, first attempt
  int32_t attempts;
  ZVProxyFailureClass failureClass;
  int64_t fallback;     // a swallowed failure's answer (1 for true)
  bool takesOver;       // the object handed in is released by the proxy, whatever the outcome
  const char* report;   // Report rows: the text reported with the exception

  size_t ParamCount() const;
  size_t ReplyCount() const;
  // The time-out of attempt n (from 0).
  int32_t TimeoutOfAttempt(int32_t n) const { return timeout << n; }
};

// The rows, in slot order.
const ZVManagerProxyRow* GetManagerProxyTable(size_t& count);
// The row of a method name (exact), or null.
const ZVManagerProxyRow* FindManagerProxyRow(const char* method);
// The row of a method name; 89 "xAssertFailed" when the table lacks it.
const ZVManagerProxyRow& ManagerProxyRow(const char* method);
