// The configuration dialog's window on the fake service: page switching with
// the transfer protocol, retired pages, OK, the tree's found disks, the
// refresh that reselects the page of the last persist, and how the dialog
// shows a page larger than its page area and a width larger than its banner.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/scrolwin.h>
#include <wx/treectrl.h>

#include <memory>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "monitor/WxScrollBars.h"
#include "monitor/configure/WelcomePanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/dialogs/BannerStrip.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// A page that counts its life and may refuse to be left.
struct PageLog {
  int alive = 0;
  int made = 0;
  bool refuse = false;
  std::vector<class TestPage*> pages;
};

class TestPage : public ZVMConfigurePanel {
 public:
  TestPage(const ConfigPageArgs& args, ZVMConfigureDialog& dialog, PageLog& log)
      : ZVMConfigurePanel(args.parent, &dialog, args.config, args.bucket, args.job), log_(log) {
    ++log_.alive;
    ++log_.made;
    log_.pages.push_back(this);
  }
  ~TestPage() override {
    --log_.alive;
    for (auto& page : log_.pages) {
      if (page == this) page = nullptr;
    }
  }
  bool TransferDataFromWindow() override {
    if (log_.refuse) return false;
    config_->computerName.SetValue(CStr("edited on a page"));
    return true;
  }

 private:
  PageLog& log_;
};

class ConfigureDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a";
    services.time = &timers;
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    for (ConfigPageClass c : {ConfigPageClass::AppOptions, ConfigPageClass::Account, ConfigPageClass::NetworkSettings,
                              ConfigPageClass::BandwidthLimiting, ConfigPageClass::Bucket}) {
      dialog->SetPageCreator(c, [this](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
        return new TestPage(args, d, log);
      });
    }
  }
  void TearDown() override {
    delete dialog;
    PumpPending();
  }

  // The root's child with that label.
  wxTreeItemId Node(const char* label) {
    wxTreeCtrl* tree = dialog->GetTree();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId i = tree->GetFirstChild(tree->GetRootItem(), cookie); i.IsOk();
         i = tree->GetNextChild(tree->GetRootItem(), cookie)) {
      if (tree->GetItemText(i) == label) return i;
    }
    return wxTreeItemId();
  }
  std::vector<std::string> RootLabels() {
    std::vector<std::string> labels;
    wxTreeCtrl* tree = dialog->GetTree();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId i = tree->GetFirstChild(tree->GetRootItem(), cookie); i.IsOk();
         i = tree->GetNextChild(tree->GetRootItem(), cookie)) {
      labels.emplace_back(tree->GetItemText(i).utf8_str());
    }
    return labels;
  }
  void ClickOk() {
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dialog->GetOkButton());
    dialog->GetOkButton()->GetEventHandler()->ProcessEvent(ok);
  }

  static GlobalConfig* Unmodified(GlobalConfig* config) {
    config->ClearModified();
    return config;
  }

  FakeManager manager{Unmodified(FakeManager::MakeServiceConfiguration())};
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  PageLog log;
  ZVMConfigureDialog* dialog = nullptr;
};

}  // namespace

TEST_F(ConfigureDialogTest, APageThatRefusesKeepsTheSelectionAndOkStaysOpen) {
  dialog->Init(&manager);
  dialog->Show();
  EXPECT_NE(nullptr, dynamic_cast<WelcomePanel*>(dialog->GetCurrentPanel())) << "no node selected";
  dialog->SelectPanel(pkAppOptions, 0);
  const wxTreeItemId app = dialog->GetTree()->GetSelection();
  ASSERT_EQ(Node("Application Settings"), app);
  ASSERT_EQ(1, log.made);

  log.refuse = true;
  dialog->GetTree()->SelectItem(Node("Network Settings"));
  EXPECT_EQ(app, dialog->GetTree()->GetSelection());
  EXPECT_EQ(1, log.made);
  ClickOk();
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_NE(wxID_OK, dialog->GetReturnCode());

  log.refuse = false;
  ClickOk();
  EXPECT_EQ(wxID_OK, dialog->GetReturnCode());
  EXPECT_STREQ("edited on a page", dialog->GetWorkingCopy()->computerName.GetValue().c_str());
  GlobalConfig fresh;
  dialog->RefreshConfiguration(&fresh);
  EXPECT_STREQ("edited on a page", dialog->GetWorkingCopy()->computerName.GetValue().c_str())
      << "no refresh after OK";
}

