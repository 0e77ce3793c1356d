#include "monitor/model/RepairDialogResults.h"

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

void ReportRepairFailure(ZVException& e, const char* origin, const char* text, const RepairErrorReporter& reporter) {
  e.AddStackFrame(__FILE__, __LINE__, origin);
  if (zorvikDebugLevel.load(std::memory_order_relaxed) > 2) {
    std::lock_guard<std::recursive_mutex> hold(ZorvikTraceLock());
    ReportException(2, e, "%s", text);
  }
  if (reporter) reporter(2, e, text);
}
