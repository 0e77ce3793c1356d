// The manager the monitor's windows and their models call: the
// application's proxy while it holds the service's manager.
//
// The application sets the source for its life (a test sets its own); the
// source answers null while no manager is held. GUI thread.
#ifndef ZORVIK_MONITOR_MODEL_MONITORMANAGER_H
#define ZORVIK_MONITOR_MODEL_MONITORMANAGER_H

#include <functional>

class IZVManager;

// Throws 129 "xManagerNotAvailable" while no manager is held.
IZVManager* GetManager();
void SetMonitorManagerSource(std::function<IZVManager*()> source);

#endif  // ZORVIK_MONITOR_MODEL_MONITORMANAGER_H
