// IBackupSelectionView: what the backup selection dialog shows, as calls.
//
// The selection controller never draws: it reports every visible change as
// a call on this interface. In the service the calls go to the controller's
// own mirror (LocalSelectionView) and are queued as event texts for the
// monitor (RemoteSelectionView); DualBackupSelectionView passes each call to
// both. On the monitor the dialog implements it too and replays the events.
//
// Ids, kinds, states and types are the numbers of BackupSelectionTypes.h;
// texts are UTF-8; a text argument documented "or null" may be null.
#pragma once

#include <cstdint>

class ZFoundBackupFileList;
class ZorvikStringArray;

class IBackupSelectionView {
 public:
  virtual ~IBackupSelectionView() = default;

  // Adds a node as the last child of parentID; answers nodeID. data (or
  // null) is the user node's account id.
  virtual int32_t AddFolderTreeNode(int32_t nodeID, int32_t parentID, int32_t nodeKind, const char* name,
                                    const char* path, bool placeholder, int32_t checkState, int32_t folderType,
                                    const char* data) = 0;
  // One file of the selected folder's file list, with its ExclusionReason.
  virtual void AddFile(const char* fileName, int64_t size, int32_t checkState) = 0;
  // Every file of the list, in list order.
  virtual void AddFiles(const ZFoundBackupFileList& files) = 0;
  virtual void ExpandDefaultTreeNode() = 0;
  virtual void SelectTreeNode(int32_t nodeID) = 0;
  // A BackupViewCode.
  virtual void SetBackupView(int32_t viewCode) = 0;
  // Why a folder is excluded: folder state 8 or 9.
  virtual void SetBackupOptionsExcludedReason(int32_t reason) = 0;
  virtual void SetBackupOptionsIncludeType(int32_t includeType, bool includeSubdirs) = 0;
  virtual void SetBackupOptionsExcludeFolder(bool excluded) = 0;
  // The stored login of a network share. The password itself stays in the
  // service: views learn only whether one is stored.
  virtual void SetBackupOptionsNetworkShareLogin(const char* userName, bool passwordStored) = 0;
  // Removes the node's children; the node stays.
  virtual void CollapseToPlaceholder(int32_t nodeID) = 0;
  virtual void SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) = 0;
  virtual void SetFileCheckState(const char* fileName, int32_t checkState) = 0;
  // The count line of a type; extensions (or null) are a group's members.
  virtual void UpdateFileTypeCount(const char* typeName, int32_t count, int64_t totalSize,
                                   const ZorvikStringArray* extensions) = 0;
  // A FileTypeCheckState.
  virtual void UpdateFileTypeChecked(const char* typeName, int32_t checkState) = 0;
  virtual void ClearFileList() = 0;
  virtual void ClearTypesList() = 0;
  virtual void DisplayErrorMessage(const char* message, const char* title) = 0;
};
