// DualBackupSelectionView: passes every view call to two views, first then
// second (the controller's mirror, then its event queue). A call that throws
// on the first view never reaches the second, so the monitor is never told
// of a change the mirror refused.
#pragma once

#include "backup/IBackupSelectionView.h"

class DualBackupSelectionView : public IBackupSelectionView {
 public:
  // Neither view is owned; both must outlive this one.
  DualBackupSelectionView(IBackupSelectionView* first, IBackupSelectionView* second)
      : first_(first), second_(second) {}

  // Answers nodeID (the views' answers are dropped).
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

 private:
  IBackupSelectionView* first_;
  IBackupSelectionView* second_;
};
