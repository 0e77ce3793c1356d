// LocalSelectionView: the selection controller's mirror of what the dialog
// shows (the folder tree, the selected folder's file list and the types
// list), which the controller consults for current check states.
//
// Tree nodes are kept in a 100-bucket table by id and in their parent's
// child list; files and types in 100-bucket tables whose records come from
// cell pools (first blocks of 100 files and 20 types, growing by 25 percent),
// so a folder with very many files is listed without one allocation per
// file. Only the calls that change the mirror do something here; the others
// (panels, counts, messages) are for the dialog alone.
//
// Invariants:
//   1. The root (id 0, kind 0) always exists and is never in the id table.
//   2. Every other node is in the id table exactly while it is linked into
//      its parent's child list; node ids are unique.
//   3. Every file and type record is in its table or on its pool's free list.
//   4. A refused call (an assertion) leaves the mirror unchanged.
//
// Not thread-safe: the controller's request thread uses it.
#pragma once

#include <cstdint>

#include "backup/FileTypeCounts.h"
#include "backup/IBackupSelectionView.h"
#include "core/CStr.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikList.h"

// One node of the mirror's tree.
struct SelectionTreeNode {
  int32_t nodeID = 0;
  CStr name;
  int32_t nodeType = 0;  // SelectionNodeKind
  int32_t checkState = 0;
  bool isDrive = false;  // made with folder type 1
  CStr path;
  CStr data;

  int32_t GetHashKey() const { return nodeID; }

  // Links of the id table's bucket (first pair) and of the parent's child
  // list (second pair).
  SelectionTreeNode* prev = nullptr;
  SelectionTreeNode* next = nullptr;
  SelectionTreeNode* prev2 = nullptr;
  SelectionTreeNode* next2 = nullptr;
  SelectionTreeNode* parent = nullptr;
  ZorvikList<SelectionTreeNode, ZNullMutex, true> children;
};

// One file of the mirror's file list (a pool cell).
struct SelectedFile {
  CStr name;
  int32_t checkState = 0;

  const char* GetHashKey() const { return name.c_str(); }

  SelectedFile* prev = nullptr;
  SelectedFile* next = nullptr;  // also the pool's free link
};

class LocalSelectionView : public IBackupSelectionView {
 public:
  static constexpr int32_t kFirstFileBlock = 100;
  static constexpr int32_t kFirstTypeBlock = 20;

  LocalSelectionView();
  ~LocalSelectionView() override;
  LocalSelectionView(const LocalSelectionView&) = delete;
  LocalSelectionView& operator=(const LocalSelectionView&) = delete;

  // --- lookups for the controller ---
  // The node of an id (0 is the root), or null.
  SelectionTreeNode* FindNode(int32_t nodeID);
  SelectionTreeNode& GetRoot() { return root_; }
  // The first file record of a name (exact), or null.
  SelectedFile* FindFile(const char* fileName);
  // The type record of a name (ignoring ASCII case), or null.
  FileTypeCounts* FindFileType(const char* typeName);
  // Nodes besides the root, files and types held.
  int32_t GetNodeCount() const { return nodes_.GetCount(); }
  int32_t GetFileCount() const { return files_.GetCount(); }
  int32_t GetTypeCount() const { return types_.GetCount(); }

  // --- IBackupSelectionView ---
  // 89 "NULL != parentNode" for an unknown parent, 89
  // "folderTreeHash.Lookup(nodeID) == NULL" for an id in use (also 0).
  int32_t AddFolderTreeNode(int32_t nodeID, int32_t parentID, int32_t nodeKind, const char* name, const char* path,
                            bool placeholder, int32_t checkState, int32_t folderType, const char* data) override;
  // Keeps the name and state (not the size); names are not checked for
  // duplicates.
  void AddFile(const char* fileName, int64_t size, int32_t checkState) override;
  void AddFiles(const ZFoundBackupFileList& files) override;
  void ExpandDefaultTreeNode() override {}
  void SelectTreeNode(int32_t /*nodeID*/) override {}
  void SetBackupView(int32_t /*viewCode*/) override {}
  void SetBackupOptionsExcludedReason(int32_t /*reason*/) override {}
  void SetBackupOptionsIncludeType(int32_t /*includeType*/, bool /*includeSubdirs*/) override {}
  void SetBackupOptionsExcludeFolder(bool /*excluded*/) override {}
  void SetBackupOptionsNetworkShareLogin(const char* /*userName*/, bool /*passwordStored*/) override {}
  // Removes every descendant (each child's subtree before the child); the
  // node stays. An unknown id does nothing.
  void CollapseToPlaceholder(int32_t nodeID) override;
  // 89 "NULL != node" for an unknown id.
  void SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) override;
  // The first record of the name gets the state; an unlisted name does
  // nothing.
  void SetFileCheckState(const char* fileName, int32_t checkState) override;
  void UpdateFileTypeCount(const char* /*typeName*/, int32_t /*count*/, int64_t /*totalSize*/,
                           const ZorvikStringArray* /*extensions*/) override {}
  // Not listed: state 1 does nothing more, 0 and 2 add the type with that
  // state. Listed: 2 sets 2, 1 removes it, 0 leaves it. A "GROUP-n" name
  // then does the same for every extension of group n, with 2 for a given 0
  // and 1 otherwise.
  void UpdateFileTypeChecked(const char* typeName, int32_t checkState) override;
  void ClearFileList() override;
  void ClearTypesList() override;
  void DisplayErrorMessage(const char* /*message*/, const char* /*title*/) override {}

 private:
  using NodeTable = ZorvikHash<SelectionTreeNode, int32_t, 100>;
  using FileTable = ZorvikHash<SelectedFile, const char*, 100>;
  using TypeTable = ZorvikHash<FileTypeCounts, const char*, 100>;

  void UpdateOneFileType(const char* typeName, int32_t checkState);
  // Unlinks and deletes the children of node, depth first.
  void RemoveChildren(SelectionTreeNode* node);

  SelectionTreeNode root_;
  NodeTable nodes_;
  FileTable files_;
  ZorvikCellPool<SelectedFile> filePool_;
  TypeTable types_;
  ZorvikCellPool<FileTypeCounts> typePool_;
};
