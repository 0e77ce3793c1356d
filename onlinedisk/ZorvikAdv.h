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

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/CStr.h"
#include "onlinedisk/AdvObjectName.h"
#include "onlinedisk/IConverter.h"
#include "onlinedisk/IGarbageCollectionHelper.h"
#include "onlinedisk/ZorvikBulk.h"

class ConsistencyDB;
class ZorvikStringArray;
class ZorvikAdv;
class ConsistencyList;
struct ConsistencyObject;
struct ConsistencyRun;

// What the consistency check's scan hands to each listed object.
struct ConsistencyScanContext {
  ConsistencyDB* db = nullptr;
  int32_t* issues = nullptr;  // issues not fixed
  int32_t* fixed = nullptr;   // issues fixed
  ZorvikAdv* layer = nullptr;
  ActiveOperation* operation = nullptr;
  bool rootSeen = false;  // "0.dir" was listed
};

class ZorvikAdv : public ZorvikBulk, public IConverterDestination {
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
  // Re-writes the disk's key file under a new password (91
  // "xIncorrectBucketPassword" when oldPassword is wrong); the keys in use
  // follow. legacyKeys (may be null) join the key file's decryption keys.
  void ChangeBucketPassword(const char* oldPassword, const char* password, bool encryptFilenames,
                            ZorvikStringArray* legacyKeys);
  // The data object of path; versionStamp receives the file's marker. 19
  // "xFileNotFound" for a path without entry.
  CStr GetObjectNameForReadFile(const CStr& path, CStr* versionStamp) override;

