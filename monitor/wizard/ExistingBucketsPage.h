// ExistingBucketsPage: the online disks found in the account (page 9). The
// person takes one of them or asks for a new one; the choice goes into the
// wizard's current disk and createNewBucket. An advanced disk that needs no
// password is added to the service on leaving. The page builds its controls
// on its first showing, rebuilds its list on every showing from the
// wizard's found disks, and passes itself by when it lists none. A failed
// search is reported and keeps the page, with a new disk chosen.
// GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_EXISTINGBUCKETSPAGE_H
#define ZORVIK_MONITOR_WIZARD_EXISTINGBUCKETSPAGE_H

#include <vector>

#include "monitor/model/SetupDiskModel.h"
#include "monitor/wizard/ZVMWizardPage.h"

class wxChoice;
class wxRadioButton;
class wxWizardEvent;

class ExistingBucketsPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = 9;
  ExistingBucketsPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  // Builds the controls once (the first showing calls it too).
  void CreateControls() override;
  wxString GetTitle() override;
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  virtual bool ShouldSkipPage(int listed) { return ShouldSkipExistingBucketsPage(listed); }
  virtual void OnWizardPageChanging(wxWizardEvent& event);
  void OnWizardPageChanged(wxWizardEvent& event);

  wxRadioButton* GetExistingRadio() const { return useExisting_; }
  wxRadioButton* GetNewRadio() const { return createNew_; }
  wxChoice* GetBucketChoice() const { return choice_; }

 private:
  void UpdateEnabling();

  bool built_ = false;
  bool searchFailed_ = false;
  std::vector<BucketListItem> items_;
  wxRadioButton* useExisting_ = nullptr;
  wxRadioButton* createNew_ = nullptr;
  wxChoice* choice_ = nullptr;
};

#endif  // ZORVIK_MONITOR_WIZARD_EXISTINGBUCKETSPAGE_H
