// The OK checks of the sync folder options dialog, without its window. The
// local folder belongs to the service's machine, where the sync runs: it is
// tested and created there through the manager, never on the monitor's own
// machine. Refusals are told through the prompter and name the field that
// takes the focus; nothing of the edited folder is written here.
#ifndef ZORVIK_MONITOR_MODEL_SYNCFOLDEROPTIONSMODEL_H
#define ZORVIK_MONITOR_MODEL_SYNCFOLDEROPTIONSMODEL_H

#include <cstdint>

#include "core/CStr.h"
#include "monitor/model/SyncFolderRows.h"

class IUserPrompter;
class IZVManager;

enum class SyncFolderField { None, Local, Remote };

struct SyncFolderCheck {
  bool passed = false;
  CStr remotePath;                              // when passed: the basePath to store
  SyncFolderField focus = SyncFolderField::None;  // when refused: the field concerned
};

// local and remoteName as typed; edited: the folder being edited (skipped
// among rows). The checks, in order: a remote name and a local folder are
// given; the local folder is not an online disk's drive nor a network path;
// it exists on the service's machine or the person lets it be created there,
// one level at a time below its nearest existing ancestor; it neither equals
// nor nests with another sync folder's; the remote name resolves (see
// ResolveRemoteName) and neither equals nor nests with another's.
SyncFolderCheck CheckSyncFolderEntries(IZVManager& manager, IUserPrompter& prompter, const BackupDirectoryRows& rows,
                                       const BackupDirectoryConfig* edited, const CStr& local,
                                       const CStr& remoteName);

// The "What to Sync" choice: entry 0 is every file (includeType 2), 1 only
// certain types (0), 2 all but certain types (1); -1 no choice (includeType
// 4 and any other).
int32_t WhatToSyncIndex(int32_t includeType);
int32_t IncludeTypeOfWhatToSync(int32_t index);
// Whether a sync folder's excludeDirectories checks file-type group n: an
// entry whose text after its first six characters reads as n.
bool IsFileTypeGroupChecked(const BackupDirectoryConfig& folder, int32_t group);

// Creates path on the service's machine: every missing level, from the one
// below the nearest existing ancestor down. False when a creation fails.
bool CreateServiceFolder(IZVManager& manager, const CStr& path, int32_t platform);

#endif  // ZORVIK_MONITOR_MODEL_SYNCFOLDEROPTIONSMODEL_H
