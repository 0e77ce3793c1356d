// A job oracle for the folder-counting tests: each poll of
// BackupEnumerationActive takes the next scripted answer (whether the
// enumeration is still active and its counts so far), and the counts read
// after it are that answer's. Every call is recorded in a log the test
// keeps; a failure code set in the log makes the next call throw.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "backup/IBackupJobOracle.h"
#include "config/BackupDirectoryConfig.h"
#include "core/ZVException.h"

class ScriptedJobOracle : public IBackupJobOracle {
 public:
  struct Answer {
    bool active;
    int32_t files;
    int64_t bytes;
  };
  struct Log {
    std::vector<std::string> calls;  // "start <folder>", "cancel", "counts", "active"
    std::deque<Answer> answers;
    int32_t failCode = 0;    // not 0: every call throws it
    int32_t failNested = 0;  // a code nested in the thrown one; 0 none
  };

  explicit ScriptedJobOracle(Log& log) : log_(log) {}

  void StartBackupEnumeration(const BackupDirectoryConfig& folder, bool countTypes) override {
    Record("start " + std::string(folder.directoryName.GetValue().c_str()) + (countTypes ? " types" : ""));
  }
  void CancelBackupEnumeration() override { Record("cancel"); }
  void GetEnumerationCounts(int32_t& files, int64_t& bytes) override {
    Record("counts");
    files = current_.files;
    bytes = current_.bytes;
  }
  bool BackupEnumerationActive() override {
    Record("active");
    if (!log_.answers.empty()) {
      current_ = log_.answers.front();
      log_.answers.pop_front();
    }
    return current_.active;
  }

 private:
  void Record(const std::string& call) {
    log_.calls.push_back(call);
    if (log_.failCode == 0) return;
    ZVException failure(log_.failCode);
    if (log_.failNested != 0) {
      const ZVException nested(log_.failNested);
      failure.SetNestedException(&nested);
    }
    throw failure;
  }

  Log& log_;
  Answer current_{false, 0, 0};
};
