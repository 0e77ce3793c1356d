#include "monitor/model/NetworkDriveRestoreModel.h"

#include <vector>

#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "manager/IZVManager.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

bool BeginsWithText(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The first count characters of UTF-8 text (never half a character).
std::string_view Utf8Prefix(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t characters = 0; at < text.size() && characters < count; ++characters) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

// True when every '/'-separated component of a relative path is a safe name.
bool IsSafeRestorePath(std::string_view path, bool backslashSeparates) {
  if (!IsSafeRelativePath(CStr(path))) return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    if (!IsSafeRestoreName(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                           backslashSeparates)) {
      return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// folder (one trailing separator dropped) joined with the checked relative
// path rel; the whole result in the separator's form.
CStr JoinBelow(const CStr& folder, const CStr& rel, char separator) {
  CStr base = folder;
  if (base.EndsWith(separator)) base.Delete(base.Length() - 1, 1);
  CStr joined = JoinPathChecked(base, rel);
  if (separator != '/') joined.ReplaceChar('/', separator);
  return joined;
}

// The local folder of R read from "/backups/<computer>/<rest>"; empty when R
// has another form.
CStr FolderFromBackupsLayout(std::string_view rest, int32_t platform) {
  constexpr std::string_view kBackups = "/backups/";
  if (!BeginsWithText(rest, kBackups)) return CStr();
  const size_t slash = rest.find('/', kBackups.size());
  if (slash == std::string_view::npos) return CStr();
  const std::string_view d = rest.substr(slash + 1);
  if (platform != 0) {
    CStr result;
    if (d.empty() || d[0] != '/') result.Append('/');
    result.Append(d.data(), d.size());
    return result;
  }
  const bool letter = !d.empty() && ((d[0] >= 'A' && d[0] <= 'Z') || (d[0] >= 'a' && d[0] <= 'z'));
  if (!letter || !(d.size() == 1 || (d.size() > 2 && d[1] == '/'))) return CStr();
  CStr result(d.substr(0, 1));
  result.Append(":\\");
  if (d.size() > 2) result.Append(d.data() + 2, d.size() - 2);
  result.ReplaceChar('/', '\\');
  return result;
}

}  // namespace

bool IsSafeRestoreName(std::string_view name, bool backslashSeparates) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/' || (backslashSeparates && c == '\\')) return false;
  }
  return true;
}

CStr AutoRestoreLocation(const BucketConfig& bucket, int32_t platform, int32_t restoreType, const CStr& path,
                         bool remoteForm) {
  const CStr& archive = bucket.archivePath.GetValue();
  std::string_view rest = path.View();
  if (restoreType == kRestoreVersions) {
    ZV_ASSERT_TEXT(rest.size() >= archive.Length(), "pathLen >= archivePathLen");
    rest.remove_prefix(archive.Length());
  } else if (restoreType == kRestoreAsOf && BeginsWithText(rest, archive.View())) {
    rest.remove_prefix(archive.Length());
  }
  if (restoreType != kRestoreCurrent && remoteForm) {
    CStr result(rest);
    result.Append('/');
    return result;
  }

  // The backed-up folder whose remote folder holds the path; the longest
  // wins. A remote folder holds a path equal to it or below it, never one
  // that merely begins with its text ("/C/Data" does not hold "/C/DataX").
  const BackupDirectoryConfig* best = nullptr;
  for (BackupJobConfig* job = bucket.backupJobs.GetHead(); job != nullptr; job = bucket.backupJobs.Next(job)) {
    for (BackupDirectoryConfig* folder = job->backupDirectories.GetHead(); folder != nullptr;
         folder = job->backupDirectories.Next(folder)) {
      const std::string_view base = folder->basePath.GetValue().View();
      if (base.empty()) continue;
      const std::string_view holder = base.substr(0, base.size() - 1);
      const bool holds = rest == holder || BeginsWithText(rest, base);
      if (holds && (best == nullptr || base.size() > best->basePath.GetValue().Length())) best = folder;
    }
  }
  if (best != nullptr) {
    const char separator = platform == 0 ? '\\' : '/';
    const size_t baseLength = best->basePath.GetValue().Length();
    const std::string_view below = rest.size() > baseLength ? rest.substr(baseLength) : std::string_view();
    CStr result = best->directoryName.GetValue();
    const bool belowHasSlash = !below.empty() && below[0] == '/';
    if (result.EndsWith(separator) && belowHasSlash) {
      result.Delete(result.Length() - 1, 1);
    } else if (!result.EndsWith(separator) && !belowHasSlash) {
      result.Append(separator);
    }
    result.Append(below.data(), below.size());
    result.ReplaceChar('/', separator);
    return result;
  }
  return FolderFromBackupsLayout(rest, platform);
}

NetworkDriveRestoreModel::NetworkDriveRestoreModel(IZVManager& manager, int32_t bucketID, const BucketConfig& bucket,
                                                   int32_t platform)
    : manager_(manager), bucketID_(bucketID), archivePath_(bucket.archivePath.GetValue()), platform_(platform) {}

char NetworkDriveRestoreModel::Separator(int32_t destination) const {
  return destination == kRestoreToOriginalRemote || platform_ != 0 ? '/' : '\\';
}

