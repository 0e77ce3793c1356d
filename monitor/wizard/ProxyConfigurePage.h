// ProxyConfigurePage: the page the first-time setup wizards show while the
// network test fails (page 4). It explains the failure, shows its details on
// request, and takes HTTP or SOCKS proxy settings; going forward applies
// them to the monitor's online check and to the service, and tests again.
// It never vetoes: the page flow keeps the person here while the test
// fails. When the test it ran fails, the page shows why above its texts
// until it is left.
//
// The controls keep what was typed between visits: TransferDataToWindow
// overwrites them only from a set proxy URL. GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_PROXYCONFIGUREPAGE_H
#define ZORVIK_MONITOR_WIZARD_PROXYCONFIGUREPAGE_H

#include <wx/weakref.h>

#include "monitor/dialogs/ZVMDebugDialog.h"
#include "monitor/wizard/SetupNetworkTest.h"
#include "monitor/wizard/SetupPageLinks.h"
#include "monitor/wizard/ZVMWizardPage.h"

class wxChoice;
class wxHyperlinkEvent;
class wxStaticText;
class wxTextCtrl;
class wxWizardEvent;
class ZorvikOnlineCheck;

inline constexpr int kShowErrorDetailsId = 10082;

class ProxyConfigurePage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = 4;
  ProxyConfigurePage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override;
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  virtual void OnWizardPageChanging(wxWizardEvent& event);
  void OnShowErrorDetails(wxHyperlinkEvent& event);

  SetupNetworkTest& GetNetworkTest() { return networkTest_; }
  SetupPageLinks& GetLinks() { return links_; }
  // The online check the proxy is applied to (default: the process's).
  void SetOnlineCheck(ZorvikOnlineCheck* check) { check_ = check; }

  wxChoice* GetTypeChoice() const { return type_; }
  wxTextCtrl* GetServerText() const { return server_; }
  wxTextCtrl* GetUserText() const { return user_; }
  wxTextCtrl* GetPasswordText() const { return password_; }
  // The details window last opened (it destroys itself when closed).
  ZVMDebugDialog* GetDetailsWindow() const { return details_.get(); }
  // The line saying why the page's own test failed (hidden until then).
  wxStaticText* GetFailureText() const { return failure_; }

 private:
  wxTextCtrl* server_ = nullptr;
  wxTextCtrl* user_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxChoice* type_ = nullptr;
  wxStaticText* failure_ = nullptr;
  SetupNetworkTest networkTest_;
  SetupPageLinks links_;
  ZorvikOnlineCheck* check_ = nullptr;
  wxWeakRef<ZVMDebugDialog> details_;
};

#endif  // ZORVIK_MONITOR_WIZARD_PROXYCONFIGUREPAGE_H
