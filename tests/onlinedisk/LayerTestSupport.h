// The fixture of the base, archive and bulk tests: an InMemoryLayout
// configured with a real cache database and caches in a temporary folder, a
// real operation logger, a clock the test moves, waits that only advance a
// fake millisecond clock, and a recorder of the disk's change events.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TransferTestSupport.h"
#include "config/BucketConfig.h"
#include "core/IObserver.h"
#include "core/ZorvikLogger.h"
#include "onlinedisk/InMemoryLayout.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "support/ThreadWaits.h"

inline std::string AsString(const CStr& s) { return std::string(s.View()); }

// Records every change event the disk sends.
class RecordingChangeObserver : public IObserver<FileChangeEvent> {
 public:
  void OnEvent(int32_t /*id*/, FileChangeEvent* event) override {
    std::unique_ptr<FileChangeEvent> owned(event);
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(*owned);
  }
  std::vector<FileChangeEvent> Events() {
    std::lock_guard<std::mutex> hold(lock);
    return events;
  }

  std::mutex lock;
  std::vector<FileChangeEvent> events;
};

// n bytes of a pattern that repeats rarely.
inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

class LayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    logger.SetLogDirectory(CStr((folder.Path() / "logs").string().c_str()));
    std::filesystem::create_directories(folder.Path() / "cache");
    layout = std::make_unique<InMemoryLayout>();
    ZorvikBaseTiming timing;
    timing.now = [this] { return now.load(); };
    timing.nowMs = [this] { return nowMs.load(); };
    timing.sleepMs = [this](uint32_t ms) {
      nowMs += ms;
      sleeps.push_back(ms);
    };
    timing.probeOnline = [this] { ++probes; };
    layout->SetTiming(timing);
    DirectoryCacheTiming cacheTiming;
    cacheTiming.isOnline = [] { return true; };
    layout->GetDirectoryCache().SetTiming(cacheTiming);
    layout->GetCacheDB().SetClock([this] { return now.load(); });
    layout->SetCacheDirectory(CStr((folder.Path() / "cache").string().c_str()));
    config.bucketName.SetValue(CStr("zv2-test"));
    layout->SetInitialConfiguration(&config, nullptr, nullptr);
    layout->SetLogger(&logger);
    layout->AddObserver(&observer, 7);
  }

  void TearDown() override {
    if (layout != nullptr) {
      layout->RemoveObserver(&observer);
      layout->Shutdown();
      layout.reset();
    }
  }

  std::string Read(const std::string& path, bool noCache = false) {
    std::string content;
    layout->ReadFile(CStr(path.c_str()), CollectRead, &content, false, noCache, 0);
    return content;
  }

  void Write(const std::string& path, const std::string& content, bool noCache = false, int32_t logID = 0,
             const CStr* attributes = nullptr) {
    TextWriteSource source{content};
    layout->WriteFile(CStr(path.c_str()), static_cast<int64_t>(content.size()), TextWriteSource::Get, &source, noCache,
                      false, attributes, nullptr, nullptr, logID, nullptr);
  }

  // The operation-log lines written so far ("kind,bucket,path,...").
  std::vector<std::string> LogLines() {
    logger.Flush();
    std::vector<std::string> lines;
    for (const auto& file : std::filesystem::directory_iterator(folder.Path() / "logs")) {
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }

  // Paths under the archive folder, in map order.
  std::vector<std::string> ArchivePaths(const std::string& under = "/~VersionArchive") {
    std::vector<std::string> paths;
    for (const auto& [path, node] : layout->Snapshot()) {
      if (path.rfind(under + "/", 0) == 0 && !node.isDirectory) paths.push_back(path);
    }
    return paths;
  }

  ScopedTempFolder folder;
  std::atomic<int64_t> now{1'700'000'000};
  std::atomic<uint64_t> nowMs{0};
  std::vector<uint32_t> sleeps;
  std::atomic<int32_t> probes{0};
  BucketConfig config;
  ZorvikLogger logger{ZorvikLogger::kKeepForever, [this] { return now.load(); }};
  RecordingChangeObserver observer;
  std::unique_ptr<InMemoryLayout> layout;
};
