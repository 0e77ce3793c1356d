// Shared pieces of the cache tests: a cache database in a temporary folder
// with a clock the test moves, a directory provider held in memory that
// counts its calls, and the sqlite3 command line as an independent reader.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "onlinedisk/CacheDB.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/IDirectoryProvider.h"
#include "support/ScopedTempFolder.h"
#include "support/CStrText.h"


inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A cache database in its own folder; "now" is the test's.
class CacheFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db.SetClock([this] { return now.load(); });
    db.Open(CStr(DbPath().c_str()));
  }
  std::string Folder() const { return folder.Path().string() + "/"; }
  std::string DbPath() const { return Folder() + "cache.db"; }

  // The rows a query answers through the sqlite3 command line, one line each
  // ("|" between columns), after the database was closed.
  std::vector<std::string> Sqlite3(const std::string& sql) {
    db.Close();
    const std::string command = "sqlite3 -batch '" + DbPath() + "' \"" + sql + "\"";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      lines.push_back(text);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return lines;
  }

  ScopedTempFolder folder;
  std::atomic<int64_t> now{1'000'000};
  CacheDB db;
};

// Directories and files of a remote disk in memory. Listings, checks and
// flushes are counted; failures can be scripted per directory.
class CountingProvider : public IDirectoryProvider {
 public:
  struct Dir {
    std::string etag;
    std::vector<std::string> files;  // base names
  };

  DirectoryList* GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool& markDirty) override {
    ++listings;
    if (onListing) onListing();
    std::lock_guard<std::mutex> hold(lock);
    auto it = dirs.find(Str(path));
    if (it == dirs.end()) return nullptr;
    if (etag.IsEmpty()) etag = CStr(it->second.etag.c_str());
    if (markDirtyOnListing) markDirty = true;
    auto* list = new DirectoryList;
    for (const std::string& name : it->second.files) {
      list->AddEntry((Str(path) + "/" + name).c_str(), false, static_cast<int64_t>(name.size()), 100, 0);
    }
    return list;
  }

  bool CheckPathModified(const CStr& path, bool isDirectory, CStr& etag, int64_t* lastModified) override {
    ++checks;
    std::lock_guard<std::mutex> hold(lock);
    std::string current;
    if (isDirectory) {
      auto it = dirs.find(Str(path));
      if (it == dirs.end()) return true;
      current = it->second.etag;
    } else {
      auto it = fileEtags.find(Str(path));
      if (it == fileEtags.end()) return true;
      current = it->second;
      if (lastModified != nullptr && modifiedTimes.count(Str(path)) != 0) *lastModified = modifiedTimes[Str(path)];
    }
    if (Str(etag) == current) return false;
    etag = CStr(current.c_str());
    return true;
  }

  void FlushDirtyDirectory(const CStr& path, CStr& etag) override {
    ++flushes;
    std::lock_guard<std::mutex> hold(lock);
    flushed.push_back(Str(path));
    auto failure = failFlush.find(Str(path));
    if (failure != failFlush.end()) throw ZVException(failure->second);
    Dir& dir = dirs[Str(path)];
    dir.etag = "flushed-" + std::to_string(flushes.load());
    etag = CStr(dir.etag.c_str());
  }

  std::mutex lock;
  std::map<std::string, Dir> dirs;
  std::map<std::string, std::string> fileEtags;
  std::map<std::string, int64_t> modifiedTimes;
  std::map<std::string, int32_t> failFlush;  // path -> ZVException code
  bool markDirtyOnListing = false;
  std::function<void()> onListing;
  std::vector<std::string> flushed;
  std::atomic<int> listings{0};
  std::atomic<int> checks{0};
  std::atomic<int> flushes{0};
};

// The full names of a listing, in its order.
inline std::vector<std::string> Names(const DirectoryList* list) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  for (DirectoryEntry* e = list->GetHead(); e != nullptr; e = DirectoryList::Next(e)) names.emplace_back(e->fileName);
  return names;
}
