#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "monitor/model/FolderTreeModel.h"
#include "monitor/model/ZVImages.h"

namespace {

// A tree of plain records standing for the window, with a log of what the
// model asked of it.
class RecordingTreeView : public IFolderTreeView {
 public:
  struct TreeItem {
    std::string text;
    int image = -1;
    FolderTreeNode* node = nullptr;
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children;
    bool expanded = false;
  };

  Item AddRoot(const CStr& text, FolderTreeNode* node) override {
    root.text = text.c_str();
    root.node = node;
    return &root;
  }
  Item InsertItem(Item parent, size_t index, const CStr& text, int image, FolderTreeNode* node) override {
    auto* p = static_cast<TreeItem*>(parent);
    EXPECT_LE(index, p->children.size());
    auto item = std::make_unique<TreeItem>();
    item->text = text.c_str();
    item->image = image;
    item->node = node;
    item->parent = p;
    TreeItem* raw = item.get();
    p->children.insert(p->children.begin() + static_cast<ptrdiff_t>(index), std::move(item));
    return raw;
  }
  void DeleteChildren(Item item) override {
    auto* p = static_cast<TreeItem*>(item);
    if (selection != nullptr && Contains(p, selection) && selection != p) selection = nullptr;
    p->children.clear();
  }
  void Expand(Item item) override { static_cast<TreeItem*>(item)->expanded = true; }
  void Collapse(Item item) override { static_cast<TreeItem*>(item)->expanded = false; }
  void SelectItem(Item item) override { selection = static_cast<TreeItem*>(item); }
  Item GetSelection() override { return selection; }
  void SetItemImage(Item item, int image) override { static_cast<TreeItem*>(item)->image = image; }
  FolderTreeNode* GetItemNode(Item item) override { return static_cast<TreeItem*>(item)->node; }

  static bool Contains(TreeItem* ancestor, TreeItem* item) {
    for (; item != nullptr; item = item->parent) {
      if (item == ancestor) return true;
    }
    return false;
  }
  // "a,b,c": the labels of an item's children.
  static std::string Labels(Item item) {
    std::string out;
    for (auto& child : static_cast<TreeItem*>(item)->children) out += (out.empty() ? "" : ",") + child->text;
    return out;
  }

  TreeItem root;
  TreeItem* selection = nullptr;
};

using Item = RecordingTreeView::TreeItem;

class FolderTreeModelTest : public ::testing::Test {
 protected:
  // A folder (type 7) of folder type 0 unless given.
  void AddFolder(int32_t id, int32_t parent, const char* name, bool placeholder = false, int32_t folderType = 0) {
    model.AddFolderTreeNode(id, parent, 7, name, name, placeholder, 1, folderType, nullptr);
  }
  Item* ItemOf(int32_t id) { return static_cast<Item*>(model.Lookup(id)->item); }

  RecordingTreeView view;
  FolderTreeModel model{view};
};

void ExpectAssert(const std::function<void()>& call, const char* details, const char* operation) {
  try {
    call();
    ADD_FAILURE() << "no assertion for " << details;
  } catch (const ZVException& e) {
    EXPECT_EQ(89, e.GetCode());
    EXPECT_STREQ(details, e.GetErrorDetails().c_str());
    EXPECT_EQ(std::string("ZVMBackupSelectionDialog::") + operation, e.GetOrigin().function.c_str());
  }
}

}  // namespace

