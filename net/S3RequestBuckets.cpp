// S3Request: listings and bucket operations. Not built yet: each answers
// 114 "xNotImplemented", so a caller gets a clear error instead of a wrong
// answer.
#include "core/ZVException.h"
#include "net/S3Request.h"

FoundFileList* S3Request::GetObjectList(const char*, CStr*, int32_t, const char*) {
  ZV_THROW(xNotImplemented, "%s", "Object listings of S3 buckets");
}

void S3Request::GetObjectListCB(const char*, ObjectListCallback, void*, CStr*, int32_t, const char*) {
  ZV_THROW(xNotImplemented, "%s", "Object listings of S3 buckets");
}

FoundFileList* S3Request::GetBucketList() { ZV_THROW(xNotImplemented, "%s", "S3 bucket lists"); }

bool S3Request::CheckBucketExists(const char*) { ZV_THROW(xNotImplemented, "%s", "S3 bucket lists"); }

bool S3Request::IsBucketUS(const char*) { ZV_THROW(xNotImplemented, "%s", "S3 bucket locations"); }

void S3Request::CreateAndSetBucket(const char*, const char*) { ZV_THROW(xNotImplemented, "%s", "S3 bucket creation"); }

void S3Request::DeleteEmptyBucket() { ZV_THROW(xNotImplemented, "%s", "S3 bucket deletion"); }

void S3Request::DeleteBucketAndContents(const char*) { ZV_THROW(xNotImplemented, "%s", "S3 bucket deletion"); }
