// The configuration dialog's state without windows: the working copy of the
// service's settings it edits, the online flag, the one path that sends the
// working copy to the service (PersistConfigChanges), the refresh that
// replaces it when the service reports a changed configuration, and the wait
// for that refresh after an action the service applies at once.
//
// Invariants:
//   1. The working copy is never null once Init has run; nodes and pages
//      point into it until the next refresh replaces it. The copy it
//      replaced lives until the refresh after that (a retired page may still
//      point into it).
//   2. After a persist whose Reconfigure and SaveConfig both succeeded the
//      working copy holds no modified flags, so a later persist never sends
//      the same changes again. A failed persist leaves the working copy as it
//      was.
//   3. A refresh while initialising or closing changes nothing.
//   4. While waiting for a refresh (after NoteActionSent) OK is refused; the
//      wait ends with the next refresh, or after kRefreshWaitMilliseconds,
//      when the model asks for a refresh from the service itself.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_CONFIGUREDIALOGMODEL_H
#define ZORVIK_MONITOR_MODEL_CONFIGUREDIALOGMODEL_H

#include <cstdint>
#include <functional>
#include <memory>

#include "monitor/model/IMonitorTimerSource.h"

class GlobalConfig;
class IZVManager;

inline constexpr int32_t kRefreshWaitMilliseconds = 10000;
inline constexpr const char* kWaitingForServiceNote = "Waiting for the service...";

class ConfigureDialogModel {
 public:
  struct Hooks {
    // The desktop notifier's switch, set from sendGrowlNotifications when a
    // persist sent changes. May be empty.
    std::function<void(bool enabled)> setDesktopNotifications;
    // The wait for a refresh began or ended. May be empty.
    std::function<void()> waitingChanged;
    // The wait ran out: the dialog should refresh from the service
    // (RefreshConfiguration with none). May be empty.
    std::function<void()> refreshFromService;
  };

  struct Page {
    int32_t pageKind = 0;
    int32_t bucketID = 0;
  };

  ConfigureDialogModel(IMonitorTimerSource& time, Hooks hooks);
  ~ConfigureDialogModel();

  // Fetches the working copy and asks whether the service is online (with
  // its cached answer). Throws what the manager throws; the model then
  // stays initialising.
  void Init(IZVManager& manager);
  // Init and the first tree are done: refreshes are taken from now on.
  void FinishInit() { initialising_ = false; }
  // The dialog ends with OK: refreshes are ignored from now on.
  void SetClosing() { closing_ = true; }

  IZVManager* GetManager() const { return manager_; }
  GlobalConfig* GetWorkingCopy() const { return working_.get(); }
  bool IsOnline() const { return online_; }
  bool IsInitialising() const { return initialising_; }
  bool IsClosing() const { return closing_; }

  // Sends the working copy when it has changes (Reconfigure with a copy
  // that keeps the modified flags; the page is remembered for the refresh
  // that follows), then always SaveConfig(2). Throws the manager's
  // ZVException (a failed Reconfigure with the dialog's frame added;
  // SaveConfig is then not called).
  void PersistConfigChanges(int32_t pageKind, int32_t bucketID);

  // Replaces the working copy with a copy of configuration without
  // modified flags, or with the service's active configuration when null.
  // False when ignored (invariant 3); then nothing changed. Ends a wait.
  bool RefreshConfiguration(const GlobalConfig* configuration);
  // The page the next refresh selects, set by an action; a persist that
  // sends changes replaces it. RememberBucket changes the disk only.
  void RememberPage(int32_t pageKind, int32_t bucketID) { remembered_ = Page{pageKind, bucketID}; }
  void RememberBucket(int32_t bucketID) { remembered_.bucketID = bucketID; }
  // The page remembered by the last persist that sent changes, forgotten
  // by this call; zeros when none.
  Page TakeRememberedPage();

  // An action asked the service to change its configuration: OK waits for
  // the refresh it causes (invariant 4).
  void NoteActionSent();
  bool IsWaitingForRefresh() const { return waiting_; }

 private:
  void SetWaiting(bool waiting);

  IMonitorTimerSource& time_;
  Hooks hooks_;
  IZVManager* manager_ = nullptr;  // not owned
  std::unique_ptr<GlobalConfig> working_;
  std::unique_ptr<GlobalConfig> previous_;
  bool online_ = false;
  bool initialising_ = true;
  bool closing_ = false;
  bool waiting_ = false;
  Page remembered_;
  std::unique_ptr<IMonitorTimer> waitTimer_;
};

#endif  // ZORVIK_MONITOR_MODEL_CONFIGUREDIALOGMODEL_H
