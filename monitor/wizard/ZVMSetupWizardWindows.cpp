#include "monitor/wizard/ZVMSetupWizardWindows.h"

#include <wx/msgdlg.h>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/model/ZVMSetupWizards.h"
#include "monitor/wizard/AmazonAccountPage.h"
#include "monitor/wizard/BackupSetupPages.h"
#include "monitor/wizard/CreateBucketPage.h"
#include "monitor/wizard/ExistingBucketsPage.h"
#include "monitor/wizard/ExistingPassword1Page.h"
#include "monitor/wizard/ExistingPassword2Page.h"
#include "monitor/wizard/NetworkDrivePages.h"
#include "monitor/wizard/NewPasswordPage.h"
#include "monitor/wizard/ProxyConfigurePage.h"
#include "monitor/wizard/SetupStartPage.h"
#include "monitor/wizard/SyncSetupPages.h"
#include "monitor/wizard/UsageSelectionPage.h"
#include "monitor/wizard/WxWizardFeedback.h"
#include "monitor/wizard/ZVMWizard.h"
#include "monitor/wizard/ZorvikAccountPage.h"

namespace {

template <class Page, class... Extra>
Page* MakeSetupPage(ZVMWizard* dialog, ZVMSetupWizard& wizard, Extra... extra) {
  auto* page = new Page(dialog, &wizard, wizard.manager, extra...);
  page->CreateControls();
  dialog->AddPage(page);
  return page;
}

void FinishDialog(SetupWizardPages& pages) {
  pages.dialog->SetPageAreaMinSize(wxSize(ZVMWizard::kPageAreaWidth, ZVMWizard::kPageAreaHeight));
}

}  // namespace

SetupWizardPages CreateFirstTimeSetupPages(wxWindow* parent, ZVMFirstTimeSetupWizard& wizard) {
  SetupWizardPages pages;
  pages.dialog = new ZVMWizard(parent, wizard);
  ZVMWizard* d = pages.dialog;
  pages.start = MakeSetupPage<SetupStartPage>(d, wizard);
  pages.proxy = MakeSetupPage<ProxyConfigurePage>(d, wizard);
  pages.amazon = MakeSetupPage<AmazonAccountPage>(d, wizard);
  pages.account = MakeSetupPage<ZorvikAccountPage>(d, wizard);
  pages.usage = MakeSetupPage<UsageSelectionPage>(d, wizard);
  pages.disks = MakeSetupPage<ExistingBucketsPage>(d, wizard);
  pages.legacyKey = MakeSetupPage<ExistingPassword1Page>(d, wizard);
  pages.passwords = MakeSetupPage<ExistingPassword2Page>(d, wizard);
  pages.create = MakeSetupPage<CreateBucketPage>(d, wizard);
  pages.newPassword = MakeSetupPage<NewPasswordPage>(d, wizard);
  pages.schedule = MakeSetupPage<BackupSchedulePage>(d, wizard);
  pages.backups = MakeSetupPage<ExistingBackupsPage>(d, wizard);
  pages.drive = MakeSetupPage<NetworkDrivePage>(d, wizard);
  pages.drives = MakeSetupPage<NetworkDriveSeveralPage>(d, wizard);
  pages.sync = MakeSetupPage<SyncPage>(d, wizard);
  pages.syncs = MakeSetupPage<SyncSeveralPage>(d, wizard);
  pages.backupDisk = MakeSetupPage<BackupBucketSelectPage>(d, wizard);
  pages.complete = MakeSetupPage<CompletePage>(d, wizard, false);
  FinishDialog(pages);
  return pages;
}

SetupWizardPages CreateAddBucketPages(wxWindow* parent, ZVMAddBucketWizard& wizard) {
  SetupWizardPages pages;
  pages.dialog = new ZVMWizard(parent, wizard);
  pages.create = MakeSetupPage<CreateBucketPage>(pages.dialog, wizard);
  pages.newPassword = MakeSetupPage<NewPasswordPage>(pages.dialog, wizard);
  pages.complete = MakeSetupPage<CompletePage>(pages.dialog, wizard, true);
  FinishDialog(pages);
  return pages;
}

SetupWizardOutcome RunFirstTimeServerSetupWizard(wxWindow* parent, IZVManager* manager, const CStr& proxyUrl,
                                                 const SetupGatewayLink& gateway, IUserPrompter* prompter,
                                                 IWizardFeedback* feedback) {
  WxUserPrompter screenPrompter(parent);
  WxWizardFeedback screenFeedback(parent, proxyUrl);
  ZVMFirstTimeServerSetupWizard wizard(prompter != nullptr ? *prompter : screenPrompter,
                                       feedback != nullptr ? *feedback : screenFeedback, manager);
  wizard.SetGatewayLink(gateway);
  SetupWizardPages pages = CreateFirstTimeSetupPages(parent, wizard);
  pages.dialog->SetTitle("Zorvik Server Dazived First Time Setup");
  SetupWizardOutcome outcome;
  try {
    outcome.finished = wizard.Run(*pages.dialog) == kWizardOk;
  } catch (ZVException&) {
    pages.dialog->Destroy();
    throw;
  }
  pages.dialog->Destroy();
  if (outcome.finished && wizard.openRestoreAfterSetup) {
    WizardBucket* backupBucket = wizard.GetBackupJobBucket();
    ZV_ASSERT_TEXT(backupBucket != nullptr, "backupBucket");
    outcome.restoreFollows = true;
    outcome.restoreBucketID = backupBucket->bucketID;
  }
  return outcome;
}

std::unique_ptr<AddBucketWizardRun> AddBucketWizardRun::Create(wxWindow* parent, IZVManager* manager,
                                                               IUserPrompter* prompter, IWizardFeedback* feedback,
                                                               const SetupGatewayLink& gateway) {
  std::unique_ptr<AddBucketWizardRun> run(new AddBucketWizardRun());
  try {
    if (prompter == nullptr) {
      run->ownPrompter_ = std::make_unique<WxUserPrompter>(parent);
      prompter = run->ownPrompter_.get();
    }
    if (feedback == nullptr) {
      run->ownFeedback_ = std::make_unique<WxWizardFeedback>(parent);
      feedback = run->ownFeedback_.get();
    }
    run->wizard_ = std::make_unique<ZVMAddBucketWizard>(*prompter, *feedback, manager, gateway);
    run->pages_ = CreateAddBucketPages(parent, *run->wizard_);
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "%s", "Unable to create setup wizard.");
    run.reset();
  }
  if (run == nullptr) {
    wxMessageBox("Unable to create setup wizard.", "Error", wxOK | wxICON_ERROR, parent);
    return nullptr;
  }
  return run;
}

AddBucketWizardRun::~AddBucketWizardRun() {
  if (pages_.dialog != nullptr) pages_.dialog->Destroy();
}

int AddBucketWizardRun::Run(int& bucketID) {
  pages_.dialog->SetTitle("Create an Online Disk");
  return wizard_->Run(*pages_.dialog, bucketID);
}
