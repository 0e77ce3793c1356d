#include "monitor/model/BucketConfigAndName.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"

BucketConfigAndName::BucketConfigAndName(BucketConfig* bucket, const CStr& bucketName, const CStr& shownName,
                                         bool isRepeated)
    : bucketConfig(bucket), name(bucketName), label(shownName), repeated(isRepeated) {
  ZV_ASSERT_TEXT(bucketConfig != nullptr, "bucketConfig != NULL");
}

BucketConfigAndNameArray* GetBucketDisplayNames(GlobalConfig& configuration) {
  std::vector<BucketConfig*> sorted;
  for (BucketConfig* bucket = configuration.buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
    sorted.push_back(bucket);
  }
  // Stable: disks whose names compare equal keep their list order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const BucketConfig* a, const BucketConfig* b) {
    return BucketConfig::CompareDisplayNames(*a, *b) < 0;
  });

  auto result = std::make_unique<BucketConfigAndNameArray>(true, 5);
  for (BucketConfig* bucket : sorted) {
    const CStr name = bucket->GetDisplayName();
    int32_t number = 1;
    bool repeated = false;
    for (int32_t i = 0; i < result->GetCount(); ++i) {
      BucketConfigAndName* earlier = result->GetAt(i);
      if (!(earlier->name == name)) continue;
      if (!earlier->repeated) {
        earlier->repeated = true;
        earlier->label.AppendFormat(" [%d]", number);
      }
      repeated = true;
      ++number;
    }
    CStr label = name;
    if (repeated) label.AppendFormat(" [%d]", number);
    result->Add(new BucketConfigAndName(bucket, name, label, repeated));
  }
  return result.release();
}
