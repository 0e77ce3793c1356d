// One line of a list of online disks: the disk's settings and the name the
// list shows for it ("name [2]" when several disks share a name). The
// configuration dialog and the selection windows keep lists of these.
#ifndef ZORVIK_MONITOR_MODEL_BUCKETCONFIGANDNAME_H
#define ZORVIK_MONITOR_MODEL_BUCKETCONFIGANDNAME_H

#include <vector>

#include "core/CStr.h"

class BucketConfig;
class GlobalConfig;

struct BucketConfigAndName {
  // bucketConfig must not be null (89 "xAssertFailed", "bucketConfig != NULL").
  BucketConfigAndName(BucketConfig* bucketConfig, const CStr& name, const CStr& displayName, bool duplicate);

  BucketConfig* bucketConfig;  // not owned
  CStr name;                   // the disk's display name
  CStr displayName;            // what the list shows
  bool duplicate;              // a running number was appended
};

// One line per online disk of configuration, in configuration order; a
// display name that several disks share gets " [%d]" with the disk's running
// number among them (1 for the first).
std::vector<BucketConfigAndName> GetBucketDisplayNames(GlobalConfig& configuration);

#endif  // ZORVIK_MONITOR_MODEL_BUCKETCONFIGANDNAME_H
