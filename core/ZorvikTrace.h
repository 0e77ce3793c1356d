// The trace log: level-gated diagnostic lines and exception reports.
//
// A statement of level n does nothing, not even format its arguments, while
// zorvikDebugLevel is below n. At level 5 (LEVEL_VERBOSE) every exception is
// traced once, where it is constructed.
#pragma once

#include <atomic>
#include <cstdint>

class ZVException;

inline constexpr int32_t LEVEL_VERBOSE = 5;

// The process-wide trace level, 3 unless the command line, the monitor or the
// configuration sets it. Read by every statement without a lock.
extern std::atomic<int32_t> zorvikDebugLevel;

// Traces a newly constructed exception ("Exception thrown" and its
// description). Called by ZVException's constructors at level 5 only.
void TraceNewException(const ZVException& e);
