// ExistingPassword2Page: the passwords of the advanced online disks the
// person chose whose password the service does not know yet (page 13): one
// password row per such disk. Going forward checks each password at the
// service and adds every disk whose password is right; a wrong password
// empties its row and keeps the page. The rows are built on the first
// showing and rebuilt when the set of disks that need a password changed.
// GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_EXISTINGPASSWORD2PAGE_H
#define ZORVIK_MONITOR_WIZARD_EXISTINGPASSWORD2PAGE_H

#include <map>
#include <string>
#include <vector>

#include "monitor/wizard/ZVMWizardPage.h"

class wxScrolledWindow;
class wxTextCtrl;
class wxWizardEvent;

class ExistingPassword2Page : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = 13;
  ExistingPassword2Page(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override;
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  void OnWizardPageChanging(wxWizardEvent& event);

  // The password field of the disk named bucketName; null when it has none.
  wxTextCtrl* GetPasswordField(const CStr& bucketName) const;

 private:
  wxScrolledWindow* rowsArea_ = nullptr;
  std::map<std::string, wxTextCtrl*> rows_;  // by bucketName
  std::vector<std::string> rowNames_;        // the disks the rows were built for, in order
  bool built_ = false;
};

#endif  // ZORVIK_MONITOR_WIZARD_EXISTINGPASSWORD2PAGE_H
