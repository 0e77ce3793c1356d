// Shared pieces of the vault restore tests: a restore operation that hands
// its counters to the test when the worker deletes it, and file helpers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "backup/BackupOperation.h"

struct RestoreOutcome {
  int32_t itemsRestored = -1;
  int32_t errorCount = -1;
  int64_t totalRestoreSize = -1;
  std::string resultText;
  bool done = false;
};

class RecordedRestore : public BackupOperationRestore {
 public:
  RecordedRestore(RestoreOutcome& outcome, std::mutex& lock, std::condition_variable& signal)
      : outcome_(outcome), lock_(lock), signal_(signal) {}
  ~RecordedRestore() override {
    std::lock_guard<std::mutex> hold(lock_);
    outcome_ = {itemsRestored.load(), errorCount.load(), totalRestoreSize.load(),
                std::string(resultText.c_str(), resultText.Length()), true};
    signal_.notify_all();
  }

 private:
  RestoreOutcome& outcome_;
  std::mutex& lock_;
  std::condition_variable& signal_;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}
