// A ZorvikManagerEvents sink that records what reaches it, installed as the
// process's application sink for the life of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikTrace.h"

class RecordingEventSink : public ZorvikManagerEvents {
 public:
  struct Report {
    int severity;
    int code;
    std::string message;
  };

  RecordingEventSink() { ZorvikProcessSinks::SetApplicationEvents(this); }
  ~RecordingEventSink() override { ZorvikProcessSinks::SetApplicationEvents(nullptr); }

  void OnDebugPrint(const CStr& line) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(line.c_str(), line.Length());
  }
  void OnException(int severity, const ZVException& e, const CStr& message) override {
    std::lock_guard<std::mutex> guard(lock_);
    reports_.push_back({severity, e.GetCode(), std::string(message.c_str(), message.Length())});
  }
  void OnClearException(uint32_t id) override {
    std::lock_guard<std::mutex> guard(lock_);
    cleared_.push_back(id);
  }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  std::vector<Report> reports() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  std::vector<Report> reports_;
  std::vector<uint32_t> cleared_;
};

// Sets the trace level for a scope.
class TraceLevelScope {
 public:
  explicit TraceLevelScope(int level) : old_(zorvikDebugLevel.exchange(level)) {}
  ~TraceLevelScope() { zorvikDebugLevel.store(old_); }

 private:
  int old_;
};
