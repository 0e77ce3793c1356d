// The service's manager object in small, for tests that stand in for the
// service: a callable whose calls go through the manager's wire table into
// an IZVManager (usually a FakeManager).
#pragma once

#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "manager/IZVManager.h"
#include "manager/ManagerMethodHandlers.h"

class ManagerEndpoint : public ZXRCallable {
 public:
  explicit ManagerEndpoint(IZVManager& manager) : manager_(manager) { RegisterManagerMethodHandlers(table_); }
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    DispatchManagerMethod(table_, manager_, call, response);
  }

 private:
  IZVManager& manager_;
  ManagerMethodHandlerTable table_;
};