TEST_F(FolderTreeModelTest, PlacesChildrenReplacingThePlaceholderAndExpandingOnlyRealParents) {
  EXPECT_EQ("ROOT", view.root.text);
  model.AddFolderTreeNode(1, 0, 4, "All Folders", "", true, 0, 0, nullptr);
  EXPECT_FALSE(view.root.expanded) << "the hidden root is never expanded";
  EXPECT_EQ(RecordingTreeView::Labels(ItemOf(1)), kFolderTreePlaceholder);
  EXPECT_TRUE(model.HasOnlyPlaceholder(ItemOf(1)));
  EXPECT_EQ(ItemOf(1), model.defaultNodeItems[3]);

  // The first child replaces the placeholder and expands its parent; later
  // children keep the ones loaded before.
  AddFolder(10, 1, "beta");
  EXPECT_TRUE(ItemOf(1)->expanded);
  EXPECT_FALSE(model.HasOnlyPlaceholder(ItemOf(1)));
  AddFolder(11, 1, "Alpha", true);
  AddFolder(12, 1, "Docs");
  AddFolder(13, 1, "docs");
  AddFolder(14, 1, "\xC3\x84pfel");  // "Äpfel" sorts after the ASCII names, folded
  AddFolder(15, 1, "\xC3\xA4rger");  // "ärger" beside it, case folded as wide characters
  EXPECT_EQ("Alpha,beta,docs,Docs,Äpfel,ärger", RecordingTreeView::Labels(ItemOf(1)));
  EXPECT_EQ(kFolderTreePlaceholder, RecordingTreeView::Labels(ItemOf(11)));

  // Folder types other than 0 and other node types keep arrival order.
  model.AddFolderTreeNode(2, 0, 2, "Other Users", "", false, 0, 0, nullptr);
  model.AddFolderTreeNode(20, 2, 7, "zeta", "/z", false, 1, 2, nullptr);
  model.AddFolderTreeNode(21, 2, 7, "alpha", "/a", false, 1, 2, nullptr);
  model.AddFolderTreeNode(22, 2, 5, "bob", "", false, 0, 0, "S-1-5");
  EXPECT_EQ("zeta,alpha,bob", RecordingTreeView::Labels(ItemOf(2)));
  // Among siblings out of order a folder still goes right after the last
  // one that sorts before it.
  AddFolder(23, 2, "m");
  AddFolder(24, 2, "b");
  EXPECT_EQ("zeta,alpha,b,bob,m", RecordingTreeView::Labels(ItemOf(2)));
  EXPECT_EQ("All Folders,Other Users", RecordingTreeView::Labels(&view.root));
  EXPECT_STREQ("S-1-5", model.Lookup(22)->data.c_str());
  EXPECT_EQ(14, model.GetNodeCount());
}

TEST_F(FolderTreeModelTest, RefusesUnknownParentsAndRepeatedIdsBeforeChangingAnything) {
  AddFolder(1, 0, "C:", true);
  ExpectAssert([&] { AddFolder(2, 99, "x"); }, "parentNode", "AddFolderTreeNode");
  ExpectAssert([&] { AddFolder(1, 0, "again"); }, "folderTreeNodes.Lookup(nodeID) == NULL", "AddFolderTreeNode");
  // The placeholder of a parent stays when the child is refused.
  AddFolder(3, 1, "x");
  ExpectAssert([&] { AddFolder(3, 1, "y"); }, "folderTreeNodes.Lookup(nodeID) == NULL", "AddFolderTreeNode");
  EXPECT_EQ("x", RecordingTreeView::Labels(ItemOf(1)));
  EXPECT_EQ("C:", RecordingTreeView::Labels(&view.root));
  EXPECT_EQ(3, model.GetNodeCount());

  ExpectAssert([&] { model.SelectTreeNode(7); }, "node", "SelectTreeNode");
  ExpectAssert([&] { model.SetFolderTreeNodeCheckState(7, 3); }, "node", "SetFolderTreeNodeCheckState");
  ExpectAssert([&] { model.CollapseToPlaceholder(7); }, "NULL != node", "CollapseToPlaceholder");
  ExpectAssert([&] { model.GetSelectedTreeNodeData(); }, "itemId.IsOk()", "GetSelectedTreeNodeData");
  ExpectAssert([&] { model.GetTreeNodeData(nullptr); }, "node.IsOk()", "GetTreeNodeData");
  AddFolder(4, 0, "D:", true);
  ExpectAssert([&] { model.GetTreeNodeData(ItemOf(4)->children[0].get()); }, "ret != NULL", "GetTreeNodeData");
}

