// AmazonAccountPage: the setup page for the keys of a personal Amazon S3
// account (page 5). The person picks one of the accounts the account web
// service reported or types a key pair; going forward has the service check
// the keys, stores the account in the service's configuration and searches
// its online disks. A failed search is shown in the page's error area; the
// person may also go on without keys.
//
// The page's account keeps the last keys taken from the fields; the secret
// field shows a mask for a stored secret, and the mask (or an emptied field)
// keeps it. GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_AMAZONACCOUNTPAGE_H
#define ZORVIK_MONITOR_WIZARD_AMAZONACCOUNTPAGE_H

#include "config/ConfigAmazonAccount.h"
#include "monitor/wizard/SetupPageLinks.h"
#include "monitor/wizard/ZVMWizardPage.h"

class wxBoxSizer;
class wxComboBox;
class wxStaticText;
class wxTextCtrl;
class wxWizardEvent;
class ZVException;

class AmazonAccountPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = 5;
  AmazonAccountPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override;
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  void OnWizardPageChanging(wxWizardEvent& event);
  void OnWizardPageChanged(wxWizardEvent& event);
  // Shows the failure of the disk search in the error area.
  void ShowKeyError(const ZVException& e);

  const ConfigAmazonAccount& GetAccount() const { return account_; }
  SetupPageLinks& GetLinks() { return links_; }
  wxComboBox* GetKeyCombo() const { return combo_; }
  wxTextCtrl* GetSecretText() const { return secret_; }
  wxStaticText* GetErrorText() const { return errorText_; }
  bool IsErrorShown() const;

 private:
  ConfigAmazonAccount account_;
  wxComboBox* combo_ = nullptr;
  wxTextCtrl* secret_ = nullptr;
  wxBoxSizer* errorArea_ = nullptr;
  wxStaticText* errorText_ = nullptr;
  SetupPageLinks links_;
};

#endif  // ZORVIK_MONITOR_WIZARD_AMAZONACCOUNTPAGE_H
