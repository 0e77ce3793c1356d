// The locking storage request over a fake storage whose writes and deletes
// wait at gates the test opens, so every interleaving of the table of
// outcomes is reached on purpose rather than by timing.
#include "onlinedisk/LockingStorageRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ZVException.h"
#include "support/CaughtException.h"
#include "support/ThreadWaits.h"

namespace {

// What one call of the fake does: wait at its gate (when one is set), then
// fail or act.
struct Step {
  Gate gate;
  bool waits = false;
  bool fails = false;
};

// A storage with WriteFile and DeleteFileW only: objects in a map, one
// scripted step per call (keyed "write:<name>" / "delete:<name>", used in
// order; calls without a script act at once).
class FakeStorage {
 public:
  virtual ~FakeStorage() = default;

  virtual int64_t WriteFile(const char* key, int64_t, DataSource source, void* sourceData, bool, const char*,
                            CStr*) {
    started.fetch_add(1);
    running.fetch_add(1);
    maxRunning.store(std::max(maxRunning.load(), running.load()));
    std::string content;
    char buffer[64];
    uint32_t count = 0;
    while (source != nullptr && source(buffer, count, sizeof buffer, sourceData)) content.append(buffer, count);
    const bool ok = Run("write:", key);
    running.fetch_sub(1);
    if (!ok) ZV_THROW(xHTTPBadResult, "write of %s refused", key);
    std::lock_guard<std::mutex> hold(lock);
    objects[key] = content;
    return 0;
  }

  virtual void DeleteFileW(const char* key) {
    deletes.fetch_add(1);
    if (!Run("delete:", key)) ZV_THROW(xHTTPBadResult, "delete of %s refused", key);
    std::lock_guard<std::mutex> hold(lock);
    objects.erase(key);
  }

  Step& Script(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock);
    auto step = std::make_shared<Step>();
    script[call].push_back(step);
    return *step;
  }
  bool Has(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock);
    return objects.count(key) != 0;
  }
  std::string Content(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock);
    return objects[key];
  }

  std::atomic<int> started{0};
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
  std::atomic<int> deletes{0};

 private:
  bool Run(const char* kind, const char* key) {
    std::shared_ptr<Step> step;
    {
      std::lock_guard<std::mutex> hold(lock);
      auto& steps = script[std::string(kind) + key];
      if (!steps.empty()) {
        step = steps.front();
        steps.erase(steps.begin());
      }
    }
    if (step == nullptr) return true;
    if (step->waits) step->gate.Pass();
    return !step->fails;
  }

  std::mutex lock;
  std::map<std::string, std::string> objects;
  std::map<std::string, std::vector<std::shared_ptr<Step>>> script;
};

bool FromText(char* buffer, uint32_t& count, uint32_t maximum, void* data) {
  auto& text = *static_cast<std::string*>(data);
  if (text.empty()) return false;
  count = std::min<uint32_t>(maximum, static_cast<uint32_t>(text.size()));
  memcpy(buffer, text.data(), count);
  text.erase(0, count);
  return true;
}

class LockingRequest : public ::testing::Test {
 protected:
  // Writes content under key on a thread of its own; the exception code (0
  // for none) lands in *code.
  std::thread Write(const std::string& key, const std::string& content, std::atomic<int>* code = nullptr) {
    return std::thread([this, key, content, code] {
      std::string text = content;
      int result = 0;
      try {
        storage.WriteFile(key.c_str(), static_cast<int64_t>(text.size()), FromText, &text, false, nullptr, nullptr);
      } catch (const ZVException& e) {
        result = e.GetCode();
      }
      if (code != nullptr) code->store(result);
    });
  }
  Step& Blocked(const std::string& call, bool fails = false) {
    Step& step = storage.Script(call);
    step.waits = true;
    step.fails = fails;
    return step;
  }

  LockingStorageRequest<FakeStorage> storage;
};

TEST_F(LockingRequest, SecondUploadOfOneNameWaitsForTheFirst) {
  Step& first = Blocked("write:x");
  std::thread a = Write("x", "A");
  ASSERT_TRUE(WaitFor([&] { return first.gate.arrived.load() == 1; }));
  std::thread b = Write("x", "B");
  ASSERT_TRUE(WaitFor([&] { return storage.GetWaiterCount("x") == 1; }));
  EXPECT_EQ(1, storage.started.load());  // B has not reached the storage
  first.gate.open = true;
  a.join();
  b.join();
  EXPECT_EQ(1, storage.maxRunning.load());
  EXPECT_EQ("B", storage.Content("x"));
  EXPECT_EQ(0, storage.GetLockedCount());
}

TEST_F(LockingRequest, UploadsOfDifferentNamesOverlap) {
  Step& x = Blocked("write:x");
  Step& y = Blocked("write:y");
  std::thread a = Write("x", "A");
  std::thread b = Write("y", "B");
  EXPECT_TRUE(WaitFor([&] { return x.gate.arrived.load() == 1 && y.gate.arrived.load() == 1; }));
  EXPECT_EQ(2, storage.running.load());
  x.gate.open = y.gate.open = true;
  a.join();
  b.join();
  EXPECT_EQ(0, storage.GetLockedCount());
}

