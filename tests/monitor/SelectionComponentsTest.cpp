// The backup selection dialog's parts as windows: the check tree's presses
// and keys, its composite pictures, and the two check lists.
#include <gtest/gtest.h>
#include <wx/imaglist.h>

#include <vector>

#include "backup/ZFoundBackupFileList.h"
#include "monitor/selection/FileTypesList.h"
#include "monitor/selection/SelectedFileList.h"
#include "monitor/selection/ZVMBackupSelectionDialog.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// Alpha of the image's columns [left, right) summed over every row.
int AlphaSum(const wxImage& image, int left, int right) {
  int sum = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = left; x < right; ++x) sum += image.GetAlpha(x, y);
  }
  return sum;
}

}  // namespace

TEST(CheckTreeCtrl, APressOnTheCheckBoxTogglesAndSelectsOthersOnlySelect) {
  ZORVIK_REQUIRE_WX_APP();
  ZVMBackupSelectionDialog dialog(nullptr, wxID_ANY, "Backup selection", wxDefaultPosition, wxSize(400, 300));
  CheckTreeCtrl* tree = dialog.CreateFolderTree(&dialog, wxSize(400, 300));
  EXPECT_EQ(ZVMBackupSelectionDialog::kTreeId, tree->GetId());
  dialog.AddFolderTreeNode(1, 0, 7, "C:", "C:\\", false, 1, 1, nullptr);
  dialog.AddFolderTreeNode(2, 0, 7, "D:", "D:\\", false, 3, 1, nullptr);
  dialog.Show();
  ASSERT_TRUE(PumpUntil([&] { return tree->IsShownOnScreen(); }));

  std::vector<int32_t> toggled;
  tree->Bind(EVT_CHECKTREE_TOGGLE, [&](wxTreeEvent& e) {
    EXPECT_EQ(tree->GetId(), e.GetId());
    toggled.push_back(dialog.GetTreeNodeData(e.GetItem())->nodeID);
  });

  // Where the item's 32-pixel image lies: the points the tree reports as on
  // the image, along the middle of D:'s row.
  const wxTreeItemId drive = static_cast<FolderTreeNode*>(dialog.GetFolderTreeModel().Lookup(2))->item;
  wxRect text;
  ASSERT_TRUE(tree->GetBoundingRect(drive, text, true));
  const int y = text.y + text.height / 2;
  int iconLeft = -1, iconRight = -1;
  for (int x = 0; x < text.x + text.width; ++x) {
    int flags = 0;
    if (tree->HitTest(wxPoint(x, y), flags) == drive && (flags & wxTREE_HITTEST_ONITEMICON) != 0) {
      if (iconLeft < 0) iconLeft = x;
      iconRight = x;
    }
  }
  ASSERT_GE(iconRight - iconLeft, 28) << "the image is 32 pixels wide";

  const auto press = [&](int x) {
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(x, y));
    down.SetEventObject(tree);
    down.m_leftDown = true;
    tree->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(x, y));
    up.SetEventObject(tree);
    tree->GetEventHandler()->ProcessEvent(up);
    PumpPending();
  };
  press(iconRight - 4);  // the folder icon
  press(text.x + text.width / 2);  // the text
  EXPECT_TRUE(toggled.empty());
  ASSERT_TRUE(PumpUntil([&] { return tree->GetSelection() == drive; }));

  dialog.SelectTreeNode(1);
  press(iconLeft + 4);  // the check box
  EXPECT_EQ(std::vector<int32_t>{2}, toggled);
  EXPECT_TRUE(PumpUntil([&] { return tree->GetSelection() == drive; })) << "the same press selects";

  // Space toggles the selected item, nothing without one; other keys go on.
  wxKeyEvent space(wxEVT_CHAR);
  space.m_keyCode = WXK_SPACE;
  space.SetEventObject(tree);
  tree->GetEventHandler()->ProcessEvent(space);
  EXPECT_EQ((std::vector<int32_t>{2, 2}), toggled);
  tree->Unselect();
  tree->GetEventHandler()->ProcessEvent(space);
  wxKeyEvent letter(wxEVT_CHAR);
  letter.m_keyCode = 'a';
  dialog.SelectTreeNode(1);
  tree->GetEventHandler()->ProcessEvent(letter);
  EXPECT_EQ((std::vector<int32_t>{2, 2}), toggled);
  dialog.Hide();
}

