#include "onlinedisk/ZorvikAPI.h"

#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikUtil.h"
#include "core/platform/ZorvikPathChars.h"

ZorvikAPI::~ZorvikAPI() = default;

bool ZorvikAPI::PathExists(const CStr& path) {
  if (path.IsEmpty()) return true;
  return DirectoryEntryPtr(GetDirectoryEntry(path)) != nullptr;
}

void ZorvikAPI::CreateDirectoryRecursive(const CStr& path, int32_t logID) {
  CStr folder = path;
  if (folder.EndsWith(kRemotePathSeparator)) folder.Delete(folder.Length() - 1, 1);
  if (folder.IsEmpty()) return;
  const CStr parent = GetParentDirectory(folder, true, kRemotePathSeparator);
  if (!parent.IsEmpty() && !PathExists(parent)) CreateDirectoryRecursive(parent, logID);
  CreateDirectoryW(folder, logID);
}

bool ZorvikAPI::CheckCreateDirectoryRequest(const CStr& path) {
  if (path.IsEmpty()) return false;
  if (!IsValidUTF8(path.c_str()) || path.View().find('\0') != std::string_view::npos) {
    ZV_THROW(xInvalidFilename, "Path contains invalid UTF8 characters: %!", path);
  }
  if (path.EndsWith(kRemotePathSeparator)) {
    ZV_THROW(xInvalidFilename, "Unable to create empty directory name: %!", path);
  }
  const DirectoryEntryPtr entry(GetDirectoryEntry(path));
  if (entry == nullptr) return true;
  if (entry->isDirectory) return false;
  ZV_THROW(xFileExists, "File already exists with same name: %!", path);
}
