// The rows of the selection dialog's file types list and selected file list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/BackupDirectoryConfig.h"
#include "monitor/model/FileTypeRows.h"
#include "monitor/model/SelectedFileRows.h"

namespace {

std::string Names(FileTypeRows& rows) {
  std::string out;
  for (int32_t i = 0; i < rows.GetCount(); ++i) out += (i ? "," : "") + std::string(rows.GetItemName(i).c_str());
  return out;
}

std::string Files(SelectedFileRows& rows) {
  std::string out;
  for (int32_t i = 0; i < rows.GetCount(); ++i) out += (i ? "," : "") + std::string(rows.GetFileName(i).c_str());
  return out;
}

ZorvikStringArray Strings(std::initializer_list<const char*> texts) {
  ZorvikStringArray out;
  for (const char* text : texts) out.Add(text);
  return out;
}

}  // namespace

TEST(FileTypeRows, AddsPlacesAndReplacesRows) {
  FileTypeRows rows;
  EXPECT_TRUE(rows.UpdateFileTypeCount(".zip", 3, 1000, nullptr));
  EXPECT_FALSE(rows.UpdateFileTypeCount(".ZIP", 5, 2500, nullptr)) << "names are found without case";
  ASSERT_EQ(1, rows.GetCount());
  EXPECT_EQ(5, rows.GetRow(0)->count);
  EXPECT_EQ(2500, rows.GetRow(0)->totalSize);
  EXPECT_EQ(1, rows.GetRow(0)->checkState);
  EXPECT_TRUE(rows.TakeRefresh());
  EXPECT_FALSE(rows.TakeRefresh());

  rows.ClearTypesList();
  EXPECT_EQ(0, rows.GetCount());
  EXPECT_EQ(nullptr, rows.Find(".zip"));
  rows.UpdateFileTypeCount(".txt", 1, 1, nullptr);
  rows.AddGroup(3, 1);
  rows.UpdateFileTypeCount(".doc", 1, 1, nullptr);
  EXPECT_EQ("GROUP-3,.doc,.txt", Names(rows));
  EXPECT_EQ("", std::string(rows.GetItemName(3).c_str()));

  // Long names are cut at 19 bytes, never inside a character.
  rows.UpdateFileTypeCount(".abcdefghijklmnopqrstuvwx", 1, 1, nullptr);
  EXPECT_NE(nullptr, rows.Find(".abcdefghijklmnopqr"));
  rows.UpdateFileTypeCount(".abcdefghijklmnopq\xC3\xA9xyz", 1, 1, nullptr);
  EXPECT_NE(nullptr, rows.Find(".abcdefghijklmnopq"));
  // The same long extension again updates its row.
  EXPECT_FALSE(rows.UpdateFileTypeCount(".abcdefghijklmnopqrstuvwx", 4, 1, nullptr));
  EXPECT_EQ(4, rows.Find(".abcdefghijklmnopqr")->count);
  EXPECT_EQ(5, rows.GetCount());

  // A group's extensions gather without repeats.
  const ZorvikStringArray first = Strings({".jpg", ""});
  const ZorvikStringArray second = Strings({"", ".png"});
  rows.UpdateFileTypeCount("GROUP-5", 2, 20, &first);
  rows.UpdateFileTypeCount("GROUP-5", 3, 30, &second);
  const int32_t group = 1;
  ASSERT_EQ("GROUP-5", std::string(rows.GetItemName(group).c_str()));
  EXPECT_EQ(".jpg, (none), .png", std::string(rows.GetItemText(group, 3).c_str()));
  EXPECT_EQ("All Pictures", std::string(rows.GetItemText(group, 0).c_str()));
  EXPECT_EQ("3", std::string(rows.GetItemText(group, 1).c_str()));
}

