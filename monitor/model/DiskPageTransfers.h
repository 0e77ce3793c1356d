// The pages of an online disk without their windows: what the settings page,
// the drive mapping page and the previous versions page show for a disk
// (Load…) and what they write back (Store…), which controls the drive
// mapping page has on a service's platform, the rules its volume names and
// mount points follow, and the lines of the excluded file types dialog.
// Every Store writes an item, and marks it modified, only when its value
// changes.
#ifndef ZORVIK_MONITOR_MODEL_DISKPAGETRANSFERS_H
#define ZORVIK_MONITOR_MODEL_DISKPAGETRANSFERS_H

#include <cstdint>
#include <functional>
#include <vector>

#include "core/CStr.h"

class BucketConfig;
class GlobalConfig;
class IZVManager;
class ZorvikStringArray;

// --- the online disk settings page ---

inline constexpr const char* kSyncFoldersLockNote =
    "\n\nNote: You cannot change this setting while you have sync folders configured.";

struct BucketSettingsFields {
  bool singleComputer = false;  // else "multiple computers"
  int32_t intervalMinutes = 2;  // the spin control, 1 to 120
  int32_t retryCount = 5;
  bool uploadResume = true;
  bool deltaUpdates = true;
};

// Whether the cache choice may be changed: not while the disk has sync
// folders, which need the checks for changes.
bool BucketSettingsChoiceEnabled(const BucketConfig& bucket);
void LoadBucketSettingsPage(const BucketConfig& bucket, BucketSettingsFields& fields);
void StoreBucketSettingsPage(BucketConfig& bucket, const BucketSettingsFields& fields);

// --- the previous versions page ---

// The spin values start as the controls are made and change only where the
// disk has a positive value to show.
struct PreviousVersionsFields {
  int32_t filesIndex = 1;  // 0 "All files", 1 "Simple Backup files only"
  bool keepChanged = false;
  bool keepDeleted = false;
  bool sizeChecked = false;
  int32_t sizeMB = 100;
  bool typesChecked = false;
  bool foldersChecked = false;
  bool durationChecked = false;
  int32_t days = 60;
  bool minChecked = false;
  int32_t minCount = 1;
  bool maxChecked = false;
  int32_t maxCount = 5;
};

// The options (which files, size, types, folders) apply while either kind
// of version is kept.
inline bool PreviousVersionOptionsEnabled(const PreviousVersionsFields& fields) {
  return fields.keepChanged || fields.keepDeleted;
}
void LoadPreviousVersionsPage(const BucketConfig& bucket, PreviousVersionsFields& fields);
void StorePreviousVersionsPage(BucketConfig& bucket, const PreviousVersionsFields& fields);

// The excluded file types dialog: the text shown for the patterns (each
// followed by a line break), and the patterns of a text: each line with line
// breaks, tabs and blanks around it removed, empty lines skipped; nothing
// else is checked or changed.
CStr ExcludedTypesText(const ZorvikStringArray& patterns);
std::vector<CStr> ExcludedTypesFromText(const CStr& text);

// --- the drive mapping page ---

inline constexpr const char* kDriveLetterDisabled = "(disabled)";
inline constexpr const char* kDriveValidationCaption = "Validation Error";
inline constexpr const char* kVolumeNameRefused =
    "The volume name must contain only alphanumeric characters, dashes, underscores, and periods.";
inline constexpr const char* kMountPointRefused =
    "The mount point must be fully-qualified path and must contain valid characters.";
inline constexpr const char* kMountPointHoldsFiles =
    "The mount point directory exists but already contains files. Choose a different mount point.";

// Where the page runs: the service's answers and what the monitor's own
// machine has (on this system no drive letters are in use and the drive
// kit's driver is never there).
struct DriveMappingMachine {
  int32_t platform = 2;               // the service's: 0 Windows, 1 volume names, 2 and above mount points
  int32_t serviceWindowsVersion = 0;  // the service's version code
  bool monitorDriverInstalled = false;
  int32_t monitorWindowsVersion = 0;
};

// Which controls the page has.
struct DriveMappingForm {
  enum class FirstRow { NameText, LetterList, LettersNeedNewerWindows };
  FirstRow firstRow = FirstRow::NameText;
  const char* nameLabel = "";  // with the name text
  // The drive-type buttons and the localhost option are about drive
  // letters: only a Windows service has them.
  bool driveTypeButtons = false;  // removable media and network share
  bool webDavButton = false;      // only with the two above
  bool localhostBox = false;      // only without the buttons
};
DriveMappingForm ChooseDriveMappingForm(const DriveMappingMachine& machine);

// Which networkDrive string the platform edits: 0 mapDrive, 1 mountVolume,
// 2 mountPath (ConfigNetworkDrive::Setting).
inline int32_t DriveNameSettingIndex(int32_t platform) { return platform == 0 ? 0 : platform == 1 ? 1 : 2; }

// The letter list: "(disabled)", then D to Z where free on the service
// (serviceFree) and not in use on the monitor's machine (monitorInUse);
// bit i stands for 'A' + i.
std::vector<CStr> DriveLetterChoices(uint32_t serviceFree, uint32_t monitorInUse);

// Volume names: one or more ASCII letters, digits, "_", "." or "-".
bool IsValidVolumeName(const char* name);
// Mount points: one or more parts, each "/" and letters, digits or periods,
// then optional "_" groups, then optional "-" groups of the same characters
// (so "/mnt/my_disk-1", never "/mnt/my-disk_1", "mnt/disk" or "/a b").
bool IsValidMountPoint(const char* path);

enum class DriveType { None = -1, RemovableMedia = 0, NetworkShare = 1, WebDav = 2 };

struct DriveMappingFields {
  int32_t cacheMB = 1000;
  bool asyncOperations = true;
  bool localhost = false;
  DriveType driveType = DriveType::None;
  std::vector<CStr> letters;  // the list's entries, "(disabled)" first
  int32_t letterIndex = -1;   // -1: no selection
  CStr name;                  // the name text
};

// Fills fields from the settings; the disk's own letter, in use and so not
// offered, is appended to letters when missing and selected.
void LoadDriveMappingPage(const GlobalConfig& config, const BucketConfig& bucket, const DriveMappingForm& form,
                          int32_t platform, DriveMappingFields& fields);
// Whether a folder on the service's machine holds an entry.
using FolderHoldsFiles = std::function<bool(const CStr& path)>;
// Writes the page's settings in the Part's order: cache, background uploads,
// localhost, drive type, letter; then checks the name (for a mount point
// that changed, whether its folder holds files) and stores it. A refused
// name is not stored (what was written before stays) and message holds the
// text of the refusal; the answer is then false.
bool StoreDriveMappingPage(GlobalConfig& config, BucketConfig& bucket, const DriveMappingForm& form,
                           int32_t platform, const DriveMappingFields& fields, const FolderHoldsFiles& holdsFiles,
                           CStr& message);
// Asks the service whether its folder at path holds an entry; a folder it
// cannot list counts as empty. Throws what the manager throws.
bool ServiceFolderHoldsFiles(IZVManager& manager, const CStr& path);

#endif  // ZORVIK_MONITOR_MODEL_DISKPAGETRANSFERS_H
