// BackupDirectoryList: arena entries in a hash of names.
#include "backup/BackupDirectoryFile.h"

#include <new>

#include "core/ZVException.h"

void BackupDirectoryList::Reset() {
  table_.RemoveAll([](BackupDirectoryFile*) {});
  while (made_ != nullptr) {
    BackupDirectoryFile* entry = made_;
    made_ = entry->allNext;
    entry->~BackupDirectoryFile();
  }
  arena_.FreeAll();
}

BackupDirectoryFile* BackupDirectoryList::Add(const CStr& filename) {
  void* memory = arena_.Alloc(static_cast<int32_t>(sizeof(BackupDirectoryFile)));
  if (memory == nullptr) ZV_THROW(xFailed, "Out of memory listing directory entry %!", filename);
  auto* entry = new (memory) BackupDirectoryFile();
  entry->filename = filename;
  entry->allNext = made_;
  made_ = entry;
  table_.Add(entry);
  return entry;
}
