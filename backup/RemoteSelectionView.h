// RemoteSelectionView: turns every view call into an event text queued for
// the monitor, which fetches them with "backupsel.Think" and replays them on
// its dialog.
//
// Each call appends <event type="NAME">PAYLOAD</event>, NAME being the
// call's name. Payloads: the structs of AddFolderTreeNode and AddFile with
// their members in a fixed order; other structs as ZXR structs, whose
// members a reader looks up by name; single numbers as "%d"; nothing for
// ExpandDefaultTreeNode, ClearFileList and ClearTypesList. Texts are
// XML-encoded, 64-bit sizes written "<string>_i8:%lld</string>". The share
// login event carries the user name, an empty "password" and a boolean
// "passwordStored": passwords never leave the service.
//
// The queue has no byte limit and never skips a duplicate. Calls may come
// from one thread while another drains.
#pragma once

#include "backup/IBackupSelectionView.h"
#include "core/SimpleEventQueue.h"

class RemoteSelectionView : public IBackupSelectionView, public SimpleEventQueue {
 public:
  RemoteSelectionView() : SimpleEventQueue(0) {}

  int32_t AddFolderTreeNode(int32_t nodeID, int32_t parentID, int32_t nodeKind, const char* name, const char* path,
                            bool placeholder, int32_t checkState, int32_t folderType, const char* data) override;
  void AddFile(const char* fileName, int64_t size, int32_t checkState) override;
  void AddFiles(const ZFoundBackupFileList& files) override;
  void ExpandDefaultTreeNode() override;
  void SelectTreeNode(int32_t nodeID) override;
  void SetBackupView(int32_t viewCode) override;
  void SetBackupOptionsExcludedReason(int32_t reason) override;
  void SetBackupOptionsIncludeType(int32_t includeType, bool includeSubdirs) override;
  void SetBackupOptionsExcludeFolder(bool excluded) override;
  void SetBackupOptionsNetworkShareLogin(const char* userName, bool passwordStored) override;
  void CollapseToPlaceholder(int32_t nodeID) override;
  void SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) override;
  void SetFileCheckState(const char* fileName, int32_t checkState) override;
  void UpdateFileTypeCount(const char* typeName, int32_t count, int64_t totalSize,
                           const ZorvikStringArray* extensions) override;
  void UpdateFileTypeChecked(const char* typeName, int32_t checkState) override;
  void ClearFileList() override;
  void ClearTypesList() override;
  void DisplayErrorMessage(const char* message, const char* title) override;
};
