#include "backup/BackupJobOracle.h"

#include <cstring>
#include <string_view>

#include "backup/BackupDirectorySearch.h"
#include "core/ZFileFinder.h"
#include "core/ZVException.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikSystemInfo.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

// Stored share paths ("\\server\share\...") use the backslash whatever the
// system.
constexpr char kShareSeparator = '\\';

CStr Tail(const CStr& text, uint32_t from) {
  CStr tail;
  if (from < text.Length()) text.Mid(from, text.Length() - from, tail);
  return tail;
}

bool AllListsEmpty(const BackupDirectoryConfig& folder) {
  return folder.excludeDirectories.GetCount() == 0 && folder.excludeDirectoriesWildcard.GetCount() == 0 &&
         folder.excludeFiles.GetCount() == 0 && folder.excludeFilesWildcard.GetCount() == 0;
}

// Whether an entry of the list equals path or lies below it.
bool AnyEntryUnder(const CStr& path, const ConfigStringArray& list) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    if (IsPathUnder(path, list.GetAt(i), kPathSeparator)) return true;
  }
  return false;
}

}  // namespace

BackupJobOracle::BackupJobOracle(BackupJobConfig* jobConfig) : jobConfig_(jobConfig) {
  ZV_ASSERT(jobConfig != nullptr);
}

BackupJobOracle::~BackupJobOracle() {
  try {
    RemoveUnusedNetworkShares();
  } catch (...) {
    // The settings go with the oracle; nothing is lost by leaving them as they are.
  }
  enumerator_.reset();
  jobConfig_.reset();
}

// --- finding folders -------------------------------------------------------------------------

BackupDirectoryConfig* BackupJobOracle::FindBackupDirectory(const CStr& path) const {
  return jobConfig_->backupDirectories.FindFirst(
      [&path](const BackupDirectoryConfig& folder) { return folder.directoryName.GetValue() == path; });
}

BackupDirectoryConfig* BackupJobOracle::FindEnclosingDirectory(const CStr& path) const {
  BackupDirectoryConfig* best = nullptr;
  for (BackupDirectoryConfig* folder = jobConfig_->backupDirectories.GetHead(); folder != nullptr;
       folder = folder->next) {
    if (!folder->includeSubdirs.GetValue()) continue;
    const CStr& name = folder->directoryName.GetValue();
    if (!IsPathUnder(name, path, kPathSeparator)) continue;
    if (best == nullptr || name.Length() > best->directoryName.GetValue().Length()) best = folder;
  }
  return best;
}

BackupDirectoryConfig* BackupJobOracle::FindDirectoryOrEnclosing(const CStr& path, bool& exact) const {
  exact = true;
  BackupDirectoryConfig* folder = FindBackupDirectory(path);
  if (folder != nullptr) return folder;
  exact = false;
  return FindEnclosingDirectory(path);
}

// --- states ----------------------------------------------------------------------------------

int32_t BackupJobOracle::GetInheritedExclusion(const CStr& path, const BackupDirectoryConfig* folder) const {
  if (folder == nullptr) folder = FindEnclosingDirectory(path);
  if (folder == nullptr) return ieNone;
  const char* last = std::strrchr(path.c_str(), kPathSeparator);
  CStr parent;
  CStr name(path);
  if (last != nullptr) {
    path.Mid(0, static_cast<uint32_t>(last - path.c_str()), parent);
    name = last + 1;
  }
  if (parent.Length() > folder->directoryName.GetValue().Length()) {
    const int32_t above = GetInheritedExclusion(parent, folder);
    if (above == ieListed || above == ieAncestorListed) return ieAncestorListed;
    if (above == ieWildcard) return ieWildcard;
  }
  if (folder->excludeDirectories.GetCount() > 0 || folder->excludeDirectoriesWildcard.GetCount() > 0) {
    if (BackupDirectorySearch::MatchWildcardList(parent.c_str(), name.c_str(), folder->excludeDirectories.GetValues(),
                                                 false, kPathSeparator)) {
      return ieListed;
    }
    if (BackupDirectorySearch::MatchWildcardList(parent.c_str(), name.c_str(),
                                                 folder->excludeDirectoriesWildcard.GetValues(), true,
                                                 kPathSeparator)) {
      return ieWildcard;
    }
  }
  return ieNone;
}

