// The setup wizards on the screen: the dialog with every page of a
// first-time wizard (the general one and the server edition's) or of the
// add-online-disk wizard, and the runs the monitor starts them with.
// The page order and the final step are the wizards' own
// (monitor/model/ZVMSetupWizards.h). GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_ZVMSETUPWIZARDWINDOWS_H
#define ZORVIK_MONITOR_WIZARD_ZVMSETUPWIZARDWINDOWS_H

#include <memory>

#include "core/CStr.h"
#include "monitor/model/MonitorStartup.h"
#include "monitor/model/ZVMSetupWizard.h"

class AmazonAccountPage;
class BackupBucketSelectPage;
class BackupSchedulePage;
class CompletePage;
class CreateBucketPage;
class ExistingBackupsPage;
class ExistingBucketsPage;
class ExistingPassword1Page;
class ExistingPassword2Page;
class IUserPrompter;
class IWizardFeedback;
class IZVManager;
class NetworkDrivePage;
class NetworkDriveSeveralPage;
class NewPasswordPage;
class ProxyConfigurePage;
class SetupStartPage;
class SyncPage;
class SyncSeveralPage;
class UsageSelectionPage;
class ZVMAddBucketWizard;
class ZVMFirstTimeSetupWizard;
class ZVMSetupWizard;
class ZVMWizard;
class ZorvikAccountPage;
class wxWindow;

// The dialog of a wizard and its pages (children of the dialog; the pages a
// wizard lacks stay null).
struct SetupWizardPages {
  ZVMWizard* dialog = nullptr;
  SetupStartPage* start = nullptr;
  ProxyConfigurePage* proxy = nullptr;
  AmazonAccountPage* amazon = nullptr;
  ZorvikAccountPage* account = nullptr;
  UsageSelectionPage* usage = nullptr;
  ExistingBucketsPage* disks = nullptr;
  ExistingPassword1Page* legacyKey = nullptr;
  ExistingPassword2Page* passwords = nullptr;
  CreateBucketPage* create = nullptr;
  NewPasswordPage* newPassword = nullptr;
  BackupSchedulePage* schedule = nullptr;
  ExistingBackupsPage* backups = nullptr;
  NetworkDrivePage* drive = nullptr;
  NetworkDriveSeveralPage* drives = nullptr;
  SyncPage* sync = nullptr;
  SyncSeveralPage* syncs = nullptr;
  BackupBucketSelectPage* backupDisk = nullptr;
  CompletePage* complete = nullptr;
};

// The dialog over parent with the pages of a first-time wizard, each built
// and registered under its id.
SetupWizardPages CreateFirstTimeSetupPages(wxWindow* parent, ZVMFirstTimeSetupWizard& wizard);
// The dialog with the add-online-disk wizard's pages.
SetupWizardPages CreateAddBucketPages(wxWindow* parent, ZVMAddBucketWizard& wizard);

// Runs the server edition's first-time wizard over parent to its end and
// destroys its dialog. proxyUrl: the monitor's proxy for the maker's
// settings; gateway: the relay link the service is reached through, if any;
// prompter, feedback: the wizard's messages and reports (null: on the
// screen).
SetupWizardOutcome RunFirstTimeServerSetupWizard(wxWindow* parent, IZVManager* manager, const CStr& proxyUrl,
                                                 const SetupGatewayLink& gateway = SetupGatewayLink(),
                                                 IUserPrompter* prompter = nullptr,
                                                 IWizardFeedback* feedback = nullptr);

// The add-online-disk wizard of the configuration dialog: made over parent
// (none after "Unable to create setup wizard." was shown), run to its end.
class AddBucketWizardRun {
 public:
  // prompter, feedback: the wizard's messages and reports; null: on the
  // screen. gateway: the relay link the service is reached through, if any.
  static std::unique_ptr<AddBucketWizardRun> Create(wxWindow* parent, IZVManager* manager,
                                                    IUserPrompter* prompter = nullptr,
                                                    IWizardFeedback* feedback = nullptr,
                                                    const SetupGatewayLink& gateway = SetupGatewayLink());
  ~AddBucketWizardRun();
  // 5100 with the new disk's id in bucketID, else 5101.
  int Run(int& bucketID);

  ZVMAddBucketWizard& GetWizard() { return *wizard_; }
  SetupWizardPages& GetPages() { return pages_; }

 private:
  AddBucketWizardRun() = default;
  std::unique_ptr<IUserPrompter> ownPrompter_;
  std::unique_ptr<IWizardFeedback> ownFeedback_;
  std::unique_ptr<ZVMAddBucketWizard> wizard_;
  SetupWizardPages pages_;
};

#endif  // ZORVIK_MONITOR_WIZARD_ZVMSETUPWIZARDWINDOWS_H
