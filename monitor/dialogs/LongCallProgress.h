// A check that may take long (a proxy probe, a service test) run off the
// GUI thread behind a small progress window with a gauge and "Cancel", so
// that the windows keep painting while it runs.
//
// The window is application-modal in effect (every other window is
// disabled while it shows). Cancel, or closing the window, ends the wait at
// once: the call runs on until it returns by itself and its outcome is then
// dropped (LongCallRunner). done runs on the GUI thread after the window has
// gone, only for a call that was not cancelled.
//
// Invariants:
//   1. At most one call runs (IsRunning); Run refuses a second one.
//   2. The progress window exists exactly while a call is current.
//   3. Destroying this object waits for every worker, abandoned ones too;
//      the owner window must outlive it.
//
// GUI thread only.
#ifndef ZORVIK_MONITOR_DIALOGS_LONGCALLPROGRESS_H
#define ZORVIK_MONITOR_DIALOGS_LONGCALLPROGRESS_H

#include <functional>
#include <memory>

#include <wx/string.h>

#include "monitor/model/LongCallRunner.h"

class wxDialog;
class wxGauge;
class wxWindow;
class wxWindowDisabler;

class LongCallProgress {
 public:
  explicit LongCallProgress(wxWindow* owner);
  ~LongCallProgress();
  LongCallProgress(const LongCallProgress&) = delete;
  LongCallProgress& operator=(const LongCallProgress&) = delete;

  // Shows the window (title, message, the gauge at gaugeValue of 100) and
  // starts call; false, with nothing shown, while a call runs. cancelled
  // runs (instead of done) when the wait is cancelled.
  bool Run(const wxString& title, const wxString& message, int gaugeValue, LongCallRunner::Call call,
           LongCallRunner::Done done, std::function<void()> cancelled = {});
  // What "Cancel" does; nothing without a running call.
  void Cancel();
  bool IsRunning() const { return runner_.IsBusy(); }
  // The progress window while a call runs, else null.
  wxDialog* GetWindow() const { return window_; }

 private:
  void CloseWindow();

  wxWindow* owner_;
  LongCallRunner runner_;
  std::function<void()> cancelled_;
  wxDialog* window_ = nullptr;
  wxGauge* gauge_ = nullptr;
  std::unique_ptr<wxWindowDisabler> disabler_;
};

#endif  // ZORVIK_MONITOR_DIALOGS_LONGCALLPROGRESS_H
