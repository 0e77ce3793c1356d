// The setup wizard's reports and progress on the screen: the monitor's
// error dialog and an application-modal progress dialog over the wizard.
#ifndef ZORVIK_MONITOR_WIZARD_WXWIZARDFEEDBACK_H
#define ZORVIK_MONITOR_WIZARD_WXWIZARDFEEDBACK_H

#include <memory>

#include "monitor/model/IWizardFeedback.h"

class wxProgressDialog;
class wxWindow;

class WxWizardFeedback : public IWizardFeedback {
 public:
  explicit WxWizardFeedback(wxWindow* parent);
  ~WxWizardFeedback() override;

  void ReportErrorToUser(const ZVException& e, const char* text) override;
  void BeginProgress(const char* title, const char* message) override;
  void SetProgress(int value) override;
  void EndProgress() override;

 private:
  wxWindow* parent_;
  std::unique_ptr<wxProgressDialog> progress_;
};

#endif  // ZORVIK_MONITOR_WIZARD_WXWIZARDFEEDBACK_H
