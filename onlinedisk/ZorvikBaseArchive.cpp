// The version archive of ZorvikBase: which changes keep a copy of the old
// version, how the copy is named, and how the copies are trimmed and cleaned.
//
// A copy of /dir/name made at time T is archivePath + "/dir/ARCHIVE" + T (ten
// digits) + "-name"; the companion "._name" becomes "._ARCHIVE" + T +
// "-name". The recent list (newest first, at most 11 records, under
// recentLock_) lets a file and its companion share one T and keeps the same
// version from being archived twice in a row.
#include <cstring>
#include <memory>

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/ZorvikBase.h"
#include "onlinedisk/types/OperationTypes.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

constexpr const char* kLastArchiveTimeKey = "lastarchivetime";

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool IsFinderFile(const char* name) {
  return std::strcmp(name, ".DS_Store") == 0 || std::strcmp(name, "._.DS_Store") == 0;
}

// Time and source name of an archive copy's name; false for other names.
bool ParseArchiveName(const char* name, int64_t& time, CStr& source) {
  bool fork = false;
  int32_t number = 0;
  if (!IsArchiveName(name, fork, number, &source)) return false;
  time = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

CStr StripAppleDoublePrefix(const CStr& path, bool& appleDouble) {
  const char* name = BaseName(path.c_str());
  appleDouble = std::strncmp(name, "._", 2) == 0;
  if (!appleDouble) return path;
  const size_t at = static_cast<size_t>(name - path.c_str());
  CStr stripped(path.c_str(), at, 0);
  stripped += name + 2;
  return stripped;
}

const ConfigArchiveSettings& ZorvikBase::ArchiveSettings(const BackupJobConfig* jobConfig) const {
  if (jobConfig != nullptr && jobConfig->customArchiveConfig.GetValue()) return jobConfig->archiveConfig;
  return config_.load()->archiveConfig;
}

bool ZorvikBase::IsExcludedArchiveFolder(const CStr& path) {
  const BucketConfig* config = config_.load();
  if (!config->archiveConfig.enableExcludeFolders.GetValue()) return false;
  auto& folders = const_cast<ZorvikStringArray&>(config->archiveConfig.archiveExcludeFolders.GetValues());
  for (int32_t i = 0; i < folders.GetCount(); ++i) {
    const CStr* folder = folders.GetAt(i);
    if (folder == nullptr || folder->IsEmpty()) continue;
    const std::string_view p = path.View();
    const std::string_view f = folder->View();
    if (p == f || (p.size() > f.size() && p.substr(0, f.size()) == f && p[f.size()] == '/')) return true;
  }
  return false;
}

bool ZorvikBase::IsExcludedArchiveType(const CStr& path) {
  const BucketConfig* config = config_.load();
  if (!config->archiveConfig.enableExcludeTypes.GetValue()) return false;
  const char* name = BaseName(path.c_str());
  auto& types = const_cast<ZorvikStringArray&>(config->archiveConfig.archiveExcludeTypes.GetValues());
  for (int32_t i = 0; i < types.GetCount(); ++i) {
    const CStr* pattern = types.GetAt(i);
    if (pattern != nullptr && WildcardMatch(pattern->c_str(), name, false, true, '\\')) return true;
  }
  return false;
}

bool ZorvikBase::ShouldArchive(const CStr& path, int32_t logID, bool isDelete, int64_t size,
                               const BackupJobConfig* jobConfig) {
  const BucketConfig* config = config_.load();
  if (config == nullptr) return false;
  const CStr& archivePath = config->archivePath.GetValue();
  if (path.View().substr(0, archivePath.Length()) == archivePath.View()) return false;
  const ConfigArchiveSettings& settings = ArchiveSettings(jobConfig);
  if (!(isDelete ? settings.archiveDeleted.GetValue() : settings.archiveUpdated.GetValue())) return false;
  if ((config->archiveFlag.GetValue() & (logID != 0 ? 1 : 2)) == 0) return false;
  const int64_t maxSize = settings.maxArchiveSize.GetValue();
  if (maxSize >= 1 && size > maxSize * 1048576) return false;
  if (IsFinderFile(BaseName(path.c_str()))) return false;
  if (IsExcludedArchiveFolder(path)) return false;
  return !IsExcludedArchiveType(path);
}

bool ZorvikBase::BuildArchivePath(const CStr& path, int64_t sourceModifiedTime, bool& timeShared, CStr& archivePath,
                                  int64_t& archiveTime) {
  const BucketConfig* config = config_.load();
  archivePath = config != nullptr ? config->archivePath.GetValue() : CStr();
  if (archivePath.IsEmpty() || archivePath.c_str()[0] != '/') return false;
  bool appleDouble = false;
  const CStr stripped = StripAppleDoublePrefix(path, appleDouble);
  archiveTime = Now();
  timeShared = false;
  {
    std::lock_guard<std::mutex> hold(recentLock_);
    for (RecentArchive& record : recentArchives_) {
      if (!(record.name == stripped)) continue;
      if (record.appleDouble != appleDouble) {
        if (!record.timeShared) {
          archiveTime = record.archiveTime;
          record.timeShared = true;
          timeShared = true;
        }
        break;
      }
      if (sourceModifiedTime != 0 && record.sourceModifiedTime == sourceModifiedTime) {
        archiveTime = 0;
        break;
      }
    }
  }
  if (archiveTime == 0) return false;
  const size_t slash = stripped.View().rfind('/');
  const size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  archivePath += CStr(stripped.c_str(), cut, 0);
  if (appleDouble) archivePath += "._";
  archivePath.AppendFormat("ARCHIVE%010u-", static_cast<uint32_t>(archiveTime));
  archivePath += stripped.c_str() + cut;
  return true;
}

void ZorvikBase::RecordRecentArchive(const CStr& path, int64_t sourceModifiedTime, int64_t archiveTime,
                                     bool timeShared) {
  RecentArchive record;
  record.name = StripAppleDoublePrefix(path, record.appleDouble);
  record.sourceModifiedTime = sourceModifiedTime;
  record.archiveTime = archiveTime;
  record.timeShared = timeShared;
  std::lock_guard<std::mutex> hold(recentLock_);
  if (static_cast<int32_t>(recentArchives_.size()) >= kRecentArchiveLimit) recentArchives_.pop_back();
  recentArchives_.push_front(std::move(record));
}

void ZorvikBase::FilterArchiveListing(DirectoryList& listing, const CStr& folder) {
  DirectoryEntry* entry = listing.GetHead();
  while (entry != nullptr) {
    DirectoryEntry* next = listing.Next(entry);
    if (entry->fileName == nullptr || entry->fileName[0] == 0) {
      ZTRACE(3, "Archive Cleanup: Null fileName in listing for %!", folder);
      listing.Remove(entry);
      delete entry;
    } else if (!entry->isDirectory) {
      int64_t time = 0;
      CStr source;
      const char* name = BaseName(entry->fileName);
      if (!ParseArchiveName(name, time, source)) {
        if (!IsFinderFile(name) && std::strcmp(name, "Thumbs.db") != 0) {
          ZTRACE(3, "Archive Cleanup: File is not an archive: %s", entry->fileName);
        }
        listing.Remove(entry);
        delete entry;
      }
    }
    entry = next;
  }
}

int ZorvikBase::SortForArchiveCleanupSmall(const DirectoryEntry* a, const DirectoryEntry* b) {
  if (a->isDirectory && b->isDirectory) return std::strcmp(a->fileName, b->fileName);
  if (a->isDirectory) return 1;
  if (b->isDirectory) return -1;
  int64_t timeA = 0;
  int64_t timeB = 0;
  CStr sourceA;
  CStr sourceB;
  const bool isArchive = ParseArchiveName(BaseName(a->fileName), timeA, sourceA) &&
                         ParseArchiveName(BaseName(b->fileName), timeB, sourceB);
  ZV_ASSERT(isArchive);
  const int names = std::strcmp(sourceA.c_str(), sourceB.c_str());
  if (names != 0) return names;
  if (timeA == timeB) return 0;
  return timeA > timeB ? -1 : 1;
}

namespace {

// The archive folder's listing, filtered and in cleanup order.
std::unique_ptr<DirectoryList> ArchiveListing(ZorvikBase& base, const CStr& folder) {
  std::unique_ptr<DirectoryList> listing(base.GetDirectoryListing(folder, nullptr));
  ZorvikBase::FilterArchiveListing(*listing, folder);
  if (listing->GetCount() > 99) {
    listing->SortEntries(ZorvikBase::SortForArchiveCleanupSmall);
  } else {
    listing->Sort(ZorvikBase::SortForArchiveCleanupSmall);
  }
  return listing;
}

}  // namespace

void ZorvikBase::TrimArchiveOfFile(const CStr& copyPath, int32_t logID, const BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  try {
    const int32_t keep = ArchiveSettings(jobConfig).maxArchiveCount.GetValue();
    if (keep < 1) return;
    const size_t slash = copyPath.View().rfind('/');
    ZV_ASSERT(slash != std::string_view::npos);
    const CStr folder(copyPath.c_str(), slash, 0);
    int64_t time = 0;
    CStr source;
    if (!ParseArchiveName(copyPath.c_str() + slash + 1, time, source)) return;
    std::unique_ptr<DirectoryList> listing = ArchiveListing(*this, folder);
    int32_t seen = 0;
    for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = listing->Next(entry)) {
      if (entry->isDirectory) continue;
      CStr entrySource;
      ParseArchiveName(BaseName(entry->fileName), time, entrySource);
      if (!(entrySource == source)) {
        if (seen > 0) break;
        continue;
      }
      if (++seen > keep) {
        ZTRACE(5, "  deleting archive %s", entry->fileName);
        DeleteFileEntry(*entry, logID, nullptr);
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int32_t ZorvikBase::CleanupArchiveDirectory(const CStr& folder, int64_t cutoff, ActiveOperation& operation,
                                            int32_t logID) {
  InFlight inside(*this);
  const BucketConfig* config = config_.load();
  const int32_t minCount = config->archiveCleanupConfig.minArchiveCount.GetValue();
  const int32_t maxCount = config->archiveConfig.maxArchiveCount.GetValue();
  int32_t left = 0;
  try {
    std::unique_ptr<DirectoryList> listing = ArchiveListing(*this, folder);
    CStr current;
    int32_t rank = 0;
    for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = listing->Next(entry)) {
      if (operation.cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
      if (!entry->isDirectory) {
        int64_t time = 0;
        CStr source;
        ParseArchiveName(BaseName(entry->fileName), time, source);
        if (!(source == current)) {
          current = source;
          rank = 1;
        } else {
          ++rank;
        }
        if ((maxCount >= 1 && rank > maxCount) || (time < cutoff && rank > minCount)) {
          ZTRACE(5, "  deleting expired archive: %s", entry->fileName);
          DeleteFileEntry(*entry, logID, nullptr);
        } else {
          ++left;
        }
      } else {
        const CStr child(entry->fileName);
        const int32_t inside = CleanupArchiveDirectory(child, cutoff, operation, logID);
        if (inside == 0) DeleteDirectory(*entry, &operation.cancelled, logID, nullptr);
        left += inside;
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return left;
}

void ZorvikBase::StartArchiveCleanup(int32_t daysToKeep) {
  InFlight inside(*this);
  const BucketConfig* config = config_.load();
  if (config == nullptr) return;
  if (daysToKeep == -1) daysToKeep = config->archiveCleanupConfig.archiveDuration.GetValue();
  if (daysToKeep < 0) return;
  const CStr path = CStrFormat("Online Disk: %!", config->GetDisplayName());
  ActiveOperation operation;
  operation.Start(otArchiveCleanup, path.c_str(), &ActiveOperations(), Now());
  const int64_t now = Now();
  try {
    CleanupArchiveDirectory(config->archivePath.GetValue(), now - static_cast<int64_t>(daysToKeep) * 86400, operation,
                            0);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  SaveLastArchiveTime(now);
}

int32_t ZorvikBase::LoadLastArchiveTime() {
  try {
    CStr value;
    if (!cacheDB.GetKeyValue(CStr(kLastArchiveTimeKey), value)) return 0;
    return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Failed to read archive cleanup timestamp");
    return 0;
  }
}

void ZorvikBase::SaveLastArchiveTime(int64_t time) {
  try {
    cacheDB.AddUpdateKeyValue(CStr(kLastArchiveTimeKey), CStrFormat("%d", static_cast<int32_t>(time)));
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Failed to write archive cleanup timestamp");
  }
}
