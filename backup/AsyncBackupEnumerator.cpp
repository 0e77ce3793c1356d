#include "backup/AsyncBackupEnumerator.h"

#include <cstring>

#include "backup/BackupDirectorySearch.h"
#include "core/ZorvikFileTypes.h"

namespace {

// A folder on a network share: "\\server\share..." as stored by systems
// that have shares.
bool IsNetworkSharePath(const CStr& path) {
  return path.Length() >= 2 && path.c_str()[0] == '\\' && path.c_str()[1] == '\\';
}

}  // namespace

AsyncBackupEnumerator::AsyncBackupEnumerator(BackupDirectoryConfig* folder, bool countTypes)
    : AsyncThread("AsyncBackupEnumerator"),
      folder_(folder),
      typeSet_(&HashStringNoCase, &CompareStringNoCase),
      countTypes_(countTypes) {
  for (int32_t group = 0; group < kFileTypeGroupCount; ++group) {
    groupPlaceholders_[group] = BackupDirectorySearch::FormatFileTypeGroupEntry(group);
    groupChecked_[group] = folder_->fileList.GetValues().Find(groupPlaceholders_[group].c_str()) >= 0;
  }
}

AsyncBackupEnumerator::~AsyncBackupEnumerator() {
  Stop();  // the thread is gone before the folder and the types are freed
  typeSet_.RemoveAll();
}

void AsyncBackupEnumerator::ExecuteAsyncThread() {
  // Shares cannot be connected here: the share answers as unreachable, and
  // the walk finds nothing.
  if (IsNetworkSharePath(folder_->directoryName.GetValue())) return;
  BackupDirectorySearch search(*folder_);
  search.LoadFileTypes();
  search.RunSearch(this, false, nullptr, false, false, false);
}

void AsyncBackupEnumerator::OnFile(const char* /*folder*/, const ZFoundFile& file, ExclusionReason reason,
                                   bool& abort) {
  if (IsExitRequested()) {
    abort = true;
    return;
  }
  seenCount_.fetch_add(1, std::memory_order_relaxed);
  if (reason == erIncluded) {
    includedCount_.fetch_add(1, std::memory_order_relaxed);
    includedBytes_.fetch_add(file.fileSize, std::memory_order_relaxed);
  } else {
    excludedCount_.fetch_add(1, std::memory_order_relaxed);
    excludedBytes_.fetch_add(file.fileSize, std::memory_order_relaxed);
  }
  if (countTypes_ && (reason == erIncluded || reason == erExcludedByExtension)) {
    CountType(file.fileName, file.fileSize);
  }
}

bool AsyncBackupEnumerator::OnDirectory(const char* /*folder*/, const ZFoundFile& /*directory*/,
                                        ExclusionReason /*reason*/, bool& abort) {
  if (IsExitRequested()) {
    abort = true;
    return false;
  }
  return true;
}

void AsyncBackupEnumerator::CountType(const char* fileName, int64_t size) {
  const char* dot = std::strrchr(fileName, '.');
  // The entry's name: lower-cased and cut as every entry name is, so that a
  // long extension finds its entry again.
  char extension[FileTypeCounts::kNameSize];
  FileTypeCounts::CutName(dot != nullptr ? dot : "", extension);
  for (char* c = extension; *c != 0; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');  // ASCII, as names compare
  }

  const uint32_t hash = HashStringNoCase(extension, 0);
  RecentType& recent = recentTypes_[hash % kRecentTypes];
  if (recent.entry != nullptr && std::strcmp(recent.entry->name, extension) == 0) {
    // Seen before: its entries exist (nothing is removed while the walk
    // runs) and the extension is a member of its placeholder already.
    Raise(recent.entry, size);
    if (recent.placeholder != nullptr) Raise(recent.placeholder, size);
    return;
  }
  const FileTypeEntry* row = LookupFileType(fileName);
  const int32_t group = row != nullptr && row->group > 0 && row->group < kFileTypeGroupCount ? row->group : 0;
  recent.entry = AddToEntry(extension, size, groupChecked_[group] ? 2 : 1, nullptr);
  recent.placeholder = group != 0 ? AddToEntry(groupPlaceholders_[group].c_str(), size, 1, extension) : nullptr;
}

void AsyncBackupEnumerator::Raise(FileTypeCounts* entry, int64_t size) {
  auto& bucket = typeSet_.GetBucket(typeSet_.IndexOf(entry->name));
  ZFastMutexLock hold(bucket.GetLock());
  ++entry->count;
  entry->totalSize += size;
}

FileTypeCounts* AsyncBackupEnumerator::AddToEntry(const char* name, int64_t size, int32_t newCheckState,
                                                  const char* member) {
  auto& bucket = typeSet_.GetBucket(typeSet_.IndexOf(name));
  ZFastMutexLock hold(bucket.GetLock());
  FileTypeCounts* entry = typeSet_.Find(name);
  if (entry == nullptr) {
    entry = new FileTypeCounts(name);
    entry->count = 0;
    entry->totalSize = 0;
    entry->checkState = newCheckState;
    typeSet_.Add(entry);
  }
  ++entry->count;
  entry->totalSize += size;
  if (member != nullptr) entry->extensions.AddUnique(CStr(member));
  return entry;
}
