#include "monitor/wizard/SetupNetworkTest.h"

#include "monitor/model/ZVMSetupWizard.h"

void SetupNetworkTest::SetEnvironment(const NetworkTestEnvironment& environment) {
  environment_ = environment;
  if (environment_.view == nullptr) environment_.view = &view_;
}

void SetupNetworkTest::Run(ZVMSetupWizard& wizard) {
  wizard.networkTestPassed =
      NetworkTester::TestNetwork(wizard, wizard.networkTestError, environment_, &failureReason_);
}
