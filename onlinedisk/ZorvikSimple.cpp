#include "onlinedisk/ZorvikSimple.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikFileTypes.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/BaseStorageRequest.h"
#include "net/ZorvikServerRequest.h"
#include "onlinedisk/EncryptionHeaders.h"
#include "onlinedisk/types/FileChangeEvent.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

constexpr int64_t kAppleDoubleShortSize = 70;
constexpr int64_t kNewDirectorySize = 16;
constexpr int64_t kSimpleResumeMinimumSize = 5242880;
constexpr int64_t kSimpleDeltaMinimumSize = 1048576;

CStr ParentPathOf(const CStr& path) {
  const size_t slash = path.View().rfind('/');
  return slash == std::string_view::npos ? CStr() : CStr(path.c_str(), static_cast<uint32_t>(slash), 0);
}

const char* LeafNameOf(const CStr& path) {
  const char* slash = std::strrchr(path.c_str(), '/');
  return slash != nullptr ? slash + 1 : path.c_str();
}

bool OnFoundObjectSimp(int32_t isPrefix, const char* name, int64_t size, int64_t modifiedTime, const char*,
                       void* callbackData) {
  auto& context = *static_cast<ZorvikSimple::ListingContext*>(callbackData);
  if (context.operation != nullptr && context.operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
  (void)isPrefix;
  context.layer->AddObjectToDirectoryList(name, size, modifiedTime, context);
  return true;
}

// A whole object read into memory (the AppleDouble repair reads 70 bytes).
void CollectInto(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  static_cast<std::string*>(progress.context)->append(data, length);
}

struct MemorySource {
  const std::string* data;
  size_t at = 0;
};

bool FromMemory(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto& source = *static_cast<MemorySource*>(context);
  const size_t n = std::min<size_t>(capacity, source.data->size() - source.at);
  std::memcpy(buffer, source.data->data() + source.at, n);
  source.at += n;
  length = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

// --- naming defaults (compat has no attributes and no escapes) -----------------------------

void ZorvikSimple::DeleteAttributesObject(const CStr&, int32_t, const CStr&) {}
void ZorvikSimple::CreateAttributesObject(const CStr&, int32_t, const CStr&) {}
void ZorvikSimple::CheckInvalidHexChars(const char*) {}

// --- storage calls ---------------------------------------------------------------------------

CStr ZorvikSimple::ObjectEtag(const CStr& objectName, int64_t* modifiedTime) {
  RequestUse use(*this);
  ZV_ASSERT(GetStorageRequest() != nullptr);
  return GetStorageRequest()->GetObjectEtag(objectName.c_str(), modifiedTime);
}

void ZorvikSimple::DeleteObject(const CStr& objectName) {
  RequestUse use(*this);
  ZV_ASSERT(GetStorageRequest() != nullptr);
  GetStorageRequest()->DeleteFileW(objectName.c_str());
}

void ZorvikSimple::UploadEmptyObject(const CStr& objectName) {
  RequestUse use(*this);
  ZV_ASSERT(GetStorageRequest() != nullptr);
  GetStorageRequest()->UploadEmptyFile(objectName.c_str(), false);
}

void ZorvikSimple::ReplaceAttributes(const CStr& path, int32_t kind, const CStr& oldAttributes,
                                     const CStr& newAttributes) {
  if (oldAttributes.View() == newAttributes.View()) return;
  if (!newAttributes.IsEmpty()) CreateAttributesObject(path, kind, newAttributes);
  if (!oldAttributes.IsEmpty()) DeleteAttributesObject(path, kind, oldAttributes);
}

void ZorvikSimple::TakeDownLayout() {
  TakeDown();
  WaitUntilIdle();
}

// --- directory provider ------------------------------------------------------------------------

DirectoryList* ZorvikSimple::GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool&) {
  return ListDirectory(path, etag, nullptr);
}

DirectoryList* ZorvikSimple::ListDirectory(const CStr& path, CStr& etag, int32_t* skipped) {
  InFlight inside(*this);
  try {
    const CStr directoryObject = GetObjectNameForPath(path, kLegacyDirectory);
    if (etag.IsEmpty()) etag = ObjectEtag(directoryObject, nullptr);
    if (etag.IsEmpty()) {
      if (!path.IsEmpty()) return nullptr;
      WritePlaceholderFile(directoryObject, &etag);
    }
  } catch (ZVException& e) {
    if (e.IsNetworkError()) ProbeOnline();
    ZV_RETHROW(e);
  }

  ActiveOperation operation;
  operation.Start(otGetDirectoryListing, path.c_str(), &ActiveOperations(), Now());
  auto list = std::make_unique<DirectoryList>();
  ListingContext context;
  context.layer = this;
  context.prefix = GetDirectoryPrefix(path);
  context.list = list.get();
  context.operation = &operation;
  try {
    RequestUse use(*this);
    ZV_ASSERT(GetStorageRequest() != nullptr);
    GetStorageRequest()->GetObjectListCB(context.prefix.c_str(), OnFoundObjectSimp, &context, nullptr, 0,
                                         GetListingDelimiter());
  } catch (ZVException& e) {
    if (e.IsNetworkError()) ProbeOnline();
    ZV_RETHROW(e);
  }
  skipped_.fetch_add(context.skipped);
  if (skipped != nullptr) *skipped = context.skipped;
  return list.release();
}

void ZorvikSimple::AddObjectToDirectoryList(const char* objectName, int64_t size, int64_t modifiedTime,
                                            ListingContext& context) {
  if (context.prefix == objectName) return;
  int32_t kind = -1;
  CStr attributes;
  CStr path;
  try {
    path = GetPathFromObjectName(0, objectName, &kind, &attributes);
    if (!IsSafeSimplePath(path)) ZV_THROW(xInvalidFilename, "Unsafe path: %s", objectName);
  } catch (ZVException& e) {
    ++context.skipped;
    ZREPORT(3, 1, e, "Invalid S3 Object Name: %s", objectName);
    return;
  }
  if (path.IsEmpty()) return;
  DirectoryList& list = *context.list;
  if (kind == kLegacyDirectory || kind == kLegacyFile) {
    list.AddEntry(path.c_str(), kind == kLegacyDirectory, size, modifiedTime, 0);
    context.lastAttributeTime = 0;
    return;
  }
  DirectoryEntry* last = list.GetTail();
  const bool wantDirectory = kind == kLegacyDirectoryAttributes;
  try {
    if (last != nullptr && path == last->fileName && last->isDirectory == wantDirectory &&
        modifiedTime > context.lastAttributeTime) {
      if (!last->attributes.IsEmpty()) {
        ZTRACE(3, "Duplicate file attributes found for %!", path);
        DeleteAttributesObject(path, wantDirectory ? kLegacyDirectoryAttributes : kLegacyFileAttributes,
                               last->attributes);
      }
      last->attributes = attributes;
      context.lastAttributeTime = modifiedTime;
      return;
    }
    ZTRACE(3, "Extra file attributes found for %!", path);
    DeleteObject(CStr(objectName));
  } catch (ZVException& e) {
    ZREPORT(4, 1, e, "Failed to delete the attribute object %s", objectName);
  }
}

bool ZorvikSimple::CheckPathModified(const CStr& path, bool isDirectory, CStr& etag, int64_t* lastModified) {
  InFlight inside(*this);
  try {
    if (isDirectory && GetListingDelimiter() != nullptr) {
      // Compat directory objects never change when their content does.
      char random[33];
      RandomHexString(random, 32);
      etag = random;
      if (lastModified != nullptr) *lastModified = Now();
      return true;
    }
    const CStr value = ObjectEtag(GetObjectNameForPath(path, isDirectory ? kLegacyDirectory : kLegacyFile), lastModified);
    if (value == etag) return false;
    etag = value;
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikSimple::FlushDirtyDirectory(const CStr& path, CStr& etag) {
  InFlight inside(*this);
  try {
    if (!path.IsEmpty()) {
      DirectoryEntryPtr entry(GetDirectoryEntry(path));
      if (entry == nullptr || !entry->isDirectory) {
        directoryCache.RemoveCachedDirectory(path);
        return;
      }
    }
    WritePlaceholderFile(GetObjectNameForPath(path, kLegacyDirectory), &etag);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- file operations ------------------------------------------------------------------------------

void ZorvikSimple::CreateDirectoryW(const CStr& path, int32_t logID) {
  InFlight inside(*this);
  ActiveOperation operation;
  operation.Start(otCreateDir, path.c_str(), &ActiveOperations(), Now());
  const int64_t startTime = operation.startTime.load();
  try {
    if (!CheckCreateDirectoryRequest(path)) return;
    CheckBucketAccess(kAccessWrite);
    const CStr objectName = GetObjectNameForPath(path, kLegacyDirectory);
    CStr etag;
    WritePlaceholderFile(objectName, &etag);
    try {
      AddNewDirectoryToCache(DirectoryEntry(path.c_str(), true, kNewDirectorySize, Now(), 0), etag);
    } catch (ZVException&) {
      DeleteObject(objectName);
      throw;
    }
    NotifyFileChange(path, fseFolder, fctCreated);
    LogOperation(kLogCreateFolder, logID, path, 0, 0, startTime, "OK", "");
  } catch (ZVException& e) {
    HandleFailure(e, kLogCreateFolder, logID, path, 0, 0, startTime);
    ZV_RETHROW(e);
  }
}

void ZorvikSimple::NetworkWriteFile(const CStr& path, int64_t size, const CStr* attributes,
                                   ZorvikGetDataCallback source, void* sourceContext, ActiveOperation& operation,
                                   int64_t* bytesSent, CStr* etag, int32_t logID, BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  const CStr objectName = GetObjectNameForPath(path, kLegacyFile);
  const bool archive = ShouldArchive(path, logID, false, size, jobConfig);
  DirectoryEntryPtr existing;
  try {
    existing.reset(GetDirectoryEntry(path));
    if (existing != nullptr && existing->isDirectory) {
      ZV_THROW(xFileExists, "Can't overwrite existing directory with a file of the same name: %!", path);
    }
    if (archive && existing != nullptr && existing->fileSize > 0) ArchiveFile(path, logID, jobConfig);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }

  BucketConfig* config = GetConfiguration();
  ZV_ASSERT(config != nullptr);
  const CStr machineKey = config->globalConfig != nullptr ? config->globalConfig->configGUID.GetValue() : CStr();
  const bool ticket = config->globalConfig != nullptr && !config->globalConfig->loginTicket.GetValue().IsEmpty();
  const bool encrypt = !keys.GetEncryptionKey().IsEmpty();
  const bool hasContent = existing != nullptr && existing->fileSize > 0;
  ZorvikServerRequest* server = GetServerRequest();
  bool resume = server != nullptr && size >= kSimpleResumeMinimumSize && config->uploadResume.GetValue() && ticket;
  // Two versions under one key stream would leak their difference: only
  // plain objects are updated block by block.
  bool delta = server != nullptr && hasContent && size >= kSimpleDeltaMinimumSize && config->deltaUpdates.GetValue() &&
               ticket && !encrypt;

  UpdateInfo update;
  if (delta) {
    operation.progress = 0;
    if (size != -1) operation.maxProgress = size;
    operation.Restart(otStartUpdate, Now());
    try {
      delta = server->StartUpdate(machineKey.c_str(), objectName.c_str(), update, &operation);
      if (delta) resume = false;
    } catch (ZVException& e) {
      if (!config->plusFallback.GetValue()) {
        operation.Restart(otWrite, Now());
        ZV_RETHROW(e);
      }
      ZREPORT(3, 1, e, "%s", "Block-level file update failed (falling back to normal upload)");
      delta = false;
    }
    operation.Restart(otWrite, Now());
  }
  ResumeInfo resumeInfo;
  if (resume) {
    try {
      server->StartResume(machineKey.c_str(), path.c_str(), size, resumeInfo);
    } catch (ZVException& e) {
      if (!config->plusFallback.GetValue()) ZV_RETHROW(e);
      ZREPORT(3, 1, e, "%s", "Resume server unavailable (falling back to normal upload)");
      resume = false;
    }
  }

  operation.progress = 0;
  if (size != -1) operation.maxProgress = size;
  int64_t sent = size;
  try {
    CStr headers;
    const CStr prefix = GetMetadataPrefix();
    WriteUploadEncryptionHeaders(encrypt, delta, update, resume, resumeInfo, headers, operation, keys, prefix.c_str());
    const char* name = LeafNameOf(path);
    headers.AppendFormat("Content-Disposition: file; filename=%s\r\n", name);
    const FileTypeEntry* type = LookupFileType(name);
    headers.AppendFormat("Content-Type: %s\r\n",
                         type != nullptr && type->mimeType != nullptr ? type->mimeType : "application/octet-stream");
    CStr newEtag;
    if (delta) {
      operation.Restart(otWriteUpdate, Now());
      bool changed = true;
      server->UpdateFile(machineKey.c_str(), objectName.c_str(), update, size, source, sourceContext, &operation,
                         headers.c_str(), newEtag, !encrypt, &sent, changed);
    } else if (resume) {
      server->ResumeUpload(machineKey.c_str(), path.c_str(), objectName.c_str(), resumeInfo, size, source,
                           sourceContext, &operation, headers.c_str(), newEtag, !encrypt, &sent);
    } else {
      RequestUse use(*this);
      ZV_ASSERT(GetStorageRequest() != nullptr);
      GetStorageRequest()->WriteFile(objectName.c_str(), size, source, sourceContext, false, headers.c_str(),
                                     &newEtag);
    }
    if (etag != nullptr) *etag = newEtag;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  if (bytesSent != nullptr) *bytesSent = sent;

  const CStr oldAttributes = existing != nullptr ? existing->attributes : CStr();
  const CStr newAttributes = attributes != nullptr ? *attributes : oldAttributes;
  try {
    ReplaceAttributes(path, kLegacyFileAttributes, oldAttributes, newAttributes);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  DirectoryEntry entry(path.c_str(), false, size, Now(), 0);
  entry.attributes = newAttributes;
  try {
    directoryCache.ModifyCachedDirectoryEntry(ParentPathOf(path), &entry, nullptr);
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Failed to update local directory cache");
    try {
      directoryCache.RemoveCachedDirectory(ParentPathOf(path));
    } catch (ZVException&) {
      // The cached listing is only expired; the next listing asks the bucket.
    }
  }
}

void ZorvikSimple::ArchiveFile(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  DirectoryEntryPtr entry(GetDirectoryEntry(path));
  if (entry == nullptr) return;
  bool timeShared = false;
  CStr archivePath;
  int64_t archiveTime = 0;
  if (!BuildArchivePath(path, entry->modifiedTime, timeShared, archivePath, archiveTime)) return;
  try {
    const CStr folder = ParentPathOf(archivePath);
    if (!PathExists(folder)) CreateDirectoryRecursive(folder, logID);
    CStr attributes = entry->attributes;
    attributes.SetAttributeInt64("btime", entry->modifiedTime);
    entry->attributes = attributes;
    ActiveOperation operation;
    operation.Start(otCopyFile, archivePath.c_str(), &ActiveOperations(), Now());
    FastFileCopy(*entry, archivePath, operation, true, false, logID);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  RecordRecentArchive(path, entry->modifiedTime, archiveTime, timeShared);
  try {
    TrimArchiveOfFile(archivePath, logID, jobConfig);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(2, 2, e, "%s", "Error");
  }
}

void ZorvikSimple::NetworkDeleteFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  const CStr path(entry.fileName != nullptr ? entry.fileName : "");
  try {
    if (ShouldArchive(path, logID, true, entry.fileSize, jobConfig)) ArchiveFile(path, logID, jobConfig);
    DeleteObject(GetObjectNameForPath(path, kLegacyFile));
    if (!entry.attributes.IsEmpty()) DeleteAttributesObject(path, kLegacyFileAttributes, entry.attributes);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikSimple::NetworkDeleteEmptyDirectory(const DirectoryEntry& entry, int32_t) {
  InFlight inside(*this);
  const CStr path(entry.fileName != nullptr ? entry.fileName : "");
  try {
    DeleteObject(GetObjectNameForPath(path, kLegacyDirectory));
    if (!entry.attributes.IsEmpty()) DeleteAttributesObject(path, kLegacyDirectoryAttributes, entry.attributes);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikSimple::FastFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation,
                                bool noCache, bool move, int32_t) {
  InFlight inside(*this);
  try {
    const CStr source(entry.fileName != nullptr ? entry.fileName : "");
    DirectoryEntryPtr existing(GetDirectoryEntry(destination));
    const CStr oldAttributes = existing != nullptr ? existing->attributes : CStr();
    int64_t size = 0;
    FastObjectCopy(source, GetObjectNameForPath(source, kLegacyFile), GetObjectNameForPath(destination, kLegacyFile),
                   LeafNameOf(destination), operation, &size, nullptr);
    ReplaceAttributes(destination, kLegacyFileAttributes, oldAttributes, entry.attributes);
    DirectoryEntry copy(destination.c_str(), false, size, Now(), 0);
    copy.attributes = entry.attributes;
    directoryCache.ModifyCachedDirectoryEntry(ParentPathOf(destination), &copy, nullptr);
    if (!noCache) {
      if (move) {
        fileCache.RemoveCachedFile(destination, nullptr);
        cacheDB.UpdateCacheEntryPath(source, destination);
      } else {
        fileCache.CopyCachedFile(source, destination, nullptr);
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

CStr ZorvikSimple::GetObjectNameForReadFile(const CStr& path, CStr*) { return GetObjectNameForPath(path, kLegacyFile); }

// --- consistency check ------------------------------------------------------------------------------

struct ZorvikSimple::CheckRun {
  ActiveOperation* operation = nullptr;
  std::unordered_set<std::string> knownDirectories;  // paths known to exist in this run
  int32_t failures = 0;
  int32_t fixed = 0;
  int32_t files = 0;
  int32_t directories = 0;
  int32_t attributeObjects = 0;
  int64_t totalSize = 0;
  bool anyObject = false;
};

namespace {

void ReportInformation(int32_t code, const char* codeString, const CStr& text, const CStr& details) {
  if (zorvikDebugLevel.load() < 1) return;
  ZVException record(code, __FILE__, __LINE__, ZV_FUNCTION_NAME, codeString, nullptr, details);
  ZREPORT(1, 0, record, "%!", text);
}

}  // namespace

void ZorvikSimple::CheckObject(const char* objectName, int64_t size, CheckRun& run) {
  run.anyObject = true;
  int32_t kind = -1;
  CStr path;
  try {
    path = GetPathFromObjectName(0, objectName, &kind, nullptr);
  } catch (ZVException& e) {
    ++run.failures;
    ZREPORT(3, 2, e, "Invalid file name: %s", objectName);
    return;
  }
  try {
    CheckInvalidHexChars(objectName);
    if (!IsValidUTF8(path.c_str())) ZV_THROW(xInvalidFilename, "%s", "Invalid UTF8 sequence");
  } catch (ZVException& e) {
    ++run.failures;
    ZREPORT(3, 2, e, "Invalid file name: %s", objectName);
  }
  if (!IsSafeSimplePath(path)) {
    // Counted, never repaired or used to create directories.
    ++run.failures;
    ZTRACE(3, "Invalid file name: %s", objectName);
    return;
  }
  if ((kind == kLegacyDirectory || kind == kLegacyFile) && !path.IsEmpty()) CreateMissingDirectories(path, run);
  if (kind == kLegacyDirectory) {
    ++run.directories;
    run.knownDirectories.insert(std::string(path.View()));
  } else if (kind == kLegacyFile) {
    ++run.files;
    run.totalSize += size;
    if (size == kAppleDoubleShortSize && std::strncmp(LeafNameOf(path), "._", 2) == 0) RepairAppleDouble(path, run);
  } else {
    ++run.attributeObjects;
  }
}

void ZorvikSimple::CreateMissingDirectories(const CStr& path, CheckRun& run) {
  const CStr parent = ParentPathOf(path);
  try {
    while (run.knownDirectories.count(std::string(parent.View())) == 0) {
      // The highest missing ancestor: its own parent is known, or it is the root.
      CStr missing = parent;
      while (!missing.IsEmpty() && run.knownDirectories.count(std::string(ParentPathOf(missing).View())) == 0) {
        missing = ParentPathOf(missing);
      }
      WritePlaceholderFile(GetObjectNameForPath(missing, kLegacyDirectory), nullptr);
      ++run.directories;
      ++run.fixed;
      run.knownDirectories.insert(std::string(missing.View()));
      ReportInformation(ZVCode::xMissingDirCreated, "xMissingDirCreated",
                        CStrFormat("Created missing directory: %!", missing), CStrFormat("Orphaned file: %!", path));
    }
  } catch (ZVException& e) {
    ++run.failures;
    ZREPORT(3, 2, e, "Failed to create missing directory: %!", parent);
  }
}

void ZorvikSimple::RepairAppleDouble(const CStr& path, CheckRun& run) {
  try {
    std::string data;
    ReadFile(path, CollectInto, &data, true, true, 0);
    if (!RepairAppleDoubleHeader(data)) {
      ZV_THROW(xInsufficientData, "Resource fork of %! is %u bytes, not 70", path, static_cast<uint32_t>(data.size()));
    }
    MemorySource source{&data};
    WriteFile(path, static_cast<int64_t>(data.size()), FromMemory, &source, true, true, nullptr, nullptr, nullptr, 0,
              nullptr);
    ++run.fixed;
    ReportInformation(ZVCode::xResourceForkFixed, "xResourceForkFixed", CStrFormat("Updated resource fork: %!", path),
                      CStr());
  } catch (ZVException& e) {
    ++run.failures;
    ZREPORT(3, 2, e, "Resource fork update failed: %!", path);
  }
}

void ZorvikSimple::RunConsistencyCheckInternal(int32_t& issues, int32_t& fixed, int32_t& files, int32_t& directories,
                                               bool depthLevels) {
  InFlight inside(*this);
  ActiveOperation operation;
  BucketConfig* config = GetConfiguration();
  const CStr name = config != nullptr ? config->bucketName.GetValue() : CStr();
  operation.Start(otChkDsk, CStrFormat("Online Disk: %!", name).c_str(), &ActiveOperations(), Now());
  issues = fixed = files = directories = 0;
  CheckRun run;
  run.operation = &operation;
  try {
    int32_t emptyLevels = 0;
    for (int32_t level = 0; !operation.cancelled.load(); ++level) {
      const CStr prefix = depthLevels ? CStrFormat("%d.", level) : CStr();
      run.anyObject = false;
      CStr marker;
      do {
        std::unique_ptr<FoundFileList, void (*)(FoundFileList*)> page(nullptr, DeleteFoundFileList);
        {
          RequestUse use(*this);
          ZV_ASSERT(GetStorageRequest() != nullptr);
          page.reset(GetStorageRequest()->GetObjectList(prefix.c_str(), &marker, kCheckPageSize, nullptr));
        }
        for (ZFoundFile* found = page->GetHead(); found != nullptr && !operation.cancelled.load(); found = found->next) {
          CheckObject(found->fileName, found->fileSize, run);
        }
      } while (!marker.IsEmpty() && !operation.cancelled.load());
      if (!depthLevels) break;
      emptyLevels = run.anyObject ? 0 : emptyLevels + 1;
      if (emptyLevels >= kEmptyLevelsToStop) break;
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  issues = run.failures;
  fixed = run.fixed;
  files = run.files;
  directories = run.directories;
  if (run.fixed > 0) ClearDirectoryCache();
  ReportInformation(ZVCode::xConsistencyCheck, "xConsistencyCheck",
                    CStrFormat("Consistency Check Complete (%d issues found, %d fixed)", run.failures + run.fixed,
                               run.fixed),
                    CStrFormat("%d dirs, %d files, %d attrs, %s total size", run.directories, run.files,
                               run.attributeObjects, CStrFormat("%lld bytes", static_cast<long long>(run.totalSize))));
}
