// ZorvikConverter: upgrades a legacy online disk to the advanced layout by
// walking the legacy tree and recreating it in a new advanced disk, each
// file's data copied on the storage side (IConverterDestination::ImportFile).
// The upgrade task of the manager owns it, runs Convert on its own thread
// and cancels it from another.
//
// Invariants:
//   1. Files already present in the destination are skipped and count as
//      done, so a run that was interrupted can simply run again; nothing is
//      undone on cancel or failure.
//   2. Every file the source holds is either imported, present already, or
//      counted in filesFailed: objects the source listing had to leave out
//      (undecodable or unsafe names) count as failed too, so an upgrade
//      never reports complete while the old disk holds data the new lacks.
//   3. Destination names are valid UTF-8 and unique within their directory
//      for one source listing; the mapping depends only on the listing, so a
//      second run maps every file to the same name.
//   4. finished is set only when the whole tree was walked without a cancel.
//   5. cancel only moves from clear to set; every wait ends once it is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/CStr.h"
#include "onlinedisk/IConverter.h"

// The converter's network waits; tests replace them.
struct ZorvikConverterTiming {
  std::function<bool()> isOnline;            // null: the process-wide online check (cached state)
  std::function<void(uint32_t ms)> sleepMs;  // null: a real sleep
};

class ZorvikConverter {
 public:
  static constexpr int32_t kMaxRetries = 10;
  static constexpr uint32_t kRetryPauseMs = 1000;
  static constexpr uint32_t kOnlineWaitMs = 1000;

  ZorvikConverter(IConverterSource* source, IConverterDestination* destination)
      : source_(source), destination_(destination) {}

  // Walks the whole tree from the root. A failure that ends the walk (a
  // listing or folder that still fails after its retries, anything
  // unexpected) passes on; finished stays clear.
  void Convert(int32_t totalFiles);
  // Copies the entries of the source directory path into the destination
  // directory destinationPath and recurses into subdirectories.
  void RecursiveDirectoryCopy(const CStr& path, const CStr& destinationPath);
  // After a failure: true once online (retry), false on cancel (give up).
  bool WaitForOnline();
  // Sets the cancel flag and cancels the source's transfers.
  void Cancel();

  // The destination base name of each entry of a listing (invariant 3), in
  // listing order: bytes of an invalid UTF-8 name at or above 0x80 become
  // "_"; a repaired name that another entry has already gets "-" and the
  // first 8 hex digits of the MD5 of the original name before its
  // extension; an empty name marks an entry that still collides.
  static void MapDestinationNames(const DirectoryList& list, std::vector<CStr>& names);

  void SetTiming(const ZorvikConverterTiming& timing) { timing_ = timing; }

  std::atomic<int32_t> filesDone{0};
  std::atomic<int32_t> filesFailed{0};
  std::atomic<int32_t> totalFiles{0};
  std::atomic<bool> finished{false};
  std::atomic<bool> cancel{false};

 private:
  bool IsOnline();
  void Sleep(uint32_t ms);
  // One file with its retries; false when it was given up (counted failed).
  void ImportFile(const DirectoryEntry& entry, const CStr& destinationName);
  // Runs step under the retry rule; a give-up passes the failure on.
  void Retried(const std::function<void()>& step);

  IConverterSource* source_;
  IConverterDestination* destination_;
  ZorvikConverterTiming timing_;
};
