// A setup wizard of the online-disk pages for the window tests, the gallery
// and the road through the real service: the create page (10), the password
// page (11) and a closing text page (12), over a given manager. Page 11
// follows only for high security; 12 lets a test go Back to 11.
#ifndef ZORVIK_TESTS_MONITOR_CREATEDISKWIZARDFIXTURE_H
#define ZORVIK_TESTS_MONITOR_CREATEDISKWIZARDFIXTURE_H

#include "monitor/wizard/CreateBucketPage.h"
#include "monitor/wizard/NewPasswordPage.h"
#include "tests/monitor/WizardFrameFixture.h"
#include "tests/support/monitor/SetupWizardHarness.h"

class NewDiskWizard : public OneDiskWizard {
 public:
  NewDiskWizard(IUserPrompter& prompter, IWizardFeedback& feedback, IZVManager& manager)
      : OneDiskWizard(prompter, feedback, manager) {
    loggedIn = true;
    computerName = "Mail.Server-01";
  }
  int GetNextPage(int id) override {
    if (id == 0) return kCreateBucketPageId;
    if (id == kCreateBucketPageId) return currentBucket->highSecurity ? NewPasswordPage::kPageId : 12;
    return id == NewPasswordPage::kPageId ? 12 : 0;
  }
  int Finish() override { return 1; }
};

// The flow and its dialog with the three pages; the dialog is destroyed
// with the fixture.
struct CreateDiskWizardFixture {
  CreateDiskWizardFixture(IZVManager& manager, IUserPrompter& prompter, IWizardFeedback& feedback)
      : flow(prompter, feedback, manager) {
    dialog = new ZVMWizard(nullptr, flow, "Zorvik Server Dazived Setup");
    create = new CreateBucketPage(dialog, &flow, &manager);
    password = new NewPasswordPage(dialog, &flow, &manager);
    closing = new TextPage(dialog, &flow, 12, "Online Disk Created", "The new online disk is ready.");
    for (ZVMSetupWizardPage* page : {static_cast<ZVMSetupWizardPage*>(create),
                                     static_cast<ZVMSetupWizardPage*>(password),
                                     static_cast<ZVMSetupWizardPage*>(closing)}) {
      page->CreateControls();
      dialog->AddPage(page);
    }
  }
  ~CreateDiskWizardFixture() {
    if (dialog != nullptr) dialog->Destroy();
  }
  // The page shown now, 0 for none.
  int Shown() const {
    IWizardFlowPage* page = flow.GetCurrentPage();
    return page == nullptr ? 0 : page->GetPageId();
  }

  NewDiskWizard flow;
  ZVMWizard* dialog = nullptr;
  CreateBucketPage* create = nullptr;
  NewPasswordPage* password = nullptr;
  TextPage* closing = nullptr;
};

#endif  // ZORVIK_TESTS_MONITOR_CREATEDISKWIZARDFIXTURE_H
