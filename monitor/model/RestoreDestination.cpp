#include "monitor/model/RestoreDestination.h"

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "manager/IZVManager.h"
#include "monitor/model/RestoreNames.h"

std::vector<ShareLogin> ConfiguredShares(const BucketConfig* bucket) {
  std::vector<ShareLogin> shares;
  if (bucket == nullptr) return shares;
  for (BackupJobConfig* job = bucket->backupJobs.GetHead(); job != nullptr; job = job->next) {
    for (NetworkShareConfig* share = job->networkShares.GetHead(); share != nullptr;
         share = share->next) {
      shares.push_back({share->uncPath.GetValue(), share->username.GetValue(), share->password.GetValue()});
    }
  }
  return shares;
}

bool CheckRestoreDestination(IZVManager& manager, CStr path, int32_t platform, const std::vector<ShareLogin>& shares,
                             const AskShareLogin& askLogin, const ShareAccountLookup& lookup) {
  // 1. Only a UNC path on a service with backslash paths needs a share.
  if (platform != 0 || path.View().substr(0, 2) != "\\\\") return true;
  // 2. Reachable already.
  path.ReplaceChar('/', '\\');
  if (manager.IsDirectoryWriteableUTF8(path.c_str())) return true;
  // 3. A configured share that holds the path.
  path.MakeLower();
  for (const ShareLogin& share : shares) {
    CStr shareLower = share.uncPath;
    shareLower.MakeLower();
    if (!ShareHoldsPath(shareLower, path)) continue;
    if (manager.NetAddConnection(share.uncPath.c_str(), share.username.c_str(), share.password.c_str())) return true;
  }
  // 4. The service's own account and the monitor's.
  manager.NetCancelConnection(path.c_str());
  CStr user;
  if (NetAddConnectionSmart(manager, path.c_str(), user, "", lookup) &&
      manager.IsDirectoryWriteableUTF8(path.c_str())) {
    return true;
  }
  // 5. The person's credentials, until they work or the person cancels.
  if (!askLogin) return false;
  for (;;) {
    std::optional<std::pair<CStr, CStr>> login = askLogin();
    if (!login) return false;
    manager.NetCancelConnection(path.c_str());
    if (manager.NetAddConnection(path.c_str(), login->first.c_str(), login->second.c_str()) &&
        manager.IsDirectoryWriteableUTF8(path.c_str())) {
      return true;
    }
  }
}
