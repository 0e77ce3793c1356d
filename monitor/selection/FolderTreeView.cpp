#include "monitor/selection/FolderTreeView.h"

#include <wx/imaglist.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMImages.h"

namespace {

wxTreeItemId ItemId(IFolderTreeView::Item item) { return wxTreeItemId(item); }

// Copies a 16 x 16 picture into image at (left, 1) with its alpha; a mask
// becomes alpha first, and a picture with neither leaves the area clear.
void PastePicture(wxImage& image, uint32_t* record, int left) {
  if (record == nullptr) return;
  wxImage picture = ImageFromZpm(record);
  if (!picture.HasAlpha() && picture.HasMask()) picture.InitAlpha();
  if (!picture.HasAlpha()) return;
  const int width = std::min(picture.GetWidth(), 16);
  const int height = std::min(picture.GetHeight(), 16);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.SetRGB(left + x, 1 + y, picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y));
      image.SetAlpha(left + x, 1 + y, picture.GetAlpha(x, y));
    }
  }
}

}  // namespace

IFolderTreeView::Item FolderTreeView::AddRoot(const CStr& text, FolderTreeNode* node) {
  return tree_.AddRoot(Utf8ToWx(text), -1, -1, new FolderTreeItemData(node)).GetID();
}

IFolderTreeView::Item FolderTreeView::InsertItem(Item parent, size_t index, const CStr& text, int image,
                                                 FolderTreeNode* node) {
  // By index: the toolkit is never asked to walk the siblings.
  wxTreeItemData* data = node != nullptr ? new FolderTreeItemData(node) : nullptr;
  const wxString label = Utf8ToWx(text);
  if (index >= tree_.GetChildrenCount(ItemId(parent), false)) {
    return tree_.AppendItem(ItemId(parent), label, image, image, data).GetID();
  }
  return tree_.InsertItem(ItemId(parent), index, label, image, image, data).GetID();
}

void FolderTreeView::DeleteChildren(Item item) { tree_.DeleteChildren(ItemId(item)); }

void FolderTreeView::Expand(Item item) { tree_.Expand(ItemId(item)); }

void FolderTreeView::Collapse(Item item) { tree_.Collapse(ItemId(item)); }

void FolderTreeView::SelectItem(Item item) {
  tree_.SelectItem(ItemId(item));
  tree_.EnsureVisible(ItemId(item));
}

IFolderTreeView::Item FolderTreeView::GetSelection() {
  const wxTreeItemId selected = tree_.GetSelection();
  return selected.IsOk() ? selected.GetID() : nullptr;
}

void FolderTreeView::SetItemImage(Item item, int image) {
  tree_.SetItemImage(ItemId(item), image, wxTreeItemIcon_Normal);
  tree_.SetItemImage(ItemId(item), image, wxTreeItemIcon_Selected);
}

FolderTreeNode* FolderTreeView::GetItemNode(Item item) {
  auto* data = static_cast<FolderTreeItemData*>(tree_.GetItemData(ItemId(item)));
  return data != nullptr ? data->node : nullptr;
}

wxImageList* CreateFolderTreeImageList() {
  auto* images = new wxImageList(kFolderTreeImageWidth, kFolderTreeImageHeight, true, kFolderTreeImageCount);
  for (int index = 0; index < kFolderTreeImageCount; ++index) {
    const FolderTreeImageRecipe recipe = GetFolderTreeImageRecipe(index);
    wxImage image(kFolderTreeImageWidth, kFolderTreeImageHeight, true);
    image.InitAlpha();
    for (int y = 0; y < kFolderTreeImageHeight; ++y) {
      for (int x = 0; x < kFolderTreeImageWidth; ++x) image.SetAlpha(x, y, 0);
    }
    PastePicture(image, recipe.checkBox, 0);
    PastePicture(image, recipe.icon, 16);
    PastePicture(image, recipe.centred, 8);
    images->Add(wxBitmap(image));
  }
  return images;
}
