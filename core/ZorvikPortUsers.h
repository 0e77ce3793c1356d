// Users, special folders and privileges: what the service, which runs as the
// system's administrator but backs up and restores the data of every user of
// the machine, needs to know about those users.
//
// The backup selection offers each user's common folders (desktop,
// documents, pictures, ...); the engine, restore and folder sync enable the
// backup and restore privileges before they touch files; the share code logs
// on to network shares; the monitor shows the current user; the relay
// connection reports the host's address.
//
// On this system:
//   - An account is named by its user id written in decimal ("1000"), the
//     account id text that stands where the design has a SID.
//   - Accounts come from the system's account database (getpwnam_r and
//     friends), or from a passwd file set with SetPasswdFilePath (tests).
//     User accounts are those with ids from kFirstUserAccountId to
//     kLastUserAccountId; the profile folder is the home folder.
//   - A user's folders come from the user's "user-dirs.dirs" file
//     (~/.config/user-dirs.dirs), else from their well-known names below the
//     home folder.
//   - Registry hives, privileges, impersonation, domains and network-share
//     logons do not exist: those functions answer as for a facility that is
//     not available (each is stated below).
// Nothing here throws, apart from the refused null account id of
// GetSpecialFolderByUserUTF8 (89 "xAssertFailed") and the failed name
// resolution of GetHostIPAddress. Every function may be called from any
// thread.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikSystemInfo.h"

// Folder numbers of the special folders (kFolderAppData and
// kFolderLocalAppData, core/ZorvikSystemInfo.h, complete the set).
inline constexpr int kFolderDesktop = 16;
inline constexpr int kFolderPersonal = 5;
inline constexpr int kFolderMyPictures = 39;
inline constexpr int kFolderMyMusic = 13;
inline constexpr int kFolderMyVideo = 14;
inline constexpr int kFolderFonts = 20;
inline constexpr int kFolderFavorites = 6;

// The range of user accounts (the system's defaults for UID_MIN and UID_MAX).
inline constexpr uint32_t kFirstUserAccountId = 1000;
inline constexpr uint32_t kLastUserAccountId = 60000;

inline constexpr const char* kUserDirsFileName = "user-dirs.dirs";

// What NetAddConnectionUTF8 answers: the request is not supported.
inline constexpr int kNetworkShareNotSupported = 50;

// --- accounts ----------------------------------------------------------------------

// Reads accounts from this passwd-format file instead of the system's
// account database; an empty path goes back to the database.
void SetPasswdFilePath(const CStr& path);

// The account id of the process's effective user.
CStr GetCurrentUserSID();
// Appends the id of every user account (IsUserAccountSID) whose home folder
// exists, in the database's order, each once.
void EnumerateUserProfileSIDs(ZorvikStringArray& sids);
// True for the id of an existing account in the user range whose name does
// not end in "serviceuser"; false for system accounts, unknown ids and any
// text that is not a decimal id.
bool IsUserAccountSID(const char* sid);
// The account's name; empty when the id is not valid or not found. There are
// no domains here, so withDomain adds nothing.
CStr LookupAccountBySID(const char* sid, bool withDomain);
// Always false: this system has no domain membership to report.
bool IsDomainMember();
// True when the process runs as the administrator (effective user 0).
bool IsUserAdministrator();
// For an existing account: the result is the domain, a backslash and the
// user part. The domain is the text before the name's backslash when it has
// one (names from a directory service), else this computer's name. False with
// an empty result when the account is not found.
bool GetQualifiedUsername(const char* userName, CStr& result);
// The account's home folder; empty when the account is missing.
CStr GetUserProfilePath(const char* sid);

// --- special folders ---------------------------------------------------------------

// The folder of that number for the account: from the user-dirs file, else
// the well-known folder when it exists, else empty. A null id throws 89
// ("0 != sid").
CStr GetSpecialFolderByUserUTF8(int folder, const char* sid);
// The key of the folder in the user-dirs file ("XDG_DESKTOP_DIR"); empty for
// folders the file does not name.
CStr GetShellFolderValueName(int folder);
// The folder's well-known path below the home folder ("Desktop",
// ".local/share/fonts"); empty for other numbers and for favorites, which
// have no folder of their own here.
CStr GetWellKnownFolderName(int folder);
// The folder the user's user-dirs file records under that key: "$HOME/..."
// below the home folder or an absolute path. Empty when the file, the key or
// the home folder is missing, when the value is the home folder itself (the
// folder is switched off), or when it is malformed or leaves the home folder
// through "..".
CStr ReadUserShellFolder(const char* valueName, const char* sid);
// Home folder + well-known name, when that is an existing folder.
CStr GuessUserSpecialFolder(int folder, const char* sid);

// Registry hives do not exist here: a user's folders are read from the
// user's files, which need no loading. So there is never a hive to mount or
// unmount (both answer false), and a user's settings count as loaded exactly
// when the account exists.
bool MountUserProfileHive(const char* sid);
bool UnmountUserProfileHive(const char* sid);
bool IsUserHiveLoaded(const char* sid);

// --- privileges, logons, shares ------------------------------------------------------

// Privileges ("SeBackupPrivilege", "SeRestorePrivilege") do not exist here;
// the answer is false, as for a token that does not hold the privilege.
bool EnablePrivilege(const char16_t* privilegeName);
// Logging on as another user is not supported: false, nothing changes.
bool ImpersonateUserUTF8(const char* user, const char* password);
// Network shares are not supported: kNetworkShareNotSupported, nothing is
// connected.
int NetAddConnectionUTF8(const char* sharePath, const char* user, const char* password);

// --- hosts --------------------------------------------------------------------------------

// Writes the host's IPv4 address in dotted form to output (at least 16
// bytes). A dotted address is copied as it is; the answer is whether it is
// not 0.0.0.0. A name is resolved (getaddrinfo) and its first address
// written; false when that is 0.0.0.0. A failed resolution throws 2
// "xDNSLookupFailed" with "DNS Error Code: %d" (the resolver's code).
bool GetHostIPAddress(const char* hostName, char* output);
