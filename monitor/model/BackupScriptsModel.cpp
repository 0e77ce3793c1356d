#include "monitor/model/BackupScriptsModel.h"

#include "config/BackupJobConfig.h"
#include "core/platform/ZorvikPathChars.h"

bool IsAcceptableScriptPath(const CStr& path) {
  if (path.IsEmpty()) return true;
  if (path.c_str()[0] != kPathSeparator) return false;
  for (uint32_t i = 0; i < path.Length(); ++i) {
    const auto c = static_cast<unsigned char>(path.c_str()[i]);
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

BackupScriptPaths LoadBackupScripts(const BackupJobConfig& job) {
  return {job.preBackupScript.GetValue(), job.postBackupScript.GetValue(), job.failureBackupScript.GetValue()};
}

bool StoreBackupScripts(BackupJobConfig* job, const BackupScriptPaths& paths, CStr& message) {
  message.Empty();
  if (job == nullptr) return false;
  for (const CStr* path : {&paths.preBackup, &paths.postBackup, &paths.failure}) {
    if (!IsAcceptableScriptPath(*path)) {
      message = kScriptPathRefused;
      return false;
    }
  }
  job->preBackupScript.SetValue(paths.preBackup);
  job->postBackupScript.SetValue(paths.postBackup);
  job->failureBackupScript.SetValue(paths.failure);
  return true;
}
