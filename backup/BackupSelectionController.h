// BackupSelectionController: the service side of one open backup-selection
// dialog. The monitor drives it remotely ("backupsel." methods) to build the
// folder tree ("Other Users", "All Folders" with the drives and "Network
// Shares", the users' common folders), list a folder's files, check folders,
// files and file types, change folder options and exclusions, and store
// share logins; it fetches what changed with "backupsel.Think" and the
// edited job with "backupsel.CreateBackupJobConfig".
//
// The controller never draws: every visible change is a call on a
// DualBackupSelectionView, which first updates the controller's mirror
// (LocalSelectionView, consulted for current check states) and then queues
// the same call as an event (RemoteSelectionView, drained by Think). The
// working job settings belong to its BackupJobOracle; the controller changes
// them only there.
//
// Wire methods (every call carries "objectHandle"; names compare exactly):
//   Init (configuration, systemUsername, mountPaths "|"-separated)
//   CreateBackupJobConfig -> "configuration"   ExpandPlaceholderParent (nodeID)
//   ExpandPath (path)   OnSelectedNodeChanged (nodeID, resfreshFileList)
//   OnNodeChecked (nodeID)   OnFileChecked (filename)   OnFileTypeChecked (filename)
//   OnBackupOptionsChanged (nodeID, includeType, includeSubdirs)
//   OnBackupAdvancedOptionsChanged (nodeID, path, folderWildcards,
//     fileWildcards, backupUnchanged)   OnFolderExcludedChanged (nodeID, excluded)
//   AddNetworkShare / UpdateNetworkShare (path, username, password)
//   Think -> "events" (raw)   GetBackupAdvancedOptions (nodeID) -> "path",
//     "folderWildcards", "fileWildcards", "backupUnchanged"
//   GetPlatformCommonFoldersList (username: an account id) -> "folders"
//   Delete
// Any other name fails with 113 "xMethodNotFound".
//
// On this system:
//   - Drives are the mounts of the machine (core/platform/ZorvikVolumes.h),
//     named "<label> (<mount point>)" or "Local Drive (<mount point>)";
//     mountPaths are the mount paths of mapped online disks, left out with
//     everything below them.
//   - Child paths are the parent joined with the name by "/".
//   - Share passwords never leave the service: the view learns the stored
//     user name and whether a password is stored, and a share call with an
//     empty password keeps the stored one. Network shares cannot be
//     connected here; their folders list nothing.
//   - GetPlatformCommonFoldersList answers only for the account ids of the
//     machine's user profiles; any other text is 97 "xAccessDenied".
//
// Invariants:
//   1. Every node id handed out is nodeCount at that moment; ids start at 1
//      and are never reused.
//   2. The mirror holds exactly the nodes the remote view was told of (the
//      dual view reaches the queue only after the mirror took the call).
//   3. Every file a listing finds reaches the view, in batches of at most
//      kFileBatchSize ("AddFiles"), before the listing call returns.
//
// Threads: no lock of its own; the dispatcher's request thread calls it.
// The oracle's enumeration runs on its own thread; ThinkBackground reads its
// type counts bucket by bucket under each bucket's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "backup/BackupJobOracle.h"
#include "backup/BackupSearchFileFinder.h"
#include "backup/DualBackupSelectionView.h"
#include "backup/LocalSelectionView.h"
#include "backup/RemoteSelectionView.h"
#include "backup/ZFoundBackupFileList.h"
#include "core/CStr.h"
#include "core/ZXRCallable.h"
#include "core/ZorvikStringArray.h"
#include "core/platform/ZorvikUserFolders.h"
#include "core/platform/ZorvikVolumes.h"

class BackupJobConfig;
class BackupDirectoryConfig;

// What the controller asks of the machine; tests hand in fixtures.
struct SelectionPlatform {
  VolumeSources volumes;
  // Whether the service may look at other users' folders.
  bool (*isAdministrator)() = nullptr;  // null: IsUserAdministrator
};

class BackupSelectionController : public BackupSearchFileFinder, public ZXRCallable {
 public:
  // Files per "AddFiles" event.
  static constexpr int32_t kFileBatchSize = 100000;

  explicit BackupSelectionController(SelectionPlatform platform = {});
  ~BackupSelectionController() override;
  BackupSelectionController(const BackupSelectionController&) = delete;
  BackupSelectionController& operator=(const BackupSelectionController&) = delete;

