// What the monitor does when the service's sync engine asks it to remove a
// local file or folder ("moveToTrashOrDelete"): the path goes to the
// desktop's trash, never away for good, and only when
//   - the service runs on this computer (a direct link or standalone; a
//     path sent over the relay names another computer's files), and
//   - the path, with its parent folder resolved (realpath), lies inside a
//     sync folder of the configuration: no "..", no symbolic link that
//     leads out of the folder, not the sync folder itself.
// A refused or failed move leaves the file and writes the trace line
// "Sync: Could not delete file ..." at level 3.
#ifndef ZORVIK_MONITOR_MODEL_SYNCEDFILETRASH_H
#define ZORVIK_MONITOR_MODEL_SYNCEDFILETRASH_H

#include "core/CStr.h"

class GlobalConfig;

// The resolved path to move when path may be moved; empty when refused.
CStr ResolveSyncedFilePath(const CStr& path, const GlobalConfig& configuration);

// Moves path to the trash under the rules above; true when it was moved.
bool DeleteSyncedFile(const CStr& path, const GlobalConfig* configuration, bool serviceIsLocal);

#endif  // ZORVIK_MONITOR_MODEL_SYNCEDFILETRASH_H