TEST(FileTypeRows, TextsAndImages) {
  FileTypeRows rows;
  rows.UpdateFileTypeCount(".xyz", 7, 2048, nullptr);
  rows.UpdateFileTypeCount(".jpg", 1, 0, nullptr);
  struct Case {
    int32_t row, column;
    const char* text;
  } cases[] = {{1, 0, ".xyz File"}, {1, 1, "7"}, {1, 2, "2 KB"}, {1, 3, ".xyz"}, {0, 0, "JPEG Image"},
               {0, 2, "0 bytes"},   {2, 0, ""},  {1, 4, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, std::string(rows.GetItemText(c.row, c.column).c_str())) << c.row << "/" << c.column;
  }
  rows.UpdateFileTypeChecked(".jpg", 0);
  rows.UpdateFileTypeChecked(".xyz", 2);
  EXPECT_EQ(kTypeImageChecked, rows.GetItemImage(0));
  EXPECT_EQ(kTypeImageGroupChecked, rows.GetItemImage(1));
  rows.UpdateFileTypeChecked(".xyz", 7);
  EXPECT_EQ(kTypeImageUnchecked, rows.GetItemImage(1));
  EXPECT_EQ(-1, rows.GetItemImage(2));
}

TEST(FileTypeRows, GroupStatesPassToTheirMembers) {
  FileTypeRows rows;
  rows.AddGroup(5, 1);
  rows.UpdateFileTypeCount(".jpg", 1, 1, nullptr);
  rows.UpdateFileTypeCount(".png", 1, 1, nullptr);
  rows.UpdateFileTypeCount(".doc", 1, 1, nullptr);
  rows.TakeRefresh();

  rows.UpdateFileTypeChecked("GROUP-5", 0);
  EXPECT_EQ(0, rows.Find("GROUP-5")->checkState);
  EXPECT_EQ(2, rows.Find(".jpg")->checkState);
  EXPECT_EQ(2, rows.Find(".png")->checkState);
  EXPECT_EQ(1, rows.Find(".doc")->checkState);
  rows.UpdateFileTypeChecked("GROUP-5", 1);
  EXPECT_EQ(1, rows.Find("GROUP-5")->checkState);
  EXPECT_EQ(1, rows.Find(".jpg")->checkState);
  EXPECT_EQ(1, rows.Find(".png")->checkState);
  EXPECT_TRUE(rows.TakeRefresh());

  rows.UpdateFileTypeChecked(".nothing", 0);
  EXPECT_FALSE(rows.TakeRefresh()) << "an unknown name changes nothing";
}

TEST(FileTypeRows, SortsWithGroupsFirstBothWays) {
  FileTypeRows rows;
  rows.UpdateFileTypeCount(".b", 5, 50, nullptr);
  rows.UpdateFileTypeCount(".a", 9, 10, nullptr);
  rows.AddGroup(2, 1);
  rows.UpdateFileTypeCount(".c", 1, 90, nullptr);
  rows.AddGroup(1, 1);
  ASSERT_EQ("GROUP-1,GROUP-2,.a,.b,.c", Names(rows));

  EXPECT_TRUE(rows.Sort(1, 0, true));  // Count, small to large
  EXPECT_EQ("GROUP-2,GROUP-1,.c,.b,.a", Names(rows)) << "equal counts by name, higher first";
  EXPECT_FALSE(rows.Sort(1, 0, true)) << "rows in order are left alone";
  EXPECT_TRUE(rows.Sort(1, 0, false));
  EXPECT_EQ("GROUP-1,GROUP-2,.a,.b,.c", Names(rows));
  EXPECT_TRUE(rows.Sort(2, 1, false));  // Total Size, large to small
  EXPECT_EQ(".c,.b,.a", Names(rows).substr(16));
  EXPECT_TRUE(rows.Sort(0, 2, true));  // File Type: highest names first
  EXPECT_EQ("GROUP-2,GROUP-1,.c,.b,.a", Names(rows));
  EXPECT_FALSE(rows.Sort(-1, 0, true));

  // A row added while sorted goes by the default order among its neighbours.
  rows.UpdateFileTypeCount(".bb", 100, 1, nullptr);
  EXPECT_EQ("GROUP-2,GROUP-1,.c,.b,.a,.bb", Names(rows));
}

