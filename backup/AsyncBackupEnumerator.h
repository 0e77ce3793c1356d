// AsyncBackupEnumerator: counts on a thread of its own what a backup of one
// folder would take (files and bytes included and left out, and with
// countTypes the files and bytes per extension and per file-type group),
// while the selection dialog stays responsive.
//
// The enumerator owns a copy of the folder's settings; the walk is the
// backup folder search (BackupDirectorySearch with the folder's type list),
// recursing as the folder's includeSubdirs and include type say. Network
// share folders ("\\server\share") are not reachable here: they count
// nothing.
//
// Types: an extension's entry is named by the extension from the last "."
// (dot included, lower-cased, cut to 19 bytes; "" for a name without "."),
// counted for files included or left out by their type only (reasons 0 and
// 5). An extension of a known group other than 0 is also counted in the
// group's placeholder entry ("GROUP-n"), which lists its member extensions.
// A new extension entry is checked through its group (2) when the folder's
// type list holds the group's placeholder, else unchecked (1).
//
// Invariants:
//   1. Only the enumeration thread writes the counters and the type set.
//   2. The counters are atomics: readers on other threads read them without
//      a lock. Type entries are added, and changed, under their bucket's
//      lock; readers walk the set bucket by bucket under each bucket's lock
//      (ForEachType).
//   3. The thread is joined before the folder copy and the type set are
//      freed; once Stop (or the destructor) returns, no count changes.
//   4. After an exit request the walk stops at the next entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "backup/BackupSearchFileFinder.h"
#include "backup/FileTypeCounts.h"
#include "config/BackupDirectoryConfig.h"
#include "core/AsyncThread.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikFileTypes.h"
#include "core/ZorvikHash.h"

class AsyncBackupEnumerator : public AsyncThread, public BackupSearchFileFinder {
 public:
  using TypeSet = ZorvikHash<FileTypeCounts, const char*, 100, ZFastMutex>;

  // Takes ownership of folder (a copy of the configured folder; its owner,
  // when set, is the oracle's job). The thread starts with Start.
  AsyncBackupEnumerator(BackupDirectoryConfig* folder, bool countTypes);
  // Requests exit and joins the thread, then frees the folder and types.
  ~AsyncBackupEnumerator() override;

  int32_t GetSeenCount() const { return seenCount_.load(std::memory_order_relaxed); }
  int32_t GetIncludedCount() const { return includedCount_.load(std::memory_order_relaxed); }
  int64_t GetIncludedBytes() const { return includedBytes_.load(std::memory_order_relaxed); }
  int32_t GetExcludedCount() const { return excludedCount_.load(std::memory_order_relaxed); }
  int64_t GetExcludedBytes() const { return excludedBytes_.load(std::memory_order_relaxed); }
  bool CountsTypes() const { return countTypes_; }
  const BackupDirectoryConfig& GetFolder() const { return *folder_; }

  // Calls visit(entry) for every type entry, bucket by bucket, each bucket
  // under its lock (the entry may be read, not kept); stops when visit
  // answers false.
  template <class Visit>
  void ForEachType(Visit visit) {
    typeSet_.ForEach([&visit](FileTypeCounts* entry, void*) { return visit(*entry); }, nullptr);
  }
  int32_t GetTypeCount() const { return typeSet_.GetCount(); }

  // BackupSearchFileFinder: counting, on the enumeration thread.
  void OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason, bool& abort) override;
  bool OnDirectory(const char* folder, const ZFoundFile& directory, ExclusionReason reason, bool& abort) override;

 protected:
  void ExecuteAsyncThread() override;

 private:
  // The entries an extension was last counted in, found again without the
  // type table and the set's lookups; slot by the name's hash.
  struct RecentType {
    FileTypeCounts* entry = nullptr;
    FileTypeCounts* placeholder = nullptr;
  };
  static constexpr uint32_t kRecentTypes = 64;

  void CountType(const char* fileName, int64_t size);
  // Adds size to the entry of name, or makes it; under the bucket's lock.
  // member (or null) joins a new or existing entry's member extensions.
  FileTypeCounts* AddToEntry(const char* name, int64_t size, int32_t newCheckState, const char* member);
  // Adds one file of size to an entry of the set, under its bucket's lock.
  void Raise(FileTypeCounts* entry, int64_t size);

  std::atomic<int32_t> seenCount_{0};
  std::atomic<int32_t> includedCount_{0};
  std::atomic<int64_t> includedBytes_{0};
  std::atomic<int32_t> excludedCount_{0};
  std::atomic<int64_t> excludedBytes_{0};
  std::unique_ptr<BackupDirectoryConfig> folder_;
  TypeSet typeSet_;
  const bool countTypes_;
  // "GROUP-n" of each group, and whether the folder's type list holds it.
  CStr groupPlaceholders_[kFileTypeGroupCount];
  bool groupChecked_[kFileTypeGroupCount] = {};
  RecentType recentTypes_[kRecentTypes];  // the enumeration thread's own
};
