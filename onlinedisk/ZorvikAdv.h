// ZorvikAdv: the layer of the advanced bucket layout (S3 and Cloud Files
// online disks), used through the bindings ZorvikAdvS3 and ZorvikAdvCF.
//
// The layout keeps a tree in a flat object store without ever renaming data
// (names and grammar in AdvObjectName.h): each file and folder has a marker
// fixed at creation, an entry object "<parent marker>/<marker>/<kind>/..."
// whose name carries everything about it, and a file's data lies in
// "FILES/<marker>/0". Listing a folder is one storage listing of the prefix
// "<marker>/"; renaming or moving even a whole folder writes one entry
// object and deletes one.
//
// This file is the layout's names and its side of the directory caches
// (IDirectoryProvider): listing a folder from the bucket (with the repair of
// a missing entry object and of duplicate names), telling the caches whether
// a stored entry changed, and publishing a locally changed folder by
// rewriting its entry object (new random content, so a new ETag that other
// computers notice).
//
// Names read from the bucket are outside input: an entry object that does
// not parse, or whose name (plain or decrypted) is no safe entry name, is
// left out of the listing with a warning; the consistency check repairs it.
//
// The provider operations keep no state between calls and run on the
// directory cache's threads and on every caller of the base layer's look-ups.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/CStr.h"
#include "onlinedisk/AdvObjectName.h"
#include "onlinedisk/ZorvikBulk.h"

class ZorvikAdv : public ZorvikBulk {
 public:
  ZorvikAdv();
  ~ZorvikAdv() override;

  // --- names and markers -------------------------------------------------------------
  // A new marker and its NUL into buffer (33 bytes).
  static void CreateMarker(char* buffer) { CreateAdvMarker(buffer); }
  static CStr EncodeAttributes(const CStr& attributes) { return EncodeAdvAttributes(attributes); }
  static CStr DecodeAttributes(const char* field) { return DecodeAdvAttributes(field); }
  // "FILES/<marker>/0"; 121 "xInvalidMarker" without a marker.
  static CStr GetObjectNameForFile(const char* marker) { return GetAdvDataObjectName(marker); }

  // "ROOT" for the root; false when path has no entry; 85 "xMissingMarker"
  // for an entry without marker.
  bool GetMarkerForPath(const CStr& path, CStr& marker);
  // The entry object's name of entry ("0.dir" for the root). 84
  // "xParentDirectoryNotFound" when its parent has no entry, 85 when it has
  // no marker.
  CStr GetObjectNameFromEntry(const DirectoryEntry& entry);
  // The name by the layout's rules, with the name field encrypted when the
  // disk encrypts names.
  CStr BuildEntryObjectName(const char* baseName, const char* marker, const char* parentMarker, bool isDirectory,
                            int64_t size, int32_t blockSize, const CStr& attributes);

  // --- ZorvikBulk ------------------------------------------------------------------------
  // The key file's keys, with the configured encryptionKey as password.
  void SetupKeyManager() override;
  // The data object of path; versionStamp receives the file's marker. 19
  // "xFileNotFound" for a path without entry.
  CStr GetObjectNameForReadFile(const CStr& path, CStr* versionStamp) override;

  // --- IDirectoryProvider -----------------------------------------------------------------
  DirectoryList* GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool& markDirty) override;
  bool CheckPathModified(const CStr& path, bool isDirectory, CStr& etag, int64_t* lastModified) override;
  void FlushDirtyDirectory(const CStr& path, CStr& etag) override;

  // --- operations that come with the layout's file operations ------------------------------
  // Each throws 114 "xNotImplemented" until then.
  void CreateDirectoryW(const CStr& path, int32_t logID) override;
  void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) override;
  void RunConsistencyCheck(int32_t& checked, int32_t& fixed, int32_t& failed, int32_t& other) override;
  void NetworkWriteFile(const CStr& path, int64_t size, const CStr* attributes, ZorvikGetDataCallback source,
                        void* sourceContext, ActiveOperation& operation, int64_t* bytesSent, CStr* etag,
                        int32_t logID, BackupJobConfig* jobConfig) override;
  void NetworkDeleteFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) override;
  void NetworkDeleteEmptyDirectory(const DirectoryEntry& entry, int32_t logID) override;
  void FastFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation, bool noCache,
                    bool move, int32_t logID) override;

  // What one listing collects: the listed folder, the list and, per entry,
  // the object it came from (the duplicate repair deletes those).
  struct ListingContext {
    CStr path;
    ZorvikAdv* layer = nullptr;
    DirectoryList* list = nullptr;
    ActiveOperation* operation = nullptr;
    std::unordered_map<const DirectoryEntry*, CStr> objectNames;
  };

  // Turns one entry object into an entry of the context's list; a name
  // that does not parse or is no safe entry name is left out with the
  // warning "Invalid filename found: %s" (trace level 3).
  void AddObjectToDirectoryList(const char* objectName, int64_t modifiedTime, ListingContext& context);
  // Repairs names that occur more than once in a listed folder (marker
  // parentMarker): the same marker twice is one entry left twice by an
  // interrupted rewrite (the older object is deleted, the entry listed
  // once); different markers are different entries (all but the newest are
  // renamed "name-<marker>.ext", new entry object first). True when the
  // bucket changed.
  bool CheckDuplicateDirectoryEntries(ListingContext& context, const CStr& parentMarker);

 private:
  // The storage call under the request lock.
  CStr ObjectEtag(const CStr& objectName, int64_t* modifiedTime);
  void DeleteObject(const CStr& objectName);
};
