#include "service/ZVServiceProxy.h"

#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "manager/ZorvikManager.h"

void ZVServiceProxy::SetManager(ZorvikManager* manager) {
  std::lock_guard<std::mutex> hold(handleLock_);
  if (managerHandle_ >= 0) dispatcher_.UnregisterHandle(managerHandle_);
  managerHandle_ = -1;
  // The manager answers calls once its wire methods exist; until then it has
  // no handle.
  if (auto* callable = dynamic_cast<ZXRCallable*>(manager)) managerHandle_ = dispatcher_.RegisterCallable(callable);
}

void ZVServiceProxy::UnregisterManager() {
  std::lock_guard<std::mutex> hold(handleLock_);
  if (managerHandle_ >= 0) dispatcher_.UnregisterHandle(managerHandle_);
  managerHandle_ = -1;
}

int32_t ZVServiceProxy::GetManagerHandle() {
  std::lock_guard<std::mutex> hold(handleLock_);
  return managerHandle_;
}
