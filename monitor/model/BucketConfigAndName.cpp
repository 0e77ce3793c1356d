#include "monitor/model/BucketConfigAndName.h"

#include "core/ZVException.h"

BucketConfigAndName::BucketConfigAndName(BucketConfig* bucket, const CStr& bucketName, const CStr& shownName,
                                         bool isDuplicate)
    : bucketConfig(bucket), name(bucketName), displayName(shownName), duplicate(isDuplicate) {
  ZV_ASSERT_TEXT(bucketConfig != nullptr, "bucketConfig != NULL");
}
