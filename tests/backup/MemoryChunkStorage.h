// An in-memory vault storage for the chunk manager's tests: objects by chunk
// id, transfers in pieces like a network request, and scripted faults.
//
// A fault script lists, per chunk id, what successive attempts do: 0
// succeeds, any other number throws a ZVException with that code after the
// attempt moved some bytes (so callers must take back what they counted).
// Safe for concurrent calls.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "backup/IChunkStorage.h"
#include "core/ZVException.h"

class MemoryChunkStorage : public IChunkStorage {
 public:
  // Code 2 is a network error, 16 a plain failure, 37 not retryable.
  void ScriptWrites(int64_t chunkID, std::deque<int32_t> codes) {
    std::lock_guard<std::mutex> hold(lock_);
    writeScript_[chunkID] = std::move(codes);
  }
  void ScriptReads(int64_t chunkID, std::deque<int32_t> codes) {
    std::lock_guard<std::mutex> hold(lock_);
    readScript_[chunkID] = std::move(codes);
  }
  // Runs on the uploading thread before each write attempt (may block).
  void SetBeforeWrite(std::function<void(int64_t chunkID)> hook) { beforeWrite_ = std::move(hook); }
  // Keeps no bytes (a null storage for benchmarks).
  void SetDiscard(bool discard) { discard_ = discard; }
  void SetKey(const CStr& key) { key_ = key; }

  std::map<int64_t, std::string> Objects() {
    std::lock_guard<std::mutex> hold(lock_);
    return objects_;
  }
  void PutObject(int64_t chunkID, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    objects_[chunkID] = body;
  }
  void RemoveObject(int64_t chunkID) {
    std::lock_guard<std::mutex> hold(lock_);
    objects_.erase(chunkID);
  }
  int WriteAttempts(int64_t chunkID) {
    std::lock_guard<std::mutex> hold(lock_);
    return writeAttempts_[chunkID];
  }
  int ReadAttempts(int64_t chunkID) {
    std::lock_guard<std::mutex> hold(lock_);
    return readAttempts_[chunkID];
  }

  CStr GetEncryptionKey() override { return key_; }

  void WriteChunkFile(const CStr& vaultGUID, int64_t chunkID, int64_t length, ZorvikGetDataCallback source,
                      void* sourceContext, int32_t) override {
    if (beforeWrite_) beforeWrite_(chunkID);
    const int32_t fault = NextFault(writeScript_, writeAttempts_, chunkID);
    lastGUID_ = vaultGUID.c_str();
    std::string body;
    char buffer[kPiece];
    uint32_t n = 0;
    while (source(buffer, n, kPiece, sourceContext)) {
      body.append(buffer, n);
      if (fault != 0) Throw(fault, chunkID);
    }
    if (fault != 0) Throw(fault, chunkID);
    if (static_cast<int64_t>(body.size()) != length) throw ZVException(ZVCode::xFailed);
    if (discard_) return;
    std::lock_guard<std::mutex> hold(lock_);
    objects_[chunkID] = std::move(body);
  }

  void ReadChunkFile(const CStr&, int64_t chunkID, ZorvikReadDataCallback consumer, void* consumerContext,
                     int32_t) override {
    const int32_t fault = NextFault(readScript_, readAttempts_, chunkID);
    std::string body;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto found = objects_.find(chunkID);
      if (found == objects_.end()) throw ZVException(ZVCode::xFileNotFound);
      body = found->second;
    }
    ZorvikReadProgress progress;
    progress.context = consumerContext;
    progress.totalSize = static_cast<int64_t>(body.size());
    for (size_t at = 0; at < body.size(); at += kPiece) {
      const size_t n = std::min<size_t>(kPiece, body.size() - at);
      consumer(body.data() + at, static_cast<uint32_t>(n), progress);
      if (fault != 0) Throw(fault, chunkID);
    }
    if (fault != 0) Throw(fault, chunkID);
  }

  std::string lastGUID_;

 private:
  static constexpr uint32_t kPiece = 65536;

  int32_t NextFault(std::map<int64_t, std::deque<int32_t>>& script, std::map<int64_t, int>& attempts,
                    int64_t chunkID) {
    std::lock_guard<std::mutex> hold(lock_);
    ++attempts[chunkID];
    auto& codes = script[chunkID];
    if (codes.empty()) return 0;
    const int32_t code = codes.front();
    codes.pop_front();
    return code;
  }

  // The attempt number travels in the details, so a test can tell which
  // attempt's failure it received.
  [[noreturn]] void Throw(int32_t code, int64_t chunkID) {
    int attempt = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      attempt = std::max(writeAttempts_[chunkID], readAttempts_[chunkID]);
    }
    throw ZVException(code, __FILE__, __LINE__, "MemoryChunkStorage", "xScripted", nullptr,
                      CStrFormat("chunk %lld attempt %d", chunkID, attempt));
  }

  std::mutex lock_;
  std::map<int64_t, std::string> objects_;
  std::map<int64_t, std::deque<int32_t>> writeScript_;
  std::map<int64_t, std::deque<int32_t>> readScript_;
  std::map<int64_t, int> writeAttempts_;
  std::map<int64_t, int> readAttempts_;
  std::function<void(int64_t)> beforeWrite_;
  bool discard_ = false;
  CStr key_;
};