TEST_F(FolderTreeModelTest, CollapsesToThePlaceholderAndForgetsTheSubtree) {
  AddFolder(1, 0, "C:", true);
  AddFolder(2, 1, "Users", true);
  AddFolder(3, 2, "ann");
  AddFolder(4, 1, "Windows");
  model.SelectTreeNode(3);
  EXPECT_EQ(3, model.GetSelectedTreeNodeData()->nodeID);

  // -1 and a node that shows only its placeholder change nothing.
  model.CollapseToPlaceholder(-1);
  AddFolder(5, 0, "E:", true);
  model.CollapseToPlaceholder(5);
  EXPECT_EQ(kFolderTreePlaceholder, RecordingTreeView::Labels(ItemOf(5)));
  EXPECT_EQ(6, model.GetNodeCount());

  // Collapsing the node above the selection selects it; the ids below it
  // can be announced again.
  model.CollapseToPlaceholder(1);
  EXPECT_EQ(kFolderTreePlaceholder, RecordingTreeView::Labels(ItemOf(1)));
  EXPECT_FALSE(ItemOf(1)->expanded);
  EXPECT_EQ(ItemOf(1), view.selection);
  EXPECT_EQ(nullptr, model.Lookup(3));
  EXPECT_EQ(3, model.GetNodeCount());
  AddFolder(2, 1, "Users");
  EXPECT_EQ("Users", RecordingTreeView::Labels(ItemOf(1)));

  // A selection outside the collapsed part stays.
  model.SelectTreeNode(5);
  model.CollapseToPlaceholder(1);
  EXPECT_EQ(ItemOf(5), view.selection);
}

TEST_F(FolderTreeModelTest, CheckStateChangesTheImage) {
  AddFolder(1, 0, "C:", false, 1);
  EXPECT_EQ(1 * 9 + 1, ItemOf(1)->image);
  model.SetFolderTreeNodeCheckState(1, 3);
  EXPECT_EQ(3, model.Lookup(1)->checkState);
  EXPECT_EQ(FolderTreeImageIndex(7, 3, 1), ItemOf(1)->image);
}

TEST(FolderTreeImages, IndexesAndRecipesMatch) {
  struct Case {
    int32_t type, checkState, folderType;
    int index;
  } cases[] = {
      {0, 3, 5, 0},    {8, 1, 1, 0},      {1, 0, 0, 99},  {2, 0, 0, 100}, {3, 0, 0, 101}, {5, 0, 0, 101},
      {4, 0, 0, 102},  {6, 0, 0, 103},    {7, 0, 0, 0},   {7, 1, 0, 1},   {7, 5, 0, 2},   {7, 3, 0, 3},
      {7, 7, 0, 4},    {7, 8, 0, 5},      {7, 9, 0, 5},   {7, 4, 0, 6},   {7, 6, 0, 7},   {7, 2, 0, 8},
      {7, 10, 7, 63},  {7, -1, 10, 90},   {7, 1, 11, 1},  {7, 1, -3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.index, FolderTreeImageIndex(c.type, c.checkState, c.folderType))
        << c.type << "/" << c.checkState << "/" << c.folderType;
  }

  // Each check state's image carries its own picture beside the type's icon.
  using namespace ZVImages;
  const std::pair<int32_t, uint32_t*> pictures[] = {
      {1, cb_unchecked_zpm},  {2, cb_checked_gray_zpm},  {3, cb_checked_thick_zpm},
      {4, cb_checked_thick_graybg_zpm}, {5, cb_checked_zpm}, {6, cb_checked_graybg_zpm},
      {7, cb_redx_zpm},       {8, cb_unchecked_gray_zpm}, {9, cb_unchecked_gray_zpm}};
  for (const auto& [state, picture] : pictures) {
    const FolderTreeImageRecipe recipe = GetFolderTreeImageRecipe(FolderTreeImageIndex(7, state, 3));
    EXPECT_EQ(picture, recipe.checkBox) << state;
    EXPECT_EQ(folder_image_zpm, recipe.icon);
  }
  const FolderTreeImageRecipe empty = GetFolderTreeImageRecipe(FolderTreeImageIndex(7, 10, 7));
  EXPECT_EQ(nullptr, empty.checkBox);
  EXPECT_EQ(folder_wrench_zpm, empty.icon);
  const uint32_t* centred[] = {folder_star_zpm, group_zpm, folder_user_zpm, computer_zpm, drive_network_zpm};
  for (int type = 1; type <= 6; ++type) {
    const FolderTreeImageRecipe recipe = GetFolderTreeImageRecipe(FolderTreeImageIndex(type, 0, 0));
    EXPECT_EQ(centred[type == 6 ? 4 : type == 5 ? 2 : type - 1], recipe.centred) << type;
    EXPECT_EQ(nullptr, recipe.icon);
  }
  int withPicture = 0;
  for (int i = 0; i < kFolderTreeImageCount; ++i) {
    const FolderTreeImageRecipe recipe = GetFolderTreeImageRecipe(i);
    withPicture += recipe.icon != nullptr || recipe.centred != nullptr;
  }
  EXPECT_EQ(104, withPicture);
}
