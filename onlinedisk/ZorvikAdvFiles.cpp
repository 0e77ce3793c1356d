// The advanced layout's file operations: folders, uploads, archive
// entries, deletes, renames, moves, copies and attributes (see the rules in
// ZorvikAdv.h).
#include <cstring>
#include <memory>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikFileTypes.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/BaseStorageRequest.h"
#include "net/ZorvikServerRequest.h"
#include "onlinedisk/EncryptionHeaders.h"
#include "onlinedisk/ZorvikAdv.h"
#include "onlinedisk/types/FileChangeEvent.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

constexpr int64_t kResumeMinimumSize = 5242880;
constexpr int64_t kDeltaMinimumSize = 1048576;

CStr ParentPath(const CStr& path) {
  const size_t slash = path.View().rfind('/');
  return slash == std::string_view::npos ? CStr() : CStr(path.c_str(), static_cast<uint32_t>(slash), 0);
}

const char* BaseNameOf(const CStr& path) {
  const char* slash = std::strrchr(path.c_str(), '/');
  return slash != nullptr ? slash + 1 : path.c_str();
}

// The configuration's managed-storage identity and ticket.
struct ServerIdentity {
  CStr configGUID;
  CStr loginTicket;
};

ServerIdentity IdentityOf(const BucketConfig* config) {
  ServerIdentity identity;
  if (config != nullptr && config->globalConfig != nullptr) {
    identity.configGUID = config->globalConfig->configGUID.GetValue();
    identity.loginTicket = config->globalConfig->loginTicket.GetValue();
  }
  return identity;
}

// What the upload remembers of the version it replaces.
struct OldVersion {
  DirectoryEntryPtr entry;
  CStr dataObject;
  CStr entryObject;
  CStr attributes;
};

}  // namespace

// --- folders -----------------------------------------------------------------------------------

