#include "monitor/model/CreateBucketModel.h"

#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/AmazonAccountChoices.h"
#include "monitor/model/BucketNameRules.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "net/ZVWebServices.h"

namespace {

constexpr const char* kCreatingTitle = "Creating New Online Disk";
constexpr const char* kConfirmText =
    "Zorvik Server Dazived is about to create your new online disk.  You will not be able to rename this disk, "
    "but you can delete it at a later time.  Are you sure you want to continue?";

}  // namespace

CreateBucketModel::CreateBucketModel(ZVMSetupWizard& wizard) : wizard_(wizard) {}

CreateBucketModel::~CreateBucketModel() = default;

WizardBucket& CreateBucketModel::Bucket() const { return *wizard_.currentBucket; }

bool CreateBucketModel::SearchDisks() {
  std::unique_ptr<ZVException> failure;
  const bool found = wizard_.FindExistingBuckets(&failure);
  if (failure != nullptr && !searchFailureReported_) {
    searchFailureReported_ = true;
    failure->AddStackFrame(__FILE__, __LINE__, "CreateBucketModel::SearchDisks");
    wizard_.Report(*failure, kSearchFailedText);
  }
  return found;
}

CreateBucketModel::NameProposal CreateBucketModel::PrepareShowing() {
  WizardBucket& bucket = Bucket();
  if (bucket.accountType == 3) {
    try {
      std::unique_ptr<GlobalConfig> configuration(wizard_.manager->GetActiveConfiguration());
      const ConfigAmazonAccount* first = configuration->amazonAccounts.GetHead();
      if (first != nullptr) {
        bucket.accountType = 0;
        bucket.accessKey = first->accessKey.GetValue();
      }
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
    if (bucket.accountType == 3) {
      bucket.accountType = wizard_.GetFeedback().GetDefaultStorageKind(cloudFilesDisabled_);
    }
  }

  NameProposal proposal;
  if (!wizard_.newBucketName.IsEmpty()) {
    proposal.name = wizard_.newBucketName;
    proposal.keepField = true;
  } else if (SearchDisks()) {
    proposal.name = NumberedBucketName(wizard_.GetComputerName(), *wizard_.foundBuckets);
    proposal.openField = true;
  } else {
    proposal.name = wizard_.GetComputerName();
  }

  if (bucket.accountType == 0 && account_ == nullptr && !bucket.accessKey.IsEmpty()) {
    std::unique_ptr<GlobalConfig> configuration;
    try {
      configuration.reset(wizard_.manager->GetActiveConfiguration());
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
    try {
      const CStr key = bucket.accessKey;
      const ConfigAmazonAccount* match = configuration->amazonAccounts.FindFirst(
          [&key](const ConfigAmazonAccount& a) { return a.accessKey.GetValue() == key; });
      if (match != nullptr) account_ = std::make_unique<ConfigAmazonAccount>(*match, true);
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "CreateBucketModel::PrepareShowing");
      wizard_.Report(e, "Error obtaining account information");
    }
  }
  return proposal;
}

CStr CreateBucketModel::GetAccountDisplayName() const {
  return account_ != nullptr ? account_->nickname.GetValue() : CStr(kManagedAccountName);
}

bool CreateBucketModel::IsAccountRowShown() const { return Bucket().accountType != 2; }

CStr CreateBucketModel::GetLocationText() const { return StorageLocationText(Bucket().accountType, Bucket().location); }

bool CreateBucketModel::IsHighSecurityOffered() const { return Bucket().bucketType == 2 || Bucket().bucketType == 3; }

bool CreateBucketModel::UsesEurope() const { return Bucket().location != 0; }

void CreateBucketModel::ApplyLocation(const StorageLocationResult& result) {
  WizardBucket& bucket = Bucket();
  bucket.accountType = result.accountType;
  bucket.location = result.location;
  bucket.bucketType = result.bucketType;
}

bool CreateBucketModel::ApplyAccountChoice(AmazonAccountChoices& choices, const ConfigAmazonAccount* chosen) {
  // Only added accounts change the configuration: a copy as the service
  // sent it goes back to it only with them.
  if (choices.HasAddedAccounts()) {
    try {
      std::unique_ptr<GlobalConfig> configuration(wizard_.manager->GetActiveConfiguration());
      choices.MoveAddedAccounts(*configuration);
      // Reconfigure takes the configuration over, whether it succeeds or not.
      wizard_.manager->Reconfigure(configuration.release());
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "CreateBucketModel::ApplyAccountChoice");
      wizard_.Report(e, "Error adding Amazon accounts to configuration");
      return false;
    }
  }

  WizardBucket& bucket = Bucket();
  account_.reset(chosen != nullptr ? new ConfigAmazonAccount(*chosen, true) : nullptr);
  bucket.accountType = account_ != nullptr ? 0 : 1;
  bucket.accessKey = account_ != nullptr ? account_->accessKey.GetValue() : CStr();
  wizard_.DropFoundBuckets();
  searchFailureReported_ = false;
  SearchDisks();
  return true;
}

