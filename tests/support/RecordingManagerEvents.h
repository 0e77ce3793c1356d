// A ZorvikManagerEvents sink that records what the trace log hands it, and a
// scope that installs it as the process's sink at a given trace level.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikTrace.h"

class RecordingManagerEvents : public ZorvikManagerEvents {
 public:
  struct Report {
    int severity = 0;
    int32_t code = 0;
    std::string message;
    std::string details;
    std::vector<std::string> frames;  // origin first
  };

  void OnDebugPrint(const CStr& line) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(line.c_str(), line.Length());
  }
  void OnException(int severity, const ZVException& e, const CStr& message) override {
    Report r;
    r.severity = severity;
    r.code = e.GetCode();
    r.message.assign(message.c_str(), message.Length());
    r.details.assign(e.GetErrorDetails().c_str(), e.GetErrorDetails().Length());
    for (const ZVException::StackFrame* f = &e.GetOrigin(); f != nullptr; f = f->next.get()) {
      r.frames.emplace_back(f->function.c_str(), f->function.Length());
    }
    std::lock_guard<std::mutex> guard(lock_);
    reports_.push_back(r);
  }
  void OnClearException(uint32_t exceptionActivityID) override {
    std::lock_guard<std::mutex> guard(lock_);
    clears_.push_back(exceptionActivityID);
  }

  std::vector<Report> Reports() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  std::vector<uint32_t> Clears() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clears_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Report> reports_;
  std::vector<std::string> lines_;
  std::vector<uint32_t> clears_;
};

// Installs a recording sink as the application's events and sets the trace
// level for a scope; restores both afterwards.
class ScopedRecordingEvents {
 public:
  explicit ScopedRecordingEvents(int32_t level) : savedLevel_(zorvikDebugLevel.load()) {
    zorvikDebugLevel.store(level);
    ZorvikProcessSinks::SetApplicationEvents(&events_);
  }
  ~ScopedRecordingEvents() {
    ZorvikProcessSinks::SetApplicationEvents(nullptr);
    zorvikDebugLevel.store(savedLevel_);
  }
  ScopedRecordingEvents(const ScopedRecordingEvents&) = delete;
  ScopedRecordingEvents& operator=(const ScopedRecordingEvents&) = delete;

  const RecordingManagerEvents& events() const { return events_; }

 private:
  int32_t savedLevel_;
  RecordingManagerEvents events_;
};
