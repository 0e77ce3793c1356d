// Explorer integration: what the program shows in the file manager of the
// platform it was designed around, the icons of synchronised entries, the
// folder icon and tooltip of a sync folder ("desktop.ini") and the icon of a
// drive an online disk is mapped to (the "DriveIcons" registry keys).
//
// Folder sync writes and removes the desktop.ini of its folders; the
// manager's drive mapping sets and removes the drive icon; the monitor
// refreshes overlay and folder icons when the service reports sync events.
//
// This system has no such shell: the refreshes are recorded (the last one can
// be read back) and nothing else happens; the desktop.ini is still written
// into the sync folder; the drive icon keys go to the registry store
// (core/platform/ZorvikRegistryStore.h). Nothing here throws, except the
// refused null path of RefreshFileOverlayIcons (89 "xAssertFailed").
// Every function may be called from any thread.
#pragma once

#include <cstdint>

#include "core/CStr.h"

// Icon numbers in the program's resources.
inline constexpr int32_t kSyncFolderIconNumber = 200;
inline constexpr int32_t kSyncFolderIconNumberBeforeVersion4 = 201;
inline constexpr int32_t kDriveIconNumber = 202;

inline constexpr const char* kDesktopIniName = "Desktop.ini";
inline constexpr const char* kDriveIconsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons";
inline constexpr const char* kDriveIconValueKey = "DefaultIcon";

// Shell events, numbered as the shell the program was designed around numbers them.
inline constexpr int32_t kShellEventDelete = 0x4;         // SHCNE_DELETE
inline constexpr int32_t kShellEventRmdir = 0x10;         // SHCNE_RMDIR
inline constexpr int32_t kShellEventUpdateItem = 0x2000;  // SHCNE_UPDATEITEM

// Entry kinds and the operation of RefreshFileOverlayIcons.
inline constexpr int32_t kOverlayKindUnknown = 0;  // looked up on disk
inline constexpr int32_t kOverlayKindFile = 2;     // any other kind is a folder
inline constexpr int32_t kOverlayOperationDeleted = 2;

// One recorded shell notification: the event and its path.
struct ShellNotification {
  int32_t event = 0;
  CStr path;
};

// Tells the shell that a synchronised entry changed: records kShellEventDelete
// for a deleted file, kShellEventRmdir for a deleted folder and
// kShellEventUpdateItem otherwise. Kind 0 is a folder when the path is one on
// disk, else a file; a deleted entry of kind 0 counts as a file. A null path
// throws 89 ("updatedPath != NULL"); a path that cannot be converted sends
// nothing.
void RefreshFileOverlayIcons(const char* updatedPath, int32_t kind, int32_t operation);
// Refreshes a sync folder's icon: the shell keeps no image cache here, so
// only kShellEventUpdateItem for the folder is recorded.
void RefreshShellIcon(const char* folder);
// The last notification recorded, and how many were recorded in the process.
ShellNotification GetLastShellNotification();
int32_t GetShellNotificationCount();

// The desktop.ini text of a sync folder: four lines, each ended by "\n".
CStr MakeDesktopIniText();
// Writes the text to folder/Desktop.ini with lines ended by CR LF (the form
// the file has wherever it is read). A symbolic link of that name is not
// followed. Failures are ignored.
void WriteDesktopIni(const char* folder);
// Deletes folder/Desktop.ini and folder/desktop.ini; missing files are no
// error.
void DeleteDesktopIni(const char* folder);

// Installs the drive icon of a drive letter in the machine store:
// DriveIcons\<letter>\DefaultIcon gets the default value "<executable>,-202".
// True on success, and on version codes of 3 and below, where nothing is done.
// False for a letter that is not A to Z (either case).
bool SetDriveIcon(char letter);
// Deletes DriveIcons\<letter>\DefaultIcon; the letter's key remains. Failures
// are ignored.
void DeleteDriveIcon(char letter);
// Deletes a key of the machine store (which must have no subkeys); true on
// success.
bool DeleteMachineKey(const char* subkey);
