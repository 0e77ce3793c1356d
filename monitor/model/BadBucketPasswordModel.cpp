#include "monitor/model/BadBucketPasswordModel.h"

#include <utility>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUserPrompter.h"

BadBucketPasswordModel::BadBucketPasswordModel(IZVManager& manager, IUserPrompter& prompter, int32_t bucketID,
                                               RepairErrorReporter reporter)
    : manager_(manager), prompter_(prompter), reporter_(std::move(reporter)), config_(manager.GetActiveConfiguration()) {
  bucket_ = config_->buckets.FindFirst([bucketID](const BucketConfig& b) { return b.bucketID.GetValue() == bucketID; });
  if (bucket_ == nullptr) {
    throw ZVException(ZVCode::xInvalidSettingsData, __FILE__, __LINE__,
                      "BadBucketPasswordDialog::BadBucketPasswordDialog", "xInvalidSettingsData", nullptr,
                      CStrFormat("No online disk with the id %d", bucketID));
  }
}

BadBucketPasswordModel::~BadBucketPasswordModel() = default;

CStr BadBucketPasswordModel::Explanation() const {
  return CStrFormat(
      "The password currently configured for the online disk \"%!\" is incorrect.\nPlease enter the correct password "
      "below.",
      bucket_->GetDisplayName());
}

bool BadBucketPasswordModel::Verify(const CStr& password) {
  if (config_ == nullptr) return true;  // already handed over
  try {
    if (!manager_.CheckBucketPassword(bucket_, password.c_str())) {
      prompter_.ShowMessage(
          "Sorry, that password is incorrect.  Please try again.\n\nNote: If you have lost your password it cannot be "
          "retrieved.",
          "Password incorrect", PromptButtons::Ok, PromptIcon::Error);
      return false;
    }
  } catch (ZVException& e) {
    ReportRepairFailure(e, "BadBucketPasswordDialog::OnVerifyClick", "Password check request failed", reporter_);
    return false;
  }
  bucket_->encryptionKey.SetValue(password);
  // The service takes the copy at the call, also when the call fails.
  manager_.SetConfig(config_.release());
  manager_.SaveConfig(2);
  return true;
}
