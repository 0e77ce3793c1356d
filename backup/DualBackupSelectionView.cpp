#include "backup/DualBackupSelectionView.h"

int32_t DualBackupSelectionView::AddFolderTreeNode(int32_t nodeID, int32_t parentID, int32_t nodeKind,
                                                   const char* name, const char* path, bool placeholder,
                                                   int32_t checkState, int32_t folderType, const char* data) {
  first_->AddFolderTreeNode(nodeID, parentID, nodeKind, name, path, placeholder, checkState, folderType, data);
  second_->AddFolderTreeNode(nodeID, parentID, nodeKind, name, path, placeholder, checkState, folderType, data);
  return nodeID;
}

void DualBackupSelectionView::AddFile(const char* fileName, int64_t size, int32_t checkState) {
  first_->AddFile(fileName, size, checkState);
  second_->AddFile(fileName, size, checkState);
}

void DualBackupSelectionView::AddFiles(const ZFoundBackupFileList& files) {
  first_->AddFiles(files);
  second_->AddFiles(files);
}

void DualBackupSelectionView::ExpandDefaultTreeNode() {
  first_->ExpandDefaultTreeNode();
  second_->ExpandDefaultTreeNode();
}

void DualBackupSelectionView::SelectTreeNode(int32_t nodeID) {
  first_->SelectTreeNode(nodeID);
  second_->SelectTreeNode(nodeID);
}

void DualBackupSelectionView::SetBackupView(int32_t viewCode) {
  first_->SetBackupView(viewCode);
  second_->SetBackupView(viewCode);
}

void DualBackupSelectionView::SetBackupOptionsExcludedReason(int32_t reason) {
  first_->SetBackupOptionsExcludedReason(reason);
  second_->SetBackupOptionsExcludedReason(reason);
}

void DualBackupSelectionView::SetBackupOptionsIncludeType(int32_t includeType, bool includeSubdirs) {
  first_->SetBackupOptionsIncludeType(includeType, includeSubdirs);
  second_->SetBackupOptionsIncludeType(includeType, includeSubdirs);
}

void DualBackupSelectionView::SetBackupOptionsExcludeFolder(bool excluded) {
  first_->SetBackupOptionsExcludeFolder(excluded);
  second_->SetBackupOptionsExcludeFolder(excluded);
}

void DualBackupSelectionView::SetBackupOptionsNetworkShareLogin(const char* userName, bool passwordStored) {
  first_->SetBackupOptionsNetworkShareLogin(userName, passwordStored);
  second_->SetBackupOptionsNetworkShareLogin(userName, passwordStored);
}

void DualBackupSelectionView::CollapseToPlaceholder(int32_t nodeID) {
  first_->CollapseToPlaceholder(nodeID);
  second_->CollapseToPlaceholder(nodeID);
}

void DualBackupSelectionView::SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) {
  first_->SetFolderTreeNodeCheckState(nodeID, checkState);
  second_->SetFolderTreeNodeCheckState(nodeID, checkState);
}

void DualBackupSelectionView::SetFileCheckState(const char* fileName, int32_t checkState) {
  first_->SetFileCheckState(fileName, checkState);
  second_->SetFileCheckState(fileName, checkState);
}

void DualBackupSelectionView::UpdateFileTypeCount(const char* typeName, int32_t count, int64_t totalSize,
                                                  const ZorvikStringArray* extensions) {
  first_->UpdateFileTypeCount(typeName, count, totalSize, extensions);
  second_->UpdateFileTypeCount(typeName, count, totalSize, extensions);
}

void DualBackupSelectionView::UpdateFileTypeChecked(const char* typeName, int32_t checkState) {
  first_->UpdateFileTypeChecked(typeName, checkState);
  second_->UpdateFileTypeChecked(typeName, checkState);
}

void DualBackupSelectionView::ClearFileList() {
  first_->ClearFileList();
  second_->ClearFileList();
}

void DualBackupSelectionView::ClearTypesList() {
  first_->ClearTypesList();
  second_->ClearTypesList();
}

void DualBackupSelectionView::DisplayErrorMessage(const char* message, const char* title) {
  first_->DisplayErrorMessage(message, title);
  second_->DisplayErrorMessage(message, title);
}
