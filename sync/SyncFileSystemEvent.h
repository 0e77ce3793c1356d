// SyncFileSystemEvent: one change of a sync folder, described on both sides:
// the local path ("/" separated, under the folder's directoryName) and the
// online-disk path (under its basePath). The change sources make them, the
// sync manager queues them (as folder events) and a sync pass is limited to
// the folder one names.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "onlinedisk/types/FileChangeEvent.h"

// How the entry changed (fso); the entry kinds (fse) are fseFolder and
// fseFile of FileChangeEvent.
enum SyncFileSystemOperation : int32_t {
  fsoModified = 1,
  fsoDeleted = 2,
  fsoMoved = 3,
  fsoCreated = 4,
};

// Where the change was seen.
enum SyncFileSystemSide : int32_t {
  fssUnknown = 0,
  fssLocal = 1,   // the given path was localPath
  fssRemote = 2,  // the given path was remotePath
};

// The other side of path, which begins with the base of its own side: for
// the local side the remote path is remoteBase followed by what comes after
// localBase, local separators made remote ones; for any other side the
// reverse. The path itself is stored unchanged on its own side.
void TranslateSyncPath(const CStr& path, int32_t side, const CStr& localBase, const CStr& remoteBase,
                       CStr& localPath, CStr& remotePath);
// A sync folder's path as the change sources keep it: without trailing
// separators, so that the root becomes the empty text.
CStr SyncFolderPathWithoutSeparator(const CStr& path, char separator);
// True when path is folder (kept as above) or lies below it. The empty
// folder (a root) holds every path. Names that merely begin with the
// folder's name ("/Sync2" for "/Sync") are not below it.
bool IsSyncFolderPath(const CStr& folder, const CStr& path, char separator);

struct SyncFileSystemEvent {
  // The event of path seen on side; the paths of both sides come from
  // TranslateSyncPath with the sync folder's bases. The old paths stay empty.
  static SyncFileSystemEvent Create(int32_t bucketID, bool modified, int32_t fse, int32_t fso, const CStr& path,
                                    int32_t side, const CStr& localBase, const CStr& remoteBase);


  CStr localPath;
  CStr remotePath;
  CStr oldLocalPath;   // a move: the local path before it; else empty
  CStr oldRemotePath;  // a move: the online-disk path before it; else empty
  int32_t bucketID = 0;
  bool modified = false;  // the underlying change was a modification (fso 1)
  int32_t fse = fseFolder;
  int32_t fso = fsoModified;
  int32_t side = fssUnknown;

  // Equal side, fse, fso and the four paths byte for byte; bucketID and
  // modified are not compared.
  bool IsEqual(const SyncFileSystemEvent& other) const {
    return side == other.side && fse == other.fse && fso == other.fso && localPath == other.localPath &&
           remotePath == other.remotePath && oldLocalPath == other.oldLocalPath &&
           oldRemotePath == other.oldRemotePath;
  }
};
