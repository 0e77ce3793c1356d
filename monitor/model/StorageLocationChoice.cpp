#include "monitor/model/StorageLocationChoice.h"

const std::vector<StorageNote>& GetStorageNotes(StorageNotes grid) {
  static const std::vector<StorageNote> cloudFiles = {
      {false, "Your data will be stored in Rackspace datacenters in the United States"},
      {false, "Available for users world-wide"},
      {false, "$0.15 per gigabyte per month"},
      {false, "No additional fees for bandwidth or requests"},
  };
  static const std::vector<StorageNote> unitedStates = {
      {false, "Your data will be stored in Amazon.com datacenters in the United States"},
      {false, "Available for users world-wide"},
      {false, "$0.15 per gigabyte per month"},
      {false, "No additional fees for bandwidth or requests"},
  };
  static const std::vector<StorageNote> europe = {
      {false, "Your data will be stored in Amazon.com datacenters in Europe"},
      {false, "Offers best performance for European users"},
      {true, "$0.15 per gigabyte per month"},
      {false, "No additional fees for bandwidth or requests"},
  };
  switch (grid) {
    case StorageNotes::CloudFiles:
      return cloudFiles;
    case StorageNotes::AmazonUnitedStates:
      return unitedStates;
    case StorageNotes::AmazonEurope:
      break;
  }
  return europe;
}

StorageLocationResult ResolveStorageLocation(bool cloudFiles, bool europe, int s3AccountType, int bucketType) {
  StorageLocationResult result;
  if (cloudFiles) {
    result.accountType = 2;
    result.location = 0;
    result.bucketType = 3;
  } else if (s3AccountType == 1) {
    result.accountType = 1;
    result.location = europe ? 1 : 0;
    result.bucketType = 2;
  } else {
    result.accountType = 0;
    result.location = europe ? 1 : 0;
    result.bucketType = bucketType == 3 ? 2 : bucketType;
  }
  return result;
}

CStr StorageLocationText(int accountType, int location) {
  if (accountType == 2) return "Rackspace Cloud Files";
  return CStr("Amazon S3 in ") + (location != 0 ? "Europe" : "the United States");
}
