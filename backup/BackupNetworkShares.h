// Network shares of backup folders: connecting a job's share folder
// ("\\server\share\...") with the credentials the job stores for it, or
// impersonating the share's user when a connection cannot be made.
//
// The backup search, the file backup and the vault restore call
// ConnectIfNetworkShareHelper for a share folder that is not reachable; when
// it reports an impersonation the caller reverts it (RevertToSelf) on the
// same thread before it touches another folder.
//
// A share entry matches a folder when, ignoring case, the folder is the
// entry's share path or continues it with a separator: "\\srv\share" matches
// "\\srv\share" and "\\srv\share\data", never "\\srv\share2" or "\\srvX".
//
// On this system shares cannot be connected and no user can be
// impersonated: the platform calls (core/ZorvikPortUsers.h) answer as for an
// unavailable share, so a share folder comes back unreachable. The calls go
// through NetworkShareCalls so that tests can play the other system's
// answers. Nothing here keeps state; impersonation belongs to the thread.
#pragma once

#include <cstdint>
#include <functional>

#include "config/BackupJobConfig.h"
#include "core/CStr.h"

// Windows error codes that mean wrong credentials.
inline constexpr int kShareErrorAccessDenied = 5;
inline constexpr int kShareErrorLogonFailure = 1326;

struct NetworkShareCalls {
  // Connects the share with the user and password: 0 or a Windows error code.
  std::function<int(const char* sharePath, const char* user, const char* password)> addConnection;
  // Logs the user on and impersonates it on this thread: true on success.
  std::function<bool(const char* user, const char* password)> impersonate;
  // Ends the impersonation: false when that fails (the process then ends).
  std::function<bool()> revertToSelf;
  // One reachability test (IsDirectoryOnlineHelper).
  std::function<bool(const char* folder, bool walkUp)> isOnline;
  std::function<void(int32_t milliseconds)> sleep;

  // The platform's calls.
  static NetworkShareCalls System();
};

namespace BackupUtil {

// Whether folder lies on the share sharePath (see above).
bool FolderMatchesShare(const CStr& folder, const CStr& sharePath);

// Connects the first share entry that matches folder and answers its
// uncPath. Throws 99 "xNetworkShareAccessDenied" when the last matching
// entry failed with error 5 or 1326, 100 "xOpenNetworkShareFailed" for any
// other error, and 100 ("Missing username and password for network
// directory: %s") when no entry matches.
void NetAddConnectionForBackupDir(const CStr& folder, const BackupJobConfig& job, CStr& sharePath,
                                  const NetworkShareCalls& calls = NetworkShareCalls::System());
// True when the thread now impersonates a share user under whom the share is
// reachable.
bool ImpersonateNetworkShareUser(const CStr& folder, const BackupJobConfig& job,
                                 const NetworkShareCalls& calls = NetworkShareCalls::System());
// True when folder is reachable afterwards; impersonating is set true only
// when the thread is left impersonating. Never throws.
bool ConnectIfNetworkShareHelper(const CStr& folder, const BackupJobConfig& job, bool& impersonating,
                                 const NetworkShareCalls& calls = NetworkShareCalls::System());
// Ends an impersonation; a failing revert ends the process.
void RevertImpersonation(bool& impersonating, const NetworkShareCalls& calls = NetworkShareCalls::System());

}  // namespace BackupUtil
