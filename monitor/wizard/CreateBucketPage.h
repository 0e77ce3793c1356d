// Page 10 of the setup wizards, "Create an Online Disk": the storage location
// and account of the new disk (each changed through its dialog), its name
// (proposed, editable after "Change") and its security level. Leaving it
// with Next checks and, for standard security, creates the disk; the logic is
// CreateBucketModel's (monitor/model), the page shows it.
//
// The name is checked on departure with the rules' own messages, so the
// page's Validate lets the wizard go on to that check.
// GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_CREATEBUCKETPAGE_H
#define ZORVIK_MONITOR_WIZARD_CREATEBUCKETPAGE_H

#include "monitor/model/CreateBucketModel.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "monitor/wizard/ZVMWizardPage.h"

class IUrlOpener;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
class wxWizardEvent;

class CreateBucketPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = kCreateBucketPageId;

  CreateBucketPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;
  bool Validate() override { return true; }
  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return "Create an Online Disk"; }
  wxBitmap GetIcon() override;

  // Where the location dialog's pricing link opens (null: xdg-open).
  void SetUrlOpener(IUrlOpener* opener) { opener_ = opener; }

  void OnChangeLocation(wxHyperlinkEvent& event);
  void OnChangeAmazonAccount(wxHyperlinkEvent& event);
  void OnChangeBucketName(wxHyperlinkEvent& event);
  void OnWizardPageChanging(wxWizardEvent& event);

  CreateBucketModel& GetModel() { return model_; }
  wxStaticText* GetLocationLabel() const { return locationLabel_; }
  wxWindow* GetAccountRow() const { return accountRow_; }
  wxStaticText* GetAccountLabel() const { return accountLabel_; }
  wxTextCtrl* GetNameField() const { return nameField_; }
  wxHyperlinkCtrl* GetNameLink() const { return nameLink_; }
  wxWindow* GetNameHint() const { return nameHint_; }
  wxRadioButton* GetStandardButton() const { return standard_; }
  wxRadioButton* GetHighButton() const { return high_; }
  wxHyperlinkCtrl* GetLocationLink() const { return locationLink_; }
  wxHyperlinkCtrl* GetAccountLink() const { return accountLink_; }

 private:
  void OpenNameField();
  void UpdateAccountDisplay();
  void UpdateLocationDisplay();
  void UpdateForBucketType();

  CreateBucketModel model_;
  IUrlOpener* opener_ = nullptr;
  wxStaticText* locationLabel_ = nullptr;
  wxHyperlinkCtrl* locationLink_ = nullptr;
  wxWindow* accountRow_ = nullptr;
  wxStaticText* accountLabel_ = nullptr;
  wxHyperlinkCtrl* accountLink_ = nullptr;
  wxWindow* nameRow_ = nullptr;
  wxTextCtrl* nameField_ = nullptr;
  wxHyperlinkCtrl* nameLink_ = nullptr;
  wxWindow* nameHint_ = nullptr;
  wxRadioButton* standard_ = nullptr;
  wxRadioButton* high_ = nullptr;
};

#endif  // ZORVIK_MONITOR_WIZARD_CREATEBUCKETPAGE_H
