// The service's protocol front, as far as the service object needs it
// today: the manager's registration in the dispatcher (its object handle)
// and the manager's event sink. Events reach no monitor yet: the event
// slots are silent until the event queue is built on this class.
//
// Lock: handleLock_ orders the handle changes of SetManager and
// UnregisterManager; the dispatcher's own lock is taken inside it.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/ZorvikManagerEvents.h"

class ZVService;
class ZXRDispatcher;
class ZorvikManager;

class ZVServiceProxy : public ZorvikManagerEvents {
 public:
  explicit ZVServiceProxy(ZXRDispatcher& dispatcher) : dispatcher_(dispatcher) {}
  ~ZVServiceProxy() override = default;
  ZVServiceProxy(const ZVServiceProxy&) = delete;
  ZVServiceProxy& operator=(const ZVServiceProxy&) = delete;

  // The service object this proxy answers for (only the front proxy has one).
  void SetService(ZVService* service) { service_ = service; }
  ZVService* GetService() const { return service_; }

  // Unregisters the current manager's handle and registers the new one
  // (when the manager answers calls); null leaves no manager reachable.
  void SetManager(ZorvikManager* manager);
  // The manager's handle becomes -1: no call reaches the manager any more.
  void UnregisterManager();
  int32_t GetManagerHandle();

  // --- ZorvikManagerEvents: no monitor listens yet -------------------------
  void OnDebugPrint(const CStr& /*line*/) override {}
  void OnException(int /*severity*/, const ZVException& /*e*/, const CStr& /*message*/) override {}
  void OnClearException(uint32_t /*exceptionActivityID*/) override {}

 private:
  ZXRDispatcher& dispatcher_;
  ZVService* service_ = nullptr;
  std::mutex handleLock_;    // guards managerHandle_
  int32_t managerHandle_ = -1;
};
