// One line of a list of online disks: the disk's settings and the name the
// list shows for it ("name [2]" when several disks share a name). The
// configuration dialog and the selection windows keep lists of these.
#ifndef ZORVIK_MONITOR_MODEL_BUCKETCONFIGANDNAME_H
#define ZORVIK_MONITOR_MODEL_BUCKETCONFIGANDNAME_H

#include "core/CStr.h"

class BucketConfig;

struct BucketConfigAndName {
  // bucketConfig must not be null (89 "xAssertFailed", "bucketConfig != NULL").
  BucketConfigAndName(BucketConfig* bucketConfig, const CStr& name, const CStr& displayName, bool duplicate);

  BucketConfig* bucketConfig;  // not owned
  CStr name;                   // the disk's display name
  CStr displayName;            // what the list shows
  bool duplicate;              // a running number was appended
};

#endif  // ZORVIK_MONITOR_MODEL_BUCKETCONFIGANDNAME_H
