// Window placement and column widths from the monitor's settings file.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include "monitor/model/ZVMConfiguration.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

struct Settings {
  ScopedTempFolder folder;
  ZVMConfiguration configuration{CStr(folder / "program"), CStr(folder / "user")};
};

}  // namespace

// A frame maximised the way a window manager does it (Xvfb has none): the
// whole work area while maximised, the normal geometry back afterwards.
class ManagedFrame : public wxFrame {
 public:
  ManagedFrame() : wxFrame(nullptr, wxID_ANY, "placement", wxPoint(100, 80), wxSize(500, 400)) {}
  void Maximize(bool maximize) override {
    if (maximize == maximised_) return;
    if (maximize) {
      normal_ = GetRect();
      SetSize(wxDisplay(0u).GetClientArea());
    } else {
      SetSize(normal_);
    }
    maximised_ = maximize;
  }
  bool IsMaximized() const override { return maximised_; }

 private:
  bool maximised_ = false;
  wxRect normal_;
};

TEST(WindowPlacement, AMaximisedWindowStoresItsNormalGeometryAndStaysMaximised) {
  ZORVIK_REQUIRE_WX_APP();
  Settings settings;
  ManagedFrame frame;
  frame.Maximize(true);
  ASSERT_NE(wxSize(500, 400), frame.GetSize());
  settings.configuration.SaveWindowPlacement("monitor", &frame);
  EXPECT_STREQ("500,400", settings.configuration.GetString("monitor.size").c_str());
  EXPECT_STREQ("100,80", settings.configuration.GetString("monitor.position").c_str());
  EXPECT_TRUE(frame.IsMaximized());

  // The next start opens with the normal geometry.
  ManagedFrame next;
  next.SetSize(10, 10, 300, 300);
  settings.configuration.RestoreWindowPlacement("monitor", &next);
  EXPECT_EQ(wxRect(100, 80, 500, 400), next.GetRect());
}

TEST(WindowPlacement, StoredGeometryIsRestoredOrCentredOnTheNearestWorkArea) {
  ZORVIK_REQUIRE_WX_APP();
  Settings settings;
  wxFrame frame(nullptr, wxID_ANY, "placement", wxPoint(10, 10), wxSize(300, 200));

  settings.configuration.SetString("logviewer.size", "640,480");
  settings.configuration.SetString("logviewer.position", "120,90");
  settings.configuration.RestoreWindowPlacement("logviewer", &frame);
  EXPECT_EQ(wxSize(640, 480), frame.GetSize());
  EXPECT_EQ(wxPoint(120, 90), frame.GetPosition());

  // Stored and current positions both off every display: centred on the
  // work area nearest the stored point.
  frame.Move(-5000, -5000);
  settings.configuration.SetString("logviewer.position", "9000,100");
  settings.configuration.SetString("logviewer.size", "800");  // no comma: size unchanged
  settings.configuration.RestoreWindowPlacement("logviewer", &frame);
  const wxRect work = wxDisplay(0u).GetClientArea();
  EXPECT_EQ(wxSize(640, 480), frame.GetSize());
  EXPECT_EQ(wxPoint(work.x + work.width / 2 - 320, work.y + work.height / 2 - 240), frame.GetPosition());

  // A stored position off every display while the window is visible: it stays.
  frame.Move(50, 60);
  settings.configuration.RestoreWindowPlacement("logviewer", &frame);
  EXPECT_EQ(wxPoint(50, 60), frame.GetPosition());
}

TEST(ColumnWidths, StoredWidthsSetOnlyTheColumnsTheyName) {
  ZORVIK_REQUIRE_WX_APP();
  Settings settings;
  wxFrame frame(nullptr, wxID_ANY, "columns");
  wxListCtrl list(&frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
  for (const char* title : {"a", "b", "c", "d"}) list.AppendColumn(title, wxLIST_FORMAT_LEFT, 50);

  settings.configuration.SetString("restore.filelist.cwidths", "120,-1,x,80");
  settings.configuration.RestoreColumnWidths("restore.filelist", &list);
  EXPECT_EQ((std::vector<int>{120, 50, 50, 80}),
            (std::vector<int>{list.GetColumnWidth(0), list.GetColumnWidth(1), list.GetColumnWidth(2),
                              list.GetColumnWidth(3)}));

  settings.configuration.SetString("restore.filelist.cwidths", "70,,90");
  settings.configuration.RestoreColumnWidths("restore.filelist", &list);
  EXPECT_EQ(70, list.GetColumnWidth(0));
  EXPECT_EQ(50, list.GetColumnWidth(2));

  settings.configuration.SaveColumnWidths("restore.restorelist", &list);
  EXPECT_STREQ("70,50,50,80", settings.configuration.GetString("restore.restorelist.cwidths").c_str());
  settings.configuration.SaveColumnWidths("none", nullptr);
  EXPECT_STREQ("", settings.configuration.GetString("none.cwidths").c_str());
}
