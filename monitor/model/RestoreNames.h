// Names and paths of the restore windows: archived-version names of a
// listing, which listed names may be shown at all, the destination a restore
// writes to on the service's machine, and the chooser's path of that machine.
//
// Names listed by a vault or an online disk are outside input. A name whose
// own part (after its last separator) is empty, "." or "..", or holds NUL or
// a control character, is never shown and never becomes part of a target, so
// a target built here always lies under the destination it was built for.
// The service checks what it is given again.
#ifndef ZORVIK_MONITOR_MODEL_RESTORENAMES_H
#define ZORVIK_MONITOR_MODEL_RESTORENAMES_H

#include <cstdint>
#include <optional>
#include <vector>

#include "core/CStr.h"

// The service's platform as GetPlatform answers it: 0 uses backslashes and
// drive letters, any other value forward slashes.
inline char ServiceSeparator(int32_t platform) { return platform == 0 ? '\\' : '/'; }

// "ARCHIVE<digits>-name" and "._ARCHIVE<digits>-name" are archived versions:
// the shown name is what follows the first '-', the time the digits (read as
// a signed 32-bit number). Any other name is shown unchanged with time 0.
struct ArchivedName {
  CStr shownName;
  int32_t archiveTime = 0;
  bool archived = false;
};
ArchivedName ParseArchivedName(const CStr& baseName);

// The "Item to Restore" text of a file listed by an online disk: a path
// inside the disk's version archive (archivePath, e.g. "/~VersionArchive")
// is shown as the file's own path, its archived name as the file's name and
// versionTime (the archive time as the lists show it) after it:
// "/~VersionArchive/docs/ARCHIVE1765900000-a.txt" becomes "/docs/a.txt
// (version of <versionTime>)". Any other path is shown as it is.
CStr ShownRestoreItem(const CStr& remotePath, const CStr& archivePath, const CStr& versionTime);

// The part of path after its last backslash, then after its last '/'.
CStr OwnNameOf(const CStr& path);

// False for a listed name whose own part is "", "." or "..", or that holds
// NUL (anywhere) or a control character (below 0x20, or 0x7f) in its own part;
// the root "/" itself is shown.
bool IsShowableListedName(const CStr& name);

// The original folder of a backed-up folder on this service: the path when
// it is written in the service's form (a drive colon or a backslash for
// platform 0; forward slashes, or empty, for the others), else empty.
CStr OriginalFolderFor(const CStr& path, int32_t platform);

// The target of a folder or file restored into destination: destination,
// the service's separator unless destination ends with it, and the item's
// own name with the characters no file name may hold removed. None when the
// own name is not showable, or is empty, "." or ".." once cleaned.
std::optional<CStr> BuildRestoreTarget(const CStr& destination, const CStr& itemPath, int32_t platform);

// The path of a file listed in the folder itemPath of a vault: a backslash
// joins it when itemPath is not empty and does not begin with '/', else '/'.
CStr JoinListedFilePath(const CStr& itemPath, const CStr& fileName);

// The remote chooser's path of components on the service: "/a/b" ("/" for
// none); for platform 0 without the leading '/' and with backslashes ("" for
// none, "C:\Users").
CStr RemoteChooserPath(const std::vector<CStr>& components, int32_t platform);

// A name for a new folder: not empty, not "." or "..", no separator of
// either form, no NUL or control character.
bool IsAcceptableNewFolderName(const CStr& name);

// True when the share's path (both lower-cased by the caller) holds path:
// equal, or path continues with a backslash after it.
bool ShareHoldsPath(const CStr& sharePath, const CStr& path);

#endif  // ZORVIK_MONITOR_MODEL_RESTORENAMES_H