std::unique_ptr<DirectoryList> NetworkDriveRestoreModel::GetDirectoryList(const CStr& path, bool removeForks,
                                                                          int32_t restoreType, int64_t asOfTime) {
  std::unique_ptr<DirectoryList> list;
  try {
    if (restoreType == kRestoreAsOf) {
      list.reset(manager_.GetSnapshotDirectoryListing(bucketID_, path.c_str(), asOfTime));
    } else {
      list.reset(manager_.GetDirectoryListing(bucketID_, path.c_str()));
      if (list != nullptr && removeForks) list->RemoveResourceForkEntries();
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  if (list == nullptr) list = std::make_unique<DirectoryList>();
  return list;
}

FolderAddResult NetworkDriveRestoreModel::AddFolder(RestoreListModel& list, const CStr& target, const CStr& folder,
                                                    int32_t group, int32_t restoreType, int32_t destination,
                                                    int64_t asOfTime, IFolderAddProgress& progress) {
  FolderAddResult result;
  const char separator = Separator(destination);
  const bool backslash = separator == '\\';
  const bool local = destination != kRestoreToOriginalRemote;
  const std::string_view archive = archivePath_.View();
  auto inArchive = [archive](std::string_view path) { return !archive.empty() && BeginsWithText(path, archive); };
  // A listed folder in its two forms: as a folder of the disk, and as its
  // mirror in the version archive.
  auto liveForm = [&](const CStr& path) { return inArchive(path.View()) ? CStr(path.View().substr(archive.size())) : path; };
  auto archiveForm = [&](const CStr& path) { return inArchive(path.View()) ? path : archivePath_ + path; };
  const bool folderInArchive = inArchive(folder.View());
  const CStr liveFolder = liveForm(folder);
  const CStr archiveFolder = archiveForm(folder);

  if (!progress.Pulse("Getting directory list...")) return result;
  struct Pending {
    CStr path;
    std::unique_ptr<DirectoryList> listing;
  };
  std::vector<Pending> stack;
  try {
    stack.push_back({folder, GetDirectoryList(folder, true, restoreType, asOfTime)});
    while (!stack.empty()) {
      Pending top = std::move(stack.back());
      stack.pop_back();
      const CStr live = liveForm(top.path);
      const CStr mirror = archiveForm(top.path);
      for (DirectoryEntry* entry = top.listing->GetHead(); entry != nullptr; entry = top.listing->Next(entry)) {
        const CStr path(entry->fileName != nullptr ? entry->fileName : "");
        const std::string_view text = path.View();
        const size_t slash = text.rfind('/');
        const std::string_view parent = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash);
        const std::string_view own = slash == std::string_view::npos ? text : text.substr(slash + 1);
        const bool placed = slash != std::string_view::npos && (parent == live.View() || parent == mirror.View());
        if (!placed || !IsSafeRestoreName(own, backslash)) {
          ZTRACE(3, "Restore: listed entry \"%s\" of \"%s\" left out: not a plain name in that folder", path.c_str(),
                 top.path.c_str());
          ++result.skipped;
          continue;
        }
        if (entry->isDirectory) {
          // The version archive is not a folder of the disk's own files.
          if (!folderInArchive && path == archivePath_) continue;
          stack.push_back({path, GetDirectoryList(path, true, restoreType, asOfTime)});
          continue;
        }
        const bool fileInArchive = inArchive(text);
        const CStr& from = fileInArchive ? archiveFolder : liveFolder;
        if (!BeginsWithText(text, from.View()) || text.size() <= from.Length() || text[from.Length()] != '/') {
          ZTRACE(3, "Restore: listed file \"%s\" lies outside \"%s\"; left out", path.c_str(), folder.c_str());
          ++result.skipped;
          continue;
        }
        CStr rel(text.substr(from.Length() + 1));
        if (fileInArchive) {
          const std::string_view relText = rel.View();
          const size_t cut = relText.rfind('/');
          CStr restored(cut == std::string_view::npos ? std::string_view() : relText.substr(0, cut + 1));
          restored.Append(GetOriginalNameFromArchiveName(CStr(own).c_str()));
          rel = restored;
        }
        if (!IsSafeRestorePath(rel.View(), backslash)) {
          ZTRACE(3, "Restore: listed file \"%s\" left out: its name cannot be restored", path.c_str());
          ++result.skipped;
          continue;
        }
        const CStr restorePath = JoinBelow(target, rel, separator);
        list.AddGroupEntry(group, path, restorePath, entry->hasResourceFork, entry->GetWriteTime(entry->modifiedTime),
                           local, entry->fileSize);
        result.totalSize += entry->fileSize;
        ++result.fileCount;
        if (result.fileCount % kPulseEvery == 0 &&
            !progress.Pulse(CStrFormat("%d files: %!...", result.fileCount, CStr(Utf8Prefix(text, 40))))) {
          list.DropGroup(group);
          return FolderAddResult();
        }
      }
    }
  } catch (ZVException& e) {
    list.DropGroup(group);
    ZV_RETHROW(e);
  }
  result.added = true;
  return result;
}

std::optional<CStr> NetworkDriveRestoreModel::FileTarget(const CStr& destination, const CStr& name,
                                                         int32_t toWhere) const {
  const char separator = Separator(toWhere);
  if (!IsSafeRestoreName(name.View(), separator == '\\')) {
    ZTRACE(3, "Restore: file \"%s\" left out: its name cannot be restored", name.c_str());
    return std::nullopt;
  }
  return JoinBelow(destination, name, separator);
}