TEST_F(LockingRequest, DeleteDuringUploadRunsAtOnceAndWinsAfterwards) {
  Step& upload = Blocked("write:x");
  std::thread a = Write("x", "A");
  ASSERT_TRUE(WaitFor([&] { return upload.gate.arrived.load() == 1; }));
  storage.DeleteFileW("x");  // does not wait for the upload
  EXPECT_EQ(1, storage.deletes.load());
  upload.gate.open = true;
  a.join();
  EXPECT_FALSE(storage.Has("x"));
  EXPECT_EQ(2, storage.deletes.load());
  EXPECT_EQ(0, storage.GetLockedCount());
}

TEST_F(LockingRequest, DeleteDuringAFailedUploadStillRunsAndTheTableEmpties) {
  Step& upload = Blocked("write:x", true);
  std::atomic<int> code{-1};
  std::thread a = Write("x", "A", &code);
  ASSERT_TRUE(WaitFor([&] { return upload.gate.arrived.load() == 1; }));
  storage.DeleteFileW("x");
  upload.gate.open = true;
  a.join();
  EXPECT_EQ(9, code.load());  // the upload's own failure
  EXPECT_EQ(2, storage.deletes.load());
  EXPECT_EQ(0, storage.GetLockedCount());
  // The name is free again: a later upload runs without a pending delete.
  std::thread b = Write("x", "B");
  b.join();
  EXPECT_EQ("B", storage.Content("x"));
}

TEST_F(LockingRequest, AFailingRepeatedDeleteFailsTheUpload) {
  Step& upload = Blocked("write:x");
  storage.Script("delete:x");                  // the caller's delete works
  storage.Script("delete:x").fails = true;     // the repeated one fails
  std::atomic<int> code{-1};
  std::thread a = Write("x", "A", &code);
  ASSERT_TRUE(WaitFor([&] { return upload.gate.arrived.load() == 1; }));
  storage.DeleteFileW("x");
  upload.gate.open = true;
  a.join();
  EXPECT_EQ(9, code.load());
  EXPECT_TRUE(storage.Has("x"));  // the caller learns that the object is still there
  EXPECT_EQ(0, storage.GetLockedCount());
}

TEST_F(LockingRequest, WaitingUploadAfterDeleteKeepsItsObject) {
  Step& first = Blocked("write:x");
  std::thread a = Write("x", "A");
  ASSERT_TRUE(WaitFor([&] { return first.gate.arrived.load() == 1; }));
  std::thread b = Write("x", "B");
  ASSERT_TRUE(WaitFor([&] { return storage.GetWaiterCount("x") == 1; }));
  storage.DeleteFileW("x");
  first.gate.open = true;
  a.join();
  b.join();
  EXPECT_EQ("B", storage.Content("x"));
  EXPECT_EQ(2, storage.deletes.load());  // the caller's and A's repetition, none after B
}

TEST_F(LockingRequest, UploadWaitsForARunningDeleteAndSecondDeleteDoesNot) {
  Step& removal = Blocked("delete:x");
  std::thread d([this] { storage.DeleteFileW("x"); });
  ASSERT_TRUE(WaitFor([&] { return removal.gate.arrived.load() == 1; }));
  storage.DeleteFileW("x");  // runs at once beside the first
  EXPECT_EQ(2, storage.deletes.load());
  std::thread w = Write("x", "new");
  ASSERT_TRUE(WaitFor([&] { return storage.GetWaiterCount("x") == 1; }));
  EXPECT_EQ(0, storage.started.load());
  removal.gate.open = true;
  d.join();
  w.join();
  EXPECT_EQ("new", storage.Content("x"));  // the first delete cleared the second's mark
  EXPECT_EQ(2, storage.deletes.load());
}

TEST_F(LockingRequest, PoolGrowsBeyondTenCellsAndReusesThem) {
  constexpr int kWriters = 12;
  EXPECT_EQ(10, storage.GetPoolCells());
  std::vector<Step*> steps;
  for (int i = 0; i < kWriters; ++i) steps.push_back(&Blocked("write:n" + std::to_string(i)));
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) threads.push_back(Write("n" + std::to_string(i), "c"));
  ASSERT_TRUE(WaitFor([&] { return storage.running.load() == kWriters; }));
  EXPECT_EQ(kWriters, storage.GetLockedCount());
  const int32_t grown = storage.GetPoolCells();
  EXPECT_GE(grown, kWriters);
  for (Step* step : steps) step->gate.open = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, storage.GetLockedCount());
  threads.clear();
  for (int i = 0; i < kWriters; ++i) threads.push_back(Write("m" + std::to_string(i), "c"));
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(grown, storage.GetPoolCells());
}

}  // namespace
