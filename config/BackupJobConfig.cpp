#include "config/BackupJobConfig.h"

#include <atomic>
#include <memory>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikSecurityUtil.h"

namespace {

std::atomic<int32_t> jobCounter{0};

constexpr int kJobGUIDDigits = 16;
constexpr const char* kJobDocumentRoot = "document";

}  // namespace

BackupJobConfig::BackupJobConfig() : ConfigAggregate("BackupJobConfig") {
  RegisterItems();
  char guid[kJobGUIDDigits + 1];
  RandomHexString(guid, kJobGUIDDigits);
  backupJobGUID.SetValue(guid);
}

BackupJobConfig::BackupJobConfig(const BackupJobConfig& source, bool keepModified)
    : ConfigAggregate(source, keepModified),
      jobName(source.jobName, keepModified),
      enabled(source.enabled, keepModified),
      backupJobID(source.backupJobID, keepModified),
      backupJobGUID(source.backupJobGUID, keepModified),
      schedule(source.schedule, keepModified),
      maxBackupMin(source.maxBackupMin, keepModified),
      runMissedAsap(source.runMissedAsap, keepModified),
      wakeFromSleep(source.wakeFromSleep, keepModified),
      autoCleanup(source.autoCleanup, keepModified),
      useSnapshots(source.useSnapshots, keepModified),
      ignoreTZChanges(source.ignoreTZChanges, keepModified),
      multipleUploads(source.multipleUploads, keepModified),
      scriptsEnabled(source.scriptsEnabled, keepModified),
      preBackupScript(source.preBackupScript, keepModified),
      postBackupScript(source.postBackupScript, keepModified),
      failureBackupScript(source.failureBackupScript, keepModified),
      customArchiveConfig(source.customArchiveConfig, keepModified),
      archiveConfig(source.archiveConfig, keepModified),
      archiveCleanupConfig(source.archiveCleanupConfig, keepModified),
      reportSummaries(source.reportSummaries, keepModified),
      reportLogs(source.reportLogs, keepModified),
      backupJobType(source.backupJobType, keepModified),
      backupDirectories(source.backupDirectories, keepModified),
      networkShares(source.networkShares, keepModified) {
  RegisterItems();
  AttachDirectories();
}

void BackupJobConfig::RegisterItems() {
  SetItems({&jobName,         &enabled,           &backupJobID,          &backupJobGUID,
            &schedule,        &maxBackupMin,      &runMissedAsap,        &wakeFromSleep,
            &autoCleanup,     &useSnapshots,      &ignoreTZChanges,      &multipleUploads,
            &customArchiveConfig, &archiveConfig, &archiveCleanupConfig, &backupDirectories,
            &reportSummaries, &reportLogs,        &networkShares,        &backupJobType,
            &scriptsEnabled,  &preBackupScript,   &postBackupScript,     &failureBackupScript});
}

void BackupJobConfig::AttachDirectories() {
  for (BackupDirectoryConfig* folder = backupDirectories.GetHead(); folder != nullptr; folder = folder->next) {
    folder->backupJobConfig = this;
  }
}

void BackupJobConfig::LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) {
  ConfigAggregate::LoadFromXML(parent, key, renumber);
  AttachDirectories();
  if (!renumber) return;
  for (BackupDirectoryConfig* folder = backupDirectories.GetHead(); folder != nullptr; folder = folder->next) {
    folder->backupDirectoryID.SetValue(BackupDirectoryConfig::NextDirectoryNumber());
  }
}

void BackupJobConfig::AddBackupDirectory(BackupDirectoryConfig* folder) {
  folder->backupJobConfig = this;
  folder->backupDirectoryID.SetValue(BackupDirectoryConfig::NextDirectoryNumber());
  backupDirectories.Append(folder);
}

NetworkShareConfig* BackupJobConfig::FindNetworkShare(const char* path) const {
  if (path == nullptr) return nullptr;
  return networkShares.FindFirst([path](const NetworkShareConfig& share) { return share.uncPath.GetValue() == path; });
}

bool BackupJobConfig::SetNetworkShareCredentials(const CStr& path, const CStr& user, const CStr& pass) {
  NetworkShareConfig* share = FindNetworkShare(path.c_str());
  if (share != nullptr) {
    share->username.SetValue(user);
    share->password.SetValue(pass);
    return true;
  }
  std::unique_ptr<NetworkShareConfig> added(new NetworkShareConfig());
  added->uncPath.SetValue(path);
  added->username.SetValue(user);
  added->password.SetValue(pass);
  networkShares.Append(added.release());
  return true;
}

CStr BackupJobConfig::ToXMLString() const {
  ZXMLDocument document;
  ZXMLElement* root = document.AddElement(nullptr, kJobDocumentRoot, nullptr);
  if (root == nullptr) ZV_THROW(xXMLCreationError, "%s", "Unable to create the backup job document");
  SaveToXML(root, nullptr);
  return document.ToString();
}

BackupJobConfig* BackupJobConfig::CreateFromXML(const CStr& text) {
  ZXMLDocument document;
  CStr error;
  if (!ParseSettingsText(document, text, error)) ZV_THROW(xXMLParseFailed, "Unable to parse backup config: %s", error);
  std::unique_ptr<BackupJobConfig> job(new BackupJobConfig());
  job->LoadFromXML(document.GetRoot(), nullptr, false);
  return job.release();
}

int32_t BackupJobConfig::NextJobNumber() { return NextConfigNumber(jobCounter); }
