// ExistingPassword1Page: the personal key of a legacy online disk (page
// 12): whether its files are encrypted with a personal key, that key, and
// the earlier keys older files may still need (one per line, at most 20).
// The values live in the wizard's current disk; the page keeps none and
// does not call the service. A key list or key text the page cannot take
// whole is refused with a message, never cut. GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_EXISTINGPASSWORD1PAGE_H
#define ZORVIK_MONITOR_WIZARD_EXISTINGPASSWORD1PAGE_H

#include "monitor/wizard/ZVMWizardPage.h"

class wxRadioButton;
class wxTextCtrl;
class wxWizardEvent;

class ExistingPassword1Page : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = 12;
  ExistingPassword1Page(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override;
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  void OnWizardPageChanging(wxWizardEvent& event);

  wxRadioButton* GetNoKeyRadio() const { return noKey_; }
  wxRadioButton* GetKeyRadio() const { return useKey_; }
  wxTextCtrl* GetKeyText() const { return key_; }
  wxTextCtrl* GetKeysText() const { return keys_; }

 private:
  void UpdateEnabling();

  wxRadioButton* noKey_ = nullptr;
  wxRadioButton* useKey_ = nullptr;
  wxTextCtrl* key_ = nullptr;
  wxTextCtrl* keys_ = nullptr;
};

#endif  // ZORVIK_MONITOR_WIZARD_EXISTINGPASSWORD1PAGE_H
