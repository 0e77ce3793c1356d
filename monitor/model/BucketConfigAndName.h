// The configured online disks in the order the monitor lists them, each with
// the text to show for it: its display name, and " [n]" after it when
// several disks share that name (numbered 1, 2, ... in list order). The
// configuration dialog's page tree, the main window and the selection
// windows list disks this way.
#ifndef ZORVIK_MONITOR_MODEL_BUCKETCONFIGANDNAME_H
#define ZORVIK_MONITOR_MODEL_BUCKETCONFIGANDNAME_H

#include "core/CStr.h"
#include "core/ZorvikArray.h"

class BucketConfig;
class GlobalConfig;

struct BucketConfigAndName {
  // bucketConfig must not be null (89 "xAssertFailed", "bucketConfig != NULL").
  BucketConfigAndName(BucketConfig* bucketConfig, const CStr& name, const CStr& label, bool repeated);

  BucketConfig* bucketConfig;  // not owned; points into the configuration
  CStr name;                   // the disk's display name
  CStr label;                  // what the list shows
  bool repeated;               // another disk has the same name (letter case counts)
};

using BucketConfigAndNameArray = ZorvikArray<BucketConfigAndName>;

// The disks of configuration sorted by BucketConfig::CompareDisplayNames
// (letter case ignored; equal names keep their list order), with their
// labels. The configuration's own list is left as it is: its order is the
// settings file's. The caller owns the array, which owns its records; the
// records point into configuration, which must outlive them.
BucketConfigAndNameArray* GetBucketDisplayNames(GlobalConfig& configuration);

#endif  // ZORVIK_MONITOR_MODEL_BUCKETCONFIGANDNAME_H
