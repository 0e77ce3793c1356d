// Whether files may be restored into a destination folder on the service's
// machine, connecting the network share that holds it when the service
// needs one (services with backslash paths only; elsewhere every
// destination is taken as it is).
//
// Share credentials of the disk's backup jobs are offered only to a share
// that holds the destination: its path equals the destination's or is
// followed there by a backslash, so the credentials of \\srv\data never go
// to \\srv\database. Passwords go to the service only, never to a trace line.
#ifndef ZORVIK_MONITOR_MODEL_RESTOREDESTINATION_H
#define ZORVIK_MONITOR_MODEL_RESTOREDESTINATION_H

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/NetworkShareConnection.h"

class BucketConfig;
class IZVManager;

struct ShareLogin {
  CStr uncPath;
  CStr username;
  CStr password;
};

// The shares configured in the disk's backup jobs, jobs and shares in order.
std::vector<ShareLogin> ConfiguredShares(const BucketConfig* bucket);

// Asks the person for a user name and password; none when cancelled.
using AskShareLogin = std::function<std::optional<std::pair<CStr, CStr>>()>;

// True when files may be added for path (see the steps in the source).
// Manager failures reach the caller.
bool CheckRestoreDestination(IZVManager& manager, CStr path, int32_t platform, const std::vector<ShareLogin>& shares,
                             const AskShareLogin& askLogin,
                             const ShareAccountLookup& lookup = ShareAccountLookup::System());

#endif  // ZORVIK_MONITOR_MODEL_RESTOREDESTINATION_H
