#include "backup/LocalSelectionView.h"

#include <memory>

#include "backup/BackupDirectorySearch.h"
#include "backup/BackupSelectionTypes.h"
#include "backup/ZFoundBackupFileList.h"
#include "core/ZVException.h"
#include "core/ZorvikFileTypes.h"
#include "core/ZorvikStringArray.h"

LocalSelectionView::LocalSelectionView()
    : nodes_(&HashInt, &CompareInt),
      files_(&HashString, &CompareString),
      filePool_(kFirstFileBlock),
      types_(&HashStringNoCase, &CompareStringNoCase),
      typePool_(kFirstTypeBlock) {}

LocalSelectionView::~LocalSelectionView() {
  RemoveChildren(&root_);
  // The records are cells of the pools, which free them with their blocks.
  files_.RemoveAll([](SelectedFile*) {});
  types_.RemoveAll([](FileTypeCounts*) {});
}

SelectionTreeNode* LocalSelectionView::FindNode(int32_t nodeID) {
  if (nodeID == 0) return &root_;
  return nodes_.Find(nodeID);
}

SelectedFile* LocalSelectionView::FindFile(const char* fileName) {
  return fileName != nullptr ? files_.Find(fileName) : nullptr;
}

FileTypeCounts* LocalSelectionView::FindFileType(const char* typeName) {
  if (typeName == nullptr) return nullptr;
  char name[FileTypeCounts::kNameSize];
  FileTypeCounts::CutName(typeName, name);
  return types_.Find(name);
}

// --- the tree ----------------------------------------------------------------------------

int32_t LocalSelectionView::AddFolderTreeNode(int32_t nodeID, int32_t parentID, int32_t nodeKind, const char* name,
                                              const char* path, bool /*placeholder*/, int32_t checkState,
                                              int32_t folderType, const char* data) {
  SelectionTreeNode* parentNode = FindNode(parentID);
  ZV_ASSERT_TEXT(parentNode != nullptr, "NULL != parentNode");
  ZV_ASSERT_TEXT(nodeID != 0 && nodes_.Find(nodeID) == nullptr, "folderTreeHash.Lookup(nodeID) == NULL");
  auto node = std::make_unique<SelectionTreeNode>();
  node->nodeID = nodeID;
  node->name = name;
  node->nodeType = nodeKind;
  node->checkState = checkState;
  node->isDrive = folderType == 1;
  node->path = path;
  node->data = data;
  node->parent = parentNode;
  nodes_.Add(node.get());
  parentNode->children.Append(node.release());
  return nodeID;
}

void LocalSelectionView::RemoveChildren(SelectionTreeNode* node) {
  while (SelectionTreeNode* child = node->children.GetHead()) {
    RemoveChildren(child);
    node->children.Remove(child);
    nodes_.Remove(child);
    delete child;
  }
}

void LocalSelectionView::CollapseToPlaceholder(int32_t nodeID) {
  SelectionTreeNode* node = FindNode(nodeID);
  if (node != nullptr) RemoveChildren(node);
}

void LocalSelectionView::SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) {
  SelectionTreeNode* node = FindNode(nodeID);
  ZV_ASSERT_TEXT(node != nullptr, "NULL != node");
  node->checkState = checkState;
}

// --- the file list -------------------------------------------------------------------------

void LocalSelectionView::AddFile(const char* fileName, int64_t /*size*/, int32_t checkState) {
  SelectedFile* file = filePool_.Alloc();
  file->name = fileName;
  file->checkState = checkState;
  files_.Add(file);
}

void LocalSelectionView::AddFiles(const ZFoundBackupFileList& files) {
  for (const ZFoundBackupFile* file = files.GetHead(); file != nullptr; file = file->next) {
    AddFile(file->filename.c_str(), file->size, file->checkState);
  }
}

void LocalSelectionView::SetFileCheckState(const char* fileName, int32_t checkState) {
  SelectedFile* file = FindFile(fileName);
  if (file != nullptr) file->checkState = checkState;
}

void LocalSelectionView::ClearFileList() {
  files_.RemoveAll([this](SelectedFile* file) {
    file->name.Empty();
    filePool_.Free(file);
  });
}

// --- the types list ------------------------------------------------------------------------

void LocalSelectionView::UpdateOneFileType(const char* typeName, int32_t checkState) {
  char name[FileTypeCounts::kNameSize];
  FileTypeCounts::CutName(typeName, name);
  FileTypeCounts* type = types_.Find(name);
  if (type == nullptr) {
    if (checkState != ftcChecked && checkState != ftcCheckedByGroup) return;
    type = typePool_.Alloc();
    type->SetName(name);
    type->count = 0;
    type->totalSize = 0;
    type->checkState = checkState;
    type->extensions.RemoveAll();
    types_.Add(type);
  } else if (checkState == ftcCheckedByGroup) {
    type->checkState = ftcCheckedByGroup;
  } else if (checkState == ftcUnchecked) {
    types_.Remove(type);
    type->extensions.RemoveAll();
    typePool_.Free(type);
  }
}

void LocalSelectionView::UpdateFileTypeChecked(const char* typeName, int32_t checkState) {
  if (typeName == nullptr) typeName = "";
  // An unlisted type being unchecked: nothing to do, for a group either.
  if (checkState == ftcUnchecked && FindFileType(typeName) == nullptr) return;
  UpdateOneFileType(typeName, checkState);
  if (!BackupDirectorySearch::IsFileTypeGroupEntry(typeName)) return;
  const int32_t memberState = checkState == ftcChecked ? ftcCheckedByGroup : ftcUnchecked;
  std::unique_ptr<ZorvikStringArray> extensions(
      GetFileTypeExtensions(BackupDirectorySearch::FileTypeGroupNumber(typeName)));
  for (int32_t i = 0; i < extensions->GetCount(); ++i) UpdateOneFileType(extensions->GetAt(i)->c_str(), memberState);
}

void LocalSelectionView::ClearTypesList() {
  types_.RemoveAll([this](FileTypeCounts* type) {
    type->extensions.RemoveAll();
    typePool_.Free(type);
  });
}
