// FoundBucketInfo: an online disk found in a storage account.
//
// The account web services and the backup manager make one record per disk
// they find; the settings model turns a record into the settings of a new
// online disk (BucketConfig::CreateFromFoundBucketInfo). Whoever receives a
// new record owns it and deletes it; lists of records are
// ZorvikList<FoundBucketInfo>, deleted with their elements by the receiver.
// A record holds the account's secret key and the disk's password: never
// trace it.
//
// The XML form (SerializeTo) travels to the monitor:
//   <foundBucketInfo type='%d' accountType='%d' displayName='%s' fileName='%s'
//    accessKey='%s' secretKey='%s' password='%s' access='%d' accountNickname='%s'
//    disabledFeatures='%d' plusServer='%s' />
// on one line, texts XML-encoded. The secret key and the password are always
// written empty: the form leaves the service, the secrets stay in it.
// Readers take the attributes as they come (DeserializeFrom).
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZXRSerializable.h"
#include "core/ZorvikList.h"
#include "core/ZorvikStringArray.h"

struct FoundBucketInfo final : public ZXRDirectlySerializable {
  // Appends the XML form above.
  void SerializeTo(CStr& out) const override;
  // Reads the attributes of the form by name, ignoring case: the numbers in
  // decimal (absent: 0), the texts as parsed (absent: empty). Fields outside
  // the form are left alone. A null element fails with 89 "xAssertFailed".
  void DeserializeFrom(const ZXMLElement* element) override;

  CStr fileName;                // bucket name at the storage service
  int32_t type = 2;             // bucket type (BucketType)
  int32_t accountType = 0;      // 0 own S3 account, 1 shared S3 storage, 2 Cloud Files
  CStr displayName;
  CStr accountNickname;
  CStr accessKey;
  CStr secretKey;
  CStr password;                // the disk's encryption password
  int32_t access = 3;           // bit 0 read, bit 1 write
  int32_t bucketID = 0;         // the maker's number of the disk
  int32_t disabledFeatures = 0; // bucketDisabledFeatures bits
  ZorvikStringArray legacyDecryptionKeys;
  CStr plusServer;              // host of the disk's managed-storage server
  int32_t backupVaultActionRequired = 0;

  // Links of a ZorvikList of records.
  FoundBucketInfo* prev = nullptr;
  FoundBucketInfo* next = nullptr;
};

// Deletes every record of the list, then the list, and sets the pointer to
// null; a null pointer does nothing. Works for ZorvikList<FoundBucketInfo>
// and the lists derived from it.
template <class List>
void DeleteFoundBucketList(List*& list) {
  if (list == nullptr) return;
  list->RemoveAll(true);
  delete list;
  list = nullptr;
}
