// The shared controls and pictures of the monitor's windows.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/panel.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "monitor/dialogs/CheckListCtrl.h"
#include "monitor/dialogs/ReluctantBoxSizer.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/dialogs/ZVMTextConversion.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZpmRecord.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// Three columns of text; rows sorted with the lists' comparison rule.
class RowList : public CheckListCtrl {
 public:
  explicit RowList(wxWindow* parent) : CheckListCtrl(parent, 4711) {
    for (const char* title : {"name", "kind", "size"}) AppendColumn(title);
    rows = {{"b", "x", "2"}, {"a", "y", "1"}, {"c", "x", "3"}, {"d", "y", "4"}};
    SetItemCount(static_cast<long>(rows.size()));
    sortColumn = 0;
    auto* images = new wxImageList(16, 16);
    images->Add(wxBitmap(ImageFromZpm(ZVImages::backupstart16_zpm)));
    AssignImageList(images, wxIMAGE_LIST_SMALL);
  }
  int OnGetItemImage(long) const override { return 0; }
  void SortItems() override {
    std::sort(rows.begin(), rows.end(), [this](const auto& a, const auto& b) {
      return CompareRows([&](int column) { return a[column].compare(b[column]); }) < 0;
    });
    Refresh();
  }
  wxString OnGetItemText(long item, long column) const override { return rows[item][column]; }
  std::string Names() const {
    std::string names;
    for (const auto& row : rows) names += row[0];
    return names;
  }
  void ClickColumn(int column) {
    wxListEvent click(wxEVT_LIST_COL_CLICK, GetId());
    click.m_col = column;
    GetEventHandler()->ProcessEvent(click);
  }
  std::vector<std::vector<std::string>> rows;
};

}  // namespace

TEST(ImageRecords, DecodeOnceAndFallBackToABlankPicture) {
  ZORVIK_REQUIRE_WX_APP();
  uint32_t empty[] = {0, 3, 0};
  const wxImage blank = ImageFromZpm(empty);
  EXPECT_EQ(wxSize(16, 16), blank.GetSize());

  // A copy of a PNG record marked kind 7 still decodes as PNG, twice alike.
  const size_t words = 3 + (ZVImages::taskbar16_zpm[0] + 3) / 4;
  std::vector<uint32_t> record(ZVImages::taskbar16_zpm, ZVImages::taskbar16_zpm + words);
  record[1] = 7;
  record[2] = 0;
  if (ZVImages::taskbar16_zpm[2] != 0) {
    // The shared record was decoded before: bring the copy back to the packed form.
    for (size_t i = 3; i < words; ++i) record[i] = htonl(record[i]);
  }
  const wxImage first = ImageFromZpm(record.data());
  const wxImage second = ImageFromZpm(record.data());
  ASSERT_TRUE(first.IsOk());
  EXPECT_EQ(wxSize(16, 16), first.GetSize());
  EXPECT_EQ(0, std::memcmp(first.GetData(), second.GetData(), 16 * 16 * 3));
  EXPECT_EQ(0, std::memcmp(first.GetAlpha(), second.GetAlpha(), 16 * 16));
}

TEST(SortableListCtrl, ColumnClicksSortAscendingDescendingWithThePreviousColumnAsTieBreak) {
  ZORVIK_REQUIRE_WX_APP();
  wxFrame frame(nullptr, wxID_ANY, "lists");
  RowList list(&frame);
  list.SortItems();
  EXPECT_EQ("abcd", list.Names());
  list.ClickColumn(1);  // kind ascending, names break ties
  EXPECT_EQ("bcad", list.Names());
  EXPECT_EQ(0, list.previousSortColumn);
  list.ClickColumn(1);  // descending, the tie-break too
  EXPECT_EQ("dacb", list.Names());
  list.ClickColumn(1);
  EXPECT_EQ("bcad", list.Names());
  EXPECT_TRUE(list.ascending);
}

TEST(CheckListCtrl, SpaceTogglesEverySelectedRowAndALetterNone) {
  ZORVIK_REQUIRE_WX_APP();
  wxFrame frame(nullptr, wxID_ANY, "lists", wxDefaultPosition, wxSize(400, 300));
  RowList list(&frame);
  std::vector<long> toggled;
  list.Bind(CheckListToggledEvent, [&](wxListEvent& e) { toggled.push_back(e.GetIndex()); });
  for (long row : {0L, 2L, 3L}) list.Select(row);

  for (const int key : {int('a'), int(WXK_SPACE)}) {
    wxKeyEvent press(wxEVT_CHAR);
    press.m_keyCode = key;
    press.SetEventObject(list.GetRowsWindow());
    list.GetRowsWindow()->GetEventHandler()->ProcessEvent(press);
  }
  EXPECT_EQ((std::vector<long>{0, 2, 3}), toggled);
}

