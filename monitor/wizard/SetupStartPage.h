// SetupStartPage: the welcome page of the first-time setup wizards (page
// 3). It lists the setup steps; going forward from it runs the network test
// (NetworkTester), whose result the page flow reads from the wizard's
// networkTestPassed. It never vetoes. GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_SETUPSTARTPAGE_H
#define ZORVIK_MONITOR_WIZARD_SETUPSTARTPAGE_H

#include "monitor/wizard/SetupNetworkTest.h"
#include "monitor/wizard/ZVMWizardPage.h"

class wxWizardEvent;

class SetupStartPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = 3;
  SetupStartPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override;
  wxBitmap GetIcon() override;
  // The start picture, shared with the usage and completion pages.
  static wxBitmap GetStartIcon();

  SetupNetworkTest& GetNetworkTest() { return networkTest_; }

  virtual void OnWizardPageChanging(wxWizardEvent& event);

 private:
  SetupNetworkTest networkTest_;
};

#endif  // ZORVIK_MONITOR_WIZARD_SETUPSTARTPAGE_H
