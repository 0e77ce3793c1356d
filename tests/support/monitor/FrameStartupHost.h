// The application's side of the monitor's start-up (IStartupHost of
// monitor/model/MonitorStartup.h) around one main window, for window tests
// that run the start-up against a real service: the window gets the
// configurations, and what the start-up reported, whether it left a start-up
// pending and whether it shut the application down are kept for the test.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_FRAMESTARTUPHOST_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_FRAMESTARTUPHOST_H

#include <string>
#include <vector>

#include "core/ZVException.h"
#include "monitor/ZVMFrame.h"
#include "monitor/model/MonitorStartup.h"

class FrameStartupHost : public IStartupHost {
 public:
  // frame: null while the start-up runs before the main window (SetFrame
  // gives it then).
  explicit FrameStartupHost(ZVMFrame* frame) : frame_(frame) {}
  void SetFrame(ZVMFrame* frame) { frame_ = frame; }
  bool HasMainFrame() override { return frame_ != nullptr; }
  void ShowMainFrame() override {
    if (frame_ != nullptr) frame_->Show();
  }
  void UpdateMainFrameForConfig(GlobalConfig* configuration) override {
    if (frame_ == nullptr) {
      delete configuration;
      return;
    }
    frame_->UpdateForConfig(configuration);
  }
  void ClearTransportErrors() override {}
  void SetMainFrameIdleExit(int64_t) override {}
  void SetPendingRestoreBucket(int32_t) override {}
  void SetTraceLevel(int32_t) override {}
  void EnableNotifications(bool) override {}
  CStr GetLastConfigFileName() override { return CStr(); }
  void ReportException(int, const ZVException& e, const CStr& text) override { Record(e, text); }
  void ReportErrorToUser(int, const ZVException& e, const CStr& headline) override { Record(e, headline); }
  void SetStartupPending(bool pending) override { startupPending = pending; }
  void ShutdownApp(bool) override { shutDown = true; }
  bool IsStandalone() override { return false; }
  bool IsManagerRetained() override { return true; }
  void SendClearConfig() override {}
  CStr GetSettingsPathOverride() override { return CStr(); }
  bool PreviousConfigurationExists() override { return false; }
  GlobalConfig* ImportConfiguration(const char*) override { return nullptr; }
  bool GetNetworkConnection(char, CStr&) override { return false; }
  bool StartAllBackups() override { return false; }
  std::vector<CStr> BackupsToStart() override { return {}; }
  int32_t ExitDelayMinutes() override { return 0; }
  CStr GetProxyUrl() override { return CStr(); }

  // "<text>: <details>" of every report and error shown.
  std::vector<std::string> failures;
  bool startupPending = false;
  bool shutDown = false;

 private:
  void Record(const ZVException& e, const CStr& text) {
    failures.push_back(std::string(text.c_str()) + ": " + e.GetErrorDetails().c_str());
  }
  ZVMFrame* frame_;
};

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_FRAMESTARTUPHOST_H
