// Where a new online disk is stored, as the location dialog offers it: the
// provider (Amazon S3 or Rackspace Cloud Files) and for Amazon S3 the region.
// This is the dialog's table without its window: the notes shown under each
// choice, and the account type, location and bucket type a choice gives the
// disk record (WizardBucket codes: account 0 own S3, 1 managed S3, 2 Cloud
// Files; location 0 United States, 1 Europe; bucket 2 advanced on S3, 3
// advanced on Cloud Files).
#ifndef ZORVIK_MONITOR_MODEL_STORAGELOCATIONCHOICE_H
#define ZORVIK_MONITOR_MODEL_STORAGELOCATIONCHOICE_H

#include <vector>

#include "core/CStr.h"

// The pricing page, on the web-services host.
inline constexpr const char* kStoragePricingPath = "/redir.ashx?urlindex=awspricing";

// The three note grids of the dialog.
enum class StorageNotes { CloudFiles, AmazonUnitedStates, AmazonEurope };

struct StorageNote {
  bool orange;       // the orange bullet; else the green one
  const char* text;  // the system's own words
};

// The rows of a note grid, in order.
const std::vector<StorageNote>& GetStorageNotes(StorageNotes grid);

struct StorageLocationResult {
  int accountType = 1;
  int location = 0;
  int bucketType = 2;
};

// The result of the dialog's two choices. s3AccountType: what "Amazon S3"
// stands for (1 managed account, 0 an own account); bucketType: the disk's
// bucket type when the dialog opened.
StorageLocationResult ResolveStorageLocation(bool cloudFiles, bool europe, int s3AccountType, int bucketType);

// The location in words, as the create page shows it for an account type and
// location.
CStr StorageLocationText(int accountType, int location);

#endif  // ZORVIK_MONITOR_MODEL_STORAGELOCATIONCHOICE_H
