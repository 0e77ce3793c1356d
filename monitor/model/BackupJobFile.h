// The file a backup job travels in from one machine to another: the job
// page exports it, the backup pages import it. Root element "BackupJob"
// holding the job's own element "BackupJobConfig" as the configuration
// model writes it.
//
// An imported file comes from outside: it is read only up to
// kMaxBackupJobFileBytes, and the passwords of network shares it may carry
// are dropped (they are entered again where the folders are chosen). An
// export is written to a temporary file beside the target and renamed over
// it, so a failure never leaves a partial file; it holds no password.
#ifndef ZORVIK_MONITOR_MODEL_BACKUPJOBFILE_H
#define ZORVIK_MONITOR_MODEL_BACKUPJOBFILE_H

#include <cstdint>
#include <vector>

#include "core/CStr.h"

class BackupJobConfig;

inline constexpr int64_t kMaxBackupJobFileBytes = int64_t{4} << 20;
inline constexpr const char* kBackupJobFileRoot = "BackupJob";
inline constexpr const char* kBackupJobFileFilter = "XML Files (*.xml)|*.xml|All files (*.*)|*.*";

// A new job read from the file at path (UTF-8): settings the file lacks keep
// their defaults, folders get new ids, share passwords are empty. The caller
// owns it. Throws 11 "xBadXML": "Unable to load %s." for a file that cannot
// be read, is too large or is not XML; "Unable to locate root XML element in
// %s." when the root is not "BackupJob" (any letter case).
BackupJobConfig* ReadBackupJobFile(const CStr& path);

// Writes the job (as the working copy holds it, modified marks included) to
// path. Throws 111 "xXMLCreationError" "Unable to create XML
// representation." or 16 "xFileWriteFailed" "Unable to save configuration to
// %s."; path is then as it was.
void WriteBackupJobFile(const BackupJobConfig& job, const CStr& path);

// The file name an export offers: the job's name and ".xml", or
// "backupjob.xml" for a job without a name.
CStr BackupJobFileName(const BackupJobConfig& job);

// The scripts a job would run (before, after, on failure), those set only.
std::vector<CStr> BackupJobScripts(const BackupJobConfig& job);
// The question an import asks before it keeps the job's scripts switched on:
// the three script paths.
CStr ImportScriptsQuestion(const BackupJobConfig& job);

#endif  // ZORVIK_MONITOR_MODEL_BACKUPJOBFILE_H
