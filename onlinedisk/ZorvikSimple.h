// ZorvikSimple: the network side shared by the two simple online-disk
// layouts on S3, legacy (ZorvikLegacy) and compat (ZorvikCompat).
//
// In both, every file is one object whose name is derived from its path and
// every directory one small directory object; there is no index. Listing a
// directory is one storage listing of the prefix of its children. The
// layouts differ only in their names (LegacyObjectName.h) and in the
// legacy layout's attribute objects, which the virtual naming operations
// below supply.
//
// The directory markers handed to the caches are the ETags of the directory
// objects, so any writer that rewrites a directory object makes other
// computers' caches read that directory again.
//
// Names read from the bucket are outside input: a name that does not decode,
// or decodes to a path with an empty, "." or ".." component or a control
// character, is left out of listings (and counted in SkippedObjects) and
// counted as an issue by the consistency check; such objects are never
// deleted.
//
// Attribute objects: a changed attribute list writes the new attribute
// object before deleting the old one, so a failure in between leaves two,
// which the next listing resolves (the later one wins, the earlier is
// deleted).
//
// Operations keep no state between calls apart from the skip counter and
// run on the caller's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/CStr.h"
#include "onlinedisk/LegacyObjectName.h"
#include "onlinedisk/ZorvikBulk.h"
#include "onlinedisk/ZorvikS3.h"

class ZorvikSimple : public ZorvikS3<ZorvikBulk> {
 public:
  static constexpr int32_t kCheckPageSize = 1000;
  static constexpr int32_t kEmptyLevelsToStop = 5;

  // --- the naming operations of a layout ---------------------------------------------
  virtual CStr GetObjectNameForPath(const CStr& path, int32_t kind) = 0;
  // The path of an object; kind receives its kind, attributes (may be null)
  // the attribute list of an attribute object. 13 "xInvalidFilename" when
  // the name does not decode.
  virtual CStr GetPathFromObjectName(int32_t entryType, const char* name, int32_t* kind, CStr* attributes) = 0;
  virtual CStr GetDirectoryPrefix(const CStr& path) = 0;
  // Null: the listing has no delimiter.
  virtual const char* GetListingDelimiter() = 0;
  // The attribute objects of the legacy layout; nothing on compat.
  virtual void DeleteAttributesObject(const CStr& path, int32_t kind, const CStr& attributes);
  virtual void CreateAttributesObject(const CStr& path, int32_t kind, const CStr& attributes);
  virtual void CheckInvalidHexChars(const char* objectName);

  // --- IDirectoryProvider -----------------------------------------------------------------
  DirectoryList* GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool& markDirty) override;
  bool CheckPathModified(const CStr& path, bool isDirectory, CStr& etag, int64_t* lastModified) override;
  void FlushDirtyDirectory(const CStr& path, CStr& etag) override;

  // --- the file operations ---------------------------------------------------------------
  void CreateDirectoryW(const CStr& path, int32_t logID) override;
  // Replaces the file's object: a block-level delta update through the
  // managed-storage server (files of 1 MiB or more, plain objects only), a
  // resumable upload (5 MiB or more), or a whole upload, each falling back
  // to the whole upload when plusFallback allows. Every new upload of an
  // encrypted disk gets a fresh salt. New attributes replace the old ones
  // (new attribute object first).
  void NetworkWriteFile(const CStr& path, int64_t size, const CStr* attributes, ZorvikGetDataCallback source,
                        void* sourceContext, ActiveOperation& operation, int64_t* bytesSent, CStr* etag,
                        int32_t logID, BackupJobConfig* jobConfig) override;
  void NetworkDeleteFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) override;
  void NetworkDeleteEmptyDirectory(const DirectoryEntry& entry, int32_t logID) override;
  void FastFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation, bool noCache,
                    bool move, int32_t logID) override;
  CStr GetObjectNameForReadFile(const CStr& path, CStr* versionStamp) override;
  // Moves the file's current version into the version archive when the
  // archive rules name a path for it.
  void ArchiveFile(const CStr& path, int32_t logID, BackupJobConfig* jobConfig);

  // The consistency check: depthLevels lists the bucket level by level
  // ("%d." prefixes, legacy), else in one pass (compat). Creates missing
  // directories, repairs 70-byte AppleDouble files; counts issues left,
  // issues fixed, files and directories.
  void RunConsistencyCheckInternal(int32_t& issues, int32_t& fixed, int32_t& files, int32_t& directories,
                                   bool depthLevels);

  // Objects left out of listings since the layer was made (names that do
  // not decode, or decode to unsafe paths).
  int32_t SkippedObjects() const { return skipped_.load(); }

  // What one listing collects.
  struct ListingContext {
    ZorvikSimple* layer = nullptr;
    CStr prefix;
    DirectoryList* list = nullptr;
    ActiveOperation* operation = nullptr;
    int64_t lastAttributeTime = 0;  // of the list's last entry
    int32_t skipped = 0;
  };
  // The listing of directory path from the bucket; skipped (may be null)
  // receives how many objects it left out. Null when the directory does not
  // exist.
  DirectoryList* ListDirectory(const CStr& path, CStr& etag, int32_t* skipped);
  void AddObjectToDirectoryList(const char* objectName, int64_t size, int64_t modifiedTime, ListingContext& context);

 protected:
  ZorvikSimple() = default;
  // The storage calls under the request lock.
  CStr ObjectEtag(const CStr& objectName, int64_t* modifiedTime);
  void DeleteObject(const CStr& objectName);
  void UploadEmptyObject(const CStr& objectName);
  // Replaces the attribute object of path (write before delete).
  void ReplaceAttributes(const CStr& path, int32_t kind, const CStr& oldAttributes, const CStr& newAttributes);
  // The final classes' destructors: the layer taken down while the layout
  // still answers the caches.
  void TakeDownLayout();

 private:
  struct CheckRun;
  void CheckObject(const char* objectName, int64_t size, CheckRun& run);
  void CreateMissingDirectories(const CStr& path, CheckRun& run);
  void RepairAppleDouble(const CStr& path, CheckRun& run);

  std::atomic<int32_t> skipped_{0};
};