  // Takes ownership of config (also when it throws). view (not owned)
  // receives every change after the mirror; the wire passes the remote view.
  // mountPaths, and what lies below them, are left out of the drives. 89
  // before a second Init.
  void Init(IBackupSelectionView* view, BackupJobConfig* config, std::vector<CStr> mountPaths,
            const CStr& systemUsername);
  // A new copy (the caller's) of the working job, unused shares removed. 89
  // "NULL != oracle" before Init.
  BackupJobConfig* CreateBackupJobConfig();

  void ExpandPlaceholderParent(int32_t nodeID);
  void ExpandPath(const CStr& path);
  void OnSelectedNodeChanged(int32_t nodeID, bool refreshFileList);
  void OnNodeChecked(int32_t nodeID);
  void OnFileChecked(const char* fileName);
  void OnFileTypeChecked(const char* typeName);
  void OnBackupOptionsChanged(int32_t nodeID, int32_t includeType, bool includeSubdirs);
  void OnBackupAdvancedOptionsChanged(int32_t nodeID, const CStr& basePath, const ZorvikStringArray& folderWildcards,
                                      const ZorvikStringArray& fileWildcards, bool backupUnchanged);
  void OnFolderExcludedChanged(int32_t nodeID, bool excluded);
  void AddNetworkShare(const CStr& path, const CStr& userName, const CStr& password);
  void UpdateNetworkShare(const CStr& path, const CStr& userName, const CStr& password);
  void ThinkBackground();
  void ThinkForeground() {}
  // For a folder node: its configured folder's advanced options, appended to
  // the outputs; other nodes leave them as they are.
  void GetBackupAdvancedOptions(int32_t nodeID, CStr& basePath, ZorvikStringArray& folderWildcards,
                                ZorvikStringArray& fileWildcards, bool& backupUnchanged);
  // The user's common folders (core/platform/ZorvikUserFolders.h).
  std::vector<CommonFolderInfo> GetPlatformCommonFoldersList(const char* sid);

  // BackupSearchFileFinder: the files of a listed folder.
  void OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason, bool& abort) override;
  bool OnDirectory(const char* folder, const ZFoundFile& directory, ExclusionReason reason, bool& abort) override;

  // ZXRCallable.
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override;

  LocalSelectionView& GetMirror() { return localView_; }
  RemoteSelectionView& GetRemoteView() { return remoteView_; }
  BackupJobOracle* GetOracle() { return oracle_.get(); }
  int32_t GetSelectedNodeID() const { return selectedNodeID_; }

 private:
  int32_t AddNode(int32_t parentID, int32_t kind, const char* name, const char* path, bool placeholder,
                  int32_t checkState, int32_t folderType, const char* data);
  bool HasOtherUsers(const CStr& systemUsername);
  void ExpandNode(int32_t nodeID, bool withPlaceholders);
  void ListDrivesAndShares(int32_t parentID, bool withPlaceholders);
  void ListOtherUsers(int32_t parentID, bool withPlaceholders);
  void ListUserFolders(int32_t parentID, const CStr& sid, bool withPlaceholders);
  void ListSubfolders(const SelectionTreeNode& parent, bool withPlaceholders);
  void UpdateCheckStates(SelectionTreeNode* node, bool withAncestors);
  void RefreshNodeState(SelectionTreeNode* node);
  SelectionTreeNode* FindPathInChildren(const CStr& target, SelectionTreeNode* start);
  void SetBackupViewForFolder(SelectionTreeNode* node, bool refreshFileList);
  void RefreshFileList(const CStr& folderPath, const BackupDirectoryConfig* folder);
  void FlushPendingFiles();
  void IncludeFolder(SelectionTreeNode* node, bool includeSubdirs);
  void StoreShareCredentials(const CStr& path, const CStr& userName, const CStr& password);
  // A folder node (kind 7) of the id, or null.
  SelectionTreeNode* FindFolderNode(int32_t nodeID);
  bool IsProfileSID(const char* sid) const;
  BackupJobOracle& Oracle();

  const SelectionPlatform platform_;
  RemoteSelectionView remoteView_;
  LocalSelectionView localView_;
  std::unique_ptr<DualBackupSelectionView> dualView_;
  std::unique_ptr<BackupJobOracle> oracle_;
  std::vector<CStr> mountPaths_;
  int32_t nodeCount_ = 0;
  int32_t selectedNodeID_ = 0;
  int32_t allFoldersNodeID_ = -1;
  int32_t otherUsersNodeID_ = -1;
  int32_t networkSharesNodeID_ = -1;
  int32_t lastEnumerationCount_ = 0;
  bool hasOtherUsers_ = false;
  ZFoundBackupFileList pendingFiles_;
};
