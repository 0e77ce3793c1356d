#include "monitor/model/WizardBucket.h"

#include <string>

#include "core/ZVException.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "monitor/model/ZVMSetupWizard.h"

namespace {

constexpr const char* kCreationFailed = "Online disk creation failed";
constexpr const char* kNameInUse = "That online disk name is already in use.";
constexpr const char* kCompatNameInUse =
    "That name is already in use.  Compatibility names must be unique across all of Amazon S3.";

bool EndsWith(const CStr& text, const char* tail) {
  const size_t length = std::char_traits<char>::length(tail);
  const size_t size = static_cast<size_t>(text.Length());
  return size >= length && std::char_traits<char>::compare(text.c_str() + size - length, tail, length) == 0;
}

}  // namespace

WizardBucket::~WizardBucket() = default;

void WizardBucket::Report(const ZVException& e, const char* text) { wizard->Report(e, text); }

void WizardBucket::SetFromFoundBucket(const CStr& name, int access, int disabled, const CStr& diskPassword,
                                      int account, const CStr& key, int type) {
  bucketName = name;
  bucketAccess = access;
  disabledFeatures = disabled;
  password = diskPassword;
  accountType = account;
  accessKey = key;
  bucketType = type;
  backupVaults.reset();
}

BucketConfig* WizardBucket::MakeBucketConfig(BucketConfig* existing, bool final) {
  if (bucketName.IsEmpty() || (accountType == 0 && accessKey.IsEmpty())) return nullptr;
  std::unique_ptr<BucketConfig> made;
  BucketConfig* config = existing;
  if (config == nullptr) {
    made = std::make_unique<BucketConfig>();
    config = made.get();
  }
  config->accountType.SetValue(static_cast<BucketAccountType>(accountType));
  config->accessKey.SetValue(accessKey);
  config->bucketName.SetValue(bucketName);
  config->bucketAccess.SetValue(bucketAccess);
  config->encryptionKey.SetValue(password);
  config->bucketDisabledFeatures.SetValue(disabledFeatures);
  if (final) {
    const int32_t setting = wizard->platform == 0 ? 0 : wizard->platform == 1 ? 1 : 2;
    config->networkDrive.Setting(setting).SetValue(driveLetter == kDriveDisabled ? CStr() : driveLetter);
    if (maxCacheSizeMB != 0) config->maxCacheSize.SetValue(maxCacheSizeMB);
    if (syncFolders != nullptr) {
      const bool hadEntries = !config->syncConfig.IsEmpty();
      config->syncConfig.RemoveAll();
      for (BackupDirectoryConfig* folder = syncFolders->GetHead(); folder != nullptr;
           folder = syncFolders->Next(folder)) {
        config->syncConfig.Append(new BackupDirectoryConfig(*folder, true));
      }
      if (hadEntries || !config->syncConfig.IsEmpty()) config->syncConfig.MarkModified();
    }
  }
  made.release();
  return config;
}

