#include "monitor/model/BucketConfigAndName.h"

#include <map>
#include <string>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"

BucketConfigAndName::BucketConfigAndName(BucketConfig* bucket, const CStr& bucketName, const CStr& shownName,
                                         bool isDuplicate)
    : bucketConfig(bucket), name(bucketName), displayName(shownName), duplicate(isDuplicate) {
  ZV_ASSERT_TEXT(bucketConfig != nullptr, "bucketConfig != NULL");
}

std::vector<BucketConfigAndName> GetBucketDisplayNames(GlobalConfig& configuration) {
  std::map<std::string, int32_t> uses;
  for (BucketConfig* disk = configuration.buckets.GetHead(); disk != nullptr; disk = decltype(configuration.buckets)::Next(disk)) {
    ++uses[disk->GetDisplayName().c_str()];
  }
  std::map<std::string, int32_t> numbers;
  std::vector<BucketConfigAndName> names;
  for (BucketConfig* disk = configuration.buckets.GetHead(); disk != nullptr; disk = decltype(configuration.buckets)::Next(disk)) {
    const CStr name = disk->GetDisplayName();
    const bool duplicate = uses[name.c_str()] > 1;
    const CStr shown = duplicate ? CStrFormat("%s [%d]", name.c_str(), ++numbers[name.c_str()]) : name;
    names.emplace_back(disk, name, shown, duplicate);
  }
  return names;
}
