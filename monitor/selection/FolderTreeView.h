// The folder tree model's view on a wxTreeCtrl, and the tree's image list.
//
// Items carry a FolderTreeItemData that points at the model's node (the
// model owns the nodes). Labels come as UTF-8 and are shown as text only.
#ifndef ZORVIK_MONITOR_SELECTION_FOLDERTREEVIEW_H
#define ZORVIK_MONITOR_SELECTION_FOLDERTREEVIEW_H

#include <wx/treectrl.h>

#include "monitor/model/FolderTreeModel.h"

class wxImageList;

class FolderTreeItemData : public wxTreeItemData {
 public:
  explicit FolderTreeItemData(FolderTreeNode* node) : node(node) {}
  FolderTreeNode* node;
};

class FolderTreeView : public IFolderTreeView {
 public:
  // The tree must outlive the view.
  explicit FolderTreeView(wxTreeCtrl& tree) : tree_(tree) {}

  Item AddRoot(const CStr& text, FolderTreeNode* node) override;
  Item InsertItem(Item parent, size_t index, const CStr& text, int image, FolderTreeNode* node) override;
  void DeleteChildren(Item item) override;
  void Expand(Item item) override;
  void Collapse(Item item) override;
  void SelectItem(Item item) override;
  Item GetSelection() override;
  void SetItemImage(Item item, int image) override;
  FolderTreeNode* GetItemNode(Item item) override;

 private:
  wxTreeCtrl& tree_;
};

// The 104 images of 32 x 18 pixels (GetFolderTreeImageRecipe), each fully
// transparent but for its pictures in rows 1 to 16; the caller owns it.
wxImageList* CreateFolderTreeImageList();

#endif  // ZORVIK_MONITOR_SELECTION_FOLDERTREEVIEW_H
