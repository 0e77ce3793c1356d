#include "sync/SyncFileSystemEvent.h"

#include "core/ZorvikPaths.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

// base followed by path without its first baseLength bytes, with every from
// turned into to in the part taken from path.
CStr Rebase(const CStr& path, uint32_t baseLength, const CStr& base, char from, char to) {
  CStr result = base;
  if (baseLength < path.Length()) {
    CStr rest;
    path.Mid(baseLength, path.Length() - baseLength, rest);
    if (from != to) rest.ReplaceChar(from, to);
    result.Append(rest);
  }
  return result;
}

}  // namespace

CStr SyncFolderPathWithoutSeparator(const CStr& path, char separator) {
  uint32_t length = path.Length();
  while (length > 0 && path[length - 1] == separator) --length;
  return CStr(path.c_str(), static_cast<size_t>(length), 0);
}

bool IsSyncFolderPath(const CStr& folder, const CStr& path, char separator) {
  return folder.IsEmpty() || IsPathUnder(folder, path, separator);
}

void TranslateSyncPath(const CStr& path, int32_t side, const CStr& localBase, const CStr& remoteBase,
                       CStr& localPath, CStr& remotePath) {
  if (side == fssLocal) {
    localPath = path;
    remotePath = Rebase(path, localBase.Length(), remoteBase, kPathSeparator, kRemotePathSeparator);
  } else {
    remotePath = path;
    localPath = Rebase(path, remoteBase.Length(), localBase, kRemotePathSeparator, kPathSeparator);
  }
}

SyncFileSystemEvent SyncFileSystemEvent::Create(int32_t bucketID, bool modified, int32_t fse, int32_t fso,
                                                const CStr& path, int32_t side, const CStr& localBase,
                                                const CStr& remoteBase) {
  SyncFileSystemEvent event;
  event.bucketID = bucketID;
  event.modified = modified;
  event.fse = fse;
  event.fso = fso;
  event.side = side;
  TranslateSyncPath(path, side, localBase, remoteBase, event.localPath, event.remotePath);
  return event;
}
