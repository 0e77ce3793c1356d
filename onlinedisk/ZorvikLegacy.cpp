#include "onlinedisk/ZorvikLegacy.h"

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/types/FileChangeEvent.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

int32_t OwnerKind(int32_t kind) {
  return kind == kLegacyDirectoryAttributes || kind == kLegacyDirectory ? kLegacyDirectory : kLegacyFile;
}

}  // namespace

void ZorvikLegacy::SetupKeyManager() {
  BucketConfig* config = GetConfiguration();
  ZV_ASSERT(config != nullptr);
  const CStr secret = config->GetSecretKey();
  const CStr key = config->encryptionKey.GetValue();
  ZorvikStringArray further(config->decryptionKeys.GetValues());
  keys.SetKeys(secret.c_str(), key.c_str(), &further, false, nullptr);
}

void ZorvikLegacy::CreateAttributesObject(const CStr& path, int32_t kind, const CStr& attributes) {
  UploadEmptyObject(GetLegacyAttributeObjectName(path, OwnerKind(kind), attributes));
}

void ZorvikLegacy::DeleteAttributesObject(const CStr& path, int32_t kind, const CStr& attributes) {
  DeleteObject(GetLegacyAttributeObjectName(path, OwnerKind(kind), attributes));
}

void ZorvikLegacy::SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) {
  InFlight inside(*this);
  if (path.IsEmpty()) return;
  CheckBucketAccess(kAccessWrite);
  ActiveOperation operation;
  operation.Start(otSetAttr, path.c_str(), &ActiveOperations(), Now());
  const int64_t startTime = operation.startTime.load();
  try {
    DirectoryEntryPtr entry(GetDirectoryEntry(path));
    if (entry == nullptr) ZV_THROW(xFileNotFound, "Path: %!", path);
    if (entry->attributes.View() == attributes.View()) return;
    const int32_t kind = entry->isDirectory ? kLegacyDirectoryAttributes : kLegacyFileAttributes;
    ReplaceAttributes(path, kind, entry->attributes, attributes);
    entry->attributes = attributes;
    directoryCache.ModifyCachedDirectoryEntry(entry->GetParentPath(), entry.get(), nullptr);
    NotifyFileChange(path, entry->isDirectory ? fseFolder : fseFile, fctModified);
    LogOperation(kLogSetAttributes, logID, path, entry->fileSize, 0, startTime, "OK", "");
  } catch (ZVException& e) {
    HandleFailure(e, kLogSetAttributes, logID, path, 0, 0, startTime);
    ZV_RETHROW(e);
  }
}

DirectoryList* ZorvikLegacy::GetDirectoryListing(const CStr& path, int32_t& skipped) {
  skipped = 0;
  CStr etag;
  DirectoryList* list = ListDirectory(path, etag, &skipped);
  if (list == nullptr) ZV_THROW(xInvalidDirectory, "No such folder: %!", path);
  return list;
}
