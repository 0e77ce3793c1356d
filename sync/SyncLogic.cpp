#include "sync/SyncLogic.h"

#include <strings.h>

#include "core/MD5Digest.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

namespace {

// The row of the decision table that (L, D, R) falls in; every combination
// has exactly one. Row numbers follow the table the three columns share.
int DecisionRow(int64_t l, int64_t d, int64_t r) {
  if (l == 0) {
    if (d == 0) return r == 0 ? 1 : 3;
    if (r == 0) return 4;
    return r == d ? 5 : 6;
  }
  if (d == 0) {
    if (r == 0) return 7;
    return r == l ? 8 : 9;
  }
  if (r == 0) return d == l ? 10 : 11;
  if (d == l) return r == l ? 2 : 12;
  if (r == l) return 13;
  if (r == d) return 14;
  return 15;
}

// Actions per row (index = row number; index 0 unused).
constexpr SyncFileLogicAction kFileBothWays[16] = {
    sfilaNone,         sfilaNone,     sfilaNone,     sfilaDownload, sfilaForget,       sfilaDeleteRemote,
    sfilaDownload,     sfilaUpload,   sfilaUpdateDb, sfilaConflict, sfilaDeleteLocal,  sfilaUpload,
    sfilaDownload,     sfilaUpdateDb, sfilaUpload,   sfilaConflict};
constexpr SyncFileLogicAction kFileRemoteMatchesLocal[16] = {
    sfilaNone,         sfilaNone,     sfilaNone,     sfilaDeleteRemote, sfilaForget, sfilaDeleteRemote,
    sfilaDeleteRemote, sfilaUpload,   sfilaUpdateDb, sfilaUpload,       sfilaUpload, sfilaUpload,
    sfilaUpload,       sfilaUpdateDb, sfilaUpload,   sfilaUpload};
constexpr SyncFileLogicAction kFileLocalMatchesRemote[16] = {
    sfilaNone,        sfilaNone,        sfilaNone,     sfilaDownload, sfilaForget,      sfilaDownload,
    sfilaDownload,    sfilaDeleteLocal, sfilaUpdateDb, sfilaDownload, sfilaDeleteLocal, sfilaDeleteLocal,
    sfilaDownload,    sfilaUpdateDb,    sfilaDownload, sfilaDownload};

}  // namespace

const SyncFolderLogicAction SyncLogic::kFolderBothWays[8] = {
    sfolaNone,       sfolaCreateLocal, sfolaForget,      sfolaDeleteRemote,
    sfolaCreateRemote, sfolaUpdateDb,  sfolaDeleteLocal, sfolaNone};
const SyncFolderLogicAction SyncLogic::kFolderRemoteMatchesLocal[8] = {
    sfolaNone,         sfolaDeleteRemote, sfolaForget,       sfolaDeleteRemote,
    sfolaCreateRemote, sfolaUpdateDb,     sfolaCreateRemote, sfolaNone};
const SyncFolderLogicAction SyncLogic::kFolderLocalMatchesRemote[8] = {
    sfolaNone,        sfolaCreateLocal, sfolaForget,      sfolaCreateLocal,
    sfolaDeleteLocal, sfolaUpdateDb,    sfolaDeleteLocal, sfolaNone};

SyncFileLogicAction SyncLogic::GetSyncFileLogicActionBothWays(int64_t local, int64_t recorded, int64_t remote) {
  return kFileBothWays[DecisionRow(local, recorded, remote)];
}

SyncFileLogicAction SyncLogic::GetSyncFileLogicActionRemoteMatchesLocal(int64_t local, int64_t recorded,
                                                                        int64_t remote) {
  return kFileRemoteMatchesLocal[DecisionRow(local, recorded, remote)];
}

SyncFileLogicAction SyncLogic::GetSyncFileLogicActionLocalMatchesRemote(int64_t local, int64_t recorded,
                                                                        int64_t remote) {
  return kFileLocalMatchesRemote[DecisionRow(local, recorded, remote)];
}

SyncFileLogicAction SyncLogic::GetSyncFileLogicAction(int32_t syncDirection, int64_t local, int64_t recorded,
                                                      int64_t remote) {
  switch (syncDirection) {
    case kRemoteMatchesLocal:
      return GetSyncFileLogicActionRemoteMatchesLocal(local, recorded, remote);
    case kLocalMatchesRemote:
      return GetSyncFileLogicActionLocalMatchesRemote(local, recorded, remote);
    default:
      return GetSyncFileLogicActionBothWays(local, recorded, remote);
  }
}

SyncFolderLogicAction SyncLogic::GetSyncFolderLogicAction(int32_t syncDirection, bool localExists, bool rowExists,
                                                          bool remoteExists) {
  const int32_t index = FolderIndex(localExists, rowExists, remoteExists);
  switch (syncDirection) {
    case kRemoteMatchesLocal:
      return kFolderRemoteMatchesLocal[index];
    case kLocalMatchesRemote:
      return kFolderLocalMatchesRemote[index];
    default:
      return kFolderBothWays[index];
  }
}

SyncFileLogicAction SyncLogic::ApplyShortCircuit(SyncFileLogicAction action, const CStr& localPath, int64_t localSize,
                                                 const CStr& remotePath, int64_t remoteSize, const char* remoteMd5) {
  if (!MayShortCircuit(action) || localSize != remoteSize) return action;
  if (remoteMd5 == nullptr || *remoteMd5 == '\0') {
    ZTRACE(3, "No MD5 hash for %s", remotePath);
    return action;
  }
  bool same = false;
  try {
    MD5Digest digest;
    if (digest.UpdateFromFile(localPath)) {
      CStr localMd5;
      digest.Finish(localMd5);
      same = strcasecmp(localMd5.c_str(), remoteMd5) == 0;
    }
  } catch (ZVException&) {
    same = false;  // an unreadable file is simply transferred
  }
  if (same) {
    ZTRACE(5, "Sync: Action changed to short-circuit for %s", localPath);
    return sfilaShortCircuit;
  }
  ZTRACE(5, "Sync: Files hashed as different for %s", localPath);
  return action;
}
