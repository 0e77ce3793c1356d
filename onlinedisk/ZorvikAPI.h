// ZorvikAPI: the file-system interface of an online disk, one storage bucket
// seen as a tree of folders and files.
//
// Every layer of an online disk implements it (the typed layouts over the
// base layer, the write-back layer on top, the normalising wrapper of the
// network drive), and everything above the online disk works through it:
// file-level backup and restore, folder sync, the manager, the local WebDAV
// server and the network drive. Callers hold the top of a disk's stack as a
// ZorvikAPI.
//
// Paths (the same in every layer):
//   - UTF-8 with '/' as separator; the root folder is the empty text; every
//     other path begins with '/' and never ends with '/'.
//   - The parent is the text before the last '/', the name the text after it.
//   - A non-empty path without any '/' names nothing.
//   - Paths and names compare byte by byte (case matters).
//   - A name beginning with "._" is the companion of the file named by the
//     rest of the name.
//
// Common arguments: a log id is the backup whose operation log records the
// operation (0: the daily log); a job configuration (may be null) is the
// backup job on whose behalf a file is overwritten or deleted; untracked
// operations are not listed in reports and cannot be cancelled; no-cache
// transfers bypass the local file cache; an attribute list is a CStr of
// NUL-terminated name and value strings ("mtime", "btime", ...).
//
// Every operation reports failure by throwing ZVException. Results are owned
// by the caller: a DirectoryEntry is released with DirectoryEntry::Free (or
// held in a DirectoryEntryPtr), a DirectoryList is deleted. Operations are
// called from many threads at once; each layer guards its own state.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/types/NetworkTransfer.h"
#include "onlinedisk/types/OperationReport.h"

class BackupJobConfig;

// Access bits of HasAccess.
enum ZorvikAccess : int32_t {
  kAccessRead = 1,
  kAccessWrite = 2,
};

class ZorvikAPI {
 public:
  virtual ~ZorvikAPI();

  // The operations, in the order every layer keeps them.

  // Creates one folder; its parent must exist. Runs CheckCreateDirectoryRequest
  // first: an existing folder is left alone.
  virtual void CreateDirectoryW(const CStr& path, int32_t logID) = 0;
  // Streams a file's content to callback, block by block, each with a
  // progress record whose context is the given one.
  virtual void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked,
                        bool noCache, int32_t logID) = 0;
  // Stores a file of size bytes pulled from callback. attributes, bytesSent
  // and etag may be null; bytesSent and etag receive what was sent and the
  // stored object's entity tag.
  virtual void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context,
                         bool noCache, bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag,
                         int32_t logID, BackupJobConfig* jobConfig) = 0;
  // A new heap entry for the path, or null when nothing has that path.
  virtual DirectoryEntry* GetDirectoryEntry(const CStr& path) = 0;
  // The folder's entries (full paths); never null. exists (may be null)
  // tells whether the folder exists.
  virtual DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) = 0;
  virtual void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) = 0;
  // copyOption is passed unchanged to the layout's copy operations.
  virtual void CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move,
                            bool copyOption, int32_t logID) = 0;
  virtual void Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) = 0;
  // daysToKeep -1: the disk's setting; any other negative value does nothing.
  virtual void StartArchiveCleanup(int32_t daysToKeep) = 0;
  virtual void StartConsistencyCheck() = 0;
  // The XML report of the running operations.
  virtual CStr GetOperationReportXML() = 0;
  // Adds the disk's operations to report, or to a new report when report is
  // null; returns the report it filled, which the caller owns either way.
  virtual OperationReport* GetOperationReport(OperationReport* report) = 0;
  // True when the disk grants any of the access bits.
  virtual bool HasAccess(int32_t access) = 0;

  // Helpers over the operations above; they work on any layer of a stack.

  // The root always exists (no lookup); any other path exists when
  // GetDirectoryEntry finds it.
  bool PathExists(const CStr& path);
  // Creates a folder, creating missing parents first (outermost first). One
  // trailing '/' is ignored; the root is left alone. A path without '/'
  // throws 14 "xInvalidDirectory".
  void CreateDirectoryRecursive(const CStr& path, int32_t logID);
  // The test a layout's CreateDirectoryW runs first: true when the folder
  // must be created, false when it exists (or is the root). Invalid UTF-8 or a
  // trailing '/' throws 13 "xInvalidFilename"; a file of that path throws 18
  // "xFileExists".
  bool CheckCreateDirectoryRequest(const CStr& path);
};
