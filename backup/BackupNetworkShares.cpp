#include "backup/BackupNetworkShares.h"

#include <cstdlib>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPortUsers.h"
#include "core/ZorvikTrace.h"

NetworkShareCalls NetworkShareCalls::System() {
  NetworkShareCalls calls;
  calls.addConnection = [](const char* share, const char* user, const char* password) {
    return NetAddConnectionUTF8(share, user, password);
  };
  calls.impersonate = [](const char* user, const char* password) { return ImpersonateUserUTF8(user, password); };
  // No impersonation is ever made here, so there is nothing to revert.
  calls.revertToSelf = [] { return true; };
  calls.isOnline = [](const char* folder, bool walkUp) { return IsDirectoryOnlineHelper(folder, walkUp); };
  calls.sleep = [](int32_t ms) { ZorvikSleepMilliseconds(ms); };
  return calls;
}

namespace {

constexpr int32_t kOnlineTries = 2;
constexpr int32_t kOnlinePauseMs = 250;

bool IsShareSeparator(char c) { return c == '\\' || c == '/'; }

bool OnlineWithRetry(const NetworkShareCalls& calls, const char* folder, bool walkUp) {
  for (int32_t attempt = 0; attempt < kOnlineTries; ++attempt) {
    if (attempt > 0) calls.sleep(kOnlinePauseMs);
    if (calls.isOnline(folder, walkUp)) return true;
  }
  return false;
}

void Revert(const NetworkShareCalls& calls) {
  if (!calls.revertToSelf()) {
    ZTRACE(0, "RevertToSelf failed: ending the process");
    abort();
  }
}

// Impersonates user and tests the share; true leaves the thread impersonating.
bool TryUser(const NetworkShareCalls& calls, const char* user, const char* password, const char* share,
             int32_t requiredPasses) {
  if (!calls.impersonate(user, password)) return false;
  bool reachable = true;
  for (int32_t pass = 0; pass < requiredPasses && reachable; ++pass) {
    reachable = OnlineWithRetry(calls, share, false);
  }
  if (reachable) return true;
  Revert(calls);
  return false;
}

}  // namespace

namespace BackupUtil {

bool FolderMatchesShare(const CStr& folder, const CStr& sharePath) {
  CStr lowerFolder(folder);
  lowerFolder.MakeLower();
  CStr lowerShare(sharePath);
  lowerShare.MakeLower();
  // A share path given with a trailing separator still names the share.
  size_t length = lowerShare.Length();
  while (length > 0 && IsShareSeparator(lowerShare.c_str()[length - 1])) --length;
  if (length == 0 || lowerFolder.Length() < length) return false;
  if (memcmp(lowerFolder.c_str(), lowerShare.c_str(), length) != 0) return false;
  return lowerFolder.Length() == length || IsShareSeparator(lowerFolder.c_str()[length]);
}

void NetAddConnectionForBackupDir(const CStr& folder, const BackupJobConfig& job, CStr& sharePath,
                                  const NetworkShareCalls& calls) {
  bool matched = false;
  int lastError = 0;
  for (const NetworkShareConfig* share = job.networkShares.GetHead(); share != nullptr; share = share->next) {
    const CStr& uncPath = share->uncPath.GetValue();
    if (!FolderMatchesShare(folder, uncPath)) continue;
    matched = true;
    lastError = calls.addConnection(uncPath.c_str(), share->username.GetValue().c_str(),
                                    share->password.GetValue().c_str());
    if (lastError == 0) {
      sharePath = uncPath;
      return;
    }
  }
  if (!matched) ZV_THROW(xOpenNetworkShareFailed, "Missing username and password for network directory: %!", folder);
  if (lastError == kShareErrorAccessDenied || lastError == kShareErrorLogonFailure) {
    ZV_THROW(xNetworkShareAccessDenied, "Incorrect username or password for network directory: %!", folder);
  }
  ZV_THROW(xOpenNetworkShareFailed, "Could not access network directory (%d): %!", lastError, folder);
}

bool ImpersonateNetworkShareUser(const CStr& folder, const BackupJobConfig& job, const NetworkShareCalls& calls) {
  for (const NetworkShareConfig* share = job.networkShares.GetHead(); share != nullptr; share = share->next) {
    const CStr& uncPath = share->uncPath.GetValue();
    if (!FolderMatchesShare(folder, uncPath)) continue;
    const CStr& user = share->username.GetValue();
    const char* password = share->password.GetValue().c_str();
    if (TryUser(calls, user.c_str(), password, uncPath.c_str(), 1)) return true;
    // "DOMAIN\user": once more as the user alone.
    const char* backslash = strchr(user.c_str(), '\\');
    if (backslash != nullptr && TryUser(calls, backslash + 1, password, uncPath.c_str(), 2)) return true;
  }
  return false;
}

bool ConnectIfNetworkShareHelper(const CStr& folder, const BackupJobConfig& job, bool& impersonating,
                                 const NetworkShareCalls& calls) {
  try {
    CStr sharePath;
    NetAddConnectionForBackupDir(folder, job, sharePath, calls);
    return OnlineWithRetry(calls, folder.c_str(), true);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "BackupUtil::ConnectIfNetworkShareHelper");
    impersonating = ImpersonateNetworkShareUser(folder, job, calls);
    if (impersonating) {
      if (OnlineWithRetry(calls, folder.c_str(), true)) return true;
      Revert(calls);
      impersonating = false;
    }
    ZREPORT(3, 2, e, "%s", "Could not connect to nework share");
    return false;
  }
}

void RevertImpersonation(bool& impersonating, const NetworkShareCalls& calls) {
  if (!impersonating) return;
  Revert(calls);
  impersonating = false;
}

}  // namespace BackupUtil
