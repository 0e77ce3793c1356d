// Bucket names of online disks: what kind of disk a storage bucket name
// describes, the storage name of a new disk, the name users see, where the
// bucket lives and which managed-storage server serves it; and the small
// name functions the layers share (version-archive names, parent paths).
//
// An online disk lives in a bucket (or Cloud Files container) whose name
// encodes its layout:
//   btCompat  any name matching none of the forms below
//   btLegacy  hex digest of the access key, "-", the disk name
//   btAdv     "zv2-", 32 lower-case hex digits, "-us" or "-eu", "/", the disk name
//   btAdvCF   "cfzv2-", "us-" or "eu-", the disk name (every Cloud Files disk)
// The settings model, the storage requests, the backup manager and the
// monitor call these functions. Every function runs on any thread and reads
// its names as bytes; the only state is the managed-storage domain setting.
#pragma once

#include <cstdint>

#include "core/CStr.h"

// Layout type of an online disk, as stored in settings and sent over the link.
enum BucketType : int32_t {
  btCompat = 0,
  btLegacy = 1,
  btAdv = 2,
  btAdvCF = 3,
};

// The layout type a bucket name describes. Account type 2 (Cloud Files) is
// always btAdvCF. The access key is not used. Never fails.
int32_t GetBucketTypeFromName(const char* bucketName, const char* accessKey, int32_t accountType);

// The storage name of a new online disk of that type: type 0 the disk name
// unchanged; 1 the MD5 of the access key, each byte "%x" (so one or two
// digits a byte), "-" and the name; 2 "zv2-", the 32-digit MD5 of the access
// key, "-eu" or "-us", "/" and the name; 3 "cfzv2-", "eu-" or "us-" and the
// name. Any other type fails with 89 "xAssertFailed".
CStr GetBucketNameForType(const char* diskName, const char* accessKey, int32_t bucketType, bool euRegion);

// The name users see: the bucket name without the prefix its layout type
// (GetBucketTypeFromName with the account type) puts in front. For btAdv a
// leading number of the disk name ("12-Photos", "12Photos") is dropped
// unless the name is a number only. The access key is not used. Never fails.
CStr GetDisplayNameFromBucketName(const char* bucketName, const char* accessKey, int32_t accountType);

// Storage location of a bucket.
enum BucketLocation : int32_t {
  blUS = 0,
  blEU = 1,
};

// Advanced S3 names ("zv2-", 32 digits, "-us" or "-eu", ...): EU when
// characters 38 and 39 are "eu". Names of 36 characters or fewer fail with
// 128 "xInvalidBucketName".
int32_t GetS3BucketLocationFromPath(const char* bucketName);
// Cloud Files names ("cfzv2-", "us-" or "eu-", ...): EU when characters 7
// and 8 are "eu". Names of 5 characters or fewer fail with 128.
int32_t GetCFBucketLocationFromPath(const char* bucketName);
// The location by the name's layout type: btAdv the S3 rule, btAdvCF the
// Cloud Files rule; other types fail with 87 "xNotSupported".
int32_t GetBucketLocationFromBucket(int32_t accountType, const char* bucketName);

// Host of the managed-storage server of a bucket: "s<n>" and the domain
// setting, with "eu-" in front for EU names (characters 38 and 39 "eu"). n
// is the one-at-a-time hash of the lower-cased name modulo serverCount (the
// hash itself when serverCount is not above 0).
CStr GetHelperServerForBucket(const char* bucketName, int32_t serverCount);
// The domain of the managed-storage servers, a setting; the default matches
// the default managed-storage host "s0.zorvikserver.com".
inline constexpr const char* kDefaultHelperServerDomain = ".zorvikserver.com";
void SetHelperServerDomain(const CStr& domain);
CStr GetHelperServerDomain();

// Earlier versions kept by the version archive are named "ARCHIVE<n>-<name>",
// or "._ARCHIVE<n>-<name>" for the resource-fork file "._<name>".
//
// The full test: the prefix, one or more digits, "-". Fills resourceFork,
// number (the digits as a signed 32-bit number) and, when archivedName is not
// null, the archived file's name ("._" in front for the resource-fork form).
bool IsArchiveName(const char* name, bool& resourceFork, int32_t& number, CStr* archivedName);
// The short test: the prefix and a "-" anywhere after it; archivedName is
// what follows the first "-" of the name ("._" in front for the fork form).
bool IsArchiveName(const char* name, CStr& archivedName);
// The archived file's name by the short test, else the name unchanged.
CStr GetOriginalNameFromArchiveName(const char* name);

// The parent of a path inside an online disk ("/" separated): the text
// before the last "/". Without one: 14 "xInvalidDirectory" when
// throwIfNone, else the empty text.
CStr GetRemoteParentDirectory(const CStr& path, bool throwIfNone);
// The parent of a local path; a path without separator fails with 14.
CStr GetLocalParentDirectory(const CStr& path);
