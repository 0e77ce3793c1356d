// The application around a main window in window tests: a connection state
// the test sets, a clock and timers that move only when the test says, and
// a record of what the window asked for (task-bar states, fast polls,
// quits, notifications, opened pages).
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_RECORDINGMAINWINDOWHOST_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_RECORDINGMAINWINDOWHOST_H

#include <string>
#include <vector>

#include "monitor/model/IMainWindowHost.h"
#include "monitor/model/IUrlOpener.h"
#include "tests/support/monitor/ManualTimerSource.h"

class RecordingMainWindowHost : public IMainWindowHost, public IUrlOpener {
 public:
  RecordingMainWindowHost() {
    state.connected = state.everConnected = state.managerRetained = state.polling = true;
    state.lastPollTime = now;
    state.lastWaitMs = 1000;
  }

  MainWindowConnectionState GetConnectionState() override { return state; }
  int64_t NowSeconds() override { return now; }
  IMonitorTimerSource& GetTimerSource() override { return timers; }
  IUrlOpener& GetUrlOpener() override { return *this; }
  void SetTaskBarState(int32_t taskBarState) override { taskBarStates.push_back(taskBarState); }
  void RequestFastPolling() override { ++fastPolls; }
  void RequestQuit(bool force) override { quits.push_back(force); }
  void ShutdownApp(bool exit) override { shutdowns.push_back(exit); }
  void Notify(const CStr& title, const CStr& text, const CStr& name) override {
    notifications.push_back(std::string(title.c_str()) + " | " + text.c_str() + " | " + name.c_str());
  }
  bool IsApplicationActive() override { return active; }
  bool HasNotificationArea() override { return notificationArea; }
  bool Open(const CStr& target) override {
    opened.emplace_back(target.c_str());
    return true;
  }

  // A poll just happened (the no-updates row stays hidden).
  void Polled() { state.lastPollTime = now; }

  MainWindowConnectionState state;
  int64_t now = 1700000000;
  bool active = true;
  bool notificationArea = true;
  ManualTimerSource timers;
  std::vector<int32_t> taskBarStates;
  int fastPolls = 0;
  std::vector<bool> quits;
  std::vector<bool> shutdowns;
  std::vector<std::string> notifications;
  std::vector<std::string> opened;
};

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_RECORDINGMAINWINDOWHOST_H
