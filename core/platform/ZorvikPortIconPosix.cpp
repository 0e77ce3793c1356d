// Explorer integration on a system without that shell: recorded refreshes,
// the desktop.ini file, and the drive-icon keys in the registry store.
#include <cctype>
#include <mutex>

#include "core/RegistryKey.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikPortIcon.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPosixPath.h"

namespace {

constexpr const char* kDesktopIniLowerName = "desktop.ini";
constexpr int32_t kLastVersionWithoutDriveIcons = 3;

struct ShellNotificationLog {
  std::mutex lock;
  ShellNotification last;
  int32_t count = 0;
};

ShellNotificationLog& TheShellNotificationLog() {
  static ShellNotificationLog log;
  return log;
}

void RecordShellNotification(int32_t event, const CStr& path) {
  ShellNotificationLog& log = TheShellNotificationLog();
  std::lock_guard<std::mutex> guard(log.lock);
  log.last.event = event;
  log.last.path = path;
  ++log.count;
}

int32_t SyncFolderIconNumber() {
  return GetWindowsVersion() < 4 ? kSyncFolderIconNumberBeforeVersion4 : kSyncFolderIconNumber;
}

bool IsDriveLetter(char letter) { return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'); }

CStr DriveIconKeyPath(char letter) {
  CStr path(kDriveIconsKey);
  path.Append(kRegistryKeySeparator);
  path.Append(letter);
  path.Append(kRegistryKeySeparator);
  path.Append(kDriveIconValueKey);
  return path;
}

// Opens a key of the machine store, first creating it with every missing key
// above it. The store starts empty, so unlike on the system this was designed
// around even the parents of the DriveIcons key may be missing.
bool OpenCreatingMachineKey(RegistryKey& key, const CStr& path, RegistryAccess access) {
  if (key.Open(RegistryRoot::kLocalMachine, path.c_str(), access)) return true;
  RegistryKey root;
  if (!root.Open(RegistryRoot::kLocalMachine, "", RegistryAccess::kRead) || !root.CreateSubkey(path.c_str())) {
    return false;
  }
  root.Close();
  return key.Open(RegistryRoot::kLocalMachine, path.c_str(), access);
}

}  // namespace

void RefreshFileOverlayIcons(const char* updatedPath, int32_t kind, int32_t operation) {
  ZV_ASSERT(updatedPath != NULL);
  if (!IsConvertiblePath(updatedPath)) return;
  const bool deleted = operation == kOverlayOperationDeleted;
  bool isFile = kind == kOverlayKindFile;
  if (kind == kOverlayKindUnknown) {
    isFile = deleted || (GetFileAttributesUTF8(updatedPath) & kFileAttributeDirectory) == 0;
  }
  const int32_t event = !deleted ? kShellEventUpdateItem : isFile ? kShellEventDelete : kShellEventRmdir;
  RecordShellNotification(event, CStr(updatedPath));
}

void RefreshShellIcon(const char* folder) {
  if (!IsConvertiblePath(folder)) return;
  RecordShellNotification(kShellEventUpdateItem, CStr(folder));
}

ShellNotification GetLastShellNotification() {
  ShellNotificationLog& log = TheShellNotificationLog();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.last;
}

int32_t GetShellNotificationCount() {
  ShellNotificationLog& log = TheShellNotificationLog();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.count;
}

CStr MakeDesktopIniText() {
  return CStrFormat("[.ShellClassInfo]\nIconFile=%!\nIconIndex=-%d\nInfoTip=Sync folder\n", GetExecutablePathUTF8(),
                    SyncFolderIconNumber());
}

void WriteDesktopIni(const char* folder) {
  if (folder == nullptr) return;
  const CStr path = JoinPath(CStr(folder), kDesktopIniName, true);
  CStr text = MakeDesktopIniText();
  text.ReplaceAll("\n", "\r\n");
  // The folder belongs to a user: a link put in place of the file must not
  // send the service's write elsewhere, nor a FIFO there hold it.
  ZorvikFileHandle fd = CreateFileUTF8(path.c_str(), kFileAccessWrite, 0, kCreateAlways,
                                       kFileFlagOpenReparsePoint | kFileFlagBackupSemantics);
  if (fd == kInvalidFileHandle) {
    ZTRACE(4, "Could not create %!", path);
    return;
  }
  const bool written = WriteAll(fd, text.c_str(), text.Length());
  if (!written) ZTRACE(4, "Could not write %!", path);
  // Hidden and System mean nothing here; what is left of them (no read-only
  // bit) goes through the descriptor: by name, another link may stand there.
  SetFileAttributesOnHandle(fd, kFileAttributeHidden | kFileAttributeSystem);
  CloseHandleRef(&fd);
}

void DeleteDesktopIni(const char* folder) {
  if (folder == nullptr) return;
  // Both spellings: the file is written as "Desktop.ini", and names differ by
  // case on this system's file systems.
  UnlinkUTF8(JoinPath(CStr(folder), kDesktopIniName, true).c_str());
  UnlinkUTF8(JoinPath(CStr(folder), kDesktopIniLowerName, true).c_str());
}

bool SetDriveIcon(char letter) {
  if (GetWindowsVersion() <= kLastVersionWithoutDriveIcons) return true;
  if (!IsDriveLetter(letter)) return false;
  const CStr executable = GetExecutablePathUTF8();
  if (executable.IsEmpty()) return false;
  RegistryKey icon;
  if (!OpenCreatingMachineKey(icon, DriveIconKeyPath(letter), RegistryAccess::kFullAccess)) return false;
  return icon.WriteString("", CStrFormat("%!,-%d", executable, kDriveIconNumber).c_str());
}

void DeleteDriveIcon(char letter) {
  if (IsDriveLetter(letter)) DeleteMachineKey(DriveIconKeyPath(letter).c_str());
}

bool DeleteMachineKey(const char* subkey) {
  return ZorvikRegistryStore::For(RegistryRoot::kLocalMachine).DeleteKey(subkey);
}
