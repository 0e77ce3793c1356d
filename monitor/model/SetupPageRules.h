// The rules of the setup wizard's backup, network drive and sync pages,
// without windows: which existing backup a page preselects, the folders the
// backup page lists, the drive letters and mount points it offers, the
// cache sizes, and the checks on leaving. The pages (monitor/wizard/) show
// what these answer.
#ifndef ZORVIK_MONITOR_MODEL_SETUPPAGERULES_H
#define ZORVIK_MONITOR_MODEL_SETUPPAGERULES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/CStr.h"
#include "core/platform/ZorvikUserFolders.h"
#include "onlinedisk/BackupUtil.h"

class BackupDirectoryRows;
class BackupJobConfig;

// --- existing backups (page 19) ---

struct ExistingBackupsChoice {
  // One entry per vault, in list order: "%s - Created On: %s".
  std::vector<CStr> entries;
  int selected = -1;  // -1: none (no vaults)
  CStr selectedGUID;  // the selected vault's
  bool createNewBackup = false;
  bool replaceBackup = false;
  // Replacing needs a vault to replace.
  bool replaceEnabled() const { return !entries.empty(); }
};

// The page's entries and preset for the backup disk: the vault of
// replaceGUID is selected, else the first; while neither flag is set, the
// vault of this computer (computerName, exact) presets "replace" with it
// selected, and without one "create" is preset. "replace" is never left
// set without a vault.
ExistingBackupsChoice ChooseExistingBackup(const BackupVaultInfoList* vaults, const CStr& replaceGUID,
                                           const CStr& computerName, bool createNewBackup, bool replaceBackup);

// --- the backup page's folders (page 14) ---

// The name a folder row shows: the path after its last separator (a root
// gives the empty name).
CStr BackupFolderShownName(const CStr& path);
// Rows: a ticked copy of each of the job's folders.
void FillBackupFolderRows(BackupDirectoryRows& rows, const BackupJobConfig& job);
// Adds the common folders no row has yet whose folder exists (asked of the
// service's machine), ticked, shown by their display names.
void AddCommonFolderRows(BackupDirectoryRows& rows, const std::vector<CommonFolderInfo>& folders,
                         const std::function<bool(const char* path)>& folderExists);

// --- network drives (pages 15 and 16) ---

// "(Disabled)" and then the letters D to Z free on both machines: not in
// monitorMask (drives in use at the monitor) and in serviceMask (drives free
// at the service); bit 0 is A.
std::vector<CStr> SetupDriveLetterChoices(uint32_t monitorMask, uint32_t serviceMask);
// J, K ... Z, then D ... I: the first one choices hold; "(Disabled)" when
// they hold no letter.
CStr DefaultDriveLetter(const std::vector<CStr>& choices);
// The index of the entry equal to text (letter case ignored), or -1.
int FindDriveChoice(const std::vector<CStr>& choices, const CStr& text);
// The letters rows without a letter get on page 16, in order: the default
// letter first, each next row the entry after it; past the end one row gets
// "(Disabled)" and the next starts again at the first letter.
std::vector<CStr> DriveLetterSequence(const std::vector<CStr>& choices, int rows);

// The mount point page 15 proposes: home (the monitor's HOME; none: "/tmp")
// followed by "/zorvik".
CStr ProposedMountPoint(const std::optional<CStr>& home);
// The mount point page 16 proposes for a disk: home + "/zorvik-" + the
// disk's display name, whose "/" and control characters become "_".
CStr ProposedDiskMountPoint(const std::optional<CStr>& home, const CStr& displayName);
// The first value of page 16 given twice (empty and "(Disabled)" never
// count); none when all differ.
std::optional<CStr> RepeatedDriveValue(const std::vector<CStr>& values);

// The cache sizes page 15 offers, and their megabytes.
const std::vector<const char*>& CacheSizeChoices();
// The entry shown for a size (any other size: "5 GB").
const char* CacheSizeChoiceFor(int megabytes);
// The megabytes of an entry, read from its leading number.
int CacheSizeMegabytes(const CStr& choice);

#endif  // ZORVIK_MONITOR_MODEL_SETUPPAGERULES_H