TEST(CheckListCtrl, AClickOnARowsTextSelectsWithoutToggling) {
  ZORVIK_REQUIRE_WX_APP();
  wxFrame frame(nullptr, wxID_ANY, "lists", wxDefaultPosition, wxSize(400, 300));
  RowList list(&frame);
  frame.Show();
  ASSERT_TRUE(PumpUntil([&] { return list.IsShownOnScreen(); }));
  std::vector<long> toggled;
  list.Bind(CheckListToggledEvent, [&](wxListEvent& e) { toggled.push_back(e.GetIndex()); });
  wxRect row;
  ASSERT_TRUE(list.GetItemRect(1, row, wxLIST_RECT_LABEL));
  wxWindow* rows = list.GetRowsWindow();
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  // Item rectangles are in the list's coordinates; the press goes to the rows.
  const auto at = [&](const wxRect& r) { return rows->ScreenToClient(list.ClientToScreen(r.GetPosition() + r.GetSize() / 2)); };
  down.SetPosition(at(row));
  down.SetEventObject(rows);
  down.m_leftDown = true;
  rows->GetEventHandler()->ProcessEvent(down);
  EXPECT_TRUE(toggled.empty());
  EXPECT_TRUE(list.IsSelected(1));
  // The same press on the row's check box (its item image) toggles it.
  wxRect icon;
  ASSERT_TRUE(list.GetItemRect(2, icon, wxLIST_RECT_BOUNDS));
  icon.width = 16;  // the check box: the image at the row's start
  down.SetPosition(at(icon));
  rows->GetEventHandler()->ProcessEvent(down);
  EXPECT_EQ((std::vector<long>{2}), toggled);
  frame.Hide();
}

TEST(ZVStaticText, ALeftButtonPressReachesTheParentAsOneButtonClick) {
  ZORVIK_REQUIRE_WX_APP();
  wxFrame frame(nullptr, wxID_ANY, "labels");
  auto* panel = new wxPanel(&frame);
  ZVStaticText* label = CreateStaticText(panel, 10050, "Click here", 12, wxFONTWEIGHT_BOLD, 200);
  EXPECT_EQ(12, label->GetFont().GetPointSize());
  EXPECT_EQ(wxFONTWEIGHT_BOLD, label->GetFont().GetWeight());
  EXPECT_EQ("staticText", label->GetName());
  int clicked = 0;
  int clicks = 0;
  panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
    clicked = e.GetId();
    ++clicks;
  });
  int pressesPassedOn = 0;
  panel->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) { ++pressesPassedOn; });
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.SetEventObject(label);
  label->GetEventHandler()->ProcessEvent(down);
  wxMouseEvent up(wxEVT_LEFT_UP);
  up.SetEventObject(label);
  label->GetEventHandler()->ProcessEvent(up);
  EXPECT_EQ(0, clicked);  // queued, not handled at once
  ASSERT_TRUE(PumpUntil([&] { return clicked != 0; }));
  PumpPending();
  EXPECT_EQ(10050, clicked);
  EXPECT_EQ(1, clicks) << "the release adds no click";
  EXPECT_EQ(0, pressesPassedOn);

  // The picture does the same.
  wxBitmap picture(16, 16);
  auto* bitmap = new ZVStaticBitmap(panel, 10051, picture);
  down.SetEventObject(bitmap);
  bitmap->GetEventHandler()->ProcessEvent(down);
  ASSERT_TRUE(PumpUntil([&] { return clicked == 10051; }));
  EXPECT_EQ(2, clicks);
}

TEST(BucketNameValidator, AcceptsOnlyLowerCaseLettersDigitsAndDashes) {
  ZORVIK_REQUIRE_WX_APP();
  const wxTextValidator validator = MakeBucketNameValidator();
  for (const char* refused : {"A", " ", ".", "_", "backup 01"}) {
    EXPECT_FALSE(validator.IsValid(refused).empty()) << refused;
  }
  EXPECT_TRUE(validator.IsValid("backup-01").empty());
}

TEST(KeyTextConversion, GuiTextGoesThroughTheFixedCodePage) {
  ZORVIK_REQUIRE_WX_APP();
  EXPECT_STREQ("\xE9", WxToCStr(wxString::FromUTF8("é")).c_str());
  EXPECT_EQ(wxString::FromUTF8("é€"), CStrToWx(CStr("\xE9\x80")));
  EXPECT_STREQ("?", WxToCStr(wxString::FromUTF8("\xF0\x9F\x98\x80")).c_str());
}

TEST(ReluctantBoxSizer, KeepsItsSizeAfterARemovalUntilTheHoldEnds) {
  ZORVIK_REQUIRE_WX_APP();
  ManualTimerSource timers;
  wxFrame frame(nullptr, wxID_ANY, "sizer", wxDefaultPosition, wxSize(400, 400));
  auto* panel = new wxPanel(&frame);
  auto* column = new ReluctantBoxSizer(timers);
  auto* first = new wxBoxSizer(wxVERTICAL);
  first->Add(new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(200, 120)));
  auto* second = new wxBoxSizer(wxVERTICAL);
  second->Add(new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(200, 80)));
  column->Add(first);
  column->Add(second);
  panel->SetSizer(column);
  column->SetDimension(wxPoint(0, 0), column->CalcMin());
  const wxSize before = column->GetSize();
  ASSERT_GE(before.y, 200);

  // The second column's panel stays a child of the window; only its sizer goes.
  ASSERT_TRUE(column->Remove(second));
  EXPECT_EQ(before, column->GetMinSize());
  timers.Advance(1499);
  EXPECT_EQ(before, column->GetMinSize());
  // Then it shrinks step by step, down to what the remaining child needs.
  timers.Advance(1 + 30 * 20);
  EXPECT_EQ(wxSize(200, 120), column->GetMinSize());
}
