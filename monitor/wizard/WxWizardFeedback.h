// The setup wizard's reports and progress on the screen: the monitor's
// error dialog and an application-modal progress dialog over the wizard;
// the default storage from the maker's server-side settings, fetched through
// the monitor's proxy.
#ifndef ZORVIK_MONITOR_WIZARD_WXWIZARDFEEDBACK_H
#define ZORVIK_MONITOR_WIZARD_WXWIZARDFEEDBACK_H

#include <memory>

#include "core/CStr.h"
#include "monitor/model/IWizardFeedback.h"

class wxProgressDialog;
class wxWindow;

class WxWizardFeedback : public IWizardFeedback {
 public:
  // proxyUrl: the monitor's proxy for the settings fetch (empty: none).
  explicit WxWizardFeedback(wxWindow* parent, CStr proxyUrl = CStr());
  ~WxWizardFeedback() override;

  void ReportErrorToUser(const ZVException& e, const char* text) override;
  void BeginProgress(const char* title, const char* message) override;
  void SetProgress(int value) override;
  void EndProgress() override;
  int GetDefaultStorageKind(bool& cloudFilesDisabled) override;

 private:
  wxWindow* parent_;
  CStr proxyUrl_;
  std::unique_ptr<wxProgressDialog> progress_;
};

#endif  // ZORVIK_MONITOR_WIZARD_WXWIZARDFEEDBACK_H
