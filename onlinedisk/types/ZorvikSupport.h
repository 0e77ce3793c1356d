// Bucket names of online disks: what kind of disk a storage bucket name
// describes, the storage name of a new disk, and the name users see.
//
// An online disk lives in a bucket (or Cloud Files container) whose name
// encodes its layout:
//   btCompat  any name matching none of the forms below
//   btLegacy  hex digest of the access key, "-", the disk name
//   btAdv     "zv2-", 32 lower-case hex digits, "-us" or "-eu", "/", the disk name
//   btAdvCF   "cfzv2-", "us-" or "eu-", the disk name (every Cloud Files disk)
// The settings model, the storage requests, the backup manager and the
// monitor call these functions. Every function is stateless, runs on any
// thread, and reads its names as bytes.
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
