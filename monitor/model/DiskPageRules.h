// The online disk pages without windows: the layout line both disk pages
// show, the typed-word confirmation every deletion asks for, deleting a
// connected disk, connecting a disk found in an account, and the checks of
// the upgrade form.
#ifndef ZORVIK_MONITOR_MODEL_DISKPAGERULES_H
#define ZORVIK_MONITOR_MODEL_DISKPAGERULES_H

#include <cstdint>
#include <functional>
#include <optional>

#include "core/CStr.h"

class BucketConfig;
class IUserPrompter;
class IZVManager;

inline constexpr const char* kDeleteWord = "CONFIRM";

// "Online Disk Type: <word>" for a layout type; type 2 adds the region,
// "US" when bucketName holds "-us/", else "EU".
CStr GetOnlineDiskTypeText(int32_t bucketType, const CStr& bucketName);
// A disk page's description: "Account: <label>", a line break and the
// disk's type line.
CStr GetOnlineDiskDescription(const BucketConfig& disk);

// The two questions of a deletion.
struct DeleteQuestions {
  const char* wordMissing;    // shown under "Confirmation needed"
  const char* finalQuestion;  // asked under "Final Confirmation"
};
inline constexpr DeleteQuestions kDiskDeleteQuestions{
    "Please type CONFIRM in the confirmation box to verify that you want to delete this online disk.",
    "Are you REALLY sure you want to delete this online disk? You cannot recover your files once deleted."};
// The typed word must be exactly "CONFIRM" (case and blanks count), then
// "Final Confirmation" must be answered OK. True when the deletion may go.
bool ConfirmTypedDelete(IUserPrompter& prompter, const CStr& typed, const DeleteQuestions& questions);

// Deletes a configured disk with its files: remove takes it out of the
// service's configuration (and may replace the working copy that holds
// disk, so what the deletion needs is copied first); only when it answers
// true are the files deleted. Throws what DeleteBucket throws.
void DeleteConnectedDisk(IZVManager& manager, BucketConfig& disk, const std::function<bool(BucketConfig&)>& remove);

// Connects a disk found in an account: the service checks the password held
// in found; while it is refused the person is asked for another (masked),
// which is kept in found for the next attempt. add gets found once a
// password passed. False when the person cancelled. Throws what
// CheckBucketPassword throws; the typed password goes nowhere else.
bool ConnectFoundDisk(IZVManager& manager, BucketConfig& found, IUserPrompter& prompter,
                      const std::function<void(BucketConfig&)>& add);

// What the upgrade form holds when OK is pressed.
struct UpgradeEntries {
  CStr name;
  bool highSecurity = false;
  CStr password;
  bool passwordsMatch = true;  // the confirmation holds the same text
  bool encryptNames = false;
  bool deleteOld = false;
};
struct UpgradeRefusal {
  const char* caption;
  const char* text;
};
// The first check that fails, in the form's order: an empty name, then
// (only under High) differing passwords, then an empty password.
std::optional<UpgradeRefusal> CheckUpgradeEntries(const UpgradeEntries& entries);
// The form's results: the password only under High.
UpgradeEntries UpgradeResults(const UpgradeEntries& entries);
// The storage name of the upgraded disk: the advanced layout in the US
// region, under the old disk's access key.
CStr UpgradeStorageName(const CStr& name, const BucketConfig& disk);

#endif  // ZORVIK_MONITOR_MODEL_DISKPAGERULES_H