void ZorvikAdv::CreateDirectoryW(const CStr& path, int32_t logID) {
  InFlight inside(*this);
  if (path.IsEmpty()) {
    throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xAssertFailed", nullptr,
                      CStr("path && path[0] != '\\0'"));
  }
  ActiveOperation operation;
  operation.Start(otCreateDir, path.c_str(), &ActiveOperations(), Now());
  const int64_t startTime = operation.startTime.load();
  try {
    if (!CheckCreateDirectoryRequest(path)) return;
    CheckBucketAccess(kAccessWrite);
    if (path.View().find('/') == std::string_view::npos) {
      ZV_THROW(xInvalidPath, "Create Directory - invalid path: %!", path);
    }
    char marker[33];
    CreateMarker(marker);
    DirectoryEntry entry(path.c_str(), true, 16, Now(), 0);
    entry.SetMarker(marker);
    const CStr objectName = GetObjectNameFromEntry(entry);
    CStr etag;
    WritePlaceholderFile(objectName, &etag);
    try {
      AddNewDirectoryToCache(entry, etag);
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

void ZorvikAdv::NetworkDeleteEmptyDirectory(const DirectoryEntry& entry, int32_t) {
  InFlight inside(*this);
  try {
    DeleteObject(GetObjectNameFromEntry(entry));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- uploads -----------------------------------------------------------------------------------

void ZorvikAdv::NetworkWriteFile(const CStr& path, int64_t size, const CStr* attributes, ZorvikGetDataCallback source,
                                 void* sourceContext, ActiveOperation& operation, int64_t* bytesSent, CStr* etag,
                                 int32_t logID, BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  BucketConfig* config = GetConfiguration();
  ZV_ASSERT(config != nullptr);
  const bool archive = ShouldArchive(path, logID, false, size, jobConfig);
  const ServerIdentity identity = IdentityOf(config);
  const bool encrypt = !keys.GetEncryptionKey().IsEmpty();
  bool resume = size >= kResumeMinimumSize && config->uploadResume.GetValue() && !identity.loginTicket.IsEmpty();
  // A delta update puts the new version beside the old under one key
  // stream; only plain data is updated block by block.
  bool delta =
      size >= kDeltaMinimumSize && config->deltaUpdates.GetValue() && !identity.loginTicket.IsEmpty() && !encrypt;

  OldVersion old;
  bool archiveOld = archive;
  try {
    old.entry.reset(GetDirectoryEntry(path));
    if (old.entry != nullptr) {
      if (old.entry->isDirectory) {
        ZV_THROW(xFileExists, "Can't overwrite existing directory with a file of the same name: %!", path);
      }
      old.dataObject = GetObjectNameForFile(old.entry->marker);
      old.entryObject = GetObjectNameFromEntry(*old.entry);
      old.attributes = old.entry->attributes;
      if (old.entry->fileSize == 0) {
        archiveOld = false;
        delta = false;
      }
    } else {
      archiveOld = false;
      delta = false;
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }

  ZorvikServerRequest* server = GetServerRequest();
  UpdateInfo update;
  if (delta && server != nullptr) {
    operation.progress = 0;
    if (size != -1) operation.maxProgress = size;
    operation.Restart(otStartUpdate, Now());
    try {
      delta = server->StartUpdate(identity.configGUID.c_str(), old.dataObject.c_str(), update, &operation);
      if (delta) resume = false;
    } catch (ZVException& e) {
      if (!config->plusFallback.GetValue() && e.FindCode(ZVCode::xNotSupported) == nullptr) {
        operation.Restart(otWrite, Now());
        ZV_RETHROW(e);
      }
      ZREPORT(3, 1, e, "%s", "Block-level file update failed (falling back to normal upload)");
      delta = false;
    }
    operation.Restart(otWrite, Now());
  } else {
    delta = false;
  }

  ResumeInfo resumeInfo;
  bool resumed = false;
  if (resume && server != nullptr) {
    try {
      server->StartResume(identity.configGUID.c_str(), path.c_str(), size, resumeInfo);
      resumed = true;
    } catch (ZVException& e) {
      if (!config->plusFallback.GetValue() && e.FindCode(ZVCode::xNotSupported) == nullptr) ZV_RETHROW(e);
      ZREPORT(3, 1, e, "%s", "Resume server unavailable (falling back to normal upload)");
    }
  }

  operation.progress = 0;
  if (size != -1) operation.maxProgress = size;
  CStr headers;
  try {
    const CStr prefix = GetMetadataPrefix();
    WriteUploadEncryptionHeaders(encrypt, delta, update, resumed, resumeInfo, headers, operation, keys, prefix.c_str());
    if (!keys.GetEncryptFileNames()) {
      const char* name = BaseNameOf(path);
      headers.AppendFormat("Content-Disposition: file; filename=%!\r\n", URLEncode(name, true, true));
      const FileTypeEntry* type = LookupFileType(name);
      headers.AppendFormat("Content-Type: %s\r\n",
                           type != nullptr && type->mimeType != nullptr ? type->mimeType : "application/octet-stream");
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }

  char marker[33];
  CreateMarker(marker);
  if (etag != nullptr) *etag = marker;
  const CStr dataObject = GetObjectNameForFile(marker);
  int64_t sent = 0;
  try {
    if (delta) {
      operation.Restart(otWriteUpdate, Now());
      bool changed = true;
      CStr newEtag;
      server->UpdateFile(identity.configGUID.c_str(), dataObject.c_str(), update, size, source, sourceContext,
                         &operation, headers.c_str(), newEtag, !encrypt, &sent, changed);
      if (!changed) {
        // The stored version stays; its marker is still the file's version.
        if (etag != nullptr) *etag = old.entry->marker;
        if (bytesSent != nullptr) *bytesSent = sent;
        if (attributes != nullptr) SetFileAttributesW(path, *attributes, logID);
        return;
      }
    } else if (resumed) {
      CStr newEtag;
      server->ResumeUpload(identity.configGUID.c_str(), path.c_str(), dataObject.c_str(), resumeInfo, size, source,
                           sourceContext, &operation, headers.c_str(), newEtag, !encrypt, &sent);
    } else {
      RequestUse use(*this);
      ZV_ASSERT(GetStorageRequest() != nullptr);
      CStr newEtag;
      GetStorageRequest()->WriteFile(dataObject.c_str(), size, source, sourceContext, false, headers.c_str(), &newEtag);
      sent = size;
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  if (bytesSent != nullptr) *bytesSent = sent;

  // Another computer or thread may have changed the entry meanwhile.
  bool recheckFailed = false;
  try {
    DirectoryEntryPtr now(GetDirectoryEntry(path));
    if (now != nullptr && !now->isDirectory) {
      old.dataObject = GetObjectNameForFile(now->marker);
      old.entryObject = GetObjectNameFromEntry(*now);
      old.attributes = now->attributes;
      old.entry = std::move(now);
    } else {
      old.entry.reset();
      old.dataObject = CStr();
      old.entryObject = CStr();
    }
  } catch (ZVException& e) {
    recheckFailed = true;
    ZREPORT(4, 1, e, "Failed to recheck directory entry in write file: %!", path);
  }

  DirectoryEntry entry(path.c_str(), false, size, Now(), 0);
  entry.SetMarker(marker);
  CStr newAttributes = attributes != nullptr ? *attributes : old.attributes;
  // MD5 of the plain data as the source gave it (of empty input when none
  // was given).
  CStr md5;
  operation.digest.Finish(md5);
  newAttributes.RemoveAttribute("md5");
  newAttributes.SetAttribute("md5", md5.c_str());
  entry.attributes = newAttributes;
  try {
    WritePlaceholderFile(GetObjectNameFromEntry(entry), nullptr);
  } catch (ZVException& e) {
    try {
      DeleteObject(dataObject);
    } catch (ZVException& cleanup) {
      ZREPORT(3, 1, cleanup, "Failed to delete the data of a failed upload: %!", dataObject);
    }
    ZV_RETHROW(e);
  }

  try {
    if (!old.entryObject.IsEmpty()) DeleteObject(old.entryObject);
    if (!old.dataObject.IsEmpty()) {
      if (archiveOld) {
        if (!recheckFailed && old.entry != nullptr && !ArchiveFile(*old.entry, logID, jobConfig)) {
          DeleteObject(old.dataObject);
        }
      } else {
        DeleteObject(old.dataObject);
      }
    }
  } catch (ZVException& e) {
    ZREPORT(4, 1, e, "Failed to remove old pointer file: %!", path);
  }

  try {
    directoryCache.ModifyCachedDirectoryEntry(ParentPath(path), &entry, nullptr);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(2, 2, e, "%s", "Error");
  }
}

// --- archive and delete ------------------------------------------------------------------------

bool ZorvikAdv::ArchiveFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  const CStr path(entry.fileName != nullptr ? entry.fileName : "");
  bool timeShared = false;
  CStr archivePath;
  int64_t archiveTime = 0;
  if (!BuildArchivePath(path, entry.modifiedTime, timeShared, archivePath, archiveTime)) return false;
  try {
    const CStr folder = ParentPath(archivePath);
    if (!PathExists(folder)) CreateDirectoryRecursive(folder, logID);
    DirectoryEntryPtr copy(entry.Clone());
    copy->SetName(archivePath.c_str());
    CStr attributes = copy->attributes;
    attributes.SetAttributeInt64("btime", entry.modifiedTime);
    copy->attributes = attributes;
    WritePlaceholderFile(GetObjectNameFromEntry(*copy), nullptr);
    directoryCache.ModifyCachedDirectoryEntry(folder, copy.get(), nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  RecordRecentArchive(path, entry.modifiedTime, archiveTime, timeShared);
  try {
    TrimArchiveOfFile(archivePath, logID, jobConfig);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(2, 2, e, "%s", "Error");
  }
  return true;
}

void ZorvikAdv::NetworkDeleteFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  const CStr path(entry.fileName != nullptr ? entry.fileName : "");
  try {
    const bool archived =
        ShouldArchive(path, logID, true, entry.fileSize, jobConfig) && ArchiveFile(entry, logID, jobConfig);
    if (!archived) DeleteObject(GetObjectNameForFile(entry.marker));
    DeleteObject(GetObjectNameFromEntry(entry));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- renames, moves and copies ---------------------------------------------------------------------

void ZorvikAdv::RenameFile(const DirectoryEntry& entry, const CStr& newPath, CStr* etag) {
  InFlight inside(*this);
  try {
    DirectoryEntryPtr renamed(entry.Clone());
    renamed->SetName(newPath.c_str());
    const CStr oldObject = GetObjectNameFromEntry(entry);
    WritePlaceholderFile(GetObjectNameFromEntry(*renamed), etag);
    DeleteObject(oldObject);
    const CStr oldPath(entry.fileName != nullptr ? entry.fileName : "");
    const CStr oldName(BaseNameOf(oldPath));
    directoryCache.ModifyCachedDirectoryEntry(ParentPath(oldPath), nullptr, &oldName);
    directoryCache.ModifyCachedDirectoryEntry(ParentPath(newPath), renamed.get(), nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAdv::NetworkCopyMoveDirectory(const DirectoryEntry& entry, const CStr& destination, bool move, bool noCache,
                                         ActiveOperation& operation, int32_t logID) {
  InFlight inside(*this);
  try {
    DirectoryEntryPtr existing(GetDirectoryEntry(destination));
    if (existing != nullptr && !existing->isDirectory) {
      ZV_THROW(xFileExists, "Can't overwrite file %! with directory %s", destination, entry.fileName);
    }
    if (!move || existing != nullptr) {
      ZorvikBulk::NetworkCopyMoveDirectory(entry, destination, move, noCache, operation, logID);
      return;
    }
    const CStr source(entry.fileName != nullptr ? entry.fileName : "");
    fileCache.RemoveCachedFilesUnderPath(destination);
    directoryCache.DeleteCachedDirectoryAndSubdirectories(destination);
    directoryCache.ClearDirtyFlag(source, false, nullptr);
    CStr etag;
    RenameFile(entry, destination, &etag);
    directoryCache.RenamePath(source, destination, etag);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAdv::NetworkCopyMoveFile(const DirectoryEntry& entry, const CStr& destination, bool move, bool noCache,
                                    int32_t logID) {
  InFlight inside(*this);
  const CStr source(entry.fileName != nullptr ? entry.fileName : "");
  if (source == destination) return;
  try {
    DirectoryEntryPtr existing(GetDirectoryEntry(destination));
    if (existing != nullptr) {
      if (existing->isDirectory) {
        ZV_THROW(xFileExists, "Can't overwrite directory %! with file %s", destination, entry.fileName);
      }
      DeleteFileEntry(*existing, logID, nullptr);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  if (!move) {
    try {
      ZorvikBulk::NetworkCopyMoveFile(entry, destination, false, noCache, logID);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
    return;
  }
  ActiveOperation operation;
  operation.Start(otMoveFile, destination.c_str(), &ActiveOperations(), Now());
  const int64_t startTime = operation.startTime.load();
  try {
    RenameFile(entry, destination, nullptr);
    fileCache.RemoveCachedFile(destination, nullptr);
    cacheDB.UpdateCacheEntryPath(source, destination);
    LogOperation(kLogMoveFile, logID, destination, entry.fileSize, entry.fileSize, startTime, "OK", "");
  } catch (ZVException& e) {
    HandleFailure(e, kLogMoveFile, logID, destination, entry.fileSize, 0, startTime);
    ZV_RETHROW(e);
  }
}

void ZorvikAdv::FastFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation,
                             bool noCache, bool, int32_t) {
  InFlight inside(*this);
  try {
    const CStr source(entry.fileName != nullptr ? entry.fileName : "");
    const CStr sourceObject = GetObjectNameForFile(entry.marker);
    char marker[33];
    CreateMarker(marker);
    const CStr destinationObject = GetObjectNameForFile(marker);
    int64_t size = 0;
    FastObjectCopy(source, sourceObject, destinationObject,
                   keys.GetEncryptFileNames() ? nullptr : BaseNameOf(destination), operation, &size, nullptr);
    DirectoryEntry copy(destination.c_str(), false, size, Now(), 0);
    copy.SetMarker(marker);
    copy.attributes = entry.attributes;
    WritePlaceholderFile(GetObjectNameFromEntry(copy), nullptr);
    directoryCache.ModifyCachedDirectoryEntry(ParentPath(destination), &copy, nullptr);
    if (!noCache) {
      const CStr version(marker);
      fileCache.CopyCachedFile(source, destination, &version);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- attributes ------------------------------------------------------------------------------------

void ZorvikAdv::SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) {
  InFlight inside(*this);
  if (path.IsEmpty()) return;
  if (!HasAccess(kAccessWrite)) {
    ZV_THROW(xAccessDenied, "You do not have %s access to this online disk", "write");
  }
  ActiveOperation operation;
  operation.Start(otSetAttr, path.c_str(), &ActiveOperations(), Now());
  const int64_t startTime = operation.startTime.load();
  try {
    DirectoryEntryPtr entry;
    try {
      entry.reset(GetDirectoryEntry(path));
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
    if (entry == nullptr) ZV_THROW(xFileNotFound, "Path: %!", path);
    if (entry->attributes.View() == attributes.View()) return;
    const CStr oldObject = GetObjectNameFromEntry(*entry);
    entry->attributes = attributes;
    CStr etag;
    // The new entry object first: a failed write leaves the entry as it was.
    WritePlaceholderFile(GetObjectNameFromEntry(*entry), &etag);
    DeleteObject(oldObject);
    directoryCache.ModifyCachedDirectoryEntry(ParentPath(path), entry.get(), nullptr);
    if (entry->isDirectory) directoryCache.UpdateCachedDirectoryEtag(path, etag);
    NotifyFileChange(path, entry->isDirectory ? fseFolder : fseFile, fctModified);
    LogOperation(kLogSetAttributes, logID, path, entry->fileSize, 0, startTime, "OK", "");
  } catch (ZVException& e) {
    HandleFailure(e, kLogSetAttributes, logID, path, 0, 0, startTime);
    ZV_RETHROW(e);
  }
}
