// The interface through which the manager reports to its front end, and the
// process-wide places where the trace log finds it.
//
// The service's proxy object implements it by queueing events for the
// connected monitors; the monitor application implements it by showing them.
// The trace log, the relay connection and the account web services call the
// three operations below; calls return nothing and report no failure. Further
// operations (backup file lists, drive mapping, sync) join this interface
// with the subsystems that raise them.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/CStr.h"

class ZVException;

class ZorvikManagerEvents {
 public:
  virtual ~ZorvikManagerEvents() = default;
  // One trace line, ending in a newline.
  virtual void OnDebugPrint(const CStr& line) = 0;
  // severity: 0 information, 1 warning, 2 error.
  virtual void OnException(int severity, const ZVException& e, const CStr& message) = 0;
  virtual void OnClearException(uint32_t exceptionActivityID) = 0;
};

// The service object's exception report (the service host writes it to the
// system log).
class IZVServiceExceptionReport {
 public:
  virtual ~IZVServiceExceptionReport() = default;
  virtual void ReportServiceException(int severity, const ZVException& e, const CStr& message) = 0;
};

// Where the trace log looks for its sink at every call, without a lock:
// the monitor application's events when the application object exists,
// otherwise the events delegate of the process's manager, when there is one.
// The owners set these when they are built and clear them before they go.
namespace ZorvikProcessSinks {
// Set by the monitor application for its lifetime.
void SetApplicationEvents(ZorvikManagerEvents* events);
// Set by the manager's constructor to its events delegate (may be null),
// cleared by its destructor.
void SetManagerEvents(ZorvikManagerEvents* events);
// Set by the service host while a service object runs.
void SetServiceReport(IZVServiceExceptionReport* report);

// The sink of the process now: the application's events, else the manager's.
ZorvikManagerEvents* CurrentEvents();
IZVServiceExceptionReport* CurrentServiceReport();
}  // namespace ZorvikProcessSinks
