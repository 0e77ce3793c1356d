// The account page: the storage accounts (AmazonAccountsMiniPanel, whose
// changes reach the service at once) and "Remove Configuration", which
// erases the configuration through the dialog.
#ifndef ZORVIK_MONITOR_CONFIGURE_ACCOUNTPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_ACCOUNTPANEL_H

#include "monitor/configure/AppPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"

class AmazonAccountsMiniPanel;
class wxCommandEvent;

class AccountPanel : public SettingsPanel {
 public:
  AccountPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, AppPageSeams seams);

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
  // "Remove Configuration".
  virtual void RemoveConfiguration();

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  AmazonAccountsMiniPanel* GetAccounts() const { return accounts_; }

 private:
  void OnRemoveConfiguration(wxCommandEvent& event);

  AppPageSeams seams_;
  AmazonAccountsMiniPanel* accounts_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_ACCOUNTPANEL_H
