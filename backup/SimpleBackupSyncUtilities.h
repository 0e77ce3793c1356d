// SimpleBackupSyncUtilities: what the file-by-file backup job and the folder
// sync job share: the component-wise comparison of remote folder paths, the
// hard exclusions no selection overrides (files over 5 GiB, files directly in
// the cache folder, restore temporaries), the data source that feeds a local
// file into an upload, the creation of a remote folder with its missing
// parents, and the sort orders of remote listings and found records.
//
// Stateless; everything runs on the calling job's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "backup/BackupThreadSearchData.h"
#include "core/CStr.h"

class DirectoryList;
class GlobalConfig;
class ZorvikAPI;
struct DirectoryEntry;

class SimpleBackupSyncUtilities {
 public:
  // The largest file either job uploads (5 GiB; exactly this size passes).
  static constexpr int64_t kMaxFileSize = 5368709120LL;
  // Listings longer than this are sorted with a quicksort, shorter ones with
  // a (stable) exchange sort.
  static constexpr int32_t kQuickSortThreshold = 10;

  // What GetBackupFileData reads from and counts into.
  struct FileDataContext {
    int fileHandle = -1;                              // open for reading
    const CStr* path = nullptr;                       // for messages; may be null
    int64_t* progress = nullptr;                      // the caller's byte progress; may be null
    int64_t attemptBytes = 0;                         // bytes of the current upload attempt
    const std::atomic<int32_t>* cancelFlag = nullptr;  // nonzero stops the upload; may be null
  };

  // Compares two "/" separated paths component by component (runs of "/"
  // count as one, leading ones are skipped) with CompareNamesNormalized,
  // case-sensitive. Only the first n characters of each take part (n < 0:
  // all). A path that runs out first sorts first: "/a" < "/a/b".
  static int dircmpn(const char* a, const char* b, int n);

  // True when the record may be uploaded. Status 0 records are not; a file
  // above kMaxFileSize (reported as 49 "xFileTooLarge") and a file directly
  // in the global cacheDirectory get fileStatus 4 and are not; a name whose
  // first ".$$$restoring$$$" ends it is not.
  static bool CheckHardExclusions(BackupFile& record, const GlobalConfig& config);

  // The upload's data callback (ZorvikGetDataCallback) over a
  // FileDataContext: reads up to capacity bytes, adds them to the progress
  // and the attempt's bytes, and answers true while bytes came. A set cancel
  // flag throws 37 "xOperationAborted"; a failed read throws 76
  // "xFileReadFailed", so a file that cannot be read is never stored cut
  // short as if it had ended.
  static bool GetBackupFileData(char* buffer, uint32_t& length, uint32_t capacity, void* context);

  // Makes sure remote folder remoteFolder exists on the disk: with its
  // missing parents when its parent is missing, else by itself. localFolder
  // is not used. Failures are thrown with this frame added.
  static void CreateDirectoryRecursive(ZorvikAPI& disk, const CStr& localFolder, const CStr& remoteFolder,
                                       int32_t logID);

  // Listing order: files before folders, then by path (case-sensitive,
  // normalised).
  static int CompareListingEntries(const DirectoryEntry* a, const DirectoryEntry* b);
  static void SortListing(DirectoryList& listing);
  // Record orders: by remotePath (dircmpn), then filename; the sync job's
  // puts folders (the record's flag) first.
  static int CompareBackupRecords(const BackupFile* a, const BackupFile* b);
  static int CompareSyncRecords(const BackupFile* a, const BackupFile* b);
};
