// The network settings page: large TCP windows, Service Net for Cloud Files
// accounts, and the proxy through which the service connects
// (monitor/model/NetworkPageForms.h). It edits the dialog's working copy and
// offers two checks, neither run when the page opens: ticking Service Net
// asks the service to test it (a failed or cancelled test unticks the box),
// and "Verify" probes the online check through the proxy the page shows,
// from the monitor. Both run off the GUI thread behind a progress window
// with "Cancel".
//
// The proxy password is write-only: the field starts empty, with "(stored)"
// beside it when the service holds one; left empty it keeps that password.
// The proxy address is never traced or shown.
#ifndef ZORVIK_MONITOR_CONFIGURE_NETWORKSETTINGSPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_NETWORKSETTINGSPANEL_H

#include <memory>

#include "monitor/configure/NetworkPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/model/NetworkPageForms.h"

class LongCallProgress;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxCommandEvent;
class wxDialog;
class wxStaticText;
class wxTextCtrl;

class NetworkSettingsPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kServiceNetId = 10173;
  static constexpr wxWindowID kProxySwitchId = 10177;
  static constexpr wxWindowID kVerifyId = 10080;

  NetworkSettingsPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                       const NetworkPageSeams& seams);
  // Waits for checks that were cancelled but still run.
  ~NetworkSettingsPanel() override;

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  bool TransferDataToWindow() override;
  // False, after saying why, for a proxy user name with a colon.
  bool TransferDataFromWindow() override;

  wxCheckBox* GetLargeWindowsBox() const { return largeWindows_; }
  wxCheckBox* GetServiceNetBox() const { return serviceNet_; }
  wxCheckBox* GetProxyBox() const { return proxy_; }
  wxPanel* GetProxyPanel() const { return proxyPanel_; }
  wxComboBox* GetTypeList() const { return type_; }
  wxTextCtrl* GetHostText() const { return host_; }
  wxTextCtrl* GetUserNameText() const { return userName_; }
  wxTextCtrl* GetPasswordText() const { return password_; }
  wxStaticText* GetStoredNote() const { return stored_; }
  // The progress window of a running check, else null.
  wxDialog* GetCheckWindow() const;

 private:
  NetworkSettingsForm ReadForm() const;
  void ShowMessage(const CStr& text, const char* caption, bool failure);
  void OnServiceNet(wxCommandEvent& event);
  void OnProxySwitch(wxCommandEvent& event);
  void OnVerify(wxCommandEvent& event);

  NetworkPageSeams seams_;
  bool passwordStored_ = false;
  wxCheckBox* largeWindows_ = nullptr;
  wxCheckBox* serviceNet_ = nullptr;
  wxCheckBox* proxy_ = nullptr;
  wxPanel* proxyPanel_ = nullptr;
  wxComboBox* type_ = nullptr;
  wxTextCtrl* host_ = nullptr;
  wxTextCtrl* userName_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxStaticText* stored_ = nullptr;
  std::unique_ptr<LongCallProgress> checks_;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_NETWORKSETTINGSPANEL_H
