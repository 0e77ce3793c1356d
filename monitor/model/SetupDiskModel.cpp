#include "monitor/model/SetupDiskModel.h"

#include <strings.h>

#include <algorithm>
#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "monitor/model/BucketNotFoundModel.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "net/ZVWebServices.h"

namespace {

bool LabelLess(const BucketListItem& a, const BucketListItem& b) {
  return strcasecmp(a.label.c_str(), b.label.c_str()) < 0;
}

constexpr const char* kPasswordCheckError = "Error Checking Password";

}  // namespace

const char* BucketTypeLabel(int type) { return BucketNotFoundModel::KindOfType(type); }

void SortBucketListItems(std::vector<BucketListItem>& items) {
  if (std::is_sorted(items.begin(), items.end(), LabelLess)) return;
  std::stable_sort(items.begin(), items.end(), LabelLess);
}

std::vector<BucketListItem> MakeFoundBucketItems(ZVMSetupWizard& wizard) {
  std::vector<BucketListItem> items;
  if (!wizard.FindExistingBuckets(nullptr)) return items;
  for (FoundBucketInfo* found = wizard.foundBuckets->GetHead(); found != nullptr;
       found = wizard.foundBuckets->Next(found)) {
    items.push_back({CStrFormat("%! (%s)", found->displayName, BucketTypeLabel(found->type)), found, nullptr});
  }
  SortBucketListItems(items);
  return items;
}

bool BucketOffersBackup(const WizardBucket& bucket) {
  return (bucket.bucketAccess & 2) != 0 && (bucket.disabledFeatures & 8) == 0;
}

bool PlatformOffersNetworkDrive(int platform, int windowsVersion) { return platform != 0 || windowsVersion > 1; }

void ChooseSetupBucket(ZVMSetupWizard& wizard, const FoundBucketInfo* found) {
  WizardBucket* current = wizard.currentBucket;
  if (found != nullptr) {
    wizard.createNewBucket = false;
    current->SetFromFoundBucket(found->fileName, found->access, found->disabledFeatures, found->password,
                                found->accountType, found->accessKey, found->type);
    return;
  }
  wizard.createNewBucket = true;
  const WizardBucket fresh(&wizard);
  current->SetFromFoundBucket(fresh.bucketName, fresh.bucketAccess, fresh.disabledFeatures, fresh.password,
                              fresh.accountType, fresh.accessKey, fresh.bucketType);
}

bool LeaveExistingBucketsPage(ZVMSetupWizard& wizard) {
  WizardBucket* current = wizard.currentBucket;
  if (current->bucketType != 2 && current->bucketType != 3) return true;
  IWizardFeedback& feedback = wizard.GetFeedback();
  feedback.BeginProgress("Checking Configuration", "Checking Online Disk Configuration");
  feedback.SetProgress(30);
  bool allowed = true;
  try {
    if (!wizard.createNewBucket) {
      if (current->BucketNeedsPassword()) {
        current->bucketConfig.reset(current->MakeBucketConfig(nullptr, false));
      } else {
        feedback.SetProgress(60);
        current->bucketID = current->ConfigureExistingBucket(false);
        allowed = current->bucketID != 0;
      }
    }
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ExistingBucketsPage::OnWizardPageChanging");
    wizard.Report(e, "An error occurred while checking for the online disk password");
    allowed = false;
  }
  feedback.EndProgress();
  return allowed;
}

void ApplyUsageChoices(WizardBucket& bucket, bool networkDrive, bool backup, bool sync) {
  bucket.SetBackupJob(backup);
  bucket.useAsNetworkDrive = networkDrive;
  if (!networkDrive) bucket.driveLetter = CStr();
  bucket.SetSync(sync);
}

bool SplitDecryptionKeys(const CStr& text, ZorvikStringArray& keys) {
  std::vector<CStr> pieces;
  const std::string_view all = text.View();
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    if (end > start) pieces.emplace_back(CStr(all.substr(start, end - start)));
    start = end + 1;
  }
  if (pieces.size() > static_cast<size_t>(kMaxDecryptionKeys)) return false;
  keys.RemoveAll();
  for (const CStr& piece : pieces) keys.Add(piece);
  return true;
}

CStr JoinDecryptionKeys(const ZorvikStringArray& keys) { return keys.Join("\n"); }

bool CheckExistingPasswords(ZVMSetupWizard& wizard, const std::function<void(const CStr& bucketName)>& clearField) {
  IWizardFeedback& feedback = wizard.GetFeedback();
  IUserPrompter& prompter = wizard.GetPrompter();
  struct ProgressHold {
    IWizardFeedback& feedback;
    ~ProgressHold() { feedback.EndProgress(); }
  };
  feedback.BeginProgress("Checking online disk password", "Checking online disk password...");
  ProgressHold hold{feedback};
  bool allowed = true;
  bool wrongPassword = false;
  int step = 0;
  for (WizardBucket* b = wizard.buckets.GetHead(); b != nullptr; b = wizard.buckets.Next(b)) {
    feedback.SetProgress(++step * 100 / (wizard.buckets.GetCount() + 1));
    std::unique_ptr<BucketConfig> configuration(b->MakeBucketConfig(nullptr, false));
    if (configuration == nullptr) {
      prompter.ShowMessage(
          "An error occurred while checking the online disk password. (1)  Please contact Zorvik Server Dazived "
          "Support.",
          kPasswordCheckError, PromptButtons::Ok, PromptIcon::Error);
      return false;
    }
    try {
      const bool right = !b->BucketNeedsPassword() ||
                         wizard.manager->CheckBucketPassword(configuration.get(), b->password.c_str());
      configuration.reset();
      if (!right) {
        wrongPassword = true;
        clearField(b->bucketName);
        continue;
      }
      b->bucketID = b->ConfigureExistingBucket(false);
      if (b->bucketID == 0) {
        prompter.ShowMessage(
            "An error occurred while checking the online disk password. (2)  Please contact Zorvik Server Dazived "
            "Support.",
            kPasswordCheckError, PromptButtons::Ok, PromptIcon::Error);
        allowed = false;
      }
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ExistingPassword2Page::OnWizardPageChanging");
      wizard.Report(e,
                    "An error occurred while checking the online disk password. (3) Please contact Zorvik Server "
                    "Dazived Support.");
      clearField(b->bucketName);
      allowed = false;
    }
  }
  if (wrongPassword) {
    prompter.ShowMessage("The password you provided does not match the current online disk password.",
                         "Incorrect Online Disk Password", PromptButtons::Ok, PromptIcon::Error);
    allowed = false;
  }
  return allowed;
}
