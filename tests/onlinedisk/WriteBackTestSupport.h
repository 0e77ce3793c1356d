// The fixture of the write-back tests: the layer fixture's in-memory layout
// with a ZorvikAsync over it, an online check the test scripts, and waits
// that are only recorded. The worker thread is not started: tests run the
// worker's passes on their own thread (RunNextQueuedOperation), so every
// step happens in a known order.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "LayerTestSupport.h"
#include "onlinedisk/ZorvikAsync.h"
#include "support/RecordingManagerEvents.h"

// An attribute list of one name and value.
inline CStr Attr(const char* name, const char* value) {
  CStr list;
  list.SetAttribute(name, value);
  return list;
}

class WriteBackFixture : public LayerFixture {
 protected:
  void SetUp() override {
    LayerFixture::SetUp();
    global.cacheDirectory.SetValue(CStr(folder.Path().string().c_str()));
    config.globalConfig = &global;
    // No version archive: listings then hold only what the tests write.
    config.archiveFlag.SetValue(0);
    MakeAsync();
  }

  void TearDown() override {
    async.reset();
    LayerFixture::TearDown();
  }

  void MakeAsync() {
    async = std::make_unique<ZorvikAsync>(layout.get());
    ZorvikAsyncTiming timing;
    timing.now = [this] { return now.load(); };
    timing.sleepMs = [this](uint32_t ms) {
      std::function<void(uint32_t)> hook;
      {
        std::lock_guard<std::mutex> hold(lock);
        asyncSleeps.push_back(ms);
        hook = onSleep;
      }
      if (hook) hook(ms);
    };
    timing.isOnline = [this](bool /*useCache*/) {
      std::lock_guard<std::mutex> hold(lock);
      if (onlineAnswers.empty()) return online;
      const bool answer = onlineAnswers.front();
      onlineAnswers.pop_front();
      return answer;
    };
    async->SetTiming(timing);
    async->LoadQueuedOperations();
  }

  // Public so that table rows can call it.
 public:
  void AWrite(const std::string& path, const std::string& content, const CStr* attributes = nullptr) {
    TextWriteSource source{content};
    async->WriteFile(CStr(path.c_str()), static_cast<int64_t>(content.size()), TextWriteSource::Get, &source, false,
                     false, attributes, nullptr, nullptr, 0, nullptr);
  }

 protected:
  // Runs the worker's passes until the queue is empty (bounded).
  void Drain() {
    for (int i = 0; i < 200 && async->RunNextQueuedOperation(); ++i) {
    }
  }

  std::string ARead(const std::string& path) {
    std::string content;
    async->ReadFile(CStr(path.c_str()), CollectRead, &content, false, false, 0);
    return content;
  }

  // The stored queue, oldest first.
  struct StoredOperation {
    int32_t type;
    std::string path;
    std::string source;
    std::string attributes;
    bool attrset;
  };
  std::vector<StoredOperation> StoredQueue() {
    QueuedOperationList list;
    QueuedOperationPool pool(4);
    layout->GetCacheDB().GetQueuedOperations(list, pool);
    std::vector<StoredOperation> rows;
    while (QueuedOperation* op = list.RemoveHead()) {
      rows.push_back({op->optype, AsString(op->path), AsString(op->srcpath), AsString(op->attributes), op->attrset});
      pool.Free(op);
    }
    return rows;
  }

  // Full paths of a listing (null: "none").
  static std::set<std::string> Names(DirectoryList* listing) {
    std::set<std::string> names;
    if (listing == nullptr) return {"none"};
    for (DirectoryEntry* e = listing->GetHead(); e != nullptr; e = listing->Next(e)) names.insert(e->fileName);
    delete listing;
    return names;
  }

  std::vector<std::filesystem::path> FailedUploads() {
    std::vector<std::filesystem::path> files;
    const auto where = folder.Path() / "FailedUploads";
    if (!std::filesystem::exists(where)) return files;
    for (const auto& f : std::filesystem::directory_iterator(where)) files.push_back(f.path());
    return files;
  }

  static std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  GlobalConfig global;
  std::unique_ptr<ZorvikAsync> async;
  std::mutex lock;  // guards the three below
  std::vector<uint32_t> asyncSleeps;
  std::function<void(uint32_t)> onSleep;
  std::deque<bool> onlineAnswers;  // answered first, then `online`
  bool online = true;
};