int32_t BackupJobOracle::GetFolderState(const CStr& path) const {
  bool exact = false;
  const BackupDirectoryConfig* folder = FindDirectoryOrEnclosing(path, exact);
  if (folder != nullptr && exact) {
    const bool whole = folder->includeType.GetNumber() == allFiles && AllListsEmpty(*folder) &&
                       folder->includeSubdirs.GetValue();
    return whole ? fsConfiguredWhole : fsConfiguredCustom;
  }
  if (folder != nullptr) {
    switch (GetInheritedExclusion(path, folder)) {
      case ieListed:
        return fsInsideExcluded;
      case ieWildcard:
        return fsInsideExcludedByWildcard;
      case ieAncestorListed:
        return fsInsideParentExcluded;
      default:
        break;
    }
    const bool whole = folder->includeType.GetNumber() == allFiles &&
                       folder->excludeDirectoriesWildcard.GetCount() == 0 &&
                       folder->excludeFilesWildcard.GetCount() == 0 && !AnyEntryUnder(path, folder->excludeFiles) &&
                       !AnyEntryUnder(path, folder->excludeDirectories);
    return whole ? fsInsideWhole : fsInsidePartly;
  }
  for (const BackupDirectoryConfig* other = jobConfig_->backupDirectories.GetHead(); other != nullptr;
       other = other->next) {
    if (IsPathUnder(path, other->directoryName.GetValue(), kPathSeparator)) return fsConfiguredBelow;
  }
  return fsNotBackedUp;
}

void BackupJobOracle::ListFolderFiles(BackupSearchFileFinder& data, const CStr& folderPath,
                                      const BackupDirectoryConfig* folder) {
  if (folder != nullptr && GetInheritedExclusion(folderPath, folder) == ieNone) {
    BackupDirectorySearch search(*folder);
    search.LoadFileTypes();
    // Files only, links included; nothing when the folder lies in an excluded one.
    search.RunSearch(&data, false, folderPath.c_str(), true, true, false);
    return;
  }
  const ExclusionReason state = folder != nullptr ? erParentExcluded : erFolderNotBackedUp;
  ZFileFinder finder;
  for (ZFoundFile* file = finder.FindFirst(folderPath.c_str(), "*", false, false); file != nullptr;
       file = finder.FindNext()) {
    bool abort = false;  // the list is short and always shown whole
    data.OnFile(folderPath.c_str(), *file, state, abort);
  }
}

// --- changing folders ------------------------------------------------------------------------

CStr BackupJobOracle::GetRemoteBasePath(const CStr& localPath) const {
  for (CStr ancestor = StripLastPathComponent(localPath, kPathSeparator); !ancestor.IsEmpty();
       ancestor = StripLastPathComponent(ancestor, kPathSeparator)) {
    const BackupDirectoryConfig* folder = FindBackupDirectory(ancestor);
    if (folder == nullptr) continue;
    const bool rootAncestor = ancestor.EndsWith(kPathSeparator);
    const CStr rest = Tail(localPath, ancestor.Length() + (rootAncestor ? 0 : 1));
    CStr result = JoinPath(folder->basePath.GetValue(), rest.c_str(), false);
    if (!result.EndsWith(kRemotePathSeparator)) result.Append(kRemotePathSeparator);
    return result;
  }
  CStr result("/backups/");
  result.Append(GetComputerNameUTF8());
  if (!localPath.View().starts_with(kPathSeparator)) result.Append(kRemotePathSeparator);
  result.Append(localPath);
  ConvertPathSeparators(result, kTrailingEnsure, true);
  return result;
}

BackupDirectoryConfig* BackupJobOracle::AddBackupDirectory(const CStr& path, int32_t includeType,
                                                           bool includeSubdirs) {
  auto folder = std::make_unique<BackupDirectoryConfig>();
  folder->directoryName.SetValue(path);
  folder->basePath.SetValue(GetRemoteBasePath(path));
  folder->includeSubdirs.SetValue(includeSubdirs);
  folder->includeType.SetValue(static_cast<IncludeTypeSetting>(includeType));
  BackupDirectoryConfig* added = folder.get();
  jobConfig_->AddBackupDirectory(folder.release());
  return added;
}

