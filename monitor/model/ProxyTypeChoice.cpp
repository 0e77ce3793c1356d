#include "monitor/model/ProxyTypeChoice.h"

namespace {

// The type each entry of kProxyTypeChoiceNames stands for, index by index.
constexpr std::array<ProxyType, kProxyTypeChoiceNames.size()> kChoiceTypes = {ptHTTP,    ptHTTP10, ptSOCKS4,
                                                                               ptSOCKS4A, ptSOCKS5, ptSOCKS5HN};

}  // namespace

ProxyType ProxyTypeOfChoice(int index) {
  if (index < 0 || index >= static_cast<int>(kChoiceTypes.size())) return ptHTTP;
  return kChoiceTypes[static_cast<size_t>(index)];
}

int ChoiceOfProxyType(int type) {
  for (size_t i = 0; i < kChoiceTypes.size(); ++i) {
    if (kChoiceTypes[i] == type) return static_cast<int>(i);
  }
  return 0;
}
