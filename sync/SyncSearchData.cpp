#include "sync/SyncSearchData.h"

#include <strings.h>

#include <cstring>

#include "config/BackupDirectoryConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "sync/SyncUtil.h"

SyncSearchData::SyncSearchData(const BackupDirectoryConfig& folder, bool caseSensitive,
                               const std::atomic<bool>* aborted)
    : BackupThreadSearchData(0, nullptr), folder_(folder), caseSensitive_(caseSensitive), aborted_(aborted) {}

void SyncSearchData::OnFile(const char* folder, const ZFoundFile& file, ExclusionReason /*reason*/, bool& abort) {
  if (SyncUtil::IsIgnoredFileName(file.fileName)) {
    ZTRACE(5, "Sync: Ignoring system or hidden file \"%s\"", file.fileName);
    return;
  }
  OnFileOrDirectory(folder, file, false, abort);
}

bool SyncSearchData::OnDirectory(const char* folder, const ZFoundFile& directory, ExclusionReason /*reason*/,
                                 bool& abort) {
  const uint64_t hiddenSystem = kFileAttributeHidden | kFileAttributeSystem;
  if ((directory.fileAttributes & hiddenSystem) == hiddenSystem || SyncUtil::IsIgnoredFolderName(directory.fileName)) {
    ZTRACE(5, "Sync: Ignoring system or hidden directory \"%s\"", directory.fileName);
    return true;
  }
  OnFileOrDirectory(folder, directory, true, abort);
  return true;
}

void SyncSearchData::OnFileOrDirectory(const char* folder, const ZFoundFile& entry, bool isDirectory,
                                       bool& abort) {
  if (aborted_ != nullptr && aborted_->load()) {
    abort = true;
    return;
  }
  CStr root = folder_.directoryName.GetValue();
  while (root.Length() > 1 && root.EndsWith(kPathSeparator)) root.Delete(root.Length() - 1, 1);
  const size_t rootLength = root.Length();
  bool under = std::strncmp(folder, root.c_str(), rootLength) == 0;
  if (!under && !caseSensitive_) under = strncasecmp(folder, root.c_str(), rootLength) == 0;
  const char* rest = folder + rootLength;
  // Only whole folder names: "/data" does not hold "/database".
  if (under && *rest != '\0' && *rest != kPathSeparator && !root.EndsWith(kPathSeparator)) under = false;
  if (!under) {
    ZV_THROW(xInvalidDirectory, "Sync: Folder to sync is not under the expected path (\"%s\" not under \"%s\")",
             folder, root);
  }
  while (*rest == kPathSeparator) ++rest;
  CStr remote = folder_.basePath.GetValue();
  if (!remote.EndsWith(kRemotePathSeparator)) remote += kRemotePathSeparator;
  remote += rest;
  while (remote.EndsWith(kRemotePathSeparator)) remote.Delete(remote.Length() - 1, 1);
  const int64_t modified = entry.modifiedTime <= 0 ? 1 : entry.modifiedTime;
  const int64_t size = isDirectory ? 0 : entry.fileSize;
  AddFile(folder, remote.c_str(), entry.fileName, size, modified, 1, isDirectory);
  totalBackupSize += size;
}
