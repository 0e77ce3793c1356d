// The vocabulary of the backup selection: what the selection dialog's tree
// nodes are, the folder states and check states it shows, and the codes of
// its option panels. The selection controller, its views and the job oracle
// speak these numbers, and so does the wire (they travel as plain ints).
#pragma once

#include <cstdint>

#include "core/platform/ZorvikUserFolders.h"

// The node kind of IBackupSelectionView::AddFolderTreeNode.
enum SelectionNodeKind : int32_t {
  snkRoot = 0,           // the invisible root (node id 0) of the mirror; never sent
  snkOtherUsers = 2,     // "Other Users" (not checkable)
  snkAllFolders = 4,     // "All Folders" (not checkable)
  snkUserProfile = 5,    // one user profile; data holds its account id (not checkable)
  snkNetworkShares = 6,  // "Network Shares" (not checkable)
  snkFolder = 7,         // a folder, drive or share; its check state is its folder state
};

// The folder type of AddFolderTreeNode and of a common-folder entry:
// SelectionFolderType, core/platform/ZorvikUserFolders.h (the platform layer
// lists the users' folders with it).

// The check state of a folder node (BackupJobOracle::GetFolderState). Nodes
// that cannot be checked carry 0.
enum FolderState : int32_t {
  fsNotCheckable = 0,
  fsNotBackedUp = 1,               // not backed up, nothing configured below
  fsConfiguredBelow = 2,           // not backed up itself, a configured folder lies below
  fsConfiguredWhole = 3,           // configured: all files, subfolders, no exclusion lists
  fsConfiguredCustom = 4,          // configured with any other settings
  fsInsideWhole = 5,               // inside a configured folder, backed up with all its files
  fsInsidePartly = 6,              // inside, with exclusions or a type-limited include in force
  fsInsideExcluded = 7,            // inside, and itself listed in excludeDirectories
  fsInsideExcludedByWildcard = 8,  // inside, excluded by a folder wildcard (its name or an ancestor's)
  fsInsideParentExcluded = 9,      // inside, an ancestor below the configured folder is listed
};

// BackupJobOracle::GetInheritedExclusion.
enum InheritedExclusion : int32_t {
  ieNone = 0,
  ieListed = 1,          // the path itself is in excludeDirectories
  ieAncestorListed = 2,  // an ancestor below the configured folder is
  ieWildcard = 3,        // the path or such an ancestor matches excludeDirectoriesWildcard
};

// The check state of a file type (or group placeholder) in the types list.
enum FileTypeCheckState : int32_t {
  ftcChecked = 0,         // in the folder's type list
  ftcUnchecked = 1,
  ftcCheckedByGroup = 2,  // checked through its group's placeholder; cannot be unchecked alone
};

// The check state of a listed file is an ExclusionReason (0 to 6).

// IBackupSelectionView::SetBackupView: which options panel the dialog shows.
enum BackupViewCode : int32_t {
  bvcFolderOptions = 1,     // followed by SetBackupOptionsIncludeType
  bvcUsers = 2,             // "Other Users" or a user node
  bvcAllFolders = 3,        // "All Folders"
  bvcNetworkShares = 4,     // "Network Shares"
  bvcInsideConfigured = 5,  // followed by SetBackupOptionsExcludeFolder
  bvcExcluded = 6,          // followed by SetBackupOptionsExcludedReason (8 or 9)
};

// File-type group placeholders ("GROUP-5"): BackupDirectorySearch::IsFileTypeGroupEntry.
