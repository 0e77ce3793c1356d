#include "monitor/model/ZVMConfiguration.h"

#include <sys/stat.h>

#include "config/BackupJobConfig.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"

namespace {

constexpr const char* kRootElement = "MonitorConfiguration";

CStr WithSeparator(const CStr& folder) {
  if (folder.IsEmpty() || folder.EndsWith('/')) return folder;
  return CStrFormat("%!/", folder);
}

bool FileExists(const CStr& path) {
  struct stat record {};
  return StatUTF8(path.c_str(), &record) == 0 && S_ISREG(record.st_mode);
}

}  // namespace

ZVMConfiguration::ZVMConfiguration() : ZVMConfiguration(GetExecutableDirectory(), CStr()) {}

ZVMConfiguration::ZVMConfiguration(const CStr& programFolder, const CStr& userFolder)
    : programFolder_(WithSeparator(programFolder)), userFolder_(WithSeparator(userFolder)) {}

CStr ZVMConfiguration::GetFilePath() const {
  const CStr beside = CStrFormat("%!%s", programFolder_, kMonitorSettingsFileName);
  if (FileExists(beside)) return beside;
  // The user's folder is made (0700) when missing.
  CStr folder = userFolder_;
  if (folder.IsEmpty()) {
    folder = GetUserAppDataDirectory();
  } else {
    CreateDirectoryPathForDir(folder, kSecretFolderMode);
  }
  return CStrFormat("%!%s", WithSeparator(folder), kMonitorSettingsFileName);
}

void ZVMConfiguration::Load() {
  const CStr path = GetFilePath();
  ZXMLDocument document;
  if (!document.ParseFile(path.c_str())) return;
  const ZXMLElement* root = document.FindElement(nullptr, kRootElement);
  if (root == nullptr) return;
  for (const ZXMLElement* child = root->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    SetString(CStr(child->GetName(), child->GetNameLength(), 0).c_str(), child->GetText().c_str());
  }
}

bool ZVMConfiguration::Save() const {
  const CStr path = GetFilePath();
  ZXMLDocument document;
  ZXMLElement* root = document.AddElement(nullptr, kRootElement, nullptr);
  for (ZVMKeyValue* entry = entries_.GetHead(); root != nullptr && entry != nullptr;
       entry = entries_.Next(entry)) {
    document.AddElement(root, entry->key.c_str(), entry->value.c_str());
  }
  const CStr text = document.ToString();
  const int error = TryWriteFileAtomically(path, text.c_str(), text.Length(), kSecretFileMode);
  if (error != 0) {
    ZTRACE(3, "Monitor settings not saved to %!: %s", path, strerror(error));
    return false;
  }
  return true;
}

ZVMNumberPair ParseNumberPair(const CStr& text) {
  ZVMNumberPair pair;
  const char* comma = strchr(text.c_str(), ',');
  if (text.IsEmpty() || comma == nullptr) return pair;
  pair.first = ReadDecimalInt(text.c_str());
  pair.second = ReadDecimalInt(comma + 1);
  return pair;
}

std::vector<int32_t> ColumnWidthsToApply(const CStr& text, int32_t columnCount) {
  std::vector<int32_t> widths(columnCount > 0 ? columnCount : 0, 0);
  if (text.IsEmpty()) return widths;
  const char* piece = text.c_str();
  for (int32_t column = 0; column < columnCount; ++column) {
    const char* end = strchr(piece, ',');
    const size_t length = end != nullptr ? static_cast<size_t>(end - piece) : strlen(piece);
    if (length == 0) break;  // an empty piece ends the walk
    const int32_t width = ReadDecimalInt(CStr(piece, length, 0).c_str());
    if (width > 0) widths[column] = width;
    if (end == nullptr) break;  // the pieces ran out
    piece = end + 1;
  }
  return widths;
}

ZVMNumberPair CenteredPosition(const ZVMRect& area, int32_t width, int32_t height) {
  return {area.left + (area.right - area.left) / 2 - width / 2, area.top + (area.bottom - area.top) / 2 - height / 2};
}

void MoveConfigListItems(BackupJobConfig& target, BackupJobConfig& source) {
  if (!target.backupDirectories.IsEmpty()) target.backupDirectories.MarkModified();
  target.backupDirectories.RemoveAll(true);
  while (BackupDirectoryConfig* folder = source.backupDirectories.RemoveHead()) {
    // AddBackupDirectory: owner, next folder number, appended, list marked.
    target.AddBackupDirectory(folder);
  }
  if (!target.networkShares.IsEmpty()) target.networkShares.MarkModified();
  target.networkShares.RemoveAll(true);
  while (NetworkShareConfig* share = source.networkShares.RemoveHead()) target.networkShares.Append(share);
}
