#include "onlinedisk/ZorvikAdv.h"

#include <cstring>
#include <memory>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "net/BaseStorageRequest.h"
#include "onlinedisk/KeyFileManager.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

bool OnFoundObjectAdv(int32_t isPrefix, const char* name, int64_t, int64_t modifiedTime, const char*,
                      void* callbackData) {
  auto& context = *static_cast<ZorvikAdv::ListingContext*>(callbackData);
  if (context.operation != nullptr && context.operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
  if (isPrefix != 0) return true;
  context.layer->AddObjectToDirectoryList(name, modifiedTime, context);
  return true;
}

// Order of the duplicate repair: name, then age (the low 32 bits of the
// times, compared as their difference), then marker; size and attributes
// only make the order of two objects of one entry fixed.
int CompareForDuplicates(const DirectoryEntry* a, const DirectoryEntry* b) {
  const int byName = std::strcmp(a->fileName != nullptr ? a->fileName : "", b->fileName != nullptr ? b->fileName : "");
  if (byName != 0) return byName;
  const auto difference = static_cast<int32_t>(static_cast<uint32_t>(a->modifiedTime) -
                                               static_cast<uint32_t>(b->modifiedTime));
  if (difference != 0) return difference < 0 ? -1 : 1;
  const int byMarker = std::strcmp(a->marker != nullptr ? a->marker : "", b->marker != nullptr ? b->marker : "");
  if (byMarker != 0) return byMarker;
  if (a->fileSize != b->fileSize) return a->fileSize < b->fileSize ? -1 : 1;
  return a->attributes.View().compare(b->attributes.View());
}

// "/d/report.txt" -> "/d/report-<marker>.txt"; "/d/README" -> "/d/README-<marker>".
CStr NameWithMarker(const char* fileName, const char* marker) {
  CStr name(fileName);
  const char* slash = std::strrchr(fileName, '/');
  const char* dot = std::strrchr(fileName, '.');
  const CStr insert = CStr("-") + marker;
  if (dot != nullptr && (slash == nullptr || dot > slash)) {
    name.Insert(static_cast<uint32_t>(dot - fileName), insert.c_str());
  } else {
    name += insert;
  }
  return name;
}

}  // namespace

ZorvikAdv::ZorvikAdv() = default;

ZorvikAdv::~ZorvikAdv() { WaitUntilIdle(); }

// --- names -------------------------------------------------------------------------------

bool ZorvikAdv::GetMarkerForPath(const CStr& path, CStr& marker) {
  if (path.IsEmpty()) {
    marker = kRootMarker;
    return true;
  }
  DirectoryEntryPtr entry(GetDirectoryEntry(path));
  if (entry == nullptr) return false;
  if (entry->marker == nullptr || *entry->marker == 0) ZV_THROW(xMissingMarker, "Missing marker for: %!", path);
  marker = entry->marker;
  return true;
}

