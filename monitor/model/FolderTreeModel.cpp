#include "monitor/model/FolderTreeModel.h"

#include <algorithm>
#include <cwctype>

#include "core/ZVException.h"
#include "monitor/model/ZVImages.h"

// Every check names the dialog's operation as its origin, as the dialog's
// own code did before the tree moved into this model.
#define TREE_ASSERT(condition, text, operation)                                                       \
  do {                                                                                                \
    if (!(condition)) {                                                                               \
      throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, "ZVMBackupSelectionDialog::" operation, \
                        "xAssertFailed", nullptr, CStr(text));                                        \
    }                                                                                                 \
  } while (0)

namespace {

constexpr int kImagesPerFolderType = 9;
constexpr int kFolderTypeCount = 11;
constexpr int kFirstCentredImage = kImagesPerFolderType * kFolderTypeCount;

// The slot of a check state's picture within a folder type's nine images
// (0: no check box).
int CheckBoxSlot(int32_t checkState) {
  static constexpr int kSlots[] = {0, 1, 8, 3, 6, 2, 7, 4, 5, 5};
  return checkState >= 0 && checkState <= 9 ? kSlots[checkState] : 0;
}

}  // namespace

FolderTreeNode::FolderTreeNode(int32_t nodeID, int32_t type, const CStr& path, int32_t checkState,
                               int32_t folderType, const char* data)
    : nodeID(nodeID), type(type), checkState(checkState), folderType(folderType), path(path),
      data(data != nullptr ? data : "") {}

FolderTreeNode::~FolderTreeNode() {
  for (FolderTreeNode* child : children) delete child;
}

int FolderTreeImageIndex(int32_t type, int32_t checkState, int32_t folderType) {
  switch (type) {
    case 1: return kFirstCentredImage;
    case 2: return kFirstCentredImage + 1;
    case 3:
    case 5: return kFirstCentredImage + 2;
    case 4: return kFirstCentredImage + 3;
    case 6: return kFirstCentredImage + 4;
    case 7: {
      const int32_t shown = folderType >= 0 && folderType < kFolderTypeCount ? folderType : 0;
      return shown * kImagesPerFolderType + CheckBoxSlot(checkState);
    }
    default: return 0;
  }
}

FolderTreeImageRecipe GetFolderTreeImageRecipe(int index) {
  using namespace ZVImages;
  static uint32_t* const kIcons[kFolderTypeCount] = {
      folder_zpm,        drive_zpm,      folder_heart_zpm, folder_image_zpm, folder_camera_zpm, folder_table_zpm,
      folder_page_zpm,   folder_wrench_zpm, desktop_zpm,   folder_music_zpm, folder_font_zpm};
  // The pictures of slots 1 to 8, in the order the images are made.
  static uint32_t* const kCheckBoxes[kImagesPerFolderType - 1] = {
      cb_unchecked_zpm,      cb_checked_zpm,          cb_checked_thick_zpm,   cb_redx_zpm,
      cb_unchecked_gray_zpm, cb_checked_thick_graybg_zpm, cb_checked_graybg_zpm, cb_checked_gray_zpm};
  static uint32_t* const kCentred[] = {folder_star_zpm, group_zpm, folder_user_zpm, computer_zpm,
                                       drive_network_zpm};
  FolderTreeImageRecipe recipe;
  if (index < 0 || index >= kFolderTreeImageCount) return recipe;
  if (index >= kFirstCentredImage) {
    recipe.centred = kCentred[index - kFirstCentredImage];
    return recipe;
  }
  recipe.icon = kIcons[index / kImagesPerFolderType];
  const int slot = index % kImagesPerFolderType;
  if (slot > 0) recipe.checkBox = kCheckBoxes[slot - 1];
  return recipe;
}

std::u32string FoldTreeLabel(const char* utf8) {
  std::u32string folded;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8 != nullptr ? utf8 : "");
  while (*p != 0) {
    char32_t c = *p;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0xF8) extra = 0;
    bool valid = true;
    char32_t decoded = extra == 0 ? c : (c & (0x3F >> extra));
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      decoded = (decoded << 6) | (p[i] & 0x3F);
    }
    if (!valid) {
      decoded = c;
      extra = 0;
    }
    p += extra + 1;
    folded.push_back(static_cast<char32_t>(std::towlower(static_cast<wint_t>(decoded))));
  }
  return folded;
}

FolderTreeModel::FolderTreeModel(IFolderTreeView& view) : view_(view) {
  root_ = std::make_unique<FolderTreeNode>(0, 0, CStr(), 0, 0, nullptr);
  root_->item = view_.AddRoot("ROOT", root_.get());
  folderTreeNodes.Add(root_.get());
}

FolderTreeModel::~FolderTreeModel() {
  folderTreeNodes.RemoveAll([](FolderTreeNode*) {});
}

