// ZorvikAdvCF: an advanced online disk on Cloud Files (bucket type 3).
#pragma once

#include "onlinedisk/ZorvikAdv.h"
#include "onlinedisk/ZorvikCF.h"

class ZorvikAdvCF final : public ZorvikCF<ZorvikAdv> {
 public:
  ZorvikAdvCF();
  ~ZorvikAdvCF() override;
};
