// The vault's backup events: one JSON document per start and end of a
// backup, cleanup, restore or chunk validation.
#include <ctime>

#include "backup/BackupReports.h"
#include "backup/BlockBackupManager.h"
#include "core/ZorvikJSON.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr int32_t kEventProductID = 19;
constexpr int32_t kEventProductVersion = 97;
constexpr int32_t kEventPlatformID = 1;

// Job fields come from the job for backups, cleanups and optimisations only.
bool CarriesJobFields(int32_t type) {
  return type == otBackupCleanup || type == otBlockBackup || type == otBackupOptimization;
}

}  // namespace

void BlockBackupManager::NotifyOperationEvent(BackupOperation& operation, const char* tag, const char* message,
                                              const CStr& details) {
  SendOperationEvent(operation, nullptr, 1, tag, message, details);
}

void BlockBackupManager::NotifyOperationEvent(BackupOperation& operation, const BackupJobConfig* jobConfig,
                                              const char* tag, const char* message, const CStr& details) {
  SendOperationEvent(operation, CarriesJobFields(operation.type.load()) ? jobConfig : nullptr, 1, tag, message,
                     details);
}

void BlockBackupManager::NotifyOperationEvent(BackupOperation& operation,
                                              const std::vector<std::unique_ptr<BackupJobConfig>>& jobConfigs,
                                              const char* tag, const char* message, const CStr& details) {
  const bool withJobs = CarriesJobFields(operation.type.load());
  const int32_t count = withJobs ? static_cast<int32_t>(jobConfigs.size()) : 1;
  const BackupJobConfig* only = withJobs && jobConfigs.size() == 1 ? jobConfigs.front().get() : nullptr;
  SendOperationEvent(operation, only, count, tag, message, details);
}

void BlockBackupManager::SendOperationEvent(BackupOperation& operation, const BackupJobConfig* jobConfig,
                                            int32_t jobCount, const char* tag, const char* message,
                                            const CStr& details) {
  try {
    if (operation.eventID.IsEmpty()) {
      char guid[64] = {};
      NewGUIDString(guid);
      operation.eventID = CStr(guid);
    }
    const VaultEventSettings settings = eventSettings ? eventSettings() : VaultEventSettings();

    CStr json("{\"loginticket\":");
    AppendJSONString(json, settings.loginTicket.View());
    json.Append(",\"uuid\":");
    AppendJSONString(json, operation.eventID.View());
    json.Append(",\"bucket_name\":");
    AppendJSONString(json, settings.bucketName.View());
    json.Append(",\"backup_guid\":");
    AppendJSONString(json, vaultGUID.View());
    json.Append(",\"backup_job_name\":");
    AppendJSONString(json, jobConfig != nullptr ? jobConfig->jobName.GetValue().View() : std::string_view());
    json.AppendFormat(",\"retention_period\":%d,\"backup_schedule\":%d,\"backup_job_config_count\":%d",
                      jobConfig != nullptr ? jobConfig->archiveCleanupConfig.archiveDuration.GetValue() : 0,
                      jobConfig != nullptr ? jobConfig->schedule.interval.GetNumber() : -1, jobCount);
    json.Append(",\"machine_id\":");
    AppendJSONString(json, settings.machineID.View());
    json.Append(",\"computer_name\":");
    AppendJSONString(json, settings.computerName.View());
    json.AppendFormat(",\"product_id\":%d,\"product_version\":%d,\"platform_id\":%d,\"timestamp\":%lld",
                      kEventProductID, kEventProductVersion, kEventPlatformID, static_cast<int64_t>(time(nullptr)));
    if (!details.IsEmpty()) {
      const CStr member = CStrFormat("{%!}", details);
      if (IsValidJSON(member.View())) {
        json.Append(",");
        AppendJSONString(json, CStrFormat("%s_result", tag).View());
        json.Append(":");
        json.Append(member);
      } else {
        ZTRACE(3, "Backup event %s/%s: details left out, they are not valid JSON", tag, message);
      }
    }
    json.Append("}");

    const CStr path = CStrFormat("/api/event?tag=%!&message=%!", URLEncode(tag, false, true),
                                 URLEncode(message, false, true));
    NotifyBackupEvent(settings.proxyURL, path, json);
  } catch (...) {
    ReportEscapedException(std::current_exception(), "Could not send a backup event",
                           "BlockBackupManager::NotifyOperationEvent", true);
  }
}
