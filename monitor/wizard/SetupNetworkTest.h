// The network test as the setup pages run it: NetworkTester on the wizard's
// proxy, shown on the screen (WxNetworkTestView) unless a test gives its
// own seams. GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_SETUPNETWORKTEST_H
#define ZORVIK_MONITOR_WIZARD_SETUPNETWORKTEST_H

#include "core/CStr.h"
#include "monitor/model/NetworkTester.h"
#include "monitor/wizard/WxNetworkTestView.h"

class ZVMSetupWizard;

class SetupNetworkTest {
 public:
  void SetEnvironment(const NetworkTestEnvironment& environment);
  // Tests the wizard's proxy into its networkTestPassed and networkTestError.
  void Run(ZVMSetupWizard& wizard);
  // Why the last test failed, in a line without credentials; empty after a
  // pass.
  const CStr& GetFailureReason() const { return failureReason_; }

 private:
  WxNetworkTestView view_;
  NetworkTestEnvironment environment_{&view_, {}, {}};
  CStr failureReason_;
};

#endif  // ZORVIK_MONITOR_WIZARD_SETUPNETWORKTEST_H
