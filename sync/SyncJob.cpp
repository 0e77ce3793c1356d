#include "sync/SyncJob.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backup/BackupDirectorySearch.h"
#include "config/BackupDirectoryConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "onlinedisk/DirectoryList.h"
#include "sync/SyncUtil.h"

namespace {

constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;
constexpr uint32_t kHidden = 2;
constexpr uint32_t kSystem = 4;

}  // namespace

SyncJob::SyncJob(QueuedSyncOperation* operation, SyncManager* manager) : operation_(operation), manager_(manager) {}

SyncJob::~SyncJob() = default;

void SyncJob::Run() { ZV_THROW_PLAIN(xNotSupported); }

void SyncJob::RemoveIgnoredRemoteEntries(DirectoryList& listing, const BackupDirectoryConfig& folder) {
  BackupDirectorySearch search(folder);
  search.LoadSyncFileTypes();
  const ZorvikStringArray& excludeDirectories = folder.excludeDirectories.GetValues();
  const ZorvikStringArray& excludeDirectoriesWildcard = folder.excludeDirectoriesWildcard.GetValues();
  DirectoryEntry* entry = listing.GetHead();
  while (entry != nullptr) {
    DirectoryEntry* following = entry->next;
    const CStr parent = entry->GetParentPath();
    const char* name = entry->GetBaseName();
    bool remove;
    if (entry->isDirectory) {
      const uint32_t attributes = entry->GetWindowsAttributes(kNoAttributes);
      remove = (excludeDirectories.GetCount() > 0 &&
                BackupDirectorySearch::MatchWildcardList(parent.c_str(), name, excludeDirectories, false, '/')) ||
               (excludeDirectoriesWildcard.GetCount() > 0 &&
                BackupDirectorySearch::MatchWildcardList(parent.c_str(), name, excludeDirectoriesWildcard, true,
                                                         '/')) ||
               SyncUtil::IsIgnoredFolderName(name) ||
               (attributes != kNoAttributes && (attributes & (kHidden | kSystem)) == (kHidden | kSystem));
    } else {
      remove = search.GetFileExclusionReason(parent.c_str(), name, '/') != erIncluded ||
               SyncUtil::IsIgnoredFileName(name);
    }
    if (remove) {
      listing.Remove(entry);
      DirectoryEntry::Free(entry);
    }
    entry = following;
  }
}

CStr SyncJob::GetUnusedConflictedPath(const CStr& path) {
  // Bounded so that a folder that refuses every name cannot hold the job.
  constexpr int32_t kMaxCopies = 100000;
  for (int32_t n = 1; n <= kMaxCopies; ++n) {
    const CStr candidate = SyncUtil::PathToConflictedPath(path, n);
    struct stat info;
    if (lstat(candidate.c_str(), &info) == 0) continue;
    const int error = RenameUTF8(path.c_str(), candidate.c_str());
    if (error == 0) return candidate;
    if (error == EEXIST) continue;
    ZV_THROW(xFileRenameFailed, "Failed to rename %s to %s: %s", path, candidate, strerror(error));
  }
  ZV_THROW(xFileRenameFailed, "No free conflict name for %s", path);
}
