// BackupDirectoryFile: one current version in a directory as the backup
// search sees it, and BackupDirectoryList, the listing of one directory that
// BackupDB::GetBackupDirectoryList fills.
//
// The search looks each name it finds up in the listing and takes it out;
// what is left when it leaves the directory is missing. Entries live in an
// arena that every refill rewinds, so a directory of many entries costs no
// allocation per entry.
//
// Invariants:
//   1. Every entry in the table was made in the arena since the last Reset.
//   2. Reset destroys every entry made since the last Reset (in the table or
//      taken out of it) before the arena is rewound.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZorvikArena.h"
#include "core/ZorvikHash.h"

struct BackupDirectoryFile {
  int64_t fileid = 0;
  CStr filename;
  int64_t lastmodified = 0;
  int64_t size = 0;
  int32_t type = 0;
  int32_t backupjobid = 0;

  BackupDirectoryFile* prev = nullptr;
  BackupDirectoryFile* next = nullptr;
  BackupDirectoryFile* allNext = nullptr;  // every entry made since Reset

  const char* GetHashKey() const { return filename.c_str(); }
};

class BackupDirectoryList {
 public:
  static constexpr uint32_t kBuckets = 500;

  BackupDirectoryList() : table_(&HashString, &CompareString) {}
  ~BackupDirectoryList() { Reset(); }
  BackupDirectoryList(const BackupDirectoryList&) = delete;
  BackupDirectoryList& operator=(const BackupDirectoryList&) = delete;

  // Empties the table and rewinds the arena (invariant 2).
  void Reset();
  // A new entry in the arena, added to the table; the caller fills it in
  // before adding another (the key is its filename).
  BackupDirectoryFile* Add(const CStr& filename);
  // The entry of that exact name, or null.
  BackupDirectoryFile* Find(const char* filename) { return table_.Find(filename); }
  // Takes the entry out of the table; it stays valid until Reset.
  void Remove(BackupDirectoryFile* entry) { table_.Remove(entry); }
  int32_t GetCount() const { return table_.GetCount(); }
  // Calls visitor(entry) for every entry still in the table.
  template <class Visitor>
  void ForEach(Visitor visitor) {
    table_.ForEach([&visitor](BackupDirectoryFile* entry, void*) { visitor(entry); return true; }, nullptr);
  }

 private:
  ZorvikHash<BackupDirectoryFile, const char*, kBuckets> table_;
  ZorvikArena arena_{16384};
  BackupDirectoryFile* made_ = nullptr;  // newest entry made since Reset
};
