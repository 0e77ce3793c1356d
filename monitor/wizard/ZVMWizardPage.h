// ZVMWizardPage: a page of a ZVMWizard, a panel in the wizard's page book
// with its constant page id. The flow's checks and transfers are the
// window's Validate and TransferData calls; the page-changing (vetoable,
// with direction) and page-changed events are the toolkit's wxWizardEvent,
// sent to the page and on to its parents.
//
// ZVMSetupWizardPage: the base of the setup pages, with the white header
// (title and icon) above the content sizer that CreateControls fills.
// GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_ZVMWIZARDPAGE_H
#define ZORVIK_MONITOR_WIZARD_ZVMWIZARDPAGE_H

#include <wx/bitmap.h>
#include <wx/panel.h>

#include "monitor/model/ZVMWizardFlow.h"
#include "monitor/wizard/ZVMWizard.h"

class IZVManager;
class WizardBucket;
class ZVMSetupWizard;
class wxBoxSizer;

class ZVMWizardPage : public wxPanel, public IWizardFlowPage {
 public:
  explicit ZVMWizardPage(ZVMWizard* wizard);

  bool ValidatePage() override { return Validate(); }
  bool TransferFromPage() override { return TransferDataFromWindow(); }
  void TransferToPage() override { TransferDataToWindow(); }
  bool PageChanging(bool forward) override;
  void PageChanged(bool forward) override;

 protected:
  ZVMWizard* frame;
};

class ZVMSetupWizardPage : public ZVMWizardPage {
 public:
  // The margin of a page's body under the header, and the width of a text
  // that runs across the body of the page area.
  static constexpr int kBodyMargin = 20;
  static constexpr int kBodyTextWidth = ZVMWizard::kPageAreaWidth - 2 * kBodyMargin;

  ZVMSetupWizardPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  // Builds the page; called once by the wizard right after construction.
  virtual void CreateControls() = 0;
  virtual wxString GetTitle() = 0;
  virtual wxBitmap GetIcon() = 0;

  // The header (title, icon) and contentSizer under it.
  void CreatePageHeader();

 protected:
  IZVManager* manager;
  ZVMSetupWizard* wizard;
  WizardBucket** currentBucket;  // the wizard's currentBucket member
  wxBoxSizer* topSizer = nullptr;
  wxBoxSizer* contentSizer = nullptr;
};

#endif  // ZORVIK_MONITOR_WIZARD_ZVMWIZARDPAGE_H
