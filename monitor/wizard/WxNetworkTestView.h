// The network test on the screen: the toolkit's events handled between the
// polls with input to every window but the progress dialog blocked, and the
// pulsing progress dialog "Checking Network Connection".
#ifndef ZORVIK_MONITOR_WIZARD_WXNETWORKTESTVIEW_H
#define ZORVIK_MONITOR_WIZARD_WXNETWORKTESTVIEW_H

#include <memory>

#include "monitor/model/NetworkTester.h"

class wxProgressDialog;
class wxWindowDisabler;

class WxNetworkTestView : public INetworkTestView {
 public:
  WxNetworkTestView();
  ~WxNetworkTestView() override;

  void YieldToToolkit() override;
  void ShowProgress(const char* title, const char* message) override;
  void PulseProgress() override;
  void CloseProgress() override;

  wxProgressDialog* GetProgress() const { return progress_.get(); }

 private:
  std::unique_ptr<wxProgressDialog> progress_;
};

#endif  // ZORVIK_MONITOR_WIZARD_WXNETWORKTESTVIEW_H