TEST(CheckTreeCtrl, TheImageListHoldsEveryCompositePicture) {
  ZORVIK_REQUIRE_WX_APP();
  std::unique_ptr<wxImageList> images(CreateFolderTreeImageList());
  ASSERT_EQ(104, images->GetImageCount());
  int width = 0, height = 0;
  images->GetSize(0, width, height);
  EXPECT_EQ(32, width);
  EXPECT_EQ(18, height);

  const wxImage noBox = images->GetBitmap(FolderTreeImageIndex(7, 10, 7)).ConvertToImage();
  ASSERT_TRUE(noBox.HasAlpha());
  EXPECT_EQ(0, AlphaSum(noBox, 0, 16)) << "state 10 shows no check box";
  EXPECT_GT(AlphaSum(noBox, 16, 32), 0);
  const wxImage boxed = images->GetBitmap(FolderTreeImageIndex(7, 3, 7)).ConvertToImage();
  EXPECT_GT(AlphaSum(boxed, 0, 16), 0);
  for (int type = 1; type <= 6; ++type) {
    const wxImage centred = images->GetBitmap(FolderTreeImageIndex(type, 0, 0)).ConvertToImage();
    EXPECT_EQ(0, AlphaSum(centred, 0, 8) + AlphaSum(centred, 24, 32)) << type;
    EXPECT_GT(AlphaSum(centred, 8, 24), 0) << type;
  }
  // Rows 0 and 17 stay clear in every image.
  for (int index = 0; index < 104; ++index) {
    const wxImage image = images->GetBitmap(index).ConvertToImage();
    int edge = 0;
    for (int x = 0; x < 32; ++x) edge += image.GetAlpha(x, 0) + image.GetAlpha(x, 17);
    EXPECT_EQ(0, edge) << index;
  }
}

TEST(SelectionLists, FilledByTheControllersEvents) {
  ZORVIK_REQUIRE_WX_APP();
  wxFrame frame(nullptr, wxID_ANY, "lists", wxDefaultPosition, wxSize(400, 300));
  SelectedFileList files(&frame);
  EXPECT_EQ(SelectedFileList::kId, files.GetId());
  EXPECT_EQ(2, files.GetColumnCount());
  ZFoundBackupFileList found;
  found.AddFile("b.txt", 0, 2);
  found.AddFile("a.txt", 2048, 0);
  files.AddFiles(found);
  files.AddFile("c.txt", 1, 3);
  EXPECT_EQ(3, files.GetItemCount());
  EXPECT_EQ("0 bytes", files.OnGetItemText(0, 1));
  EXPECT_EQ(kFileImageChecked, files.OnGetItemImage(1));
  files.SetFileCheckState("b.txt", 1);
  EXPECT_EQ(kFileImageUncheckedGray, files.OnGetItemImage(0));
  EXPECT_EQ("", std::string(files.GetFileName(3).c_str()));
  files.sortColumn = 0;
  files.SortItems();
  EXPECT_EQ("a.txt", files.OnGetItemText(0, 0));
  files.ClearFileList();
  EXPECT_EQ(0, files.GetItemCount());

  FileTypesList types(&frame, wxSize(300, 200));
  EXPECT_EQ(FileTypesList::kId, types.GetId());
  types.UpdateFileTypeCount(".txt", 2, 10, nullptr);
  types.AddGroup(13, 1);
  EXPECT_EQ(2, types.GetItemCount());
  EXPECT_EQ("All Documents", types.OnGetItemText(0, 0));
  EXPECT_TRUE(types.TakeRefresh());
  types.UpdateFileTypeChecked("GROUP-13", 0);
  EXPECT_EQ(kTypeImageGroupChecked, types.OnGetItemImage(1));
  EXPECT_EQ("GROUP-13", std::string(types.GetItemName(0).c_str()));
  types.ClearTypesList();
  EXPECT_EQ(0, types.GetItemCount());
}
