#include "monitor/model/MainWindowCommands.h"

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/MainWindowText.h"
#include "monitor/model/MonitorManager.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

constexpr const char* kBackupInProgress = "Backup in progress";

bool IsServiceUnreachable(const ZVException& e) {
  return e.GetCode() == ZVCode::xServiceTransport || e.GetCode() == ZVCode::xGatewayTransport;
}

// The operations "Stop" and "Cancel Active Backup" end: searches, simple
// backups, restores and backup jobs.
bool IsStoppedByStopAll(int32_t type) {
  return type == otBackupSearch || type == otBackup || type == otRestore || type == otBlockBackup;
}

std::unique_ptr<BackupThreadSearchData> CopySearchData(const BackupThreadSearchData* source) {
  auto copy = std::make_unique<BackupThreadSearchData>(0, nullptr);
  if (source == nullptr) return copy;
  for (const BackupFile* file = source->GetFiles().GetHead(); file != nullptr; file = file->next) {
    BackupFile* added = copy->AddFile(file->localPath, file->remotePath, file->filename, file->fileSize,
                                      file->modifiedTime, file->fileStatus, file->flag);
    added->previousSize = file->previousSize;
  }
  copy->totalBackupSize = source->totalBackupSize;
  copy->ownerValue = source->ownerValue;
  return copy;
}

std::unique_ptr<DeletedFileList> CopyDeletedFiles(const DeletedFileList* source) {
  auto copy = std::make_unique<DeletedFileList>();
  if (source == nullptr) return copy;
  for (const DeletedFileEntry* entry = source->GetHead(); entry != nullptr; entry = entry->next) {
    copy->AddFile(entry->path, entry->isDir);
  }
  copy->bucketID = source->bucketID;
  copy->backupJobID = source->backupJobID;
  return copy;
}

}  // namespace

BackupFileListRecord::BackupFileListRecord() = default;
BackupFileListRecord::~BackupFileListRecord() = default;

MainWindowCommands::MainWindowCommands(IMainWindowCommandHost& host, IUserPrompter& prompter, IUrlOpener& opener,
                                       const std::map<int32_t, MenuAssoc>& menuAssocs)
    : host_(host), prompter_(prompter), opener_(opener), menuAssocs_(menuAssocs) {}

const MenuAssoc* MainWindowCommands::Find(int32_t id) const {
  const auto found = menuAssocs_.find(id);
  return found == menuAssocs_.end() ? nullptr : &found->second;
}

void MainWindowCommands::ReportFailure(ZVException& e, const char* handler, const char* text, int level, bool always,
                                       bool never) {
  e.AddStackFrame(__FILE__, __LINE__, handler);
  ZREPORT(level, 2, e, "%s", text);
  if (!never && (always || IsServiceUnreachable(e))) host_.ShowError(2, e, CStr(text));
}

// --- the disk's items -----------------------------------------------------------------

