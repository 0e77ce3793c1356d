// Page 11 of the setup wizards, "Online Disk Password": the password of a new
// high-security online disk, which is created when the page is left with
// Next (LeaveNewPasswordPage in monitor/model/CreateBucketModel.h). The
// fields are masked; the password is kept only in the disk record.
// GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_NEWPASSWORDPAGE_H
#define ZORVIK_MONITOR_WIZARD_NEWPASSWORDPAGE_H

#include "monitor/wizard/ZVMWizardPage.h"

class BucketPasswordPanel;
class wxWizardEvent;

class NewPasswordPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = 11;

  NewPasswordPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;
  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return "Online Disk Password"; }
  wxBitmap GetIcon() override;

  void OnWizardPageChanging(wxWizardEvent& event);
  BucketPasswordPanel* GetPasswordPanel() const { return panel_; }

 private:
  BucketPasswordPanel* panel_ = nullptr;
};

#endif  // ZORVIK_MONITOR_WIZARD_NEWPASSWORDPAGE_H
