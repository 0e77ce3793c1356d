#include "config/BackupDirectoryConfig.h"

#include <atomic>
#include <memory>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

std::atomic<int32_t> directoryCounter{0};

}  // namespace

BackupDirectoryConfig::BackupDirectoryConfig() : ConfigAggregate("BackupDirectoryConfig") { RegisterItems(); }

BackupDirectoryConfig::BackupDirectoryConfig(const BackupDirectoryConfig& source, bool keepModified)
    : ConfigAggregate(source, keepModified),
      directoryName(source.directoryName, keepModified),
      backupDirectoryID(source.backupDirectoryID, keepModified),
      includeSubdirs(source.includeSubdirs, keepModified),
      alwaysBackup(source.alwaysBackup, keepModified),
      basePath(source.basePath, keepModified),
      fileList(source.fileList, keepModified),
      includeType(source.includeType, keepModified),
      excludeDirectories(source.excludeDirectories, keepModified),
      excludeFiles(source.excludeFiles, keepModified),
      excludeDirectoriesWildcard(source.excludeDirectoriesWildcard, keepModified),
      excludeFilesWildcard(source.excludeFilesWildcard, keepModified),
      syncDirection(source.syncDirection, keepModified) {
  RegisterItems();
}

void BackupDirectoryConfig::RegisterItems() {
  SetItems({&directoryName, &backupDirectoryID, &includeSubdirs, &alwaysBackup, &basePath, &fileList, &includeType,
            &excludeDirectories, &excludeFiles, &excludeDirectoriesWildcard, &excludeFilesWildcard, &syncDirection});
}

void BackupDirectoryConfig::LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) {
  ConfigAggregate::LoadFromXML(parent, key, renumber);
  basePath.ForceValue(NormaliseBasePath(basePath.GetValue()));
}

BackupDirectoryConfig* BackupDirectoryConfig::CreateFromXML(const CStr& text) {
  ZXMLDocument document;
  CStr error;
  if (!ParseSettingsText(document, text, error)) ZV_THROW(xXMLParseFailed, "Unable to parse backup dir config: %s", error);
  std::unique_ptr<BackupDirectoryConfig> folder(new BackupDirectoryConfig());
  folder->LoadFromXML(document.GetRoot(), nullptr, false);
  return folder.release();
}

CStr BackupDirectoryConfig::NormaliseBasePath(const CStr& path) {
  CStr result;
  for (uint32_t i = 0; i < path.Length(); ++i) {
    if (!IsAnyPathSeparator(path[i])) {
      result.Append(path[i]);
    } else if (!result.EndsWith(kPathSeparator)) {
      result.Append(kPathSeparator);
    }
  }
  if (result.IsEmpty() || result[0] != kPathSeparator) result.Insert(0, kPathSeparatorText);
  if (!result.EndsWith(kPathSeparator)) result.Append(kPathSeparator);
  return result;
}

int32_t BackupDirectoryConfig::NextDirectoryNumber() { return NextConfigNumber(directoryCounter); }
