// ZorvikAdvS3: an advanced online disk on S3 (bucket type 2), the user's own
// account or storage managed by the maker.
#pragma once

#include "onlinedisk/ZorvikAdv.h"
#include "onlinedisk/ZorvikS3.h"

class ZorvikAdvS3 final : public ZorvikS3<ZorvikAdv> {
 public:
  ZorvikAdvS3();
  ~ZorvikAdvS3() override;
};