void BackupJobOracle::RemoveBackupDirectory(const CStr& path) {
  BackupDirectoryConfig* folder = FindBackupDirectory(path);
  if (folder == nullptr) return;
  jobConfig_->backupDirectories.Remove(folder);
  jobConfig_->backupDirectories.MarkModified();
  delete folder;
}

BackupDirectoryConfig* BackupJobOracle::SetBackupOptions(const CStr& path, int32_t includeType,
                                                         bool includeSubdirs) {
  BackupDirectoryConfig* folder = FindBackupDirectory(path);
  if (folder == nullptr) {
    if (includeType == noFiles) return nullptr;
    return AddBackupDirectory(path, includeType, includeSubdirs);
  }
  if (includeType == noFiles) {
    RemoveBackupDirectory(path);
    return nullptr;
  }
  // A type list means nothing to the other include types, and theirs (a
  // list of files) nothing to a type list.
  const bool wasTypeList = folder->includeType.GetNumber() < itsWholeFolder;
  const bool isTypeList = includeType < itsWholeFolder;
  if (wasTypeList != isTypeList) folder->fileList.SetValues(ZorvikStringArray());
  folder->includeType.SetValue(static_cast<IncludeTypeSetting>(includeType));
  folder->includeSubdirs.SetValue(includeSubdirs);
  return folder;
}

BackupDirectoryConfig* BackupJobOracle::SetBackupAdvancedOptions(const CStr& path, const CStr& basePath,
                                                                 const ZorvikStringArray& folderWildcards,
                                                                 const ZorvikStringArray& fileWildcards,
                                                                 bool backupUnchanged) {
  BackupDirectoryConfig* backupDir = FindBackupDirectory(path);
  ZV_ASSERT_TEXT(backupDir != nullptr, "NULL != backupDir");
  // Stored in the form every read gives it, so remote paths joined to it
  // get their separator.
  backupDir->basePath.SetValue(BackupDirectoryConfig::NormaliseBasePath(basePath));
  backupDir->excludeDirectoriesWildcard.SetValues(folderWildcards);
  backupDir->excludeFilesWildcard.SetValues(fileWildcards);
  backupDir->alwaysBackup.SetValue(backupUnchanged);
  return backupDir;
}

void BackupJobOracle::GetBackupAdvancedOptions(const CStr& path, CStr& basePath, ZorvikStringArray& folderWildcards,
                                               ZorvikStringArray& fileWildcards, bool& backupUnchanged) {
  BackupDirectoryConfig* backupDir = FindBackupDirectory(path);
  ZV_ASSERT_TEXT(backupDir != nullptr, "NULL != backupDir");
  basePath = backupDir->basePath.GetValue();
  folderWildcards.AppendAll(backupDir->excludeDirectoriesWildcard.GetValues());
  fileWildcards.AppendAll(backupDir->excludeFilesWildcard.GetValues());
  backupUnchanged = backupDir->alwaysBackup.GetValue();
}

void BackupJobOracle::AddFileToListOfFiles(const char* name, BackupDirectoryConfig* folder) {
  ZV_ASSERT_TEXT(folder != nullptr, "NULL != dirConfig");
  folder->fileList.EditValues().AddUnique(CStr(name));
}

void BackupJobOracle::RemoveFileFromListOfFiles(const char* name, BackupDirectoryConfig* folder) {
  ZV_ASSERT_TEXT(folder != nullptr, "NULL != dirConfig");
  folder->fileList.EditValues().RemoveValue(name);
}

void BackupJobOracle::ExcludeFileFromBackup(const char* fullPath, BackupDirectoryConfig* folder) {
  ZV_ASSERT_TEXT(folder != nullptr, "NULL != dirConfig");
  folder->excludeFiles.EditValues().AddUnique(CStr(fullPath));
}