TEST_F(ConfigureDialogTest, AFourthPageDestroysTheFirstAndKeepsTwoRetired) {
  dialog->Init(&manager);
  dialog->Show();
  for (const char* label : {"Application Settings", "Zorvik Account", "Network Settings", "Bandwidth Limiting"}) {
    dialog->GetTree()->SelectItem(Node(label));
  }
  ASSERT_EQ(4, log.made);
  // The welcome page was the first retired; now the first test page goes.
  ASSERT_TRUE(PumpUntil([&] { return log.alive == 3; }));
  EXPECT_EQ(nullptr, log.pages[0]);
  for (int i : {1, 2}) {
    ASSERT_NE(nullptr, log.pages[i]);
    EXPECT_FALSE(log.pages[i]->IsShown());
  }
  EXPECT_EQ(log.pages[3], dialog->GetCurrentPanel());
}

TEST_F(ConfigureDialogTest, FoundDisksJoinTheTreeAndARefreshReselectsThePersistedPage) {
  auto found = std::make_unique<FoundBucketInfoList>();
  for (const char* name : {"Elsewhere", "Photos"}) {
    auto* info = new FoundBucketInfo();
    info->fileName = CStrFormat("zv2-found/%s", name);
    info->displayName = name;
    info->accessKey = "AKIAFIXTURE";
    found->Append(info);
  }
  manager.QueueBucketList(std::move(found));
  dialog->Init(&manager);
  ASSERT_TRUE(PumpUntil([&] { return RootLabels().size() == 8u; }));
  EXPECT_EQ((std::vector<std::string>{"Application Settings", "Zorvik Account", "Network Settings",
                                      "Bandwidth Limiting", "fixture-disk Online Disk", "Elsewhere", "Photos",
                                      "Create an online disk..."}),
            RootLabels());

  const int32_t diskID = std::unique_ptr<GlobalConfig>(manager.GetActiveConfiguration())->buckets.GetHead()->bucketID.GetValue();
  dialog->SelectPanel(pkAppOptions, 0);
  dialog->SelectPanel(pkBucket, diskID);
  ASSERT_EQ(Node("fixture-disk Online Disk"), dialog->GetTree()->GetSelection());
  dialog->GetTree()->SelectItem(Node("Network Settings"));  // the disk page's edit moves in
  dialog->PersistConfigChanges(pkBucket, diskID);
  EXPECT_EQ(1u, manager.CallsOf("Reconfigure").size());
  dialog->PersistConfigChanges(0, 0);
  EXPECT_EQ(1u, manager.CallsOf("Reconfigure").size()) << "nothing new to send";

  std::unique_ptr<GlobalConfig> service(manager.GetActiveConfiguration());
  dialog->RefreshConfiguration(service.get());
  EXPECT_EQ(Node("fixture-disk Online Disk"), dialog->GetTree()->GetSelection());
  EXPECT_STREQ("edited on a page", dialog->GetWorkingCopy()->computerName.GetValue().c_str());

  dialog->SelectBucketNode(424242);  // not in the working copy
  EXPECT_EQ(Node("fixture-disk Online Disk"), dialog->GetTree()->GetSelection());
}

TEST_F(ConfigureDialogTest, AnActionDisablesOkUntilTheRefreshArrives) {
  manager.QueueOnlineAnswer(false);
  dialog->Init(&manager);
  EXPECT_EQ((std::vector<std::string>{"Application Settings", "Zorvik Account", "Network Settings",
                                      "Bandwidth Limiting"}),
            RootLabels());
  EXPECT_TRUE(manager.CallsOf("GetBucketList").empty()) << "offline: no lister";
  dialog->NoteActionSent();
  EXPECT_FALSE(dialog->GetOkButton()->IsEnabled());
  timers.Advance(kRefreshWaitMilliseconds);
  EXPECT_TRUE(dialog->GetOkButton()->IsEnabled());
  EXPECT_EQ(2u, manager.CallsOf("GetActiveConfiguration").size()) << "fetched when no refresh came";
}

