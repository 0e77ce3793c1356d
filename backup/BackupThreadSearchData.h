// BackupThreadSearchData: the result of a backup search, the files a backup
// run is to look at, kept compactly for lists of hundreds of thousands.
//
// The owner sets the folder's search (SetSearch) before each folder's walk;
// OnFile keeps every included file with its local folder and its remote
// folder: basePath followed by the folder's path below directoryName
// ("/B/sub" for "<dir>/sub"; a file directly in the folder gets basePath
// without its final "/"). Nothing in a local name is rewritten for the
// remote path.
//
// The result travels as XML (SaveToXML, LoadFromXML):
//   <backupThreadSearchData totalBackupSize="…" progress="…" startTime="…">
//   <fileList><file localPath="i" remotePath="j" filename="…" fileSize="…"
//   previousSize="…" modifiedTime="…" fileStatus="…" />…</fileList>
//   <strings><s>…</s>…</strings></backupThreadSearchData>
// where i and j index the string table: each distinct text once, numbered
// in order of first use, a file's remote path looked up before its folder.
//
// Invariants:
//   1. Records and texts live in the arena (blocks of kArenaBlockSize) and
//      die with the object; files keep the order they were added in.
//   2. Consecutive files of one folder share one stored local and one
//      stored remote text (the last interned pair).
//   3. A file that cannot be stored fails the call (89 "xAssertFailed");
//      no file is ever dropped silently.
//   4. totalBackupSize is the sum of the sizes of the files OnFile added.
//
// One thread at a time uses the object; only the cancel flag is written by
// another thread, and a nonzero value stops the walk at the next file.
#pragma once

#include <atomic>
#include <cstdint>

#include "backup/BackupSearchFileFinder.h"
#include "core/CStr.h"
#include "core/ZorvikArena.h"
#include "core/ZorvikList.h"

class BackupDirectorySearch;
class ZXMLElement;

// One file of a search result. Texts point into the result's arena.
struct BackupFile {
  const char* localPath;   // the local folder of the file, without the name
  const char* remotePath;  // the remote folder
  const char* filename;
  int64_t fileSize;
  int64_t previousSize;
  int64_t modifiedTime;  // Unix seconds
  int32_t fileStatus;    // 1 for a file found by OnFile; the backup search has its own codes
  // Working fields of the backup run, never persisted.
  int32_t workState;
  bool workDone;
  bool flag;  // given to AddFile

  BackupFile* prev;
  BackupFile* next;
};

class BackupThreadSearchData : public BackupSearchFileFinder {
 public:
  static constexpr int32_t kArenaBlockSize = 0x80000;

  // ownerValue is kept for the owner; cancelFlag (may be null) is the
  // owner's stop request.
  BackupThreadSearchData(int32_t ownerValue, std::atomic<int32_t>* cancelFlag);
  ~BackupThreadSearchData() override = default;
  BackupThreadSearchData(const BackupThreadSearchData&) = delete;
  BackupThreadSearchData& operator=(const BackupThreadSearchData&) = delete;

  // The folder whose walk comes next; not owned.
  void SetSearch(BackupDirectorySearch* search);

  // Keeps an included file of the current search's folder (see above).
  void OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason, bool& abort) override;
  bool OnDirectory(const char*, const ZFoundFile&, ExclusionReason, bool&) override { return true; }

  // Appends a file with copies of its texts (invariant 2); previousSize and
  // the working fields start at 0.
  BackupFile* AddFile(const char* localPath, const char* remotePath, const char* filename, int64_t fileSize,
                      int64_t modifiedTime, int32_t fileStatus, bool flag);

  // Appends the XML form (above).
  void SaveToXML(CStr& out) const;
  // Appends the files of a "backupThreadSearchData" element and takes its
  // totals. Without "fileList" nothing is added; without "strings" every
  // file index is out of range. An index outside the string table throws 10
  // "xXMLParseFailed" ("Invalid string array index: %d %d vs %d": local,
  // remote, number of strings); the files read before it stay.
  void LoadFromXML(const ZXMLElement* element);

  ZorvikList<BackupFile, ZNullMutex>& GetFiles() { return files_; }
  const ZorvikList<BackupFile, ZNullMutex>& GetFiles() const { return files_; }
  int32_t GetFileCount() const { return files_.GetCount(); }
  // Bytes the arena holds, for the owner's accounting.
  int64_t GetArenaBytes() const { return arena_.GetTotalBytes(); }

  int64_t totalBackupSize = 0;
  int64_t progress = 0;   // the owner's; only persisted here
  int64_t startTime = 0;  // Unix seconds of construction
  int32_t ownerValue = 0;

 private:
  BackupFile* NewRecord();
  const char* StoreText(const char* text);
  // The remote folder of a local folder of the current search; false when
  // the folder does not lie in the search's folder.
  bool BuildRemotePath(const char* folder, CStr& remote) const;

  ZorvikList<BackupFile, ZNullMutex> files_;
  std::atomic<int32_t>* cancelFlag_;
  ZorvikArena arena_{kArenaBlockSize};
  // The last interned texts (invariant 2); "" before the first file.
  const char* lastLocalPath_ = "";
  const char* lastRemotePath_ = "";
  BackupDirectorySearch* search_ = nullptr;
  // The local folder of the file OnFile added last, whose remote path is
  // lastRemotePath_; null when another call came in between.
  const char* walkedFolder_ = nullptr;
  // Bytes of all texts stored, for the size SaveToXML reserves.
  int64_t textBytes_ = 0;
};