void BackupJobOracle::UnexcludeFileFromBackup(const char* fullPath, BackupDirectoryConfig* folder) {
  ZV_ASSERT_TEXT(folder != nullptr, "NULL != dirConfig");
  folder->excludeFiles.EditValues().RemoveValue(fullPath);
}

// --- network shares --------------------------------------------------------------------------

ZorvikStringArray* BackupJobOracle::GetNetworkShareRoots() const {
  auto roots = std::make_unique<ZorvikStringArray>();
  for (const BackupDirectoryConfig* folder = jobConfig_->backupDirectories.GetHead(); folder != nullptr;
       folder = folder->next) {
    const std::string_view name = folder->directoryName.GetValue().View();
    if (name.size() <= 2 || name[0] != kShareSeparator || name[1] != kShareSeparator) continue;
    const size_t serverEnd = name.find(kShareSeparator, 2);
    if (serverEnd == std::string_view::npos) continue;
    const size_t shareEnd = name.find(kShareSeparator, serverEnd + 1);
    const std::string root(name.substr(0, shareEnd));
    roots->AddUnique(CStr(root.c_str()));
  }
  return roots.release();
}

void BackupJobOracle::RemoveUnusedNetworkShares() {
  std::unique_ptr<ZorvikStringArray> roots(GetNetworkShareRoots());
  auto& shares = jobConfig_->networkShares;
  NetworkShareConfig* share = shares.GetHead();
  while (share != nullptr) {
    NetworkShareConfig* next = share->next;
    const CStr& uncPath = share->uncPath.GetValue();
    bool used = false;
    for (int32_t i = 0; i < roots->GetCount() && !used; ++i) {
      used = uncPath.View().starts_with(roots->GetAt(i)->View());
    }
    if (!used) {
      // No connection to cancel: shares are never connected here.
      shares.Remove(share);
      shares.MarkModified();
      delete share;
    }
    share = next;
  }
}

// --- enumeration -----------------------------------------------------------------------------

void BackupJobOracle::StartBackupEnumeration(const BackupDirectoryConfig& folder, bool countTypes) {
  enumerator_.reset();
  auto copy = std::make_unique<BackupDirectoryConfig>(folder, false);
  copy->backupJobConfig = jobConfig_.get();
  enumerator_ = std::make_unique<AsyncBackupEnumerator>(copy.release(), countTypes);
  enumerator_->Start(false);
}

void BackupJobOracle::CancelBackupEnumeration() { enumerator_.reset(); }

void BackupJobOracle::GetEnumerationCounts(int32_t& fileCount, int64_t& byteCount) {
  fileCount = enumerator_ != nullptr ? enumerator_->GetIncludedCount() : 0;
  byteCount = enumerator_ != nullptr ? enumerator_->GetIncludedBytes() : 0;
}

bool BackupJobOracle::BackupEnumerationActive() { return enumerator_ != nullptr && enumerator_->IsRunning(); }

// --- the wire --------------------------------------------------------------------------------

void BackupJobOracle::HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) {
  const CStr& method = call.GetMethodName();
  if (method == "bjo.StartBackupEnumeration") {
    const CStr text = call.GetStringParam("configuration");
    const bool countTypes = ZXRValue::BoolFromValueXml(call.GetElementForParamByName("count"));
    // Parsed before the current enumeration is touched.
    std::unique_ptr<BackupDirectoryConfig> folder(BackupDirectoryConfig::CreateFromXML(text));
    StartBackupEnumeration(*folder, countTypes);
  } else if (method == "bjo.CancelBackupEnumeration") {
    CancelBackupEnumeration();
  } else if (method == "bjo.GetEnumerationCounts") {
    int32_t count = 0;
    int64_t size = 0;
    GetEnumerationCounts(count, size);
    response.AddIntParam("count", count);
    response.AddInt64Param("size", size);
  } else if (method == "bjo.BackupEnumerationActive") {
    response.AddBoolParam("return", BackupEnumerationActive());
  } else if (method == "bjo.Delete") {
    dispatcher.UnregisterCallable(this);
    dispatcher.AddDeferredDeletion(this);
  } else {
    ZV_THROW(xMethodNotFound, "Method %s not found", method.c_str());
  }
}
