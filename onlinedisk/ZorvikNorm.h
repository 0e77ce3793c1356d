// ZorvikNorm: the network drive's view of an online disk across the two
// Unicode spellings of a name.
//
// An accented name can be stored composed (NFC) or decomposed (NFD), and
// computers of different systems put different variants into the same disk,
// while programs using the drive pass one form and expect to find what they
// created. The wrapper forwards every call to the disk below, after mapping
// each path to the variant that already exists there; new names take the
// form of their parent; listings come back in the caller's form.
//
// Listings in the caller's form serve programs that expect one form (those
// of Windows). Linux programs keep the bytes they were given: a wrapper made
// with keepStoredNames answers entries and listings under the names as
// stored, byte for byte, while paths are still mapped to the variant that
// exists.
//
// Cost: an ASCII path (the common case) is passed on untouched, without any
// look-up; any other path costs at most four existence look-ups (as given,
// other form, parent as given, parent in the other form).
//
// The wrapper borrows the disk (never deletes it) and has no state that
// changes after construction: calls run on the callers' threads and are as
// concurrent as the disk below.
#pragma once

#include <cstdint>

#include "onlinedisk/ZorvikAPI.h"

class ZorvikNorm : public ZorvikAPI {
 public:
  // Normal forms of callerForm.
  static constexpr int32_t kComposed = 0;
  static constexpr int32_t kDecomposed = 1;

  // A null disk fails with 89 "xAssertFailed" ("NULL != onlineDisk").
  ZorvikNorm(ZorvikAPI* onlineDisk, int32_t callerForm, bool keepStoredNames = false);
  ~ZorvikNorm() override;

  void CreateDirectoryW(const CStr& path, int32_t logID) override;
  void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked, bool noCache,
                int32_t logID) override;
  void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                 bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                 BackupJobConfig* jobConfig) override;
  // The entry of the path as given, else of its other form (then named as
  // the caller gave it, or as stored with keepStoredNames).
  DirectoryEntry* GetDirectoryEntry(const CStr& path) override;
  // The listing of the path as given, else of its other form; every
  // non-ASCII name in the caller's form (as stored with keepStoredNames).
  DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) override;
  void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) override;
  void CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move, bool copyOption,
                    int32_t logID) override;
  void Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) override;
  // Always asks the disk for its configured value (-1).
  void StartArchiveCleanup(int32_t daysToKeep) override;
  void StartConsistencyCheck() override;
  CStr GetOperationReportXML() override;
  OperationReport* GetOperationReport(OperationReport* report) override;
  bool HasAccess(int32_t access) override;

  // The variant of path to use on the disk: the one that exists, else for a
  // new name the form its parent has on the disk (composed when nothing
  // decides).
  CStr NormalizePathForDisk(const CStr& path);

  ZorvikAPI* GetDisk() const { return disk_; }

 private:
  bool IsDecomposed(int32_t form) const { return form == kDecomposed; }

  const int32_t callerForm_;
  const int32_t otherForm_;
  const int32_t newNameForm_ = kComposed;
  const bool keepStoredNames_;
  ZorvikAPI* const disk_;  // borrowed
};
