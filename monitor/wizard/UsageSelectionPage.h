// UsageSelectionPage: what the chosen online disk is for (page 8):
// automatic backup, a network drive, sync. On the first visit it offers
// only automatic backup, ticked, where the disk allows it, and passes itself
// by whenever every option it shows is ticked and it shows fewer than two.
// A click on an option's picture, title or description toggles its check
// box. The choices last for the life of the wizard. GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_USAGESELECTIONPAGE_H
#define ZORVIK_MONITOR_WIZARD_USAGESELECTIONPAGE_H

#include <array>

#include "monitor/wizard/ZVMWizardPage.h"

class wxCheckBox;
class wxPanel;
class wxWizardEvent;

class UsageSelectionPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = 8;
  // The options, in the page's order; each is also the index of its panel.
  enum Option { kBackup = 0, kNetworkDrive = 1, kSync = 2 };
  // The window id shared by an option's picture, title and description.
  static constexpr int kOptionIdBase = 10210;

  UsageSelectionPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override;
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  virtual void OnWizardPageChanging(wxWizardEvent& event);
  virtual void OnWizardPageChanged(wxWizardEvent& event);
  void OnOptionClicked(wxCommandEvent& event);

  wxPanel* GetOptionPanel(Option option) const { return panels_[option]; }
  wxCheckBox* GetOptionCheck(Option option) const { return checks_[option]; }

 private:
  std::array<bool, 3> choices_{false, false, false};
  std::array<wxPanel*, 3> panels_{};
  std::array<wxCheckBox*, 3> checks_{};
  wxWindow* introOne_ = nullptr;
  wxWindow* introTwo_ = nullptr;
};

#endif  // ZORVIK_MONITOR_WIZARD_USAGESELECTIONPAGE_H
