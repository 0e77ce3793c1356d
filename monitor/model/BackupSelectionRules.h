// The backup selection dialog's rules, without the toolkit: how a folder's
// include type shows in the options panel and which of its controls are
// usable, which panel and sections each of the controller's views shows,
// how the advanced options' texts become what the controller stores, which
// mount paths the controller leaves out, and which of the application's
// connection paths a failure of the dialog's timer takes.
//
// The windows in monitor/selection/ ask these and only show the answers.
#ifndef ZORVIK_MONITOR_MODEL_BACKUPSELECTIONRULES_H
#define ZORVIK_MONITOR_MODEL_BACKUPSELECTIONRULES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CStr.h"

class BackupJobConfig;
class ZVException;
class ZorvikStringArray;

// --- the options panel of a folder ---

// The choice entries, in order.
inline constexpr int32_t kChoiceAllFiles = 0;       // "All the files in this folder"
inline constexpr int32_t kChoiceOnlyTypes = 1;      // "Only certain types of files"
inline constexpr int32_t kChoiceAllExceptTypes = 2; // "All files, except certain types"
inline constexpr int32_t kChoiceSelectedFiles = 3;  // "Only the files I select in this folder"
inline constexpr int32_t kIncludeTypeNotBackedUp = 4;

// The entry that shows includeType; 4 (and any unknown type) keeps current.
int32_t ChoiceForIncludeType(int32_t includeType, int32_t current);
// The include type the panel stands for: 4 without "Backup:", else by entry.
int32_t IncludeTypeForChoice(bool backupSelected, int32_t choice);

// What the panel's controls show and allow.
struct SelectionPanelState {
  bool backupSelected = false;  // "Backup:" (else "Do not backup this folder")
  int32_t choice = kChoiceAllFiles;
  bool includeSubdirs = false;
  bool choiceEnabled = false;
  bool subdirsEnabled = false;
  bool advancedEnabled = false;
  bool advancedShown = false;
};

// The panel after a change of its controls (the rules of its change
// handler): radioEvent says whether a radio button was pressed.
SelectionPanelState ApplySelectionPanelChange(SelectionPanelState state, bool radioEvent);
// The panel showing a folder the controller reported; current is the
// entry shown before (kept for include type 4).
SelectionPanelState SelectionPanelStateFor(int32_t includeType, bool includeSubdirs, int32_t current);

// --- the controller's views ---

enum class SelectionOptionPanel { Information, Backup, AddNetworkShare, ChildFolder, ExcludedFolder };

struct BackupViewLayout {
  // False for an unknown view: the panel shown stays.
  bool changesPanel = false;
  SelectionOptionPanel panel = SelectionOptionPanel::Information;
  // The information text to set; null keeps the text shown.
  const char* informationText = nullptr;
  // Views of a folder (1, 5, 6): the selected files and, for a network
  // share, its login are shown.
  bool folderSections = false;
  // Only the folder options (view 1) keep the file types shown.
  bool keepsFileTypes = false;
};
BackupViewLayout BackupViewLayoutFor(int32_t view);

// Whether the file types show for an include type (0 and 1), and the
// section's title then; null keeps the title.
bool FileTypesShownFor(int32_t includeType);
const char* FileTypesTitleFor(int32_t includeType);

// The text of the excluded folder's panel for a reason.
const char* ExcludedReasonText(int32_t reason);

// --- the advanced options ---

// One wildcard per line (CR or LF ends a line; empty lines dropped), kept
// as typed; on a Windows service (platform 0) '/' becomes '\'.
std::unique_ptr<ZorvikStringArray> ParseWildcardLines(const CStr& text, int32_t servicePlatform);
// The remote backup path as the service stores it: '/' separated, no
// doubled '/', beginning and ending with '/'.
CStr NormaliseRemoteBackupPath(const CStr& path);

// --- opening the dialog ---

// The mount points of the job's online disks that the controller leaves
// out: each disk's mapped drive letter on a Windows service (platform 0),
// its mountPath on any other; empty values skipped; none when the job's
// disk has no configuration above it.
std::vector<CStr> CollectMountPaths(const BackupJobConfig& job, int32_t servicePlatform);

// The default node (type 1 to 4) that the stored "backupselection.expandednode"
// value opens, and the value that stores an expanded default node type.
int32_t DefaultNodeTypeForStoredValue(int32_t stored);
int32_t StoredValueForDefaultNodeType(int32_t type);

// --- failures of the dialog's timer ---

enum class SelectionFailurePath { CloseOnly, AnotherClient, ServiceLost };
// 110 anywhere in the chain takes the another-client path; else the
// exception's own 109 or 134 the service-lost path.
SelectionFailurePath ClassifySelectionFailure(const ZVException& e);

#endif  // ZORVIK_MONITOR_MODEL_BACKUPSELECTIONRULES_H