CStr ZorvikAdv::GetObjectNameFromEntry(const DirectoryEntry& entry) {
  try {
    if (entry.fileName == nullptr || *entry.fileName == 0) return CStr(kRootEntryObjectName);
    CStr parentMarker;
    if (!GetMarkerForPath(entry.GetParentPath(), parentMarker)) {
      ZV_THROW(xParentDirectoryNotFound, "Missing parent directory for: %s", entry.fileName);
    }
    if (entry.marker == nullptr || *entry.marker == 0) ZV_THROW(xMissingMarker, "Missing marker for: %s", entry.fileName);
    return BuildEntryObjectName(entry.GetBaseName(), entry.marker, parentMarker.c_str(), entry.isDirectory,
                                entry.fileSize, entry.blockSize, entry.attributes);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

CStr ZorvikAdv::BuildEntryObjectName(const char* baseName, const char* marker, const char* parentMarker,
                                     bool isDirectory, int64_t size, int32_t blockSize, const CStr& attributes) {
  return BuildAdvEntryObjectName(baseName, marker, parentMarker, isDirectory, size, blockSize, attributes, &keys);
}

CStr ZorvikAdv::GetObjectNameForReadFile(const CStr& path, CStr* versionStamp) {
  try {
    CStr marker;
    if (!GetMarkerForPath(path, marker)) ZV_THROW(xFileNotFound, "File not found: %!", path);
    if (versionStamp != nullptr) *versionStamp = marker;
    return GetObjectNameForFile(marker.c_str());
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAdv::SetupKeyManager() {
  try {
    BucketConfig* config = GetConfiguration();
    ZV_ASSERT(config != nullptr);
    const CStr secret = config->GetSecretKey();
    const CStr prefix = GetMetadataPrefix();
    const CStr password = config->encryptionKey.GetValue();
    RequestUse use(*this);
    KeyFileManager manager(secret.c_str(), &ActiveOperations(), GetStorageRequest(), prefix.c_str(), &keys);
    manager.SetupKeyManager(password.c_str());
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAdv::ChangeBucketPassword(const char* oldPassword, const char* password, bool encryptFilenames,
                                     ZorvikStringArray* legacyKeys) {
  try {
    BucketConfig* config = GetConfiguration();
    ZV_ASSERT(config != nullptr);
    const CStr secret = config->GetSecretKey();
    const CStr prefix = GetMetadataPrefix();
    RequestUse use(*this);
    KeyFileManager manager(secret.c_str(), &ActiveOperations(), GetStorageRequest(), prefix.c_str(), &keys);
    manager.SetBucketPassword(oldPassword, password, encryptFilenames, legacyKeys);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

CStr ZorvikAdv::ObjectEtag(const CStr& objectName, int64_t* modifiedTime) {
  RequestUse use(*this);
  ZV_ASSERT(GetStorageRequest() != nullptr);
  return GetStorageRequest()->GetObjectEtag(objectName.c_str(), modifiedTime);
}

void ZorvikAdv::DeleteObject(const CStr& objectName) {
  RequestUse use(*this);
  ZV_ASSERT(GetStorageRequest() != nullptr);
  GetStorageRequest()->DeleteFileW(objectName.c_str());
}

// --- directory provider ----------------------------------------------------------------------

DirectoryList* ZorvikAdv::GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool& markDirty) {
  InFlight inside(*this);
  CStr prefix;
  CStr marker;
  try {
    if (path.IsEmpty()) {
      marker = kRootMarker;
      if (etag.IsEmpty()) etag = ObjectEtag(CStr(kRootEntryObjectName), nullptr);
      if (etag.IsEmpty()) WritePlaceholderFile(CStr(kRootEntryObjectName), &etag);
    } else {
      for (int pass = 1;; ++pass) {
        DirectoryEntryPtr entry(GetDirectoryEntry(path));
        if (entry == nullptr) return nullptr;
        CStr objectName;
        try {
          objectName = GetObjectNameFromEntry(*entry);
        } catch (ZVException& e) {
          if (e.FindCode(ZVCode::xParentDirectoryNotFound) != nullptr) return nullptr;
          throw;
        }
        if (etag.IsEmpty()) etag = ObjectEtag(objectName, nullptr);
        if (!etag.IsEmpty()) {
          marker = entry->marker;
          break;
        }
        if (pass == 1) {
          ZTRACE(5, "Directory pointer does not exist; flushing parent directory : %!", objectName);
          directoryCache.RemoveCachedDirectory(entry->GetParentPath());
          continue;
        }
        WritePlaceholderFile(objectName, &etag);
        markDirty = true;
        marker = entry->marker;
        break;
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  prefix = marker + "/";

  ActiveOperation operation;
  operation.Start(otGetDirectoryListing, path.c_str(), &ActiveOperations(), Now());
  auto list = std::make_unique<DirectoryList>();
  ListingContext context;
  context.path = path;
  context.layer = this;
  context.list = list.get();
  context.operation = &operation;
  try {
    {
      RequestUse use(*this);
      ZV_ASSERT(GetStorageRequest() != nullptr);
      GetStorageRequest()->GetObjectListCB(prefix.c_str(), OnFoundObjectAdv, &context, nullptr, 0, nullptr);
    }
    if (CheckDuplicateDirectoryEntries(context, marker)) markDirty = true;
  } catch (ZVException& e) {
    if (e.IsNetworkError()) ProbeOnline();
    ZV_RETHROW(e);
  }
  return list.release();
}

void ZorvikAdv::AddObjectToDirectoryList(const char* objectName, int64_t modifiedTime, ListingContext& context) {
  try {
    AdvObjectName parsed;
    if (ParseAdvObject(objectName, parsed) == 1) {
      ZV_THROW(xInvalidFilename, "Got file object instead of pointer: %s", objectName);
    }
    const CStr attributes = parsed.attributes != nullptr ? DecodeAttributes(parsed.attributes) : CStr();
    const CStr name = keys.GetEncryptFileNames() ? DecryptAdvName(keys, parsed.marker, parsed.name) : CStr(parsed.name);
    if (!IsAcceptableEntryName(name)) ZV_THROW(xInvalidFilename, "Not a usable entry name: %s", objectName);
    const CStr fileName = context.path + "/" + name;
    DirectoryEntry* entry =
        context.list->AddEntry(fileName.c_str(), parsed.isDirectory, parsed.size, modifiedTime, parsed.blockSize);
    entry->SetMarker(parsed.marker);
    entry->attributes = attributes;
    context.objectNames[entry] = objectName;
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "Invalid filename found: %s", objectName);
  }
}

bool ZorvikAdv::CheckDuplicateDirectoryEntries(ListingContext& context, const CStr& parentMarker) {
  DirectoryList& list = *context.list;
  list.SortEntries(CompareForDuplicates);
  bool changed = false;
  DirectoryEntry* previous = list.GetHead();
  while (previous != nullptr && previous->next != nullptr) {
    DirectoryEntry* current = previous->next;
    if (std::strcmp(previous->fileName, current->fileName) != 0) {
      previous = current;
      continue;
    }
    const CStr oldObject = context.objectNames[previous];
    if (previous->marker != nullptr && current->marker != nullptr &&
        std::strcmp(previous->marker, current->marker) == 0) {
      // One entry whose rewrite was interrupted between its write and the
      // delete of its old object: the newer object is the entry.
      ZTRACE(3, "Removing the older entry object %! of %s", oldObject, previous->fileName);
      DeleteObject(oldObject);
      context.objectNames.erase(previous);
      list.Remove(previous);
      delete previous;
      previous = current;
      changed = true;
      continue;
    }
    const CStr oldName(previous->fileName);
    const CStr newName = NameWithMarker(previous->fileName, previous->marker != nullptr ? previous->marker : "");
    previous->SetName(newName.c_str());
    const CStr newObject = BuildEntryObjectName(previous->GetBaseName(), previous->marker, parentMarker.c_str(),
                                                previous->isDirectory, previous->fileSize, previous->blockSize,
                                                previous->attributes);
    // The new entry object first: a failure in between leaves the entry
    // twice (repaired by the next listing), never lost.
    WritePlaceholderFile(newObject, nullptr);
    DeleteObject(oldObject);
    context.objectNames[previous] = newObject;
    if (zorvikDebugLevel.load() >= 3) {
      ZVException report(ZVCode::xDuplicateDirectoryEntry, __FILE__, __LINE__, ZV_FUNCTION_NAME,
                         "xDuplicateDirectoryEntry", nullptr,
                         CStrFormat("%! duplicate directory entry (extra copy renamed to %!)", oldName, newName));
      ZREPORT(3, 0, report, "%!", report.GetErrorDetails());
    }
    changed = true;
    previous = current;
  }
  return changed;
}

bool ZorvikAdv::CheckPathModified(const CStr& path, bool isDirectory, CStr& etag, int64_t* lastModified) {
  InFlight inside(*this);
  try {
    CStr value;
    if (path.IsEmpty()) {
      if (isDirectory) value = ObjectEtag(CStr(kRootEntryObjectName), lastModified);
    } else {
      DirectoryEntryPtr entry(GetDirectoryEntry(path));
      if (entry == nullptr) return true;
      if (isDirectory) {
        value = ObjectEtag(GetObjectNameFromEntry(*entry), lastModified);
      } else {
        value = entry->marker != nullptr ? entry->marker : "";
      }
    }
    if (value == etag) return false;
    etag = value;
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAdv::FlushDirtyDirectory(const CStr& path, CStr& etag) {
  InFlight inside(*this);
  try {
    DirectoryEntryPtr entry(GetDirectoryEntry(path));
    if (entry == nullptr) {
      directoryCache.RemoveCachedDirectory(path);
      return;
    }
    WritePlaceholderFile(GetObjectNameFromEntry(*entry), &etag);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
