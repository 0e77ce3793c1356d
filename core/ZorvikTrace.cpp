#include "core/ZorvikTrace.h"

#include "core/ZVException.h"

std::atomic<int32_t> zorvikDebugLevel{3};

void TraceNewException(const ZVException& e) {
  // The sinks and the trace file are attached by the trace log proper; until
  // then building the description is all there is to do.
  (void)ZVException::GetDescription(1, &e, "Exception thrown");
}
