// IBackupSelectionController: the operations of a backup-selection
// controller as the monitor's dialogs drive it. The service's
// BackupSelectionController does the work; the monitor holds a
// BackupSelectionProxy that turns each call into a "backupsel." call to it
// and replays what the controller wants shown on the dialog's
// IBackupSelectionView.
//
// The search callbacks (OnFile, OnDirectory) come from BackupSearchFileFinder:
// the service-side controller lists folders through them.
#pragma once

#include <cstdint>
#include <vector>

#include "backup/BackupSearchFileFinder.h"
#include "core/CStr.h"
#include "core/platform/ZorvikUserFolders.h"

class BackupJobConfig;
class IBackupSelectionView;
class ZorvikStringArray;

class IBackupSelectionController : public BackupSearchFileFinder {
 public:
  ~IBackupSelectionController() override = default;

  // Takes ownership of config; view (not owned) receives what is shown;
  // mountPaths (and what lies below them) are left out of the drives.
  virtual void Init(IBackupSelectionView* view, BackupJobConfig* config, std::vector<CStr> mountPaths,
                    const CStr& systemUsername) = 0;
  // A new job configuration (the caller's) with the edited selection.
  virtual BackupJobConfig* CreateBackupJobConfig() = 0;
  virtual void ExpandPlaceholderParent(int32_t nodeID) = 0;
  virtual void ExpandPath(const CStr& path) = 0;
  virtual void OnSelectedNodeChanged(int32_t nodeID, bool refreshFileList) = 0;
  virtual void OnNodeChecked(int32_t nodeID) = 0;
  virtual void OnFileChecked(const char* fileName) = 0;
  virtual void OnFileTypeChecked(const char* typeName) = 0;
  virtual void OnBackupOptionsChanged(int32_t nodeID, int32_t includeType, bool includeSubdirs) = 0;
  virtual void OnBackupAdvancedOptionsChanged(int32_t nodeID, const CStr& basePath,
                                              const ZorvikStringArray& folderWildcards,
                                              const ZorvikStringArray& fileWildcards, bool backupUnchanged) = 0;
  virtual void OnFolderExcludedChanged(int32_t nodeID, bool excluded) = 0;
  virtual void AddNetworkShare(const CStr& path, const CStr& userName, const CStr& password) = 0;
  virtual void UpdateNetworkShare(const CStr& path, const CStr& userName, const CStr& password) = 0;
  // The background step (a worker thread of the dialog).
  virtual void ThinkBackground() = 0;
  // Shows what the background step fetched (the dialog's own thread).
  virtual void ThinkForeground() = 0;
  // Replaces basePath, appends to both lists and sets backupUnchanged.
  virtual void GetBackupAdvancedOptions(int32_t nodeID, CStr& basePath, ZorvikStringArray& folderWildcards,
                                        ZorvikStringArray& fileWildcards, bool& backupUnchanged) = 0;
  // The common folders of the user (an account id).
  virtual std::vector<CommonFolderInfo> GetPlatformCommonFoldersList(const char* userName) = 0;
};
