#include "backup/BackupDirectorySearch.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/ZFileFinder.h"
#include "core/ZorvikFileTypes.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikStringArray.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr size_t kGroupPrefixLength = 6;  // strlen("GROUP-")

}  // namespace

bool BackupDirectorySearch::IsFileTypeGroupEntry(const char* entry) {
  return entry != nullptr && std::strncmp(entry, kGroupPrefix, kGroupPrefixLength) == 0;
}

int32_t BackupDirectorySearch::FileTypeGroupNumber(const char* entry) {
  if (entry == nullptr || std::strlen(entry) <= kGroupPrefixLength) return 0;
  return static_cast<int32_t>(std::strtol(entry + kGroupPrefixLength, nullptr, 10));
}

// --- pattern lists -----------------------------------------------------------------------

void BackupDirectorySearch::PatternList::Load(const ZorvikStringArray& patterns, char separator) {
  patterns_.clear();
  ZorvikStringArray& list = const_cast<ZorvikStringArray&>(patterns);  // GetAt is not const
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    Pattern pattern{*list.GetAt(i), false};
    if (separator != kForeignPathSeparator && !pattern.text.IsEmpty()) {
      pattern.text.ReplaceChar(kForeignPathSeparator, separator);
    }
    pattern.wholePath = std::strchr(pattern.text.c_str(), separator) != nullptr;
    patterns_.push_back(std::move(pattern));
  }
}

bool BackupDirectorySearch::PatternList::Matches(const char* folder, const char* name, bool ignoreCase,
                                                 char separator, CStr& fullPath) const {
  for (const Pattern& pattern : patterns_) {
    const char* text = name;
    if (pattern.wholePath) {
      if (fullPath.IsEmpty()) fullPath = JoinPath(CStr(folder), name, separator == kPathSeparator);
      text = fullPath.c_str();
    }
    if (WildcardMatch(pattern.text.c_str(), text, ignoreCase, true, separator)) return true;
  }
  return false;
}

// --- the search --------------------------------------------------------------------------

BackupDirectorySearch::BackupDirectorySearch(const BackupDirectoryConfig& config) : config_(config) {
  LoadPatterns();
}

void BackupDirectorySearch::LoadPatterns() {
  excludeFiles_.Load(config_.excludeFiles.GetValues(), kPathSeparator);
  excludeFilesWildcard_.Load(config_.excludeFilesWildcard.GetValues(), kPathSeparator);
  excludeDirectories_.Load(config_.excludeDirectories.GetValues(), kPathSeparator);
  excludeDirectoriesWildcard_.Load(config_.excludeDirectoriesWildcard.GetValues(), kPathSeparator);
}

CStr BackupDirectorySearch::FormatFileTypeGroupEntry(int32_t group) { return CStrFormat("GROUP-%d", group); }

void BackupDirectorySearch::AddGroupExtensions(int32_t group) {
  std::unique_ptr<ZorvikStringArray> extensions(GetFileTypeExtensions(group));
  for (int32_t i = 0; i < extensions->GetCount(); ++i) fileTypes_.AddType(extensions->GetAt(i)->c_str());
}

void BackupDirectorySearch::LoadFileTypes() {
  fileTypes_.RemoveAll();
  const int32_t includeType = config_.includeType.GetNumber();
  if (includeType != onlyFileTypes && includeType != allExceptFileTypes) return;
  for (int32_t i = 0; i < config_.fileList.GetCount(); ++i) {
    const CStr entry = config_.fileList.GetAt(i);
    if (IsFileTypeGroupEntry(entry.c_str())) {
      AddGroupExtensions(FileTypeGroupNumber(entry.c_str()));
    } else {
      fileTypes_.AddType(entry.c_str());
    }
  }
}

void BackupDirectorySearch::LoadSyncFileTypes() {
  fileTypes_.RemoveAll();
  const int32_t includeType = config_.includeType.GetNumber();
  if (includeType != onlyFileTypes && includeType != allExceptFileTypes) return;
  for (int32_t i = 0; i < config_.excludeDirectories.GetCount(); ++i) {
    AddGroupExtensions(FileTypeGroupNumber(config_.excludeDirectories.GetAt(i).c_str()));
  }
}

bool BackupDirectorySearch::MatchWildcardList(const char* folder, const char* name,
                                              const ZorvikStringArray& patterns, bool ignoreCase,
                                              char separator) {
  PatternList list;
  list.Load(patterns, separator);
  CStr fullPath;
  return list.Matches(folder, name, ignoreCase, separator, fullPath);
}

