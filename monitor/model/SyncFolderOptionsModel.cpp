#include "monitor/model/SyncFolderOptionsModel.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZorvikStringArray.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUserPrompter.h"

namespace {

// The folder that holds path, or empty at a root ("C:\", "/") or for a path
// without a separator.
CStr ParentFolder(const CStr& path, char separator) {
  const char* last = std::strrchr(path.c_str(), separator);
  if (last == nullptr || last[1] == '\0') return CStr();
  const auto length = static_cast<size_t>(last - path.c_str());
  if (separator == '\\' && length == 2 && path[1] == ':') return CStr(path.c_str(), 3, 0);  // "C:\"
  if (length == 0) return CStr("/");
  return CStr(path.c_str(), length, 0);
}

SyncFolderCheck Refuse(IUserPrompter& prompter, const SyncRefusal& refusal, SyncFolderField focus) {
  prompter.ShowMessage(refusal.message, refusal.title, PromptButtons::Ok, PromptIcon::Error);
  SyncFolderCheck result;
  result.focus = focus;
  return result;
}

}  // namespace

int32_t WhatToSyncIndex(int32_t includeType) {
  switch (includeType) {
    case itsWholeFolder: return 0;
    case onlyFileTypes: return 1;
    case allExceptFileTypes: return 2;
    default: return -1;
  }
}

int32_t IncludeTypeOfWhatToSync(int32_t index) {
  switch (index) {
    case 0: return itsWholeFolder;
    case 1: return onlyFileTypes;
    case 2: return allExceptFileTypes;
    default: return noFiles;
  }
}

bool IsFileTypeGroupChecked(const BackupDirectoryConfig& folder, int32_t group) {
  ZorvikStringArray entries(folder.excludeDirectories.GetValues());
  for (int32_t i = 0; i < entries.GetCount(); ++i) {
    const CStr& entry = *entries.GetAt(i);
    const int32_t number = entry.Length() > 6 ? static_cast<int32_t>(std::strtol(entry.c_str() + 6, nullptr, 10)) : 0;
    if (number == group) return true;
  }
  return false;
}

bool CreateServiceFolder(IZVManager& manager, const CStr& path, int32_t platform) {
  const char separator = platform == 0 ? '\\' : '/';
  std::vector<CStr> missing;
  for (CStr level = path; !level.IsEmpty() && !manager.DirectoryExistsUTF8(level.c_str());
       level = ParentFolder(level, separator)) {
    missing.push_back(level);
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (!manager.CreateLocalDirectory(level->c_str())) return false;
  }
  return true;
}

SyncFolderCheck CheckSyncFolderEntries(IZVManager& manager, IUserPrompter& prompter, const BackupDirectoryRows& rows,
                                       const BackupDirectoryConfig* edited, const CStr& local,
                                       const CStr& remoteName) {
  if (remoteName.IsEmpty()) {
    return Refuse(prompter, {CStr("Please enter a remote sync name."), CStr("Remote Sync Name Needed")},
                  SyncFolderField::Remote);
  }
  if (local.IsEmpty()) {
    return Refuse(prompter, {CStr("Please enter a local sync folder."), CStr("Local Sync Folder Needed")},
                  SyncFolderField::Local);
  }
  // Before anything is created: a folder inside an online disk's drive is
  // refused without making it there first.
  const std::unique_ptr<GlobalConfig> active(manager.GetActiveConfiguration());
  if (IsNetworkDrivePath(active.get(), local)) {
    return Refuse(prompter,
                  {CStr("Please choose a local folder to synchronize. Network drives are not supported."),
                   CStr("Local Sync Folder Needed")},
                  SyncFolderField::Local);
  }
  const int32_t platform = manager.GetPlatform();
  if (!manager.DirectoryExistsUTF8(local.c_str())) {
    const PromptAnswer answer =
        prompter.ShowMessage(CStrFormat("The folder \"%s\" does not exist.\n\nWould you like to create it?", local),
                             CStr("Missing Local Sync Folder"), PromptButtons::OkCancel, PromptIcon::Question);
    if (answer != PromptAnswer::Ok) {
      SyncFolderCheck result;
      result.focus = SyncFolderField::Local;
      return result;
    }
    if (!CreateServiceFolder(manager, local, platform)) {
      return Refuse(prompter,
                    {CStrFormat("Could not create \"%s\".\n\nPlease choose a different local sync folder.", local),
                     CStr("Create Local Sync Folder")},
                    SyncFolderField::Local);
    }
  }
  if (auto refusal = CheckLocalNesting(rows, edited, local, platform)) {
    return Refuse(prompter, *refusal, SyncFolderField::Local);
  }
  SyncFolderCheck result;
  if (auto refusal = ResolveRemoteName(remoteName, result.remotePath)) {
    return Refuse(prompter, *refusal, SyncFolderField::Remote);
  }
  if (auto refusal = CheckRemoteNesting(rows, edited, result.remotePath)) {
    return Refuse(prompter, *refusal, SyncFolderField::Remote);
  }
  result.passed = true;
  return result;
}
