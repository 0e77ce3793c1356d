// SyncLogic: the three-way decision of folder sync.
//
// For every path a sync pass compares three facts: the local time L, the time
// D recorded in ".sync.db" when the path was last in sync, and the remote time
// R. Each is Unix seconds, 0 meaning "absent". The decision is by equality
// only: no ordering of times is ever used, so a remote file is downloaded
// because it differs from the recorded state, not because it is newer.
//
// One function per sync direction picks a file action; folders use a fixed
// table per direction, indexed by 4 x (local exists) + 2 x (row exists) +
// (remote exists). Everything here is pure: no state, no input or output, no
// failure path.
#pragma once

#include <cstdint>

#include "core/CStr.h"

enum SyncFileLogicAction : int32_t {
  sfilaNone = 0,
  sfilaDownload = 1,
  sfilaUpload = 2,
  sfilaDeleteLocal = 3,
  sfilaDeleteRemote = 4,
  sfilaUpdateDb = 5,
  sfilaForget = 6,
  sfilaConflict = 7,
  // Set by the sync job only, never by a decision: a planned transfer is
  // skipped because both sides hold the same content.
  sfilaShortCircuit = 8,
};

enum SyncFolderLogicAction : int32_t {
  sfolaNone = 0,
  sfolaCreateLocal = 1,
  sfolaCreateRemote = 2,
  sfolaDeleteLocal = 3,
  sfolaDeleteRemote = 4,
  sfolaUpdateDb = 5,
  sfolaForget = 6,
};

class SyncLogic {
 public:
  // syncDirection values of a sync folder; any other value means both ways.
  static constexpr int32_t kRemoteMatchesLocal = 1;
  static constexpr int32_t kLocalMatchesRemote = 2;

  static SyncFileLogicAction GetSyncFileLogicActionBothWays(int64_t local, int64_t recorded, int64_t remote);
  static SyncFileLogicAction GetSyncFileLogicActionRemoteMatchesLocal(int64_t local, int64_t recorded,
                                                                      int64_t remote);
  static SyncFileLogicAction GetSyncFileLogicActionLocalMatchesRemote(int64_t local, int64_t recorded,
                                                                      int64_t remote);
  // The file decision of a sync direction.
  static SyncFileLogicAction GetSyncFileLogicAction(int32_t syncDirection, int64_t local, int64_t recorded,
                                                    int64_t remote);

  static int32_t FolderIndex(bool localExists, bool rowExists, bool remoteExists) {
    return (localExists ? 4 : 0) + (rowExists ? 2 : 0) + (remoteExists ? 1 : 0);
  }
  // The folder decision of a sync direction.
  static SyncFolderLogicAction GetSyncFolderLogicAction(int32_t syncDirection, bool localExists, bool rowExists,
                                                        bool remoteExists);

  // The constant folder tables, 8 entries each.
  static const SyncFolderLogicAction kFolderBothWays[8];
  static const SyncFolderLogicAction kFolderRemoteMatchesLocal[8];
  static const SyncFolderLogicAction kFolderLocalMatchesRemote[8];

  // Whether a planned action (download, upload or conflict) may become
  // sfilaShortCircuit at all; the content test itself is the job's.
  static bool MayShortCircuit(SyncFileLogicAction action) {
    return action == sfilaDownload || action == sfilaUpload || action == sfilaConflict;
  }

  // The same-content test of a path both sides have: a download, upload or
  // conflict becomes sfilaShortCircuit when the sizes are equal, the remote
  // entry carries an "md5" (remoteMd5, null or empty when it does not) and
  // the local file's MD5 equals it in any letter case. Any other action, and
  // a local file that cannot be read, keep the action. Reads the file.
  static SyncFileLogicAction ApplyShortCircuit(SyncFileLogicAction action, const CStr& localPath, int64_t localSize,
                                               const CStr& remotePath, int64_t remoteSize, const char* remoteMd5);
};
