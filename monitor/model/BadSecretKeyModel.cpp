#include "monitor/model/BadSecretKeyModel.h"

#include <utility>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/RepairDialogResults.h"

namespace {

const char* const kVerifyFailed = "Unable to verify your secret key.";

}  // namespace

BadSecretKeyModel::BadSecretKeyModel(IZVManager& manager, IUserPrompter& prompter, int32_t bucketID,
                                     ErrorReporter reporter)
    : manager_(manager), prompter_(prompter), reporter_(std::move(reporter)), config_(manager.GetActiveConfiguration()) {
  for (BucketConfig* bucket = config_->buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
    if (bucket->bucketID.GetValue() == bucketID) {
      bucket_ = bucket;
      break;
    }
  }
  if (bucket_ == nullptr) ZV_THROW(xInvalidSettingsData, "No online disk with the id %d", bucketID);
}

BadSecretKeyModel::~BadSecretKeyModel() = default;

bool BadSecretKeyModel::Verify(const CStr& text) {
  if (config_ == nullptr) return true;  // already handed over
  CStr key = text;
  key.TrimLeft(" \t\r\n");
  key.TrimRight(" \t\r\n");
  const CStr accessKey = bucket_->accessKey.GetValue();
  bool accepted = false;
  try {
    accepted = !key.IsEmpty() && manager_.CheckAmazonS3Credentials(accessKey.c_str(), key.c_str());
  } catch (ZVException& e) {
    ReportRepairFailure(e, "BadSecretKeyDialog::OnVerifyClick", kVerifyFailed, reporter_);
    return false;
  }
  if (!accepted) {
    prompter_.ShowMessage(kVerifyFailed, "Secret Key Error", PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  ConfigAmazonAccount* account = nullptr;
  for (ConfigAmazonAccount* entry = config_->amazonAccounts.GetHead(); entry != nullptr; entry = entry->next) {
    if (entry->accessKey.GetValue().Compare(accessKey.c_str()) == 0) {
      account = entry;
      break;
    }
  }
  if (account != nullptr) {
    account->secretKey.SetValue(key);
  } else {
    bucket_->secretKey.SetValue(key);
  }
  manager_.SetConfig(config_.release());
  manager_.SaveConfig(2);
  return true;
}
