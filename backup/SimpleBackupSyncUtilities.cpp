#include "backup/SimpleBackupSyncUtilities.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUnicode.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZorvikAPI.h"

namespace {

constexpr const char* kRestoringSuffix = ".$$$restoring$$$";
constexpr int32_t kStatusResourceFork = 0;
constexpr int32_t kStatusNoUpload = 4;

// The components of one path for dircmpn: runs of "/" count as one, leading
// ones are skipped, nothing at or past the length limit exists.
class PathTokenizer {
 public:
  PathTokenizer(const char* text, int limit) : text_(text), end_(std::strlen(text)) {
    if (limit >= 0 && static_cast<size_t>(limit) < end_) end_ = static_cast<size_t>(limit);
  }
  bool Next(std::string& component) {
    while (position_ < end_ && text_[position_] == '/') ++position_;
    if (position_ >= end_) return false;
    const size_t start = position_;
    while (position_ < end_ && text_[position_] != '/') ++position_;
    component.assign(text_ + start, position_ - start);
    return true;
  }

 private:
  const char* text_;
  size_t end_;
  size_t position_ = 0;
};

}  // namespace

int SimpleBackupSyncUtilities::dircmpn(const char* a, const char* b, int n) {
  PathTokenizer first(a, n);
  PathTokenizer second(b, n);
  std::string componentA;
  std::string componentB;
  for (;;) {
    const bool hasA = first.Next(componentA);
    const bool hasB = second.Next(componentB);
    if (!hasA && !hasB) return 0;
    if (!hasA) return -1;
    if (!hasB) return 1;
    const int result = CompareNamesNormalized(componentA.c_str(), componentB.c_str(), true);
    if (result != 0) return result;
  }
}

bool SimpleBackupSyncUtilities::CheckHardExclusions(BackupFile& record, const GlobalConfig& config) {
  if (record.fileStatus == kStatusResourceFork) return false;
  if (record.fileSize > kMaxFileSize) {
    const ZVException tooLarge(ZVCode::xFileTooLarge, __FILE__, __LINE__,
                               "SimpleBackupSyncUtilities::CheckHardExclusions", "xFileTooLarge");
    ZREPORT(3, 1, tooLarge, "Backup: File exceeds maximum size (5GB): %s", record.filename);
    record.fileStatus = kStatusNoUpload;
    return false;
  }
  const CStr& cacheDirectory = config.cacheDirectory.GetValue();
  if (record.localPath != nullptr && CompareNamesNormalized(record.localPath, cacheDirectory.c_str(), false) == 0) {
    record.fileStatus = kStatusNoUpload;
    return false;
  }
  if (record.filename != nullptr) {
    const char* found = std::strstr(record.filename, kRestoringSuffix);
    if (found != nullptr && found[std::strlen(kRestoringSuffix)] == '\0') return false;
  }
  return true;
}

bool SimpleBackupSyncUtilities::GetBackupFileData(char* buffer, uint32_t& length, uint32_t capacity,
                                                  void* context) {
  auto* data = static_cast<FileDataContext*>(context);
  if (data->cancelFlag != nullptr && data->cancelFlag->load() != 0) {
    ZV_THROW_PLAIN(xOperationAborted);
  }
  ssize_t count;
  do {
    count = read(data->fileHandle, buffer, capacity);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    const int error = errno;
    ZV_THROW(xFileReadFailed, "Failed to read %s: %s", data->path != nullptr ? data->path->c_str() : "file",
             strerror(error));
  }
  length = static_cast<uint32_t>(count);
  if (data->progress != nullptr) *data->progress += count;
  data->attemptBytes += count;
  return count > 0;
}

void SimpleBackupSyncUtilities::CreateDirectoryRecursive(ZorvikAPI& disk, const CStr& /*localFolder*/,
                                                         const CStr& remoteFolder, int32_t logID) {
  try {
    const CStr parent = GetParentDirectory(remoteFolder, false, '/');
    if (!parent.IsEmpty() && parent != remoteFolder && !disk.PathExists(parent)) {
      disk.CreateDirectoryRecursive(remoteFolder, logID);
    } else {
      disk.CreateDirectoryW(remoteFolder, logID);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int SimpleBackupSyncUtilities::CompareListingEntries(const DirectoryEntry* a, const DirectoryEntry* b) {
  if (a->isDirectory != b->isDirectory) return a->isDirectory ? 1 : -1;
  return CompareNamesNormalized(a->fileName, b->fileName, true);
}

void SimpleBackupSyncUtilities::SortListing(DirectoryList& listing) {
  if (listing.GetCount() > kQuickSortThreshold) {
    listing.SortEntries(CompareListingEntries);
  } else {
    listing.Sort(CompareListingEntries);
  }
}

int SimpleBackupSyncUtilities::CompareBackupRecords(const BackupFile* a, const BackupFile* b) {
  if (a->remotePath != b->remotePath) {
    const int result = dircmpn(a->remotePath, b->remotePath, -1);
    if (result != 0) return result;
  }
  return CompareNamesNormalized(a->filename, b->filename, true);
}

int SimpleBackupSyncUtilities::CompareSyncRecords(const BackupFile* a, const BackupFile* b) {
  if (a->flag != b->flag) return a->flag ? -1 : 1;
  return CompareBackupRecords(a, b);
}
