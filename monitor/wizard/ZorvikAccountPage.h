// ZorvikAccountPage: the setup page for the product account (page 6): its
// e-mail address and password. Going forward stores them as the service's
// login account, has the service log in and start, and reads the account's
// state; a failure is shown in the page's error area and keeps the page.
// The billing contact named in a failed login's text is a setting (empty:
// that sentence is left out). GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_ZORVIKACCOUNTPAGE_H
#define ZORVIK_MONITOR_WIZARD_ZORVIKACCOUNTPAGE_H

#include "core/CStr.h"
#include "monitor/wizard/SetupPageLinks.h"
#include "monitor/wizard/ZVMWizardPage.h"

class wxBoxSizer;
class wxStaticText;
class wxTextCtrl;
class wxWizardEvent;
class ZVException;

class ZorvikAccountPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = 6;
  ZorvikAccountPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override;
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  void OnWizardPageChanging(wxWizardEvent& event);
  void OnWizardPageChanged(wxWizardEvent& event);
  void ShowLoginError(const ZVException& e);

  void SetBillingContact(const CStr& address) { billingContact_ = address; }
  SetupPageLinks& GetLinks() { return links_; }
  wxTextCtrl* GetEmailText() const { return emailText_; }
  wxTextCtrl* GetPasswordText() const { return passwordText_; }
  wxStaticText* GetErrorText() const { return errorText_; }
  wxWindow* GetResetLink() const { return resetLink_; }

 private:
  CStr email_;
  CStr password_;
  CStr domain_;
  CStr billingContact_;
  wxTextCtrl* emailText_ = nullptr;
  wxTextCtrl* passwordText_ = nullptr;
  wxBoxSizer* errorArea_ = nullptr;
  wxStaticText* errorText_ = nullptr;
  wxWindow* resetLink_ = nullptr;
  SetupPageLinks links_;
};

#endif  // ZORVIK_MONITOR_WIZARD_ZORVIKACCOUNTPAGE_H
