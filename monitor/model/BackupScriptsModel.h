// The backup-scripts dialog without its window: the three script paths of a
// backup job (before the backup, after a successful one, after a failed or
// cancelled one), read from and written to the job of the caller's working
// copy of the configuration.
//
// The service runs these scripts on its machine with its own rights, so a
// path it is given must name the script exactly: an absolute path without
// control characters. An empty path means no script.
#ifndef ZORVIK_MONITOR_MODEL_BACKUPSCRIPTSMODEL_H
#define ZORVIK_MONITOR_MODEL_BACKUPSCRIPTSMODEL_H

#include "core/CStr.h"

class BackupJobConfig;

inline constexpr const char* kScriptPathRefused = "Please enter the full path of the script.";

struct BackupScriptPaths {
  CStr preBackup;
  CStr postBackup;
  CStr failure;
};

// Whether path may be stored as a script: empty, or absolute without
// control characters.
bool IsAcceptableScriptPath(const CStr& path);

BackupScriptPaths LoadBackupScripts(const BackupJobConfig& job);

// Stores the paths into job, each setting marked modified only when its
// value changes. Nothing is stored when a path is refused: false with
// kScriptPathRefused in message. job null: false, nothing to say.
bool StoreBackupScripts(BackupJobConfig* job, const BackupScriptPaths& paths, CStr& message);

#endif  // ZORVIK_MONITOR_MODEL_BACKUPSCRIPTSMODEL_H
