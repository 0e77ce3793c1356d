#include "monitor/model/ZVMSetupWizard.h"

#include <cctype>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "net/ZVWebServices.h"

CStr MakeDefaultBucketName(const CStr& source) {
  CStr name;
  for (const char* c = source.c_str(); *c != '\0' && *c != '@'; ++c) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    if (lower >= 'a' && lower <= 'z') name += lower;
  }
  if (name.Length() < 3) name += "disk";
  return name;
}

ZVMSetupWizard::ZVMSetupWizard(IUserPrompter& prompter, IWizardFeedback& feedback)
    : prompter_(prompter), feedback_(feedback) {}

ZVMSetupWizard::~ZVMSetupWizard() { buckets.RemoveAll(true); }

bool ZVMSetupWizard::HasAwsAccounts() { return awsAccounts != nullptr && !awsAccounts->IsEmpty(); }

void ZVMSetupWizard::Report(const ZVException& e, const char* text) {
  ZREPORT(3, 2, e, "%s", text);
  feedback_.ReportErrorToUser(e, text);
}

void ZVMSetupWizard::SetManager(IZVManager* newManager) {
  manager = newManager;
  try {
    platform = manager->GetPlatform();
    if (platform == 0) {
      macVersion = 0;
      windowsVersion = manager->GetWindowsVersion();
    } else if (platform == 1) {
      macVersion = manager->GetMacVersion();
      windowsVersion = 0;
    } else {
      macVersion = 0;
      windowsVersion = 0;
    }
  } catch (ZVException& e) {
    Report(e, "Error obtaining platform from service.");
  }
}

void ZVMSetupWizard::SetGatewayLink(const SetupGatewayLink& link) {
  gateway_ = link.throughGateway ? link : SetupGatewayLink();
}

void ZVMSetupWizard::PostLogin() {
  loggedIn = true;
  try {
    std::unique_ptr<GlobalConfig> configuration(manager->GetActiveConfiguration());
    computerName = configuration->loginAccount.userName.GetValue();
    // The service keeps its login ticket to itself (the copy arrives with it
    // empty); only the relay gateway's connection hands one to the monitor.
    CStr ticket = configuration->loginTicket.GetValue();
    const CStr proxy = configuration->proxyServer.GetProxyURL();
    if (gateway_.throughGateway) {
      ticket = gateway_.ticket;
      computerName = gateway_.serviceName;
    }
    if (ticket.IsEmpty()) {
      ZTRACE(3, "Setup: no login ticket at the monitor; the account's Amazon S3 accounts are not listed");
      awsAccounts = std::make_unique<FoundAwsAccountInfoList>();
    } else {
      awsAccounts = ZVWebServices::GetAwsAccounts(ticket, proxy.c_str());
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool ZVMSetupWizard::FindExistingBuckets(std::unique_ptr<ZVException>* failure) {
  if (foundBuckets == nullptr && IsLoggedIn()) {
    feedback_.BeginProgress("Search In Progress", "Searching for your existing online disks...");
    feedback_.SetProgress(99);
    try {
      foundBuckets.reset(manager->GetBucketList());
    } catch (ZVException& e) {
      if (failure != nullptr) *failure = std::make_unique<ZVException>(e);
      foundBuckets.reset();
    }
    feedback_.SetProgress(100);
    feedback_.EndProgress();
  }
  return foundBuckets != nullptr && !foundBuckets->IsEmpty();
}

bool ZVMSetupWizard::EnsureBackupBucket() {
  for (WizardBucket* b = buckets.GetHead(); b != nullptr; b = buckets.Next(b)) {
    if (b->backupJobConfig != nullptr) return true;
  }
  for (WizardBucket* b = buckets.GetHead(); b != nullptr; b = buckets.Next(b)) {
    if ((b->disabledFeatures & 8) == 0 && (b->bucketAccess & 2) != 0) {
      b->SetBackupJob(true);
      return true;
    }
  }
  return false;
}

int ZVMSetupWizard::GetPrevPage(int pageId) {
  if (pageId == kCompletePageId) return 0;
  const int previous = ZVMWizardFlow::GetPrevPage(pageId);
  return previous == kCreateBucketPageId ? 0 : previous;
}

int ZVMSetupWizard::Finish() {
  struct ProgressHold {
    IWizardFeedback& feedback;
    ~ProgressHold() { feedback.EndProgress(); }
  };
  bool failed = false;
  try {
    feedback_.BeginProgress("Configuring", "Configuring Zorvik Server Dazived");
    ProgressHold hold{feedback_};
    feedback_.SetProgress(10);
    for (WizardBucket* b = buckets.GetHead(); b != nullptr; b = buckets.Next(b)) {
      b->ConfigureExistingBucket(true, &failed);
    }

    // Continued backups: the vault's GUID goes into the disk's settings
    // before the job is added, so the job writes into that vault.
    try {
      std::unique_ptr<GlobalConfig> configuration;
      std::vector<WizardBucket*> continued;
      for (WizardBucket* b = buckets.GetHead(); b != nullptr; b = buckets.Next(b)) {
        if (b->backupJobConfig == nullptr || !b->replaceBackup) continue;
        if (configuration == nullptr) configuration.reset(manager->GetActiveConfiguration());
        const int id = b->bucketID;
        BucketConfig* tmpBucketConfig =
            configuration->buckets.FindFirst([id](const BucketConfig& c) { return c.bucketID.GetValue() == id; });
        ZV_ASSERT_TEXT(tmpBucketConfig != nullptr, "tmpBucketConfig != NULL");
        tmpBucketConfig->blockBackupGUID.SetValue(b->replaceBackupGUID);
        continued.push_back(b);
      }
      if (!continued.empty()) {
        manager->Reconfigure(configuration.release());
        for (WizardBucket* b : continued) {
          if (manager->AddBackupJob(b->bucketID, new BackupJobConfig(*b->backupJobConfig, true)) == 0) {
            failed = true;
            ZV_THROW(xFailed, "The service did not add the backup job to online disk %d", b->bucketID);
          }
        }
      }
    } catch (ZVException& e) {
      failed = true;
      Report(e, "Error applying replaced backup settings");
    }

    manager->SaveConfig(2);
    feedback_.SetProgress(90);
  } catch (ZVException& e) {
    Report(e, "Error applying new configuration");
    return 2;
  }
  return failed ? 2 : 1;
}