bool WizardBucket::BucketNeedsPassword() {
  if (checked_ && accessKey == checkedAccessKey_ && bucketName == checkedBucketName_ &&
      password == checkedPassword_ && wizard->proxyURL == checkedProxyURL_) {
    return checkedAnswer_;
  }
  std::unique_ptr<BucketConfig> config(MakeBucketConfig(nullptr, false));
  if (config == nullptr) return false;
  try {
    const bool answer = !wizard->manager->CheckBucketPassword(config.get(), password.c_str());
    checkedAccessKey_ = accessKey;
    checkedBucketName_ = bucketName;
    checkedPassword_ = password;
    checkedProxyURL_ = wizard->proxyURL;
    checkedAnswer_ = answer;
    checked_ = true;
    return answer;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool WizardBucket::CreateNewBucket(const CStr& name) {
  IZVManager* manager = wizard->manager;
  // A disk created under this name before (whose adding then failed) is not
  // created a second time.
  const bool created = bucketConfig != nullptr && !createdName_.IsEmpty() && createdName_ == name;
  if (!created) {
    bucketID = 0;
    try {
      bucketConfig.reset(manager->CreateBucket(bucketType, accountType, name.c_str(), location, accessKey.c_str()));
      ZV_ASSERT_TEXT(bucketConfig != nullptr, "bucketConfig != NULL");
      createdName_ = name;
    } catch (ZVException& e) {
      if (e.GetCode() == ZVCode::xHTTPBadResult && EndsWith(e.GetErrorDetails(), "BucketAlreadyExists")) {
        wizard->GetPrompter().ShowMessage(bucketType == 0 ? kCompatNameInUse : kNameInUse, kCreationFailed,
                                          PromptButtons::Ok, PromptIcon::Error);
      } else {
        e.AddStackFrame(__FILE__, __LINE__, "WizardBucket::CreateNewBucket");
        Report(e, kCreationFailed);
      }
      return false;
    }
  }
  bucketName = bucketConfig->bucketName.GetValue();
  if (accountType == 1 || accountType == 2) accessKey = bucketConfig->accessKey.GetValue();
  ZV_ASSERT_TEXT(MakeBucketConfig(bucketConfig.get(), false) != nullptr, "bucketConfig != NULL");

  if (!created || bucketConfig->bucketID.GetValue() == 0) {
    bucketID = 0;
    try {
      bucketID = manager->AddBucket(new BucketConfig(*bucketConfig, true));
    } catch (ZVException& e) {
      const ZVException* nested = e.GetNestedException();
      if (e.GetCode() == ZVCode::xBucketNotFound && nested != nullptr &&
          nested->GetCode() == ZVCode::xIncorrectBucketPassword) {
        wizard->GetPrompter().ShowMessage(kNameInUse, kCreationFailed, PromptButtons::Ok, PromptIcon::Error);
        return false;
      }
      throw;
    }
    bucketConfig->bucketID.SetValue(bucketID);
  } else {
    bucketID = bucketConfig->bucketID.GetValue();
  }

  if (!password.IsEmpty()) {
    try {
      if (!manager->ChangeBucketPassword(bucketID, password.c_str(), password.c_str(), encryptFilenames, nullptr)) {
        ZV_THROW(xFailed, "The service did not set the password of online disk %d", bucketID);
      }
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "WizardBucket::CreateNewBucket");
      Report(e, "Unable to set the online disk password");
      return false;
    }
  }
  return true;
}

int WizardBucket::ConfigureExistingBucket(bool final, bool* failed) {
  IZVManager* manager = wizard->manager;
  bucketID = 0;
  std::unique_ptr<BucketConfig> made(MakeBucketConfig(nullptr, final));
  if (made == nullptr) return 0;  // nothing to add; an earlier addition stays
  // The earlier addition: removed from the service now, added back when the
  // new one cannot be added, so that no disk goes missing.
  std::unique_ptr<BucketConfig> earlier = std::move(bucketConfig);
  if (earlier != nullptr) manager->RemoveBucket(earlier->bucketID.GetValue());
  bucketConfig = std::move(made);
  {
    ZorvikStringArray keys(bucketConfig->decryptionKeys.GetValues());
    keys.AppendAll(legacyKeys);
    bucketConfig->decryptionKeys.SetValues(keys);
  }
  try {
    bucketID = manager->AddBucket(new BucketConfig(*bucketConfig, true));
    bucketConfig->bucketID.SetValue(bucketID);
  } catch (ZVException& e) {
    bucketConfig.reset();
    if (!final && e.FindCode(ZVCode::xIncorrectBucketPassword) != nullptr) {
      bucketConfig = std::move(earlier);
      return 0;
    }
    Report(e, "Error adding online disk to configuration; please contact Zorvik Server Dazived support.");
    if (failed != nullptr) *failed = true;
    if (earlier != nullptr) {
      try {
        const int restored = manager->AddBucket(new BucketConfig(*earlier, true));
        earlier->bucketID.SetValue(restored);
        bucketConfig = std::move(earlier);
      } catch (ZVException& again) {
        ZREPORT(3, 2, again, "Unable to add online disk %! back to the configuration", bucketName);
      }
    }
    return 0;
  }

  if (final && backupJobConfig != nullptr && createNewBackup) {
    try {
      // The proxy answers 0 for a failure it swallowed.
      if (manager->AddBackupJob(bucketID, new BackupJobConfig(*backupJobConfig, true)) == 0) {
        ZV_THROW(xFailed, "The service did not add the backup job to online disk %d", bucketID);
      }
    } catch (ZVException& e) {
      Report(e, "Error adding backup job to online disk; please contact Zorvik Server Dazived support.");
      if (failed != nullptr) *failed = true;
    }
  }

  backupVaults.reset();
  if (bucketType == 2 || bucketType == 3) {
    try {
      backupVaults.reset(manager->GetBackupVaultList(bucketID));
    } catch (ZVException& e) {
      Report(e, "Error querying existing online disk info; please contact Zorvik Server Dazived support.");
    }
  }
  return bucketID;
}

void WizardBucket::SetSync(bool on) {
  if (!on) {
    syncFolders.reset();
  } else if (syncFolders == nullptr) {
    syncFolders = std::make_unique<ConfigList<BackupDirectoryConfig>>("syncConfig");
  }
}

void WizardBucket::SetBackupJob(bool on) {
  if (!on) {
    backupJobConfig.reset();
    return;
  }
  if (backupJobConfig != nullptr) return;
  backupJobConfig = std::make_unique<BackupJobConfig>();
  backupJobConfig->jobName.SetValue(GetComputerNameUTF8());
  backupJobConfig->backupJobType.SetValue(bucketType == 2 || bucketType == 3 ? bjtBlockBackup : bjtFileLevel);
}
