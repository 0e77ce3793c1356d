// The advanced layout's side of the layout converter: importing one file of
// an older disk by a copy on the storage side.
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/BaseStorageRequest.h"
#include "onlinedisk/ZorvikAdv.h"
#include "onlinedisk/types/OperationTypes.h"

void ZorvikAdv::ImportFile(const DirectoryEntry& entry, const CStr& sourceObjectName, BaseStorageRequest* request) {
  InFlight inside(*this);
  const CStr path(entry.fileName != nullptr ? entry.fileName : "");
  if (PathExists(path)) return;
  if (!IsValidUTF8(path.c_str())) ZV_THROW(xInvalidFilename, "Path contains invalid UTF8 characters: %!", path);
  ActiveOperation operation;
  operation.Start(otCopyFile, path.c_str(), &ActiveOperations(), Now());
  char marker[33];
  CreateMarker(marker);
  const CStr dataObject = GetObjectNameForFile(marker);
  int64_t size = 0;
  try {
    const char* slash = std::strrchr(path.c_str(), '/');
    FastObjectCopy(path, sourceObjectName, dataObject, slash != nullptr ? slash + 1 : path.c_str(), operation, &size,
                   request);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  try {
    DirectoryEntry imported(path.c_str(), false, size, Now(), 0);
    imported.attributes = entry.attributes;
    imported.SetMarker(marker);
    WritePlaceholderFile(GetObjectNameFromEntry(imported), nullptr);
    directoryCache.ModifyCachedDirectoryEntry(imported.GetParentPath(), &imported, nullptr);
  } catch (ZVException& e) {
    try {
      RequestUse use(*this);
      if (GetStorageRequest() != nullptr) GetStorageRequest()->DeleteFileW(dataObject.c_str());
    } catch (ZVException& cleanup) {
      ZREPORT(3, 1, cleanup, "Failed to delete the data of a failed import: %!", dataObject);
    }
    ZV_RETHROW(e);
  }
}