TEST_F(ConfigureDialogTest, OnASmallDisplayTheDialogFits) {
  delete dialog;
  services.displayArea = [] { return wxRect(0, 0, 640, 480); };
  dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&manager);
  EXPECT_LE(dialog->GetSize().GetWidth(), 640);
  EXPECT_LE(dialog->GetSize().GetHeight(), 480);
  EXPECT_GT(dialog->GetSize().GetWidth(), 600);
  // The first page a person sees reads without sideways scrolling.
  dialog->Show();
  PumpPending();
  ASSERT_NE(nullptr, dynamic_cast<WelcomePanel*>(dialog->GetCurrentPanel()));
  EXPECT_LE(dialog->GetCurrentPanel()->GetBestSize().GetWidth(), dialog->GetPageArea()->GetClientSize().GetWidth());
}

// The tree is narrow: each label's tip holds it whole.
TEST_F(ConfigureDialogTest, TreeLabelsHaveTheirTextAsTip) {
  dialog->Init(&manager);
  const wxTreeItemId disk = Node("fixture-disk Online Disk");
  ASSERT_TRUE(disk.IsOk());
  wxTreeEvent tip(wxEVT_TREE_ITEM_GETTOOLTIP, dialog->GetTree(), disk);
  dialog->GetTree()->GetEventHandler()->ProcessEvent(tip);
  EXPECT_EQ("fixture-disk Online Disk", tip.GetLabel());
}

// The banner runs across the whole width of a dialog made wider: the room
// right of its picture takes the picture's last column, not the background.
TEST_F(ConfigureDialogTest, TheBannerFillsTheWidthOfAWiderDialog) {
  dialog->Init(&manager);
  dialog->SetSize(1200, 700);
  dialog->Layout();
  auto* banner = dynamic_cast<BannerStrip*>(wxWindow::FindWindowByName("banner", dialog));
  ASSERT_NE(nullptr, banner);
  ASSERT_EQ(dialog->GetClientSize().GetWidth(), banner->GetSize().GetWidth());

  const wxImage picture = wxBitmap(ImageFromZpm(ZVImages::config_banner_zpm)).ConvertToImage();
  const int width = banner->GetSize().GetWidth();
  wxBitmap drawn(width, picture.GetHeight(), 24);
  {
    wxMemoryDC dc(drawn);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    banner->Draw(dc, width);
  }
  const wxImage shown = drawn.ConvertToImage();
  const int edge = picture.GetWidth() - 1;
  for (int y : {0, picture.GetHeight() / 2, picture.GetHeight() - 1}) {
    for (int x : {picture.GetWidth(), width - 1}) {
      EXPECT_EQ(picture.GetRed(edge, y), shown.GetRed(x, y)) << x << "," << y;
      EXPECT_EQ(picture.GetGreen(edge, y), shown.GetGreen(x, y)) << x << "," << y;
      EXPECT_EQ(picture.GetBlue(edge, y), shown.GetBlue(x, y)) << x << "," << y;
    }
  }
}

// A page larger than the page area shows both scroll bars, and as ordinary
// ones (GTK's overlay bars appear only under the pointer); a page that fits
// shows none. (The toolkit's client size leaves room for a shown bar of
// either kind.)
TEST_F(ConfigureDialogTest, APageLargerThanTheAreaShowsOrdinaryScrollBars) {
  wxSize pageSize(100, 100);
  dialog->SetPageCreator(ConfigPageClass::AppOptions, [&](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    auto* page = new TestPage(args, d, log);
    page->SetMinSize(pageSize);
    return page;
  });
  dialog->Init(&manager);
  dialog->Show();
  wxScrolledWindow* area = dialog->GetPageArea();
  EXPECT_TRUE(HasClassicScrollBars(area));
  const auto barsShown = [area] {
    const wxSize outer = area->GetSize();
    const wxSize inner = area->GetClientSize();
    return inner.GetWidth() < outer.GetWidth() && inner.GetHeight() < outer.GetHeight();
  };

  dialog->SelectPanel(pkAppOptions, 0);
  PumpPending();
  EXPECT_FALSE(barsShown()) << "a small page scrolls nothing";
  pageSize = wxSize(1500, 1500);
  dialog->GetTree()->SelectItem(Node("Zorvik Account"));
  dialog->SelectPanel(pkAppOptions, 0);
  EXPECT_TRUE(PumpUntil(barsShown));
}
