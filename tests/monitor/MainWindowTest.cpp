#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/menu.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "monitor/ZVMFrame.h"
#include "support/CaughtException.h"
#include "tests/monitor/MainWindowFixture.h"
#include "tests/monitor/MainWindowMenus.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ZORVIK_REQUIRE_WX_APP();
    manager = std::make_unique<FakeManager>(MakeTwoDiskConfiguration());
    SetMonitorManagerSource([this] { return held ? static_cast<IZVManager*>(manager.get()) : nullptr; });
  }
  void TearDown() override {
    if (frame != nullptr) frame->Destroy();
    PumpPending();
    SetMonitorManagerSource(nullptr);
  }
  ZVMFrame* Open(bool standalone = false) {
    frame = new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(600, 400), "frame", standalone, nullptr);
    return frame;
  }
  std::vector<std::string> MenuTitles() const {
    std::vector<std::string> titles;
    for (size_t i = 0; i < frame->GetMenuBar()->GetMenuCount(); ++i) {
      titles.push_back(Text(frame->GetMenuBar()->GetMenuLabel(i)));
    }
    return titles;
  }
  std::vector<std::string> MenuLines(size_t position) const {
    return DescribeMenu(frame->GetMenuBar()->GetMenu(position));
  }

  std::unique_ptr<FakeManager> manager;
  bool held = true;
  ZVMFrame* frame = nullptr;
};

}  // namespace

TEST_F(MainWindow, AConfigurationGivesOneMenuPerDiskBeforeTheFixedOnes) {
  Open();
  EXPECT_EQ((std::vector<std::string>{"Logs", "&Help"}), MenuTitles());
  frame->UpdateForConfig(nullptr);
  EXPECT_EQ("Zorvik Server Dazived Activity Monitor - SERVER1", Text(frame->GetTitle()));
  EXPECT_EQ((std::vector<std::string>{"Online Disk: Docs", "Online Disk: Photos", "Logs", "&Help"}), MenuTitles());
  // Two jobs: submenus; a vault job: the vault items. Items whose commands
  // are not in this program yet wait disabled.
  EXPECT_EQ((std::vector<std::string>{
                "Start Backup Now", "> All Backup Jobs (off)", "> --", "> Single Job: Documents (off)",
                "> Single Job: Mail (off)", "Backup Preview...", "> Single Job: Documents (off)",
                "> Single Job: Mail (off)", "Cancel Active Backup (off)", "--", "Restore...",
                "Simple Backup Cleanup... (off)", "Backup Vault Cleanup... (off)",
                "Backup Vault Optimization... (off)", "--", "Open Local Web Interface (off)", "--", "Cached Data",
                "> Expire Cached Data (off)", "> --", "> Remove Cached Directories (off)",
                "> Remove Cached Files (off)"}),
            MenuLines(0));
  EXPECT_EQ((std::vector<std::string>{"Start Backup Now (off)", "Backup Preview... (off)",
                                      "Cancel Active Backup (off)", "--", "Restore...",
                                      "Backup Vault Cleanup... (off)", "Backup Vault Optimization... (off)", "--",
                                      "Open Local Web Interface (off)", "--", "Cached Data",
                                      "> Expire Cached Data (off)", "> --", "> Remove Cached Directories (off)",
                                      "> Remove Cached Files (off)"}),
            MenuLines(1));

  // Every dynamic item (the popups' too) has its disk and job; applying
  // again gives new ids. Disk numbers come from a process-wide counter.
  const int32_t docs = frame->GetConfiguration()->buckets.GetHead()->bucketID.GetValue();
  std::vector<int32_t> firstIds;
  for (const auto& [id, assoc] : frame->GetMenuAssocs()) {
    EXPECT_EQ(id, assoc.id);
    EXPECT_TRUE(assoc.bucketID == docs || assoc.bucketID == docs + 1);
    firstIds.push_back(id);
  }
  ASSERT_EQ(29u, firstIds.size());
  EXPECT_GT(firstIds.front(), 10177);
  frame->UpdateForConfig(nullptr);
  EXPECT_EQ(4u, frame->GetMenuBar()->GetMenuCount());
  EXPECT_EQ(firstIds.size(), frame->GetMenuAssocs().size());
  EXPECT_GT(frame->GetMenuAssocs().begin()->first, firstIds.back());
}

TEST_F(MainWindow, WithoutTheManagerNothingChanges) {
  Open(true);
  frame->UpdateForConfig(nullptr);
  held = false;
  EXPECT_EQ(ZVCode::xManagerNotAvailable, CaughtFrom([] { GetManager(); }).GetCode());
  frame->UpdateForConfig(nullptr);  // no configuration: the menus stay
  EXPECT_EQ(4u, frame->GetMenuBar()->GetMenuCount());
  EXPECT_EQ("Zorvik Server Dazived Activity Monitor - Standalone - SERVER1", Text(frame->GetTitle()));
}

TEST_F(MainWindow, FitsASmallScreenAndTheCloseBoxOnlyHides) {
  Open();
  frame->UpdateForConfig(nullptr);
  frame->SetSize(640, 480);
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen(); }));
  frame->Layout();
  PumpPending();
  EXPECT_EQ(std::vector<wxString>{}, FindClippedLabels(frame));
  EXPECT_FALSE(frame->Close());  // vetoed: the window stays, hidden
  EXPECT_TRUE(PumpUntil([&] { return !frame->IsShown(); }, std::chrono::milliseconds(2000)));
  EXPECT_FALSE(mainWindowDestroyed.load());
}

TEST_F(MainWindow, StandaloneExitWithOperationsActiveAsksFirst) {
  Open(true);
  frame->SetOperationsActive(true);
  std::string asked;
  auto answer = [&](int id) {
    frame->CallAfter([&, id] {
      for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal()) {
          asked = Text(dialog->GetTitle());
          dialog->EndModal(id);
        }
      }
    });
  };
  answer(wxID_CANCEL);
  EXPECT_FALSE(frame->ConfirmExit(false));
  EXPECT_EQ("Warning! Background operations in progress", asked);
  EXPECT_FALSE(frame->IsClosing());
  // A forced exit (the idle countdown) never asks; once closing, no question.
  asked.clear();
  EXPECT_TRUE(frame->ConfirmExit(true));
  EXPECT_TRUE(frame->ConfirmExit(false));
  EXPECT_EQ("", asked);

  ZVMFrame* monitorMode = new ZVMFrame("Monitor", wxSize(600, 400), "frame", false, nullptr);
  monitorMode->SetOperationsActive(true);
  EXPECT_TRUE(monitorMode->ConfirmExit(false));  // the service keeps running
  monitorMode->Destroy();
}