int32_t FolderTreeModel::AddFolderTreeNode(int32_t nodeID, int32_t parent, int32_t type, const char* name,
                                           const char* path, bool placeholder, int32_t checkState,
                                           int32_t folderType, const char* data) {
  FolderTreeNode* parentNode = folderTreeNodes.Find(parent);
  TREE_ASSERT(parentNode, "parentNode", "AddFolderTreeNode");
  TREE_ASSERT(folderTreeNodes.Find(nodeID) == nullptr, "folderTreeNodes.Lookup(nodeID) == NULL",
              "AddFolderTreeNode");

  const CStr label(name != nullptr ? name : "");
  auto owned = std::make_unique<FolderTreeNode>(nodeID, type, CStr(path != nullptr ? path : ""), checkState,
                                                folderType, data);
  FolderTreeNode* node = owned.get();
  node->parent = parentNode;
  node->sortKey = FoldTreeLabel(label.c_str());
  const std::u32string& key = node->sortKey;

  if (parentNode->placeholderOnly) {
    view_.DeleteChildren(parentNode->item);
    parentNode->placeholderOnly = false;
  }
  const bool sorted = type == 7 && folderType == 0;
  const size_t index = sorted ? SortedIndex(*parentNode, key) : parentNode->children.size();
  // A sorted insert keeps the keys in order; an append keeps it only when
  // the new key is not below the last one.
  if (!sorted && !parentNode->children.empty() && key < parentNode->children.back()->sortKey) {
    parentNode->childKeysOrdered = false;
  }
  node->item = view_.InsertItem(parentNode->item, index, label, GetImageIndex(type, checkState, folderType), node);
  parentNode->children.insert(parentNode->children.begin() + static_cast<ptrdiff_t>(index), owned.release());
  folderTreeNodes.Add(node);

  if (parentNode->type != 0) view_.Expand(parentNode->item);
  if (placeholder) AppendPlaceholder(*node);
  if (type >= 1 && type <= 4) defaultNodeItems[type - 1] = node->item;
  return nodeID;
}

// Walks the children from the last: the new item goes right after the first
// one whose label sorts before it; an equal label (ignoring case) does not,
// so the new item goes in front of it. While the keys are in order, the
// first key not below the new one is that same place, found by halving: a
// large folder level fills in n log n compares rather than n squared.
size_t FolderTreeModel::SortedIndex(const FolderTreeNode& parent, const std::u32string& key) const {
  const auto& children = parent.children;
  if (parent.childKeysOrdered) {
    const auto place = std::lower_bound(children.begin(), children.end(), key,
                                        [](const FolderTreeNode* child, const std::u32string& k) {
                                          return child->sortKey < k;
                                        });
    return static_cast<size_t>(place - children.begin());
  }
  for (size_t i = children.size(); i > 0; --i) {
    if (children[i - 1]->sortKey < key) return i;
  }
  return 0;
}

void FolderTreeModel::AppendPlaceholder(FolderTreeNode& node) {
  view_.InsertItem(node.item, node.children.size(), kFolderTreePlaceholder, -1, nullptr);
  node.placeholderOnly = true;
}

void FolderTreeModel::SelectTreeNode(int32_t nodeID) {
  FolderTreeNode* node = folderTreeNodes.Find(nodeID);
  TREE_ASSERT(node, "node", "SelectTreeNode");
  view_.SelectItem(node->item);
}

void FolderTreeModel::SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) {
  FolderTreeNode* node = folderTreeNodes.Find(nodeID);
  TREE_ASSERT(node, "node", "SetFolderTreeNodeCheckState");
  node->checkState = checkState;
  view_.SetItemImage(node->item, GetImageIndex(node->type, checkState, node->folderType));
}

void FolderTreeModel::CollapseToPlaceholder(int32_t nodeID) {
  if (nodeID == -1) return;
  FolderTreeNode* node = folderTreeNodes.Find(nodeID);
  TREE_ASSERT(node != nullptr, "NULL != node", "CollapseToPlaceholder");
  if (node->placeholderOnly) return;

  int32_t selectedID = -1;
  if (IFolderTreeView::Item selected = view_.GetSelection()) {
    if (FolderTreeNode* selectedNode = view_.GetItemNode(selected)) selectedID = selectedNode->nodeID;
  }
  ForgetSubtreeNodes(*node);
  view_.Collapse(node->item);
  view_.DeleteChildren(node->item);
  DeleteChildNodes(*node);
  AppendPlaceholder(*node);
  if (selectedID != -1 && folderTreeNodes.Find(selectedID) == nullptr) view_.SelectItem(node->item);
}

void FolderTreeModel::DeleteChildNodes(FolderTreeNode& node) {
  for (FolderTreeNode* child : node.children) delete child;
  node.children.clear();
  node.childKeysOrdered = true;
}

void FolderTreeModel::ForgetSubtreeNodes(FolderTreeNode& node) {
  for (FolderTreeNode* child : node.children) {
    folderTreeNodes.Remove(child);
    ForgetSubtreeNodes(*child);
    // The items go with the parent's children; defaults that pointed there
    // must not outlive them.
    for (auto& slot : defaultNodeItems) {
      if (slot == child->item) slot = nullptr;
    }
  }
}

FolderTreeNode* FolderTreeModel::GetTreeNodeData(IFolderTreeView::Item item) {
  TREE_ASSERT(item != nullptr, "node.IsOk()", "GetTreeNodeData");
  FolderTreeNode* ret = view_.GetItemNode(item);
  TREE_ASSERT(ret != nullptr, "ret != NULL", "GetTreeNodeData");
  return ret;
}

FolderTreeNode* FolderTreeModel::GetSelectedTreeNodeData() {
  IFolderTreeView::Item itemId = view_.GetSelection();
  TREE_ASSERT(itemId != nullptr, "itemId.IsOk()", "GetSelectedTreeNodeData");
  return GetTreeNodeData(itemId);
}

bool FolderTreeModel::HasOnlyPlaceholder(IFolderTreeView::Item item) {
  FolderTreeNode* node = item != nullptr ? view_.GetItemNode(item) : nullptr;
  return node != nullptr && node->placeholderOnly;
}

void FolderTreeModel::RemovePlaceholder(IFolderTreeView::Item item) {
  FolderTreeNode* node = item != nullptr ? view_.GetItemNode(item) : nullptr;
  if (node == nullptr || !node->placeholderOnly) return;
  view_.DeleteChildren(node->item);
  node->placeholderOnly = false;
}