TEST(FileTypeRows, CheckedGroupsGoToTheFolderOnlyWhenChanged) {
  FileTypeRows rows;
  rows.AddGroup(2, 0);
  rows.AddGroup(5, 1);
  rows.AddGroup(7, 0);
  rows.UpdateFileTypeCount(".txt", 1, 1, nullptr);
  rows.UpdateFileTypeChecked(".txt", 0);
  BackupDirectoryConfig folder;
  rows.GetCheckedGroups(folder);
  ASSERT_EQ(2, folder.excludeDirectories.GetCount());
  EXPECT_STREQ("GROUP-2", folder.excludeDirectories.GetAt(0).c_str());
  EXPECT_STREQ("GROUP-7", folder.excludeDirectories.GetAt(1).c_str());
  EXPECT_TRUE(folder.excludeDirectories.IsModified());

  BackupDirectoryConfig same;
  same.excludeDirectories.EditValues().Add("GROUP-2");
  same.excludeDirectories.EditValues().Add("GROUP-7");
  rows.GetCheckedGroups(same);
  EXPECT_FALSE(same.excludeDirectories.IsModified());
}

TEST(SelectedFileRows, StatesTextsAndImages) {
  SelectedFileRows rows;
  rows.Add("Report.txt", 0, 2);
  rows.Add("report.txt", 1536, 1);
  rows.Add("report.txt", 10, 1);
  EXPECT_EQ(-1, rows.SetFileCheckState("REPORT.TXT", 0)) << "case counts";
  EXPECT_EQ(1, rows.SetFileCheckState("report.txt", 0)) << "the first row of the name only";
  EXPECT_EQ(1, rows.SetFileCheckState("report.txt", 4)) << "and again the first";

  struct Case {
    int32_t row, column;
    const char* text;
  } texts[] = {{0, 0, "Report.txt"}, {0, 1, "0 bytes"}, {1, 1, "1 KB"}, {0, 2, ""}, {3, 0, ""}, {-1, 0, ""}};
  for (const Case& c : texts) {
    EXPECT_EQ(c.text, std::string(rows.GetItemText(c.row, c.column).c_str())) << c.row << "/" << c.column;
  }
  EXPECT_EQ("", std::string(rows.GetFileName(3).c_str()));

  const std::pair<int32_t, int> images[] = {{0, kFileImageChecked},       {3, kFileImageRedX},
                                            {1, kFileImageUncheckedGray}, {4, kFileImageUncheckedGray},
                                            {6, kFileImageUncheckedGray}, {2, kFileImageUnchecked},
                                            {9, kFileImageUnchecked}};
  for (const auto& [state, image] : images) {
    rows.SetFileCheckState("Report.txt", state);
    EXPECT_EQ(image, rows.GetItemImage(0)) << state;
  }
  EXPECT_EQ(kFileImageUnchecked, rows.GetItemImage(3));
  rows.Clear();
  EXPECT_EQ(0, rows.GetCount());
}

TEST(SelectedFileRows, SortsByColumnWithNameBreakingTies) {
  SelectedFileRows rows;
  for (const char* name : {"d", "B", "a", "C", "e"}) rows.Add(name, std::string("aCe").find(name) != std::string::npos ? 5 : 1, 1);
  EXPECT_EQ("d,B,a,C,e", Files(rows)) << "arrival order before any sort";
  EXPECT_TRUE(rows.Sort(0, 0, true));
  EXPECT_EQ("a,B,C,d,e", Files(rows));
  EXPECT_TRUE(rows.Sort(1, 0, true));  // Size, names breaking ties
  EXPECT_EQ("B,d,a,C,e", Files(rows));
  EXPECT_FALSE(rows.Sort(1, 0, true));
  EXPECT_TRUE(rows.Sort(1, 0, false));
  EXPECT_EQ("e,C,a,d,B", Files(rows));
  rows.Add("A", 1, 1);
  EXPECT_EQ("e,C,a,d,B,A", Files(rows)) << "new rows are not placed";
}