void MainWindowCommands::OnStartBackup(int32_t id) {
  const MenuAssoc* assoc = Find(id);
  if (assoc == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  try {
    GetManager()->RunBackup(assoc->bucketID, assoc->backupJobID);
    host_.RequestFastPolling();
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnStartBackup", "Unable to start backup", 2, false);
  }
}

void MainWindowCommands::OnCancelBackup(int32_t id) {
  const MenuAssoc* assoc = Find(id);
  if (assoc == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  try {
    if (assoc->backupJobID == 0) {
      StopAllRunningBackups();
    } else {
      GetManager()->CancelBackupRestore(assoc->bucketID, assoc->backupJobID);
    }
    host_.RequestFastPolling();
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnCancelBackup", "Unable to cancel backup", 2, false);
  }
}

void MainWindowCommands::StartSearch(int32_t id, bool preview) {
  const MenuAssoc* assoc = Find(id);
  if (assoc == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  try {
    if (GetManager()->StartBackupSearch(assoc->bucketID, assoc->backupJobID, preview ? previewKind_ : cleanupKind_)) {
      host_.RequestFastPolling();
      return;
    }
    prompter_.ShowMessage(preview ? "A backup is currently in progress. Please wait until it finishes or cancel it "
                                    "before running Backup Preview"
                                  : "A backup is currently in progress. Please wait until it finishes or cancel it "
                                    "before running Backup Cleanup",
                          kBackupInProgress, PromptButtons::Ok, PromptIcon::Information);
  } catch (ZVException& e) {
    if (preview) {
      ReportFailure(e, "ZVMFrame::OnMenuBackupPreview", "Error starting backup preview", 2, false);
    } else {
      ReportFailure(e, "ZVMFrame::OnMenuBackupCleanup", "Error running backup cleanup", 2, false);
    }
  }
}

void MainWindowCommands::OnMenuBackupPreview(int32_t id) { StartSearch(id, true); }
void MainWindowCommands::OnMenuBackupCleanup(int32_t id) { StartSearch(id, false); }

void MainWindowCommands::StartVaultTask(int32_t id, const char* handler, const char* question, const char* caption,
                                        bool (IZVManager::*start)(int32_t)) {
  const MenuAssoc* assoc = Find(id);
  if (assoc == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  try {
    if (prompter_.ShowMessage(question, caption, PromptButtons::OkCancel, PromptIcon::Question) != PromptAnswer::Ok) {
      return;
    }
    (GetManager()->*start)(assoc->bucketID);
  } catch (ZVException& e) {
    ReportFailure(e, handler, "Error running backup cleanup", 2, false);
  }
}

void MainWindowCommands::OnMenuBackupGC(int32_t id) {
  StartVaultTask(id, "ZVMFrame::OnMenuBackupGC",
                 "Zorvik Server Dazived automatically checks for expired data and removes it from your backup vault "
                 "once a week.\n\nWould you like to schedule an immediate cleanup?",
                 "Backup Vault Cleanup", &IZVManager::StartBackupGarbageCollection);
}

void MainWindowCommands::OnMenuBackupOptimization(int32_t id) {
  StartVaultTask(id, "ZVMFrame::OnMenuBackupOptimization",
                 "Zorvik Server Dazived will cleanup and optimize your backup vault to make it more efficient. This "
                 "can reduce the time it takes to run a backup job.\n\nPlease note that large backup vaults can take "
                 "a long time to optimize, and your entire backup database may need to be reuploaded.\n\nAre you "
                 "sure?",
                 "Backup Vault Optimization", &IZVManager::StartBackupOptimization);
}

void MainWindowCommands::OnMenuRestore(int32_t id) {
  const MenuAssoc* assoc = Find(id);
  if (assoc == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  host_.ShowRestoreDialog(assoc->bucketID);
}

void MainWindowCommands::OnMenuOpenWebInterface(int32_t id) {
  const MenuAssoc* assoc = Find(id);
  if (assoc == nullptr) return;
  try {
    const CStr url = GetManager()->GetWebAccessURLByBucketID(assoc->bucketID);
    // Only a web page opens: the address comes from the service.
    if (url.IsEmpty() || !IsOpenableWebAddress(url)) {
      ZV_THROW(xInvalidBucketID, "Unable to get web access URL for bucketID=%d", assoc->bucketID);
    }
    opener_.Open(url);
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnMenuOpenWebInterface", "Unable to get web access URL.", 3, false, true);
  }
}

void MainWindowCommands::OnMenuOpenNetworkDrive(int32_t id) {
  const MenuAssoc* assoc = Find(id);
  if (assoc == nullptr) return;
  try {
    const BucketConfig* disk =
        configuration_ == nullptr ? nullptr : configuration_->buckets.FindFirst([&](const BucketConfig& b) {
          return b.bucketID.GetValue() == assoc->bucketID;
        });
    if (disk == nullptr) ZV_THROW(xAssertFailed, "%s", "bucketConfig != NULL");
    const int32_t platform = GetManager()->GetPlatform();
    if (!disk->networkDrive.IsMountSettingSet(platform)) {
      ZV_THROW(xAssertFailed, "%s", "bucketConfig->networkDrive.IsEnabled(GetManager()->GetPlatform())");
    }
    // The drive is the disk's mount folder; only an existing local folder
    // is handed to the desktop.
    const CStr mountPath = disk->networkDrive.Setting(platform).GetValue();
    if (!IsOpenableFolder(mountPath) || !opener_.Open(mountPath)) {
      ZV_THROW(xInvalidPath, "The network drive's folder %! does not exist", mountPath);
    }
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnMenuOpenNetworkDrive", "Error opening network drive", 2, false);
  }
}

void MainWindowCommands::OnMenuRemapNetworkDrive(int32_t id) {
  const MenuAssoc* assoc = Find(id);
  if (assoc == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  try {
    GetManager()->RemapDrive(assoc->bucketID);
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnMenuRemapNetworkDrive", "Error remapping network drive", 3, true);
  }
}

void MainWindowCommands::ClearCache(int32_t id, const char* handler, int32_t cacheType, bool clear, bool confirm) {
  const MenuAssoc* assoc = Find(id);
  if (assoc == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  try {
    if (confirm &&
        prompter_.ShowMessage("This will remove all locally cached copies of your Zorvik Server Dazived files. Your "
                              "files will still be available from the remote storage.\nAre you sure you want to "
                              "continue?",
                              "Remove cached files confirmation", PromptButtons::YesNo,
                              PromptIcon::None) != PromptAnswer::Yes) {
      return;
    }
    GetManager()->ExpireClearCache(assoc->bucketID, cacheType, clear);
  } catch (ZVException& e) {
    ReportFailure(e, handler, "Error", 2, false, true);
  }
}

void MainWindowCommands::OnMenuExpireCache(int32_t id) {
  ClearCache(id, "ZVMFrame::OnMenuExpireCache", 0, false, false);
}

void MainWindowCommands::OnMenuDeleteDirCache(int32_t id) {
  ClearCache(id, "ZVMFrame::OnMenuDeleteDirCache", 1, true, false);
}

void MainWindowCommands::OnMenuDeleteFileCache(int32_t id) {
  ClearCache(id, "ZVMFrame::OnMenuDeleteFileCache", 2, true, true);
}

// --- fixed items, tools, links and buttons ------------------------------------------------

void MainWindowCommands::OnMenuCheckConsistency() {
  if (configuration_ == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  for (BucketConfig* disk = configuration_->buckets.GetHead(); disk != nullptr;
       disk = ConfigList<BucketConfig>::Next(disk)) {
    try {
      GetManager()->RunConsistencyCheck(disk->bucketID.GetValue());
    } catch (ZVException& e) {
      ReportFailure(e, "ZVMFrame::OnMenuCheckConsistency", "Error", 2, false, true);
    }
  }
  host_.RequestFastPolling();
}

void MainWindowCommands::OnMenuActivityReport() { opener_.Open(RedirectorUrl("3")); }

void MainWindowCommands::OnMenuOnlineManual() { opener_.Open(RedirectorUrl("servermanual")); }

void MainWindowCommands::OnCheckOnlineStatus() {
  try {
    ZVException* lastException = nullptr;
    GetManager()->IsOnline(false, lastException);
    delete lastException;
    host_.RequestFastPolling();
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnCheckOnlineStatus", "Error", 2, false, true);
  }
}

void MainWindowCommands::OnOfflineClick() {
  try {
    CStr text(
        "Zorvik Server Dazived is in offline mode due to failure to connect to the Internet.\nCheck your Internet "
        "connection and ensure that Zorvik Server Dazived is not being blocked by a firewall or proxy.\nWhen your "
        "Internet connection is restored, Zorvik Server Dazived will reconnect automatically within 60 seconds.\n\n");
    std::unique_ptr<ZVException> last(GetManager()->CopyLastOnlineException());
    if (last != nullptr) text += ZVException::GetDescription(0, last.get(), "Failed to connect to the Internet");
    host_.ShowTextWindow("Offline Mode", text, 0, 0);
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnOfflineClick", "Error", 2, false, true);
  }
}

CStr MainWindowCommands::HelpText() {
  return CStr(
             "Each online disk with a drive setting appears on this computer as a folder at its mount path: set it "
             "on the online disk's options page of the configuration (Help > Configure...), then use \"Open "
             "Network Drive\" in the disk's menu to open it.\n\nMore information on the drive is available at:\n\n") +
         RedirectorUrl("drivemapping") + "\n";
}

void MainWindowCommands::ShowHelpDialog() { host_.ShowTextWindow("Zorvik Server Dazived Help", HelpText(), 600, 400); }

void MainWindowCommands::StopAllRunningBackups() {
  if (configuration_ == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  try {
    for (BucketConfig* disk = configuration_->buckets.GetHead(); disk != nullptr;
         disk = ConfigList<BucketConfig>::Next(disk)) {
      const int32_t bucketID = disk->bucketID.GetValue();
      std::unique_ptr<OperationReport> report(GetManager()->GetActiveOperationReport(bucketID));
      if (report == nullptr) continue;
      for (const OperationReportEntry* entry = report->GetHead(); entry != nullptr; entry = entry->next) {
        const bool stopped = IsStoppedByStopAll(entry->opType) ||
                             (IsBackupDatabaseStep(entry->opType) && backupDisks_.count(bucketID) != 0);
        if (stopped) GetManager()->CancelActiveOperation(bucketID, entry->operationID);
      }
    }
    host_.RequestFastPolling();
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::StopAllRunningBackups", "Error stopping backups", 2, false);
  }
}

void MainWindowCommands::OnToolbarStart() {
  if (!host_.PassConfigurationLock()) return;
  try {
    if (backupRunning_) {
      StopAllRunningBackups();
    } else if (configuration_ != nullptr) {
      int32_t jobs = 0;
      int32_t firstDisk = 0, firstJob = 0;
      for (BucketConfig* disk = configuration_->buckets.GetHead(); disk != nullptr;
           disk = ConfigList<BucketConfig>::Next(disk)) {
        for (BackupJobConfig* job = disk->backupJobs.GetHead(); job != nullptr;
             job = ConfigList<BackupJobConfig>::Next(job)) {
          if (jobs++ == 0) {
            firstDisk = disk->bucketID.GetValue();
            firstJob = job->backupJobID.GetValue();
          }
        }
      }
      if (jobs == 0) {
        host_.ShowConfiguration(kBackupJobsPage, 0);
      } else if (jobs == 1) {
        GetManager()->RunBackup(firstDisk, firstJob);
      } else {
        host_.PopupStartBackupMenu();
      }
    }
    host_.RequestFastPolling();
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnToolbarStart", "Error starting backup", 2, false);
  }
}

void MainWindowCommands::OnToolbarPause() {
  if (configuration_ == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  try {
    int32_t jobs = 0;
    for (BucketConfig* disk = configuration_->buckets.GetHead(); disk != nullptr;
         disk = ConfigList<BucketConfig>::Next(disk)) {
      jobs += disk->backupJobs.GetCount();
    }
    if (jobs == 0) {
      host_.ShowConfiguration(kSimpleBackupPage, 0);
      return;
    }
    const bool enabled = GetManager()->IsAllBackupsEnabled();
    GetManager()->EnableAllBackups(!enabled);
    GetManager()->SaveConfig(2);
    host_.PostToolbarRefresh();
    host_.RequestFastPolling();
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnToolbarPause", "Error disabling backups", 2, false);
  }
}

void MainWindowCommands::OnToolbarSyncPause() {
  if (!host_.PassConfigurationLock()) return;
  try {
    const bool enabled = GetManager()->IsSyncEnabled();
    GetManager()->EnableSync(!enabled);
    host_.PostToolbarRefresh();
    host_.RequestFastPolling();
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMFrame::OnToolbarSyncPause", "Error applying setting to sync", 2, false);
  }
}

void MainWindowCommands::OnToolbarRestore() {
  if (configuration_ == nullptr) return;
  if (!host_.PassConfigurationLock()) return;
  const int32_t disks = configuration_->buckets.GetCount();
  if (disks == 1) {
    host_.ShowRestoreDialog(configuration_->buckets.GetHead()->bucketID.GetValue());
  } else if (disks > 1) {
    host_.PopupRestoreMenu();
  }
  host_.RequestFastPolling();
}

// --- preview and cleanup -------------------------------------------------------------------

void MainWindowCommands::OnBackupFileList(BackupThreadSearchData* searchData, DeletedFileList* deletedFiles,
                                          int32_t bucketID, int32_t backupJobID, int32_t notifyParam) {
  if (notifyParam != previewKind_ && notifyParam != cleanupKind_) return;
  auto record = std::make_unique<BackupFileListRecord>();
  record->searchData = CopySearchData(searchData);
  record->deletedFiles = CopyDeletedFiles(deletedFiles);
  record->bucketID = bucketID;
  record->backupJobID = backupJobID;
  host_.PostSearchComplete(notifyParam, std::move(record));
}

void MainWindowCommands::OnPreviewSearchComplete(std::unique_ptr<BackupFileListRecord> record) {
  if (record == nullptr) return;
  if (record->backupJobID == 0) ZV_THROW(xAssertFailed, "%s", "backupJobId != ADHOC_BACKUPID");
  const bool found = (record->deletedFiles != nullptr && record->deletedFiles->GetCount() > 0) ||
                     (record->searchData != nullptr && record->searchData->GetFileCount() > 0);
  if (!found) {
    prompter_.ShowMessage("No files found for backup", "Backup Preview Complete", PromptButtons::Ok,
                          PromptIcon::Information);
    return;
  }
  if (host_.ShowBackupPreview(*record) != kCommandResultOk) return;
  try {
    GetManager()->RunBackup(record->bucketID, record->backupJobID);
  } catch (ZVException& e) {
    if (e.GetCode() != ZVCode::xManagerNotAvailable) throw;
  }
}

void MainWindowCommands::OnCleanupSearchComplete(std::unique_ptr<BackupFileListRecord> record) {
  if (record == nullptr) return;
  record->searchData.reset();
  std::unique_ptr<DeletedFileList> list = std::move(record->deletedFiles);
  if (list == nullptr || list->GetCount() == 0) {
    prompter_.ShowMessage("No files found for cleanup", "Cleanup Complete", PromptButtons::Ok, PromptIcon::Information);
    return;
  }
  if (host_.ShowBackupCleanup(*list) != kCommandResultOk) return;
  try {
    // The list goes to the call, whatever its outcome.
    if (!GetManager()->StartBackupCleanup(list.release())) {
      prompter_.ShowMessage(
          "A backup is currently in progress. Please wait until it finishes or cancel it before "
          "running Backup Cleanup",
          kBackupInProgress, PromptButtons::Ok, PromptIcon::Information);
    }
  } catch (ZVException& e) {
    if (e.GetCode() != ZVCode::xManagerNotAvailable) throw;
  }
}
