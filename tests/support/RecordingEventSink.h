// A recording sink installed as the process's application events for the
// life of the object, and a scope that sets the trace level.
#pragma once

#include <string>
#include <vector>

#include "core/ZorvikTrace.h"
#include "support/RecordingManagerEvents.h"

class RecordingEventSink : public RecordingManagerEvents {
 public:
  RecordingEventSink() { ZorvikProcessSinks::SetApplicationEvents(this); }
  ~RecordingEventSink() override { ZorvikProcessSinks::SetApplicationEvents(nullptr); }

  std::vector<std::string> lines() const { return Lines(); }
  std::vector<Report> reports() const { return Reports(); }
};

// Sets the trace level for a scope.
class TraceLevelScope {
 public:
  explicit TraceLevelScope(int level) : old_(zorvikDebugLevel.exchange(level)) {}
  ~TraceLevelScope() { zorvikDebugLevel.store(old_); }

 private:
  int old_;
};
