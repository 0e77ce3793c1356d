// SyncFileSystemEvent: one change of a sync folder, as the change sources
// hand it to the sync manager. Every event names the changed entry on both
// sides of its sync folder: the local path (local separators) and the path
// on the online disk ("/" separated), and for a move the two paths it had
// before. The change sources build it from the path on the side where they
// saw the change; TranslateSyncPath gives the other side.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "onlinedisk/types/FileChangeEvent.h"

// What changed: fseFolder (1) or fseFile (2), the entry kinds of
// FileChangeEvent. How it changed:
enum SyncFileSystemOperation : int32_t {
  fsoModified = 1,
  fsoDeleted = 2,
  fsoMoved = 3,
  fsoCreated = 4,
};

// Where the change was seen: the path an event was made from is its
// localPath (local) or its remotePath (remote).
enum SyncEventSide : int32_t {
  kSyncSideLocal = 1,
  kSyncSideRemote = 2,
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
  SyncFileSystemEvent() = default;
  // The event of path seen on side; the paths of both sides come from
  // TranslateSyncPath with the sync folder's bases. The old paths stay empty.
  SyncFileSystemEvent(int32_t bucketID, bool modified, int32_t fse, int32_t fso, const CStr& path, int32_t side,
                      const CStr& localBase, const CStr& remoteBase);

  // Equal when side, fse, fso and the four paths are equal byte for byte;
  // bucketID and modified are not compared.
  bool operator==(const SyncFileSystemEvent& other) const;

  CStr localPath;
  CStr remotePath;
  CStr oldLocalPath;   // a move's local path before it; else empty
  CStr oldRemotePath;  // a move's online-disk path before it; else empty
  int32_t bucketID = 0;
  bool modified = false;  // the underlying change was a modification
  int32_t fse = fseFile;
  int32_t fso = fsoModified;
  int32_t side = kSyncSideLocal;
};
