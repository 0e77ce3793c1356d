#include "monitor/model/MonitorManager.h"

#include <utility>

#include "core/ZVException.h"

namespace {

std::function<IZVManager*()>& ManagerSource() {
  static std::function<IZVManager*()> source;
  return source;
}

}  // namespace

IZVManager* GetManager() {
  IZVManager* manager = ManagerSource() ? ManagerSource()() : nullptr;
  if (manager == nullptr) {
    throw ZVException(ZVCode::xManagerNotAvailable, "MonitorManager", __LINE__, "GetManager", "xManagerNotAvailable");
  }
  return manager;
}

void SetMonitorManagerSource(std::function<IZVManager*()> source) { ManagerSource() = std::move(source); }
