#include "monitor/model/BackupJobFile.h"

#include <strings.h>
#include <sys/stat.h>

#include <memory>

#include "config/BackupJobConfig.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikPort.h"

namespace {

// Share passwords never travel in a job file.
void DropSharePasswords(BackupJobConfig& job) {
  for (NetworkShareConfig* share = job.networkShares.GetHead(); share != nullptr; share = share->next) {
    share->password.SetValue(CStr());
  }
}

}  // namespace

BackupJobConfig* ReadBackupJobFile(const CStr& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxBackupJobFileBytes) {
    ZV_THROW(xBadXML, "Unable to load %s.", path);
  }
  ZXMLDocument document;
  if (!document.ParseFile(path.c_str())) ZV_THROW(xBadXML, "Unable to load %s.", path);
  const ZXMLElement* root = document.GetRoot();
  if (root == nullptr || strcasecmp(root->GetName(), kBackupJobFileRoot) != 0) {
    ZV_THROW(xBadXML, "Unable to locate root XML element in %s.", path);
  }
  auto job = std::make_unique<BackupJobConfig>();
  job->LoadFromXML(root, nullptr, true);
  DropSharePasswords(*job);
  return job.release();
}

void WriteBackupJobFile(const BackupJobConfig& job, const CStr& path) {
  ZXMLDocument document;
  ZXMLElement* root = document.AddElement(nullptr, kBackupJobFileRoot, nullptr);
  if (root == nullptr) ZV_THROW(xXMLCreationError, "%s", "Unable to create XML representation.");
  BackupJobConfig copy(job, true);
  DropSharePasswords(copy);
  copy.SaveToXML(root, nullptr);
  const CStr text = document.ToString();
  if (TryWriteFileAtomically(path, text.c_str(), text.Length(), 0644) != 0) {
    ZV_THROW(xFileWriteFailed, "Unable to save configuration to %s.", path);
  }
}

CStr BackupJobFileName(const BackupJobConfig& job) {
  const CStr& name = job.jobName.GetValue();
  if (name.IsEmpty()) return CStr("backupjob.xml");
  return CStrFormat("%s.xml", name);
}

std::vector<CStr> BackupJobScripts(const BackupJobConfig& job) {
  std::vector<CStr> scripts;
  for (const ConfigString* script : {&job.preBackupScript, &job.postBackupScript, &job.failureBackupScript}) {
    if (!script->GetValue().IsEmpty()) scripts.push_back(script->GetValue());
  }
  return scripts;
}

CStr ImportScriptsQuestion(const BackupJobConfig& job) {
  const auto shown = [](const ConfigString& script) {
    return script.GetValue().IsEmpty() ? CStr("(none)") : script.GetValue();
  };
  return CStrFormat(
      "The imported backup job runs these scripts on this computer:\n\nBefore the backup: %s\nAfter the backup: "
      "%s\nAfter a failed backup: %s\n\nKeep these scripts switched on? Answer No to import the backup job with "
      "its scripts switched off.",
      shown(job.preBackupScript), shown(job.postBackupScript), shown(job.failureBackupScript));
}
