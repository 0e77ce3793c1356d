// The drive's file copies with several threads: an upload at the last close
// holds up neither other paths of the same table bucket nor, beyond its own
// end, a new open of its path, which then reuses the uploaded copy.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "LayerTestSupport.h"
#include "ZVFSTestSupport.h"
#include "core/ZorvikHash.h"
#include "support/TestTimeScale.h"

namespace {

// An in-memory disk for several threads; the upload of one path waits until
// the test lets it go.
class BlockingDisk : public ZorvikAPI {
 public:
  void AddFile(const std::string& path, const std::string& content, int64_t time) {
    std::lock_guard<std::mutex> hold(lock_);
    disk_.AddFile(path, content, time);
  }
  std::string Content(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    const InMemoryZorvikAPI::Node* node = disk_.Find(path);
    return node != nullptr ? node->content : "<none>";
  }
  int Reads() {
    std::lock_guard<std::mutex> hold(lock_);
    return reads_;
  }
  void Block(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    blocked_ = path;
  }
  bool WaitUntilUploadWaits() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, ScaledLimit(std::chrono::seconds(10)), [&] { return waiting_; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    blocked_.clear();
    changed_.notify_all();
  }

  void CreateDirectoryW(const CStr& path, int32_t logID) override {
    std::lock_guard<std::mutex> hold(lock_);
    disk_.CreateDirectoryW(path, logID);
  }
  void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked, bool noCache,
                int32_t logID) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++reads_;
    disk_.ReadFile(path, callback, context, untracked, noCache, logID);
  }
  void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                 bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                 BackupJobConfig* jobConfig) override {
    std::unique_lock<std::mutex> hold(lock_);
    if (path == blocked_.c_str()) {
      waiting_ = true;
      changed_.notify_all();
      // Bounded: a test that forgets to release fails instead of hanging.
      changed_.wait_for(hold, std::chrono::seconds(10), [&] { return blocked_.empty(); });
    }
    disk_.WriteFile(path, size, callback, context, noCache, untracked, attributes, bytesSent, etag, logID,
                    jobConfig);
  }
  DirectoryEntry* GetDirectoryEntry(const CStr& path) override {
    std::lock_guard<std::mutex> hold(lock_);
    return disk_.GetDirectoryEntry(path);
  }
  DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) override {
    std::lock_guard<std::mutex> hold(lock_);
    return disk_.GetDirectoryListing(path, exists);
  }
  void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) override {
    std::lock_guard<std::mutex> hold(lock_);
    disk_.SetFileAttributesW(path, attributes, logID);
  }
  void CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move, bool copyOption,
                    int32_t logID) override {
    std::lock_guard<std::mutex> hold(lock_);
    disk_.CopyMovePath(source, destination, overwrite, move, copyOption, logID);
  }
  void Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) override {
    std::lock_guard<std::mutex> hold(lock_);
    disk_.Delete(path, logID, jobConfig);
  }
  void StartArchiveCleanup(int32_t) override {}
  void StartConsistencyCheck() override {}
  CStr GetOperationReportXML() override { return CStr(); }
  OperationReport* GetOperationReport(OperationReport* report) override { return report; }
  bool HasAccess(int32_t) override { return true; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  InMemoryZorvikAPI disk_;
  std::string blocked_;
  bool waiting_ = false;
  int reads_ = 0;
};

using ZVFSCacheThreadTest = ZVFSFixtureOf<BlockingDisk>;

TEST_F(ZVFSCacheThreadTest, UploadAtCloseBlocksNeitherItsBucketNorTheNextOpenOfItsPath) {
  const std::string slow = "/slow.bin";
  std::string other;
  for (int i = 0; other.empty(); ++i) {
    const std::string candidate = "/other" + std::to_string(i);
    if (HashString(candidate.c_str(), 25) == HashString(slow.c_str(), 25)) other = candidate;
  }
  disk.AddFile(other, "other", 1500);
  disk.Block(slow);

  ZVFSFile* file = cache->OpenFile(CStr(slow.c_str()), 0);
  cache->CacheFileIfNeeded(file, true, nullptr);
  WriteAt(file, "slow upload", 0);
  auto closing = std::async(std::launch::async, [&] { cache->CloseFile(file); });
  ASSERT_TRUE(disk.WaitUntilUploadWaits());

  // Another path of the same bucket opens, downloads, changes, uploads and
  // closes while the first upload hangs.
  ZVFSFile* second = cache->OpenFile(CStr(other.c_str()), 0);
  cache->CacheFileIfNeeded(second, false, nullptr);
  WriteAt(second, "O", 0);
  cache->CloseFile(second);
  EXPECT_EQ("Other", disk.Content(other));

  // An open of the uploading path waits for the upload, then reuses its copy.
  auto reopening = std::async(std::launch::async, [&] {
    ZVFSFile* again = cache->OpenFile(CStr(slow.c_str()), 0);
    bool downloaded = true;
    cache->CacheFileIfNeeded(again, false, &downloaded);
    const std::string text = ReadAll(again);
    cache->CloseFile(again);
    return std::make_pair(downloaded, text);
  });
  EXPECT_EQ(std::future_status::timeout, reopening.wait_for(std::chrono::milliseconds(50)));
  const int readsBefore = disk.Reads();
  disk.Release();
  closing.get();
  const auto [downloaded, text] = reopening.get();
  EXPECT_FALSE(downloaded);
  EXPECT_EQ("slow upload", text);
  EXPECT_EQ(readsBefore, disk.Reads());
  EXPECT_EQ("slow upload", disk.Content(slow));
}

TEST_F(ZVFSCacheThreadTest, HandlesOfManyThreadsWriteTheirOwnRangesOfOneCopy) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 50;
  disk.AddFile("/shared", "", 1500);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ZVFSFile* file = cache->OpenFile(CStr("/shared"), 0);
      cache->CacheFileIfNeeded(file, false, nullptr);
      for (int i = 0; i < kWrites; ++i) {
        const char c = static_cast<char>('a' + t);
        uint32_t put = 0;
        EXPECT_TRUE(file->Write(&c, 1, &put, t * kWrites + i));
      }
      cache->CloseFile(file);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::string expected;
  for (int t = 0; t < kThreads; ++t) expected += std::string(kWrites, static_cast<char>('a' + t));
  EXPECT_EQ(expected, disk.Content("/shared"));
  EXPECT_EQ(1, disk.Reads());
  EXPECT_EQ(0, cache->GetOpenCount());
}

}  // namespace
