// The layout check of the window tests and the gallery (WindowGeometry.h):
// small windows where a control is cut, a column is narrower than its text
// or a tree label runs past the tree, beside windows that are sound.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include <functional>
#include <string>
#include <vector>

#include "monitor/WxScrollBars.h"
#include "monitor/dialogs/ZVMControls.h"
#include "tests/support/monitor/WindowGeometry.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

std::string Joined(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& problem : problems) all += problem + "\n";
  return all;
}

class WindowGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZORVIK_REQUIRE_WX_APP();
    frame_.reset(new wxFrame(nullptr, wxID_ANY, "Window geometry", wxPoint(0, 0), wxSize(400, 300)));
  }
  // Shows the frame and lets the toolkit lay it out and draw it.
  void Show() {
    frame_->Show();
    ASSERT_TRUE(PumpUntil([this] { return frame_->IsShownOnScreen(); }));
    frame_->Refresh();
    frame_->Update();
    PumpPending();
  }
  // A report list of one column "Name" at width with the rows given.
  wxListCtrl* List(wxWindow* parent, const std::vector<wxString>& rows) {
    auto* list = new wxListCtrl(parent, wxID_ANY, wxPoint(0, 0), wxSize(380, 200), wxLC_REPORT);
    list->InsertColumn(0, "Name");
    list->InsertColumn(1, "Kind");
    for (const wxString& row : rows) {
      const long item = list->InsertItem(list->GetItemCount(), row);
      list->SetItem(item, 1, "Document");
    }
    return list;
  }

  // A 300 x 200 area scrolling both ways with classic bars, holding a page
  // of the windows made by fill (with the page as parent) in a column.
  wxPanel* ScrolledPage(wxScrolledWindow*& area, const std::function<void(wxPanel*, wxSizer*)>& fill) {
    area = new wxScrolledWindow(frame_.get(), wxID_ANY, wxPoint(0, 0), wxSize(300, 200), wxHSCROLL | wxVSCROLL);
    area->SetScrollRate(10, 10);
    UseClassicScrollBars(area);
    auto* page = new wxPanel(area);
    auto* column = new wxBoxSizer(wxVERTICAL);
    fill(page, column);
    page->SetSizer(column);
    auto* areaSizer = new wxBoxSizer(wxVERTICAL);
    areaSizer->Add(page, 1, wxEXPAND);
    area->SetSizer(areaSizer);
    Show();
    area->FitInside();
    PumpPending();
    return page;
  }

  WindowPtr<wxFrame> frame_;
};

TEST_F(WindowGeometryTest, ControlsCutByAParentWithoutARealScrollBarAreNamed) {
  auto* panel = new wxPanel(frame_.get(), wxID_ANY, wxPoint(0, 0), wxSize(400, 300));
  new wxButton(panel, wxID_ANY, "Inside", wxPoint(10, 10), wxSize(100, 30));
  new wxButton(panel, wxID_ANY, "Cut at the right", wxPoint(350, 10), wxSize(100, 30));
  auto* hidden = new wxButton(panel, wxID_ANY, "Hidden", wxPoint(350, 100), wxSize(100, 30));
  hidden->Hide();
  // A scrolled pane whose content is larger than the pane: GTK's overlay
  // scroll bar gives no sign of it.
  auto* pane = new wxScrolledWindow(panel, wxID_ANY, wxPoint(10, 150), wxSize(150, 100));
  pane->SetScrollRate(10, 10);
  pane->SetVirtualSize(400, 400);
  new wxButton(pane, wxID_ANY, "Below the pane", wxPoint(0, 200), wxSize(100, 30));
  // A list's header and rows are windows of the toolkit, judged with it.
  List(panel, {"report.pdf"})->SetSize(170, 150, 200, 100);
  Show();

  const std::vector<std::string> problems = FindCutControls(frame_.get());
  const std::string all = Joined(problems);
  ASSERT_EQ(problems.size(), 2u) << all;
  EXPECT_NE(problems[0].find("wxButton \"Cut at the right\" at (350,10 100x30)"), std::string::npos) << all;
  EXPECT_NE(problems[0].find("no horizontal scroll bar"), std::string::npos) << all;
  EXPECT_NE(problems[1].find("wxButton \"Below the pane\""), std::string::npos) << all;
  EXPECT_NE(problems[1].find("no vertical scroll bar"), std::string::npos) << all;
}