  // --- IDirectoryProvider -----------------------------------------------------------------
  DirectoryList* GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool& markDirty) override;
  bool CheckPathModified(const CStr& path, bool isDirectory, CStr& etag, int64_t* lastModified) override;
  void FlushDirtyDirectory(const CStr& path, CStr& etag) override;

  // --- file operations (ZorvikAdvFiles.cpp) -------------------------------------------------
  // Rules: a data object is never rewritten (an upload makes a new marker and
  // a new data object); an entry object is never changed in place (the new
  // name is written first, the old one deleted afterwards, so a failure in
  // between leaves the entry twice, which the next listing repairs, and
  // never loses it); renames and moves keep the marker, so data and children
  // stay where they are. Every new or changed entry goes into its folder's
  // cached listing.
  void CreateDirectoryW(const CStr& path, int32_t logID) override;
  // The layout converter's import (ZorvikAdvImport.cpp): the file
  // entry.fileName made from another disk's object by a copy on the storage
  // side into a new data object, then its entry object written. A path that
  // exists already is left alone (so a conversion can run again); a failure
  // after the copy deletes the new data object.
  void ImportFile(const DirectoryEntry& entry, const CStr& sourceObjectName, BaseStorageRequest* request) override;
  // The same attributes again change nothing and log nothing.
  void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) override;
  // Uploads into a new data object (block-delta or resumable through the
  // managed-storage server when the settings ask and the size allows, each
  // falling back to a whole upload), then writes the new entry and removes
  // or archives the old version. etag receives the file's new marker.
  void NetworkWriteFile(const CStr& path, int64_t size, const CStr* attributes, ZorvikGetDataCallback source,
                        void* sourceContext, ActiveOperation& operation, int64_t* bytesSent, CStr* etag,
                        int32_t logID, BackupJobConfig* jobConfig) override;
  void NetworkDeleteFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) override;
  void NetworkDeleteEmptyDirectory(const DirectoryEntry& entry, int32_t logID) override;
  // A move to a new name is one rename; a copy, or a move onto an existing
  // folder, goes entry by entry.
  void NetworkCopyMoveDirectory(const DirectoryEntry& entry, const CStr& destination, bool move, bool noCache,
                                ActiveOperation& operation, int32_t logID) override;
  void NetworkCopyMoveFile(const DirectoryEntry& entry, const CStr& destination, bool move, bool noCache,
                           int32_t logID) override;
  void FastFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation, bool noCache,
                    bool move, int32_t logID) override;
  // Whether the entry's current version went to the version archive (an
  // archive entry with the same marker and "btime").
  bool ArchiveFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig);
  // Gives a file or folder the new path, keeping its marker; etag (may be
  // null) receives the new entry object's ETag.
  void RenameFile(const DirectoryEntry& entry, const CStr& newPath, CStr* etag);

  // --- backup-vault storage (ZorvikAdvVault.cpp) --------------------------------------------
  // A vault's objects under "BACKUPS/" (BackupUtil.h). Database archives go
  // in parts of at most the part size (5 GiB); a vault is deleted in batches
  // of chunks. Every read, write and delete is logged to the operation log.
  static constexpr int64_t kVaultPartSize = 5368709120LL;
  static constexpr int32_t kVaultDeleteBatch = 500;
  // Sets of more chunks than this are checked with one listing of the
  // vault's chunks instead of a HEAD per chunk.
  static constexpr size_t kChunkCheckListingThreshold = 50;

  BackupVaultInfoList* GetBackupVaultList() override;
  BackupDatabaseInfoList* GetBackupDatabases(const CStr& vaultGUID) override;
  BackupGCJournalInfoList* GetBackupGCJournals(const CStr& vaultGUID) override;
  void ReadBackupDatabase(const CStr& vaultGUID, int32_t index, bool journal, ZorvikReadDataCallback consumer,
                          void* consumerContext, int32_t logID) override;
  int64_t WriteBackupDatabase(const CStr& vaultGUID, int32_t index, int32_t previousIndex, bool journal, int64_t size,
                              ZorvikGetDataCallback source, void* sourceContext, int32_t logID) override;
  void ReadChunkFile(const CStr& vaultGUID, int64_t chunkID, ZorvikReadDataCallback consumer, void* consumerContext,
                     int32_t logID) override;
  void WriteChunkFile(const CStr& vaultGUID, int64_t chunkID, int64_t size, ZorvikGetDataCallback source,
                      void* sourceContext, int32_t logID) override;
  void DeleteChunkFile(const CStr& vaultGUID, int64_t chunkID, int32_t logID) override;
  void WriteBackupInfo(const CStr& backupGUID, const CStr& configGUID, const CStr& machineID,
                       const CStr& computerName, int64_t timeStamp, const CStr* oldConfigGUID,
                       const CStr* oldMachineID, const CStr* oldComputerName) override;
  void DeleteEntireBackup(const CStr& vaultGUID, int32_t logID) override;
  void DeleteBackupDatabase(const CStr& vaultGUID, int32_t index, int32_t logID) override;
  ChunkFileInfoList* GetChunkFileList(const CStr& vaultGUID, int32_t maximumCount) override;
  std::set<int64_t> CheckStorageForChunks(const CStr& vaultGUID, std::set<int64_t>& chunks) override;
  CStr GCStart(const CStr& vaultGUID, int32_t logID) override;
  void GCCreateChunk(const CStr& sessionID, int64_t chunkID, int32_t logID) override;
  bool GCDownloadAndRepackChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, const CStr& sortMap,
                                int32_t logID) override;
  bool GCUploadChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, int32_t logID) override;
  void GCComplete(const CStr& sessionID, int32_t logID) override;
  bool CanRunValidation() override;

  // A new record of a name record's object name; 13 "xInvalidFilename"
  // "Invalid backup name: %s" when it has no '/' or fewer than three dots.
  static BackupVaultInfo* ParseBlockBackupName(const char* objectName);
  // 13 "Invalid chunk file: %s" for a name without '/'.
  static ChunkFileInfo* ParseChunkFileName(const CStr& vaultGUID, const char* objectName, int64_t size);
  // The vault GUID and chunk id of a chunk object's name (the second and
  // fourth '/'-separated fields); 13 "Invalid Chunk Filename: %s".
  static void ParseChunkObject(const char* objectName, CStr& vaultGUID, int64_t& chunkID);

  // The part size and deletion batch (tests make them small), and the
  // client-side collector installed by the disk's owner.
  void SetVaultLimits(int64_t partSize, int32_t deleteBatch) {
    vaultPartSize_ = partSize;
    vaultDeleteBatch_ = deleteBatch;
  }
  void SetGarbageCollectionHelper(std::unique_ptr<IGarbageCollectionHelper> helper) { gcHelper_ = std::move(helper); }
  // The server-side settings ("serversidegc", "chunkvalidation"); null: the
  // process's ServerSideSettings.
  void SetServerSettingSource(std::function<CStr(const char* name, const char* defaultValue)> source) {
    serverSetting_ = std::move(source);
  }

  // --- consistency check (ZorvikAdvConsistency.cpp) -----------------------------------------
  // One listing of the whole bucket into "consistency.db" in the cache
  // folder, then seven repairs in order: entries whose parent is missing
  // (moved to "/lost and found/<parent marker>"), several entries of one
  // marker (all but one deleted), data without entry (a new entry in "/lost
  // and found"), non-empty file entries without data (deleted), size
  // mismatches (size corrected), duplicate names in a folder (all but the
  // newest renamed), empty or unusable names (named after the marker). A
  // missing root object is written again. The counts: issues not fixed,
  // issues fixed, files, folders; damage is counted, not thrown.
  //
  // Rules of the repairs:
  //   1. An entry object is renamed by writing the new name first and
  //      deleting the old one after that write succeeded; a failed write
  //      leaves the old entry and counts as not fixed.
  //   2. The listing is no snapshot of a disk other computers write: rows
  //      whose entry or data objects are newer than the check's start minus
  //      the grace period are left alone and counted neither way; a file
  //      entry without data is deleted only when a HEAD of its data object
  //      also finds nothing.
  //   3. Only markers of 32 lower-case hex digits (or "ROOT") become paths
  //      under "/lost and found"; other names count as invalid names.
  // Runs as operation type 9 ("ChkDsk"), cancellable during the scan: a
  // cancel ends the run before any repair, without the summary line.
  void RunConsistencyCheck(int32_t& issues, int32_t& fixed, int32_t& files, int32_t& directories) override;
  // Files one listed object (see RunConsistencyCheck); false ends the
  // listing (a cancel, or a failure that makes repairs unsafe).
  bool AddConsistencyObject(bool isPrefix, const char* objectName, int64_t size, int64_t modifiedTime,
                            ConsistencyScanContext& context);
  static constexpr int64_t kDefaultConsistencyGracePeriod = 3600;
  // Seconds before the check's start that count as "being written".
  void SetConsistencyGracePeriod(int64_t seconds) { consistencyGrace_ = seconds; }
  // The seven repairs, each over the rows of its question.
  void FixMissingParents(ConsistencyList& rows, ConsistencyRun& run);
  void FixDoublyLinkedObjects(ConsistencyList& rows, ConsistencyRun& run);
  void FixDoublyLinkedGroup(ConsistencyObject* first, ConsistencyObject* last, ConsistencyRun& run);
  void FixUnlinkedFiles(ConsistencyList& rows, ConsistencyRun& run);
  void FixHangingPointers(ConsistencyList& rows, ConsistencyRun& run);
  void FixFileSizeMismatches(ConsistencyList& rows, ConsistencyRun& run);
  void FixDuplicateDirectoryEntries(ConsistencyList& rows, ConsistencyRun& run);
  void FixEmptyFilenames(ConsistencyList& rows, ConsistencyRun& run);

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
  int64_t WriteBackupDatabaseHelper(const CStr& vaultGUID, int32_t index, int32_t previousIndex, bool journal,
                                    int64_t partSize, ZorvikGetDataCallback source, int32_t part, void* sourceContext,
                                    ActiveOperation& operation);
  CStr ServerSetting(const char* name, const char* defaultValue);
  void LogVault(int32_t kind, int32_t logID, const CStr& name, int64_t size, int64_t bytes, int64_t startTime);

  // Gives the row's entry object a new name (rule 1) and writes the row back.
  void RenameEntryObject(ConsistencyObject& row, const CStr& newName, ConsistencyRun& run);
  // Whether the row's entry or its data is younger than the grace period.
  bool IsBeingWritten(const ConsistencyObject& row, ConsistencyRun& run);
  // The marker of "/lost and found" + suffix, created when missing; empty
  // when it has no entry.
  CStr LostAndFoundMarker(const CStr& suffix);

  std::atomic<int64_t> consistencyGrace_{kDefaultConsistencyGracePeriod};
  int64_t vaultPartSize_ = kVaultPartSize;
  int32_t vaultDeleteBatch_ = kVaultDeleteBatch;
  std::unique_ptr<IGarbageCollectionHelper> gcHelper_;
  std::function<CStr(const char*, const char*)> serverSetting_;

  // The storage call under the request lock.
  CStr ObjectEtag(const CStr& objectName, int64_t* modifiedTime);
  void DeleteObject(const CStr& objectName);
};
