#include "monitor/model/ConfigureActions.h"

#include <memory>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ConfigureDialogModel.h"
#include "monitor/model/IUserPrompter.h"

namespace {

constexpr const char* kActionSource = "ZVMConfigureDialog";

// The page a job's parent node has: its disk's simple backup or vault page.
int32_t ParentPageOf(int32_t jobType) {
  if (jobType == bjtFileLevel) return pkSimpleBackup;
  if (jobType == bjtBlockBackup) return pkBackupVault;
  return pkBucketSettings;
}

int32_t DiskIdOf(const BackupJobConfig& job) {
  return job.bucketConfig != nullptr ? job.bucketConfig->bucketID.GetValue() : 0;
}

}  // namespace

bool IsConfigServiceLost(const ZVException& e) {
  for (const ZVException* link = &e; link != nullptr; link = link->GetNestedException()) {
    if (link->GetCode() == ZVCode::xServiceTransport || link->GetCode() == ZVCode::xGatewayTransport) return true;
  }
  return false;
}

ConfigureActions::ConfigureActions(ConfigureDialogModel& model, ConfigureActionSeams seams,
                                   std::function<void(int32_t, int32_t)> persist, std::function<void(int)> endDialog)
    : model_(model), seams_(std::move(seams)), persist_(std::move(persist)), endDialog_(std::move(endDialog)) {
  ZV_ASSERT(seams_.prompter != nullptr && seams_.reporter && seams_.askLegacyKeys);
}

bool ConfigureActions::PersistFirst(const char* action) {
  try {
    persist_(0, 0);
    return true;
  } catch (ZVException& e) {
    const CStr function = CStrFormat("ZVMConfigureDialog::%s", action);
    e.AddStackFrame(kActionSource, __LINE__, function.c_str());
    ZREPORT(2, 2, e, "%s", "Error applying new configuration settings");
    if (IsConfigServiceLost(e)) {
      endDialog_(kConfigureResultServiceLost);
    } else {
      seams_.reporter(2, e, "Error applying new configuration settings");
    }
    return false;
  }
}

void ConfigureActions::Show(ZVException& e, const char* function, const char* text, int traceLevel) {
  e.AddStackFrame(kActionSource, __LINE__, function);
  ZREPORT(traceLevel, 2, e, "%s", text);
  seams_.reporter(2, e, text);
}

void ConfigureActions::FastPolling() const {
  if (seams_.requestFastPolling) seams_.requestFastPolling();
}

void ConfigureActions::RemoveBackupJob(BackupJobConfig& job) {
  const int32_t diskID = DiskIdOf(job);
  const int32_t jobID = job.backupJobID.GetValue();
  // A persist that sends changes replaces this with no page.
  model_.RememberPage(ParentPageOf(job.backupJobType.GetValue()), diskID);
  if (!PersistFirst("RemoveBackupJob")) return;
  try {
    model_.GetManager()->RemoveBackupJob(diskID, jobID);
    model_.NoteActionSent();
  } catch (ZVException& e) {
    // The service keeps the job: say so rather than leave the person
    // believing it went.
    Show(e, "ZVMConfigureDialog::RemoveBackupJob", "Error removing the backup job", 2);
  }
  FastPolling();
}

bool ConfigureActions::RemoveBucket(BucketConfig& disk) {
  const int32_t diskID = disk.bucketID.GetValue();
  if (!PersistFirst("RemoveBucket")) return false;
  bool removed = false;
  try {
    model_.GetManager()->RemoveBucket(diskID);
    model_.NoteActionSent();
    removed = true;
  } catch (ZVException& e) {
    Show(e, "ZVMConfigureDialog::RemoveBucket", "Error removing the online disk", 2);
  }
  FastPolling();
  return removed;
}

void ConfigureActions::UpgradeBucket(BucketConfig& disk, const CStr& name, bool highSecurity, const CStr& password,
                                     bool encryptNames, bool deleteOld) {
  const int32_t diskID = disk.bucketID.GetValue();
  if (!PersistFirst("UpgradeBucket")) return;
  try {
    model_.GetManager()->UpgradeBucket(diskID, name.c_str(), highSecurity, password.c_str(), encryptNames, deleteOld);
  } catch (ZVException& e) {
    Show(e, "ZVMConfigureDialog::UpgradeBucket", "An error occurred while starting the online disk upgrade", 3);
    return;
  }
  model_.NoteActionSent();
  model_.SetClosing();
  endDialog_(kConfigureResultApplied);
}