// Widths against the texts as the list draws them: set by the list's own
// autosize they fit, but leave an empty header cell after the last; a
// pixel less than the text needs is named; the last column may take the
// remaining width instead; FitColumnsToContent leaves nothing to name, also
// once the list is resized; a shared column gives up room to the columns
// after it; columns past the edge whose titles would fit are named.
TEST_F(WindowGeometryTest, ListColumnsNarrowerThanTheirTextsAreNamed) {
  const wxString longest = "holiday photo 2026 (large).jpg";
  struct Case {
    const char* name;
    int nameWidth;  // wxLIST_AUTOSIZE..., or a width; 0: the text's width less one
    int kindWidth;  // the same; -10: the remaining width; -20: both fitted by FitColumnsToContent; -30: the
                    // same with the name column shared and a row too long for the list
    std::vector<const char*> expected;  // a part of each problem, in order
  };
  const char* const kEmptyCell = "an empty header cell fills the rest";
  const Case cases[] = {
      {"autosized", wxLIST_AUTOSIZE, wxLIST_AUTOSIZE, {kEmptyCell}},
      {"autosized with their headers", wxLIST_AUTOSIZE_USEHEADER, wxLIST_AUTOSIZE_USEHEADER, {kEmptyCell}},
      {"first column short of its longest cell", 0, -10, {"column 0 \"Name\" is"}},
      {"last column too narrow, short of the edge", wxLIST_AUTOSIZE, 20,
       {"column 1 \"Kind\" is 20 px wide", kEmptyCell}},
      {"last column too narrow but takes the rest", wxLIST_AUTOSIZE, -10, {}},
      {"columns past the list's edge", 300, 200,
       {"column 1 \"Kind\" runs past the list's width", "though their titles need only"}},
      {"fitted to their texts", 500, -20, {}},
      {"a long name past the edge, sharing the room", 500, -30, {}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    wxListCtrl* list = List(frame_.get(), {"a.txt", longest, "b.txt"});
    Show();
    int width = 0;
    int height = 0;
    list->GetTextExtent(longest, &width, &height);
    list->SetColumnWidth(0, each.nameWidth == 0 ? width : each.nameWidth);
    if (each.kindWidth == -10) {
      list->SetColumnWidth(1, 20);
      list->SetColumnWidth(1, list->GetClientSize().x - list->GetColumnWidth(0));
    } else if (each.kindWidth == -20) {
      KeepLastColumnFilling(list);
      FitColumnsToContent(list);
    } else if (each.kindWidth == -30) {
      // The name column gives up room: its longest text is cut.
      list->SetItem(list->InsertItem(list->GetItemCount(), longest + longest + longest), 1, "Document");
      KeepLastColumnFilling(list);
      ShareColumnWidth(list, {0});
      FitColumnsToContent(list);
      EXPECT_LT(list->GetColumnWidth(0), list->GetClientSize().x);
    } else {
      list->SetColumnWidth(1, each.kindWidth);
    }
    PumpPending();
    const std::vector<std::string> problems = FindNarrowColumns(frame_.get());
    ASSERT_EQ(problems.size(), each.expected.size()) << Joined(problems);
    for (size_t i = 0; i < problems.size(); ++i) {
      EXPECT_NE(problems[i].find(each.expected[i]), std::string::npos) << problems[i];
    }
    if (each.kindWidth == -20) {
      // Wider and narrower again: the last column follows the edge.
      for (const int listWidth : {520, 380}) {
        list->SetSize(listWidth, 200);
        PumpPending();
        EXPECT_TRUE(FindNarrowColumns(frame_.get()).empty()) << listWidth << "\n" << Joined(FindNarrowColumns(frame_.get()));
      }
    }
    list->Destroy();
  }
}

// A text of several words past the visible edge of a scrolled area that
// scrolls sideways is named; FitTextsToWidth wraps it to the room there.
TEST_F(WindowGeometryTest, TextsMakingAnAreaScrollSidewaysAreNamedUntilWrapped) {
  wxScrolledWindow* area = nullptr;
  wxStaticText* longText = nullptr;
  wxPanel* page = ScrolledPage(area, [&](wxPanel* parent, wxSizer* column) {
    longText =
        new wxStaticText(parent, wxID_ANY, "A long explanation that runs well past the right edge of this narrow area");
    column->Add(longText, 0, wxALL, 5);
    column->Add(new wxStaticText(parent, wxID_ANY, "Short"), 0, wxALL, 5);
  });

  // The area scrolls sideways, for a text that can wrap.
  std::vector<std::string> problems = FindLayoutProblems(frame_.get());
  ASSERT_EQ(problems.size(), 2u) << Joined(problems);
  EXPECT_NE(problems[0].find("scrolls sideways by"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("wxStaticText \"A long explanation"), std::string::npos) << problems[1];
  EXPECT_NE(problems[1].find("it can wrap instead"), std::string::npos) << problems[1];

  FitTextsToWidth(page, area->GetSize().x - 30);
  area->Layout();
  area->FitInside();
  PumpPending();
  problems = FindLayoutProblems(frame_.get());
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  EXPECT_NE(longText->GetLabel().Find('\n'), wxNOT_FOUND);

  // Room again: the text takes its one line back.
  FitTextsToWidth(page, 1000);
  EXPECT_EQ(longText->GetLabel(), "A long explanation that runs well past the right edge of this narrow area");
}

// A check box's label wraps beside its mark like a text; a page a few
// pixels wider than its area (no text to wrap) is named too.
TEST_F(WindowGeometryTest, CheckBoxesWrapAndSliversOfSidewaysScrollingAreNamed) {
  wxScrolledWindow* area = nullptr;
  wxCheckBox* box = nullptr;
  wxPanel* wide = nullptr;
  wxPanel* page = ScrolledPage(area, [&](wxPanel* parent, wxSizer* column) {
    box = new wxCheckBox(parent, wxID_ANY, "Remove the settings of every job kept under this vault as well");
    column->Add(box, 0, wxALL, 5);
    wide = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(100, 20));
    column->Add(wide, 0, wxALL, 5);
  });
  std::vector<std::string> problems = FindLayoutProblems(frame_.get());
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(Joined(problems).find("wxCheckBox \"Remove the settings"), std::string::npos) << Joined(problems);

  FitTextsToWidth(page, area->GetClientSize().x - 40);  // room for a vertical bar too
  area->Layout();
  area->FitInside();
  PumpPending();
  EXPECT_NE(box->GetLabel().Find('\n'), wxNOT_FOUND);
  EXPECT_TRUE(FindLayoutProblems(frame_.get()).empty()) << Joined(FindLayoutProblems(frame_.get()));

  // Content wider than the area by a few pixels.
  wide->SetMinSize(wxSize(area->GetClientSize().x + 6, 20));
  area->Layout();
  area->FitInside();
  PumpPending();
  problems = FindLayoutProblems(frame_.get());
  ASSERT_EQ(problems.size(), 1u) << Joined(problems);
  EXPECT_NE(problems[0].find("scrolls sideways by"), std::string::npos) << problems[0];
}

TEST_F(WindowGeometryTest, TreeLabelsPastTheTreesEdgeAreNamed) {
  auto* panel = new wxPanel(frame_.get());
  auto* tree = new wxTreeCtrl(panel, wxID_ANY, wxPoint(0, 0), wxSize(150, 200));
  const wxTreeItemId root = tree->AddRoot("Disks");
  tree->AppendItem(root, "short");
  const wxTreeItemId folded = tree->AppendItem(root, "folded");
  tree->AppendItem(folded, "a label far too long to be seen in this narrow tree");
  tree->AppendItem(root, "a second label too long to be seen in this tree");
  tree->Expand(root);
  Show();

  const std::vector<std::string> problems = FindNarrowColumns(frame_.get());
  ASSERT_EQ(problems.size(), 1u) << Joined(problems);
  EXPECT_NE(problems[0].find("item \"a second label too long"), std::string::npos) << problems[0];
}

}  // namespace
