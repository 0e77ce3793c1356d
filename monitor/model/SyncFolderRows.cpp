#include "monitor/model/SyncFolderRows.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "config/GlobalConfig.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/DirectoryList.h"

namespace {

constexpr const char* kSyncRoot = "/sync";

int CompareText(const CStr& a, const CStr& b) { return std::strcmp(a.c_str(), b.c_str()); }

int CompareByColumn(const BackupDirectoryItem& a, const BackupDirectoryItem& b, int32_t column) {
  switch (column) {
    case 0:
      return CompareText(a.config->basePath.GetValue(), b.config->basePath.GetValue());
    case 1:
      return CompareText(a.config->directoryName.GetValue(), b.config->directoryName.GetValue());
    default:
      return 0;
  }
}

bool IsDriveRoot(const CStr& path) {
  const uint32_t n = path.Length();
  if (n < 2 || n > 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') return false;
  return n == 2 || path[2] == '\\' || path[2] == '/';
}

// A directoryName as SaveToConfigList writes it.
CStr WithoutTrailingSeparator(const CStr& path) {
  if (path.Length() <= 1 || IsDriveRoot(path)) return path;
  if (!path.EndsWith('\\') && !path.EndsWith('/')) return path;
  return CStr(path.c_str(), path.Length() - 1, 0);
}

bool HasControlCharacter(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

// Whether a listed "/sync" entry may become a row.
bool IsListedSyncFolderName(const char* fileName) {
  if (fileName == nullptr || std::strncmp(fileName, "/sync/", 6) != 0) return false;
  const char* name = fileName + 6;
  if (*name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr && !HasControlCharacter(name);
}

SyncRefusal NestingRefusal(const char* side, const CStr& other) {
  return {CStrFormat("This folder on your %s conflicts with \"%s\" which you are already syncing.", side, other),
          CStr("Cannot nest sync folders")};
}

}  // namespace

BackupDirectoryItem* BackupDirectoryRows::GetRow(int32_t i) const {
  if (i < 0 || i >= GetCount()) return nullptr;
  return rows_[static_cast<size_t>(i)].get();
}

void BackupDirectoryRows::AddDirectory(BackupDirectoryConfig* config, const CStr& shownName, int32_t unticked) {
  auto row = std::make_unique<BackupDirectoryItem>();
  row->config.reset(config);
  row->shownName = shownName;
  row->unticked = unticked;
  // Past every row whose basePath is greater; an equal one stays in front.
  size_t place = rows_.size();
  while (place > 0 && CompareText(rows_[place - 1]->config->basePath.GetValue(), config->basePath.GetValue()) > 0) {
    --place;
  }
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(place), std::move(row));
}

bool BackupDirectoryRows::UpdateDirectory(BackupDirectoryConfig* config, const CStr& shownName, int32_t unticked) {
  for (auto& row : rows_) {
    if (row->shownName == shownName) {
      row->unticked = unticked;
      row->config.reset(config);
      return true;
    }
  }
  return false;
}

void BackupDirectoryRows::SetDirectory(BackupDirectoryConfig* config) {
  const CStr shownName = SyncPathToDisplayName(config->basePath.GetValue());
  const int32_t unticked = config->directoryName.IsEmpty() ? 1 : 0;
  if (!UpdateDirectory(config, shownName, unticked)) AddDirectory(config, shownName, unticked);
}

bool BackupDirectoryRows::ContainsPath(const char* text) const {
  if (text == nullptr) return false;
  const CStr path(text);
  return std::any_of(rows_.begin(), rows_.end(),
                     [&path](const auto& row) { return row->config->directoryName.GetValue() == path; });
}

void BackupDirectoryRows::SaveToConfigList(ConfigList<BackupDirectoryConfig>& list) const {
  if (list.GetCount() > 0) {
    list.MarkModified();
    list.RemoveAll();
  }
  for (const auto& row : rows_) {
    if (row->unticked != 0) continue;
    auto copy = std::make_unique<BackupDirectoryConfig>(*row->config, true);
    copy->directoryName.ForceValue(WithoutTrailingSeparator(copy->directoryName.GetValue()));
    list.Append(copy.release());
  }
}

bool BackupDirectoryRows::Sort(int32_t column, int32_t previousColumn, bool ascending) {
  auto compare = [column, previousColumn, ascending](const auto& a, const auto& b) {
    int result = CompareByColumn(*a, *b, column);
    if (result == 0 && previousColumn != column) result = CompareByColumn(*a, *b, previousColumn);
    return ascending ? result : -result;
  };
  const bool ordered =
      std::is_sorted(rows_.begin(), rows_.end(), [&compare](const auto& a, const auto& b) { return compare(a, b) < 0; });
  if (ordered) return false;
  std::stable_sort(rows_.begin(), rows_.end(), [&compare](const auto& a, const auto& b) { return compare(a, b) < 0; });
  return true;
}

CStr BackupDirectoryRows::GetItemText(int32_t row, int32_t column) const {
  const BackupDirectoryItem* item = GetRow(row);
  if (item == nullptr) return CStr();
  if (column == 0) return item->shownName;
  if (column == 1) return item->config->directoryName.GetValue();
  return CStr();
}

int32_t BackupDirectoryRows::GetItemImage(int32_t row) const {
  const BackupDirectoryItem* item = GetRow(row);
  if (item == nullptr) return -1;
  return item->unticked == 0 ? 1 : 0;
}

CStr NormaliseSyncPath(const CStr& path) {
  CStr result = path;
  result.ReplaceChar('\\', '/');
  while (result.ReplaceAll("//", "/") > 0) {
  }
  if (result.IsEmpty() || result[0] != '/') result.Insert(0, "/");
  while (result.EndsWith('/')) result = CStr(result.c_str(), result.Length() - 1, 0);
  return result;
}

CStr SyncPathToDisplayName(const CStr& path) {
  if (std::strncmp(path.c_str(), "/sync/", 6) != 0) return path;
  const CStr normalised = NormaliseSyncPath(path);
  if (normalised.Length() <= 6) return CStr(kSyncRoot);
  return CStr(normalised.c_str() + 6);
}

CStr ProposeRemoteName(const CStr& localFolder, int32_t platform) {
  if (platform == 0) {
    if (IsDriveRoot(localFolder) && (localFolder.Length() == 2 || localFolder[2] == '\\')) {
      CStr letter(localFolder.c_str(), 1, 0);
      letter.MakeLower();
      return letter;
    }
    const char* last = std::strrchr(localFolder.c_str(), '\\');
    return last != nullptr ? CStr(last + 1) : CStr();
  }
  CStr trimmed = localFolder;
  while (trimmed.EndsWith('/')) trimmed = CStr(trimmed.c_str(), trimmed.Length() - 1, 0);
  const char* last = std::strrchr(trimmed.c_str(), '/');
  return last != nullptr ? CStr(last + 1) : trimmed;
}

std::optional<SyncRefusal> CheckLocalNesting(const BackupDirectoryRows& rows, const BackupDirectoryConfig* edited,
                                             const CStr& local, int32_t platform) {
  const char separator = platform == 0 ? '\\' : '/';
  for (int32_t i = 0; i < rows.GetCount(); ++i) {
    const BackupDirectoryConfig* other = rows.GetRow(i)->config.get();
    if (other == edited) continue;
    const CStr& otherLocal = other->directoryName.GetValue();
    if (otherLocal == local) {
      return SyncRefusal{CStrFormat("You are already syncing \"%s\"", local), CStr("Already syncing")};
    }
    if (!otherLocal.IsEmpty() &&
        (IsPathUnder(otherLocal, local, separator) || IsPathUnder(local, otherLocal, separator))) {
      return NestingRefusal("local system", otherLocal);
    }
  }
  return std::nullopt;
}

std::optional<SyncRefusal> CheckRemoteNesting(const BackupDirectoryRows& rows, const BackupDirectoryConfig* edited,
                                              const CStr& remote) {
  const CStr normalised = NormaliseSyncPath(remote);
  for (int32_t i = 0; i < rows.GetCount(); ++i) {
    const BackupDirectoryConfig* other = rows.GetRow(i)->config.get();
    if (other == edited || other->directoryName.IsEmpty()) continue;
    const CStr otherRemote = NormaliseSyncPath(other->basePath.GetValue());
    if (otherRemote == normalised) {
      return SyncRefusal{CStrFormat("You are already syncing \"%s\"", normalised), CStr("Already syncing")};
    }
    if (IsPathUnder(otherRemote, normalised, '/') || IsPathUnder(normalised, otherRemote, '/')) {
      return NestingRefusal("online disk", otherRemote);
    }
  }
  return std::nullopt;
}

std::optional<SyncRefusal> ResolveRemoteName(const CStr& remoteName, CStr& remotePath) {
  if (remoteName.IsEmpty()) {
    return SyncRefusal{CStr("Please enter a remote sync name."), CStr("Remote Sync Name Needed")};
  }
  if (remoteName[0] == '/') {
    remotePath = remoteName;
    return std::nullopt;
  }
  if (std::strchr(remoteName.c_str(), '/') != nullptr || remoteName == CStr(".") || remoteName == CStr("..")) {
    return SyncRefusal{CStr("You cannot nest folders inside the sync folder."), CStr("Cannot nest in sync folder")};
  }
  remotePath = CStrFormat("%s/%s", kSyncRoot, remoteName);
  return std::nullopt;
}

bool IsNetworkDrivePath(const GlobalConfig* config, const CStr& local) {
  if (std::strncmp(local.c_str(), "\\\\", 2) == 0) return true;
  BucketConfig* bucket = nullptr;
  return config != nullptr && config->FindBucketForMappedDrivePath(local.c_str(), bucket);
}

bool RemoteSyncPathOpensInPathMode(const CStr& path) { return !path.IsEmpty() && path[0] == '/'; }

std::optional<SyncRefusal> ResolveRemoteSyncChoice(bool nameMode, const CStr& name, const CStr& path,
                                                   CStr& remotePath) {
  if (nameMode) {
    if (name.IsEmpty()) return SyncRefusal{CStr("Please enter a remote sync name."), CStr("Remote Sync Folder Needed")};
    if (std::strchr(name.c_str(), '/') != nullptr || name == CStr(".") || name == CStr("..")) {
      return SyncRefusal{CStr("You cannot nest folders inside the sync folder."), CStr("Cannot Nest in Sync Folder")};
    }
    remotePath = CStrFormat("%s/%s", kSyncRoot, name);
    return std::nullopt;
  }
  if (path.IsEmpty()) return SyncRefusal{CStr("Please enter a remote sync path."), CStr("Remote Sync Folder Needed")};
  remotePath = path;
  return std::nullopt;
}

std::vector<std::unique_ptr<BackupDirectoryConfig>> MergeSyncFolders(const ConfigList<BackupDirectoryConfig>& configured,
                                                                     const DirectoryList* listing) {
  std::vector<const DirectoryEntry*> listed;
  if (listing != nullptr) {
    for (const DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = entry->next) {
      if (!entry->isDirectory) continue;
      if (!IsListedSyncFolderName(entry->fileName)) {
        DebugPrint("Sync folders: listed name left out: %s\n", entry->fileName != nullptr ? entry->fileName : "");
        continue;
      }
      listed.push_back(entry);
    }
  }
  std::vector<std::unique_ptr<BackupDirectoryConfig>> folders;
  for (const BackupDirectoryConfig* folder = configured.GetHead(); folder != nullptr; folder = folder->next) {
    const CStr normalised = NormaliseSyncPath(folder->basePath.GetValue());
    auto match = std::find_if(listed.begin(), listed.end(),
                              [&normalised](const DirectoryEntry* entry) { return normalised == CStr(entry->fileName); });
    if (match != listed.end()) listed.erase(match);
    folders.push_back(std::make_unique<BackupDirectoryConfig>(*folder, true));
  }
  for (const DirectoryEntry* entry : listed) {
    auto folder = std::make_unique<BackupDirectoryConfig>();
    folder->basePath.SetValue(CStr(entry->fileName));
    folders.push_back(std::move(folder));
  }
  return folders;
}

std::optional<CStr> ForbiddenPathCharacterMessage(const CStr& text) {
  if (std::strpbrk(text.c_str(), "?*\"<>") == nullptr) return std::nullopt;
  return CStrFormat("%s: Path cannot contain any of: :?*\"<>", text);
}
