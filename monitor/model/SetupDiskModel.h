// The setup wizard's online-disk pages without their windows: the list of
// found online disks as the choice shows it, the rules by which the disk
// and usage pages pass themselves by, what a choice writes into the wizard,
// and the password steps of an existing online disk (the decryption-key
// list of a legacy disk, the password check of advanced disks).
// GUI thread only; the manager calls block until they return.
#ifndef ZORVIK_MONITOR_MODEL_SETUPDISKMODEL_H
#define ZORVIK_MONITOR_MODEL_SETUPDISKMODEL_H

#include <functional>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikStringArray.h"

class WizardBucket;
class ZVMSetupWizard;
struct FoundBucketInfo;

// The label of an online-disk type: 0 "Compatible", 1 "Zorvik 1.0",
// 2 "Zorvik 2.0", 3 "Zorvik 2.0CF", any other "Unknown Type".
const char* BucketTypeLabel(int type);

// One entry of an online-disk choice: "display name (type label)".
struct BucketListItem {
  CStr label;
  FoundBucketInfo* foundBucket = nullptr;  // the wizard's record, not owned
  WizardBucket* bucket = nullptr;          // for choices of the wizard's own disks
};

// The wizard's found online disks (searched when there is no list yet),
// labelled and sorted by label without regard to letter case; a list
// already in order keeps its order. Empty when there are none or the
// search failed.
std::vector<BucketListItem> MakeFoundBucketItems(ZVMSetupWizard& wizard);
// Sorts items by label, ignoring letter case, unless they are in order.
void SortBucketListItems(std::vector<BucketListItem>& items);

// The disk page passes itself by when it lists no disk.
inline bool ShouldSkipExistingBucketsPage(int listed) { return listed == 0; }
// The usage page passes itself by when every option shown is ticked and
// fewer than two are shown.
inline bool ShouldSkipUsagePage(int shown, int ticked) { return shown == ticked && shown < 2; }
// Whether the disk allows a backup job: writable, backup not disabled.
bool BucketOffersBackup(const WizardBucket& bucket);
// Whether the service's machine can have a network drive (not Windows
// before Windows 2000).
bool PlatformOffersNetworkDrive(int platform, int windowsVersion);

// The choice of the disk page: an existing disk (the record) or, for null,
// a new one (the current disk's values back to those of a new disk).
void ChooseSetupBucket(ZVMSetupWizard& wizard, const FoundBucketInfo* found);
// Leaving the disk page forward: an advanced existing disk gets its
// configuration for the password page, or is added to the service when it
// needs no password. true: the page may be left.
bool LeaveExistingBucketsPage(ZVMSetupWizard& wizard);
// The usage page's choices into the current disk; no network drive clears
// its drive letter.
void ApplyUsageChoices(WizardBucket& bucket, bool networkDrive, bool backup, bool sync);

// The most additional decryption keys a legacy disk takes.
inline constexpr int kMaxDecryptionKeys = 20;
// The keys of a text, one per line; empty lines are skipped. false (keys
// untouched) when it holds more than kMaxDecryptionKeys.
bool SplitDecryptionKeys(const CStr& text, ZorvikStringArray& keys);
// The keys joined by line feeds, none after the last.
CStr JoinDecryptionKeys(const ZorvikStringArray& keys);

// Leaving the advanced-disk password page forward: checks each disk's
// password at the service and adds every disk whose password is right;
// clearField(bucketName) empties the field of a disk whose password was
// wrong or whose check failed. true: the page may be left.
bool CheckExistingPasswords(ZVMSetupWizard& wizard, const std::function<void(const CStr& bucketName)>& clearField);

#endif  // ZORVIK_MONITOR_MODEL_SETUPDISKMODEL_H
