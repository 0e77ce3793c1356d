// The folder tree of the backup selection dialog, without the toolkit.
//
// The service's selection controller announces its node tree node by node
// (AddFolderTreeNode); this model keeps those nodes, finds them again by id in
// the registry folderTreeNodes, decides where each goes among its siblings and
// which composite picture it shows, and tells a tree view (IFolderTreeView)
// what to change. The dialog owns one model and forwards its view operations
// to it; the window side only draws items and reports clicks.
//
// Children are loaded lazily: a node whose children the controller has not
// sent yet has one placeholder child labelled "/--PLACEHOLDER--/".
//
// Invariants (between calls):
//   1. Every registered node but the root sits in exactly one parent's
//      children, and every node in some children list is registered; the
//      root (id 0, type 0) is always registered.
//   2. A node has the placeholder child exactly when placeholderOnly is set,
//      and then it has no real children.
//   3. A node's children are in the view's order of its items.
//   4. Every failed check throws 89 "xAssertFailed" before anything changes.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_FOLDERTREEMODEL_H
#define ZORVIK_MONITOR_MODEL_FOLDERTREEMODEL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikHash.h"

// The label of the only child of a node whose children are not loaded yet.
inline constexpr const char* kFolderTreePlaceholder = "/--PLACEHOLDER--/";

// One node of the controller's tree as the dialog shows it.
struct FolderTreeNode {
  FolderTreeNode(int32_t nodeID, int32_t type, const CStr& path, int32_t checkState, int32_t folderType,
                 const char* data);
  // Deletes the children.
  ~FolderTreeNode();
  FolderTreeNode(const FolderTreeNode&) = delete;
  FolderTreeNode& operator=(const FolderTreeNode&) = delete;

  int32_t nodeID;
  int32_t type;
  int32_t checkState;
  int32_t folderType;
  CStr path;
  CStr data;

  // The view's item that shows the node.
  void* item = nullptr;

  // Bookkeeping of the model (see the invariants above).
  FolderTreeNode* parent = nullptr;
  // Owned; plain pointers, so that an insert in a large level moves only
  // pointers.
  std::vector<FolderTreeNode*> children;
  // The label folded for the case-insensitive order among its siblings.
  std::u32string sortKey;
  // Whether the children's sort keys are in order (then the place of a new
  // folder is found by halving instead of walking).
  bool childKeysOrdered = true;
  bool placeholderOnly = false;

  // Registry links (folderTreeNodes).
  int32_t GetHashKey() const { return nodeID; }
  FolderTreeNode* prev = nullptr;
  FolderTreeNode* next = nullptr;
};

// What the model asks of the tree window. Items are the view's own handles;
// null is no item. A placeholder item has no image (-1) and no node.
class IFolderTreeView {
 public:
  using Item = void*;
  virtual ~IFolderTreeView() = default;
  virtual Item AddRoot(const CStr& text, FolderTreeNode* node) = 0;
  // Inserts a child at index (0 first, the child count appends).
  virtual Item InsertItem(Item parent, size_t index, const CStr& text, int image, FolderTreeNode* node) = 0;
  virtual void DeleteChildren(Item item) = 0;
  virtual void Expand(Item item) = 0;
  virtual void Collapse(Item item) = 0;
  // Selects the item and scrolls it into view.
  virtual void SelectItem(Item item) = 0;
  virtual Item GetSelection() = 0;
  // Sets the normal and the selected image.
  virtual void SetItemImage(Item item, int image) = 0;
  // The node an item carries; null for the placeholder.
  virtual FolderTreeNode* GetItemNode(Item item) = 0;
};

// The composite picture of a node: types 1 to 6 a centred picture, type 7 a
// check box (by checkState) beside the icon of folderType, every other type
// the plain folder. A folderType outside 0 to 10 shows type 0's icon.
int FolderTreeImageIndex(int32_t type, int32_t checkState, int32_t folderType);

// How the image list is made: image index -> its pictures (image records;
// null where that half stays transparent). kFolderTreeImageCount images.
struct FolderTreeImageRecipe {
  uint32_t* checkBox = nullptr;  // columns 0 to 15
  uint32_t* icon = nullptr;      // columns 16 to 31
  uint32_t* centred = nullptr;   // columns 8 to 23
};
inline constexpr int kFolderTreeImageCount = 104;
inline constexpr int kFolderTreeImageWidth = 32;
inline constexpr int kFolderTreeImageHeight = 18;
FolderTreeImageRecipe GetFolderTreeImageRecipe(int index);

class FolderTreeModel {
 public:
  // Adds the hidden root "ROOT" (node 0) to the view, which must outlive the
  // model.
  explicit FolderTreeModel(IFolderTreeView& view);
  ~FolderTreeModel();
  FolderTreeModel(const FolderTreeModel&) = delete;
  FolderTreeModel& operator=(const FolderTreeModel&) = delete;

  // The dialog's tree operations; assertions name the dialog's operation.
  int32_t AddFolderTreeNode(int32_t nodeID, int32_t parent, int32_t type, const char* name, const char* path,
                            bool placeholder, int32_t checkState, int32_t folderType, const char* data);
  void SelectTreeNode(int32_t nodeID);
  void SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState);
  void CollapseToPlaceholder(int32_t nodeID);
  FolderTreeNode* GetTreeNodeData(IFolderTreeView::Item item);
  FolderTreeNode* GetSelectedTreeNodeData();
  bool HasOnlyPlaceholder(IFolderTreeView::Item item);
  static int GetImageIndex(int32_t type, int32_t checkState, int32_t folderType) {
    return FolderTreeImageIndex(type, checkState, folderType);
  }

  // Removes the placeholder of a node that shows only it (the dialog does so
  // when the user opens the node, before asking for the children).
  void RemovePlaceholder(IFolderTreeView::Item item);

  FolderTreeNode* Lookup(int32_t nodeID) { return folderTreeNodes.Find(nodeID); }
  int32_t GetNodeCount() const { return folderTreeNodes.GetCount(); }
  FolderTreeNode* GetRoot() { return root_.get(); }
  // The items last added for node types 1 to 4 (index 0 is type 1).
  IFolderTreeView::Item defaultNodeItems[4] = {nullptr, nullptr, nullptr, nullptr};

 private:
  size_t SortedIndex(const FolderTreeNode& parent, const std::u32string& key) const;
  void ForgetSubtreeNodes(FolderTreeNode& node);
  void AppendPlaceholder(FolderTreeNode& node);
  static void DeleteChildNodes(FolderTreeNode& node);

  IFolderTreeView& view_;
  std::unique_ptr<FolderTreeNode> root_;
  ZorvikHash<FolderTreeNode, int32_t, 100> folderTreeNodes{HashInt, CompareInt};
};

// The label's order key: UTF-8 decoded, each character lower-cased as a
// wide character (an invalid byte stands for itself).
std::u32string FoldTreeLabel(const char* utf8);

#endif  // ZORVIK_MONITOR_MODEL_FOLDERTREEMODEL_H