void CreateBucketModel::TakeEntries(const CStr& name, bool highSecurity) {
  wizard_.newBucketName = name;
  Bucket().encryptFilenames = false;
  Bucket().highSecurity = highSecurity;
  wizard_.createNewBucket = true;
}

bool CreateBucketModel::Leave() {
  WizardBucket& bucket = Bucket();
  IUserPrompter& prompter = wizard_.GetPrompter();
  CStr error;
  if (!ValidateBucketName(wizard_.newBucketName, error)) {
    prompter.ShowMessage(error, "Invalid Online Disk Name", PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  if (prompter.ShowMessage(kConfirmText, kCreatingTitle, PromptButtons::YesNo, PromptIcon::Question) !=
      PromptAnswer::Yes) {
    return false;
  }

  // The search shows its own progress dialog, so it runs before this one.
  const bool found = SearchDisks();
  IWizardFeedback& feedback = wizard_.GetFeedback();
  feedback.BeginProgress(kCreatingTitle, kCreatingTitle);
  struct ProgressHold {
    IWizardFeedback& feedback;
    ~ProgressHold() { feedback.EndProgress(); }
  } hold{feedback};
  feedback.SetProgress(10);

  if (found) {
    for (FoundBucketInfo* b = wizard_.foundBuckets->GetHead(); b != nullptr; b = wizard_.foundBuckets->Next(b)) {
      if (b->displayName == wizard_.newBucketName && b->accessKey == bucket.accessKey) {
        prompter.ShowMessage("The online disk name you have chosen already exists.", "Online Disk Exists",
                             PromptButtons::Ok, PromptIcon::Error);
        return false;
      }
    }
  }

  if (bucket.accountType == 0) {
    try {
      ZV_ASSERT_TEXT(account_ != nullptr, "amazonAccount != NULL");
    } catch (ZVException& e) {
      wizard_.Report(e, "Error creating online disk");
      return false;
    }
    bucket.accessKey = account_->accessKey.GetValue();
  }

  if (!bucket.highSecurity) return bucket.CreateNewBucket(wizard_.newBucketName);
  return true;
}

bool LeaveNewPasswordPage(ZVMSetupWizard& wizard, const CStr& password, bool confirmed) {
  IUserPrompter& prompter = wizard.GetPrompter();
  if (!confirmed) {
    prompter.ShowMessage("The passwords you entered do not match.", "Password mismatch", PromptButtons::Ok,
                         PromptIcon::Error);
    return false;
  }
  if (password.IsEmpty()) {
    prompter.ShowMessage("You must enter a password when creating a high security online disk.",
                         "No password supplied", PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  wizard.currentBucket->password = password;
  return wizard.currentBucket->CreateNewBucket(wizard.newBucketName);
}