void ConfigureActions::AddBucket(const BucketConfig& disk) {
  if (!PersistFirst("AddBucket")) return;
  try {
    const int32_t added = model_.GetManager()->AddBucket(new BucketConfig(disk, false));
    model_.NoteActionSent();
    if (added != 0) model_.RememberBucket(added);
  } catch (ZVException& e) {
    Show(e, "ZVMConfigureDialog::AddBucket", "Error adding new online disk", 3);
  }
  FastPolling();
}

bool ConfigureActions::CreateBackupJobWithConfig(BucketConfig& disk, BackupJobConfig* job, int32_t jobType) {
  std::unique_ptr<BackupJobConfig> taken(job);
  taken->backupJobType.SetValue(static_cast<BackupJobType>(jobType));
  if (!PersistFirst("CreateBackupJobWithConfig")) return false;
  BackupJobConfig* appended = nullptr;
  bool added = false;
  try {
    appended = taken.release();
    disk.AddBackupJob(appended);
    const int32_t answer =
        model_.GetManager()->AddBackupJob(disk.bucketID.GetValue(), new BackupJobConfig(*appended, false));
    if (answer == 0) ZV_THROW(xManagerNotAvailable, "%s", "The service did not add the backup job");
    model_.NoteActionSent();
    model_.RememberPage(ParentPageOf(jobType), disk.bucketID.GetValue());
    added = true;
  } catch (ZVException& e) {
    // The service has not got the job: it leaves the working copy too, so
    // OK does not send it as an edit.
    if (appended != nullptr) {
      disk.backupJobs.Remove(appended);
      delete appended;
    }
    Show(e, "ZVMConfigureDialog::CreateBackupJobWithConfig", "Error adding new backup job", 3);
  }
  FastPolling();
  return added;
}

void ConfigureActions::ManageLegacyKeys(BucketConfig& disk) {
  const std::optional<CStr> text = seams_.askLegacyKeys();
  if (!text || text->IsEmpty()) return;
  std::unique_ptr<ZorvikStringArray> keys(text->Split("\r\n", false));
  if (keys == nullptr || keys->GetCount() == 0) return;
  // The monitor never holds the disk's password: the person gives it, and
  // it protects the key file again.
  const std::optional<CStr> password =
      seams_.prompter->AskText("Enter the current password of this online disk:", "Manage Legacy Keys", CStr(), true);
  if (!password) return;
  const int32_t diskID = disk.bucketID.GetValue();
  try {
    if (model_.GetManager()->ChangeBucketPassword(diskID, password->c_str(), password->c_str(), false, keys.get())) {
      persist_(pkEncryption, diskID);
      model_.GetManager()->RestartKeyManagerForBucketByID(diskID);
      seams_.prompter->ShowMessage(CStrFormat("%d keys added.", keys->GetCount()), "Manage Legacy Keys",
                                   PromptButtons::Ok, PromptIcon::Information);
    } else {
      seams_.prompter->ShowMessage("The online disk password is incorrect", "Error", PromptButtons::Ok,
                                   PromptIcon::Error);
    }
  } catch (ZVException& e) {
    Show(e, "ZVMConfigureDialog::ManageLegacyKeys", "Unable to manage legacy keys", 3);
  }
}

void ConfigureActions::Logout() {
  const PromptAnswer answer = seams_.prompter->ShowMessage(
      "Zorvik Server Dazived will now erase its configuration from your system and start the First Time Setup "
      "Wizard.  A backup copy of your configuration will be saved.\n\nAre you sure you want to erase the Zorvik "
      "Server Dazived configuration from this computer?",
      "Confirm Remove Configuration", PromptButtons::OkCancel, PromptIcon::Question);
  if (answer != PromptAnswer::Ok) return;
  try {
    if (!seams_.clearConfig) ZV_THROW(xNotImplemented, "%s", "Erasing the configuration is not available");
    seams_.clearConfig();
  } catch (ZVException& e) {
    Show(e, "ZVMConfigureDialog::Logout", "Unable to erase configuration", 3);
  }
  endDialog_(kConfigureResultErase);
}