ExclusionReason BackupDirectorySearch::GetDirectoryExclusionReason(const char* folder, const char* name) {
  CStr fullPath;
  if (excludeDirectories_.Matches(folder, name, false, kPathSeparator, fullPath)) return erExcludedByName;
  if (excludeDirectoriesWildcard_.Matches(folder, name, true, kPathSeparator, fullPath)) {
    return erExcludedByWildcard;
  }
  return erIncluded;
}

bool BackupDirectorySearch::IsListedFile(const char* name) const {
  ZorvikStringArray& list = const_cast<ZorvikStringArray&>(config_.fileList.GetValues());
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    if (std::strcmp(list.GetAt(i)->c_str(), name) == 0) return true;
  }
  return false;
}

ExclusionReason BackupDirectorySearch::GetFileExclusionReason(const char* folder, const char* name,
                                                              char separator) {
  if (separator == kPathSeparator) {
    CStr fullPath;
    if (excludeFiles_.Matches(folder, name, false, separator, fullPath)) return erExcludedByName;
    if (excludeFilesWildcard_.Matches(folder, name, true, separator, fullPath)) return erExcludedByWildcard;
  } else {
    if (MatchWildcardList(folder, name, config_.excludeFiles.GetValues(), false, separator)) {
      return erExcludedByName;
    }
    if (MatchWildcardList(folder, name, config_.excludeFilesWildcard.GetValues(), true, separator)) {
      return erExcludedByWildcard;
    }
  }
  switch (config_.includeType.GetNumber()) {
    case onlyFileTypes: {
      const char* dot = std::strrchr(name, '.');
      return dot != nullptr && fileTypes_.Find(dot) != nullptr ? erIncluded : erExcludedByExtension;
    }
    case allExceptFileTypes: {
      const char* dot = std::strrchr(name, '.');
      return dot != nullptr && fileTypes_.Find(dot) != nullptr ? erExcludedByExtension : erIncluded;
    }
    case listOfFiles:
      return IsListedFile(name) ? erIncluded : erNotInFileList;
    case noFiles:
      return erFolderNotBackedUp;
    default:
      return erIncluded;
  }
}

bool BackupDirectorySearch::IsPathExcluded(const char* path) {
  const size_t rootLength = config_.directoryName.GetValue().Length();
  CStr folder(path);
  for (;;) {
    const char* last = std::strrchr(folder.c_str(), kPathSeparator);
    if (last == nullptr) return false;
    const uint32_t cut = static_cast<uint32_t>(last - folder.c_str());
    if (cut <= rootLength) return false;
    const CStr name(last + 1);
    CStr parent;
    folder.Mid(0, cut, parent);
    if (GetDirectoryExclusionReason(parent.c_str(), name.c_str()) != erIncluded) return true;
    folder = parent;
  }
}

bool BackupDirectorySearch::RunSearch(BackupSearchFileFinder* data, bool reportExcluded, const char* startPath,
                                      bool noRecursion, bool includeReparsePoints, bool twoPass) {
  reportExcluded_ = reportExcluded;
  LoadPatterns();
  CStr start = config_.directoryName.GetValue();
  if (startPath != nullptr) {
    if (IsPathExcluded(startPath)) return false;
    start = startPath;
  }
  const bool recurse =
      config_.includeSubdirs.GetValue() && !noRecursion && config_.includeType.GetNumber() != listOfFiles;
  data_ = data;
  ZFileFinder finder;
  const bool finished =
      ZFileFinder::Traverse(finder, *this, start.c_str(), recurse, includeReparsePoints, twoPass);
  finder.FindClose();
  data_ = nullptr;
  return finished;
}

bool BackupDirectorySearch::OnFile(const char* directoryPath, const ZFoundFile& entry, bool& abort) {
  const ExclusionReason reason = GetFileExclusionReason(directoryPath, entry.fileName, kPathSeparator);
  if (reportExcluded_ && reason != erIncluded) {
    OnExcludedEntry(directoryPath, entry, reason);
  } else if (data_ != nullptr) {
    data_->OnFile(directoryPath, entry, reason, abort);
  }
  return true;
}

bool BackupDirectorySearch::OnDirectory(const char* directoryPath, const ZFoundFile& entry, bool& abort) {
  const ExclusionReason reason = GetDirectoryExclusionReason(directoryPath, entry.fileName);
  if (reportExcluded_ && reason != erIncluded) {
    OnExcludedEntry(directoryPath, entry, reason);
  } else if (data_ != nullptr) {
    data_->OnDirectory(directoryPath, entry, reason, abort);
  }
  return true;
}

bool BackupDirectorySearch::ShouldEnterDirectory(const char* directoryPath, const ZFoundFile& entry,
                                                 bool& /*abort*/) {
  return GetDirectoryExclusionReason(directoryPath, entry.fileName) == erIncluded;
}
