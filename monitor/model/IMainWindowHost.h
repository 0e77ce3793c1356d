// What the main window's refresh needs of the application around it: the
// connection's state, the wall clock, the task-bar icon's state, fast
// polling, the quit request, desktop notifications, whether the monitor
// is the active application and whether it has a notification-area icon.
//
// The application implements it; window tests implement it with a recording
// host whose clock moves only when the test says. Every call is made on the
// GUI thread.
#ifndef ZORVIK_MONITOR_MODEL_IMAINWINDOWHOST_H
#define ZORVIK_MONITOR_MODEL_IMAINWINDOWHOST_H

#include <cstdint>

#include "core/CStr.h"
#include "monitor/model/MainWindowText.h"

class IMonitorTimerSource;
class IUrlOpener;

class IMainWindowHost {
 public:
  virtual ~IMainWindowHost() = default;

  virtual MainWindowConnectionState GetConnectionState() = 0;
  // Seconds since 1970.
  virtual int64_t NowSeconds() = 0;
  // Timers of the window's sizers (the operation column's hold).
  virtual IMonitorTimerSource& GetTimerSource() = 0;
  virtual IUrlOpener& GetUrlOpener() = 0;
  // States of the task-bar icon: 1 normal, 2 error, 3 active, 4 offline,
  // 5 connecting.
  virtual void SetTaskBarState(int32_t state) = 0;
  // Poll every 500 ms for the next five polls.
  virtual void RequestFastPolling() = 0;
  // The application's quit; force skips the close check's question.
  virtual void RequestQuit(bool force) = 0;
  // The application's shutdown: out of the process (exit), or back to the
  // gateway login.
  virtual void ShutdownApp(bool exit) = 0;
  // A desktop notification (priority 0).
  virtual void Notify(const CStr& title, const CStr& text, const CStr& name) = 0;
  // Whether the monitor is the application the person works in.
  virtual bool IsApplicationActive() = 0;
  // Whether the monitor has its icon in the desktop's notification area
  // (the only other way to the main window and to exit).
  virtual bool HasNotificationArea() = 0;
};

#endif  // ZORVIK_MONITOR_MODEL_IMAINWINDOWHOST_H
