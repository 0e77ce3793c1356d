#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/menu.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/toolbar.h>

#include "backup/BackupThreadSearchData.h"
#include "config/BackupDirectoryConfig.h"
#include "backup/DeletedFileList.h"
#include "core/ZVException.h"
#include "core/ZorvikLogger.h"
#include "monitor/ZVMFrame.h"
#include "monitor/configure/WhatToBackupPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/model/ConfigPasswordLock.h"
#include "monitor/model/ZVMConfiguration.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "support/ThreadWaits.h"
#include "tests/monitor/MainWindowFixture.h"
#include "tests/monitor/MainWindowMenus.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/LogFixture.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScreenPixels.h"
#include "tests/support/monitor/ScriptedDialogs.h"
#include "tests/support/monitor/ScriptedJobOracle.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WindowGeometry.h"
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
  // Two jobs: submenus; a vault job: the vault items.
  EXPECT_EQ((std::vector<std::string>{"Start Backup Now",
                                      "> All Backup Jobs",
                                      "> --",
                                      "> Single Job: Documents",
                                      "> Single Job: Mail",
                                      "Backup Preview...",
                                      "> Single Job: Documents",
                                      "> Single Job: Mail",
                                      "Cancel Active Backup",
                                      "--",
                                      "Restore...",
                                      "Simple Backup Cleanup...",
                                      "Backup Vault Cleanup...",
                                      "Backup Vault Optimization...",
                                      "--",
                                      "Open Local Web Interface",
                                      "--",
                                      "Cached Data",
                                      "> Expire Cached Data",
                                      "> --",
                                      "> Remove Cached Directories",
                                      "> Remove Cached Files"}),
            MenuLines(0));
  EXPECT_EQ((std::vector<std::string>{"Start Backup Now", "Backup Preview...", "Cancel Active Backup", "--",
                                      "Restore...", "Backup Vault Cleanup...", "Backup Vault Optimization...", "--",
                                      "Open Local Web Interface", "--", "Cached Data", "> Expire Cached Data", "> --",
                                      "> Remove Cached Directories", "> Remove Cached Files"}),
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
  // Mapped on the screen first: a map that comes after the hide below would
  // show the window again.
  const std::string title(frame->GetTitle().utf8_str());
  ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen() && IsOwnTopLevelViewable(title); }));
  frame->Layout();
  PumpPending();
  EXPECT_EQ(std::vector<wxString>{}, FindClippedLabels(frame));
  EXPECT_FALSE(frame->Close());  // vetoed: the window stays, hidden
  EXPECT_TRUE(PumpUntil([&] { return !frame->IsShown(); }, std::chrono::milliseconds(2000)));
  EXPECT_FALSE(mainWindowDestroyed.load());
}

// Resized once and closed, the window comes back at that size every time,
// although its toolbar comes only with the configuration, after the stored
// size was applied.
TEST_F(MainWindow, KeepsItsSizeOverRestartsToolbarIncluded) {
  ASSERT_TRUE(PrepareWindowManagerFrames());
  ScopedTempFolder folder;
  ZVMConfiguration settings(CStr(folder / "program"), CStr(folder / "user"));
  struct CloseFirst {  // a failed start closes its window before the settings go
    ZVMFrame*& open;
    ~CloseFirst() {
      if (open != nullptr) open->Destroy();
      open = nullptr;
      PumpPending();
    }
  } closeFirst{frame};
  for (int start = 0; start < 4; ++start) {
    SCOPED_TRACE(start);
    frame = new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(600, 400), "frame", false, &settings);
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen(); }));
    ASSERT_TRUE(FrameLikeAWindowManager(frame, 2, 2, 24, 2));
    frame->UpdateForConfig(nullptr);
    PumpPending();
    ASSERT_NE(nullptr, frame->GetToolBar());
    if (start == 0) {
      frame->SetSize(900, 600);
      PumpPending();
    } else {
      EXPECT_EQ(wxSize(900, 600), frame->GetSize()) << settings.GetString("monitor.size").c_str();
    }
    frame->Destroy();  // the placement is saved on the way out
    frame = nullptr;
    PumpPending();
  }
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

namespace {

// The modal dialog running now; null when none.
wxDialog* RunningModal() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal()) return dialog;
  }
  return nullptr;
}

// The titles of the shown top-level windows but the main window.
std::vector<std::string> ShownWindows(const wxWindow* frame) {
  std::vector<std::string> titles;
  for (wxWindow* window : wxTopLevelWindows) {
    if (window != frame && window->IsShown() && !window->IsBeingDeleted()) titles.push_back(Text(window->GetLabel()));
  }
  return titles;
}

}  // namespace

// Every command that opens a window opens it: the configuration dialog
// (which follows a new configuration while open, and whose OK sends the
// working copy back), the about box, the backup history, the application's
// debug log, and a disk's "Restore..." the restore source of its vaults.
TEST_F(MainWindow, EachCommandOpensItsWindow) {
  Open();
  frame->UpdateForConfig(nullptr);
  ScopedTempFolder folder;
  WriteLogFixture(CStr((folder / "logs").c_str()));
  ManualTimerSource clock;
  ScriptedPrompter prompter;
  int debugLogs = 0;
  ZVMFrameHooks hooks;
  hooks.time = &clock;
  hooks.prompter = &prompter;
  hooks.showDebugLog = [&] { ++debugLogs; };
  hooks.loggerFactory = [&] {
    auto logger = std::make_shared<ZorvikLogger>(0);
    logger->SetLogDirectory(CStr((folder / "logs").c_str()));
    return logger;
  };
  frame->SetHooks(hooks);
  auto command = [&](int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->ProcessWindowEvent(event);
  };
  // Answers the modal dialog the next command runs: its title, then ended
  // with id after check ran in it.
  // A few rounds of events may pass before the dialog runs.
  std::string asked;
  std::function<void(int, std::function<void(wxDialog*)>, int)> tryAnswer =
      [&](int id, std::function<void(wxDialog*)> check, int roundsLeft) {
        wxDialog* dialog = RunningModal();
        if (dialog == nullptr) {
          if (roundsLeft > 0) frame->CallAfter([&, id, check, roundsLeft] { tryAnswer(id, check, roundsLeft - 1); });
          return;
        }
        asked = Text(dialog->GetTitle());
        if (check) check(dialog);
        dialog->EndModal(id);
      };
  auto answer = [&](int id, std::function<void(wxDialog*)> check = nullptr) {
    asked = "(none)";
    frame->CallAfter([&, id, check] { tryAnswer(id, check, 20); });
  };

  // "Configure...": the dialog on its first page; a new configuration from
  // the service reaches it; OK sends the working copy and saves.
  const GlobalConfig* refreshedFrom = nullptr;
  answer(wxID_OK, [&](wxDialog* dialog) {
    ASSERT_EQ(dialog, frame->GetConfigureDialog());
    const GlobalConfig* before = frame->GetConfigureDialog()->GetWorkingCopy();
    frame->UpdateForConfig(nullptr);
    refreshedFrom = frame->GetConfigureDialog()->GetWorkingCopy();
    EXPECT_NE(before, refreshedFrom);
    frame->ShowConfiguration(1, 0);  // one at a time: returns at once
  });
  command(5022);
  EXPECT_EQ("Zorvik Server Dazived Configuration", asked);
  EXPECT_EQ(nullptr, frame->GetConfigureDialog());
  ASSERT_EQ(1u, manager->CallsOf("SaveConfig").size());
  EXPECT_EQ("2", manager->CallsOf("SaveConfig")[0].arguments.at(0));

  answer(wxID_OK);
  command(5014);
  EXPECT_EQ("About Zorvik Server Dazived", asked);

  command(10005);
  EXPECT_EQ(1, debugLogs);

  // The backup history is modeless: the service writes its logs out first.
  command(10043);
  ASSERT_TRUE(PumpUntil([&] { return !frame->IsLongCallRunning(); }));
  EXPECT_EQ(1u, manager->CallsOf("FlushLogs").size());
  EXPECT_EQ((std::vector<std::string>{"Zorvik Server Dazived Backup History"}), ShownWindows(frame));
  for (wxWindow* window : wxTopLevelWindows) {
    if (Text(window->GetLabel()) == "Zorvik Server Dazived Backup History") window->Close();
  }
  PumpPending();

  // "Restore...": with a vault, the source dialog; without, the message.
  wxMenuItem* restore = frame->GetMenuBar()->GetMenu(0)->FindItem(
      frame->GetMenuBar()->GetMenu(0)->FindItem("Restore..."));
  ASSERT_NE(nullptr, restore);
  ASSERT_TRUE(restore->IsEnabled());
  const int32_t disk = frame->GetMenuAssocs().at(restore->GetId()).bucketID;
  manager->SetBackupVaults(disk, {BackupVaultInfo("G-own", "C", "M", "SERVER1", 1)});
  {
    // The listings come from a worker: the source dialog opens when they
    // are in.
    ScriptedDialogs dialogs;
    dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
    command(restore->GetId());
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsLongCallRunning(); }));
    EXPECT_EQ((std::vector<std::string>{"Select restore source"}), dialogs.titles);
  }
  EXPECT_EQ(0u, prompter.asked.size());
  manager->SetBackupVaults(disk, {});
  {
    ScriptedDialogs dialogs;
    dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
    command(restore->GetId());
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsLongCallRunning(); }));
    EXPECT_EQ((std::vector<std::string>{"Restore files"}), dialogs.titles);
  }
  EXPECT_EQ(0u, prompter.asked.size());

  // A closing window opens no dialog.
  EXPECT_TRUE(frame->ConfirmExit(true));
  answer(wxID_CANCEL);
  command(5014);
  command(5022);
  // The answer's rounds run out while its captures live.
  for (int round = 0; round < 25; ++round) wxTheApp->ProcessPendingEvents();
  EXPECT_EQ("(none)", asked);
}

// The toolbar's tools and a disk's items reach their commands through the
// window's events; a finished search comes back through the window's queue;
// the configuration lock asks before the dialog; a pending restore opens
// once, after the next configuration's menus; an empty computer name ends
// the title in " - ".
TEST_F(MainWindow, ToolsItemsAndQueuedSearchesReachTheirCommands) {
  class Check : public IConfigPasswordCheck {
   public:
    bool IsRequired() override { return true; }
    bool Verify(const CStr& typed, const CStr&) override { return typed == "s3cret"; }
  } check;
  ScriptedPrompter prompter;
  std::vector<std::string> shownErrors;
  ZVMFrameHooks hooks;
  hooks.prompter = &prompter;
  hooks.configPasswordCheck = &check;
  hooks.showError = [&](int, const ZVException&, const CStr& headline) { shownErrors.emplace_back(headline.c_str()); };
  Open();
  frame->SetHooks(hooks);
  frame->UpdateForConfig(nullptr);
  auto tool = [&](int id) {
    wxCommandEvent event(wxEVT_TOOL, id);
    return frame->ProcessWindowEvent(event);
  };

  // Pause: the switch flips, the settings are saved, the label follows.
  EXPECT_TRUE(tool(ZVMFrame::kEnableBackupsToolId));
  EXPECT_EQ(1u, manager->CallsOf("SaveConfig").size());
  PumpPending();
  EXPECT_EQ("Enable Backups    ", Text(frame->GetToolBar()->FindById(ZVMFrame::kEnableBackupsToolId)->GetLabel()));

  // A disk's "Start Backup Now" starts that job.
  wxMenu* photos = frame->GetMenuBar()->GetMenu(1);
  const int start = photos->FindItem("Start Backup Now");
  ASSERT_NE(wxNOT_FOUND, start);
  wxCommandEvent startNow(wxEVT_MENU, start);
  frame->ProcessWindowEvent(startNow);
  ASSERT_EQ(1u, manager->CallsOf("RunBackup").size());
  EXPECT_EQ(std::to_string(frame->GetMenuAssocs().at(start).bucketID), manager->CallsOf("RunBackup")[0].arguments[0]);

  // A preview search's answer opens nothing until the window's queue runs.
  const int preview = photos->FindItem("Backup Preview...");
  wxCommandEvent previewItem(wxEVT_MENU, preview);
  frame->ProcessWindowEvent(previewItem);
  ASSERT_EQ(1u, manager->CallsOf("StartBackupSearch").size());
  const int32_t notify = std::stoi(manager->CallsOf("StartBackupSearch")[0].arguments[2]);
  BackupThreadSearchData found(0, nullptr);
  DeletedFileList deleted;
  frame->OnBackupFileList(&found, &deleted, frame->GetMenuAssocs().at(preview).bucketID,
                          frame->GetMenuAssocs().at(preview).backupJobID, notify);
  EXPECT_TRUE(prompter.asked.empty());
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  PumpPending();
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("No files found for backup", prompter.asked[0].text);

  const int32_t photosID = frame->GetMenuAssocs().at(preview).bucketID;
  // The lock: a wrong password is told, the right one opens the dialog.
  GlobalConfig* locked = MakeTwoDiskConfiguration();
  locked->securityFlags.SetValue(kSecurityConfigurePassword);
  locked->computerName.SetValue("");
  frame->UpdateForConfig(locked);
  EXPECT_EQ("Zorvik Server Dazived Activity Monitor - ", Text(frame->GetTitle()));
  prompter.textAnswers = {std::string("wrong"), std::string("s3cret")};
  prompter.messageAnswers = {PromptAnswer::Ok};
  std::string opened;
  std::function<void(int)> endDialog = [&](int roundsLeft) {
    ZVMConfigureDialog* dialog = frame->GetConfigureDialog();
    if (dialog == nullptr || !dialog->IsModal()) {
      if (roundsLeft > 0) frame->CallAfter([&, roundsLeft] { endDialog(roundsLeft - 1); });
      return;
    }
    opened = Text(dialog->GetTitle());
    dialog->EndModal(wxID_CANCEL);
  };
  frame->CallAfter([&] { endDialog(20); });
  wxCommandEvent configure(wxEVT_MENU, 5022);
  frame->ProcessWindowEvent(configure);
  for (int round = 0; round < 25; ++round) wxTheApp->ProcessPendingEvents();
  EXPECT_EQ("Zorvik Server Dazived Configuration", opened);
  ASSERT_EQ(4u, prompter.asked.size());
  EXPECT_EQ("Incorrect password", prompter.asked[2].caption);
  EXPECT_TRUE(shownErrors.empty());

  // A restore asked for before: once, right after the menus are rebuilt.
  {
    ScriptedDialogs dialogs;
    dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
    frame->SetPendingRestore(photosID);
    frame->UpdateForConfig(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsLongCallRunning(); }));
    EXPECT_EQ((std::vector<std::string>{"Restore files"}), dialogs.titles);
    frame->UpdateForConfig(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsLongCallRunning(); }));
    EXPECT_EQ(1u, dialogs.titles.size());
  }
  EXPECT_EQ(4u, prompter.asked.size());
}

// The long calls (writing out the logs, the restore's listings) run behind a
// progress dialog: the window stays drawn, its commands do nothing
// meanwhile, and the result opens its window afterwards; Cancel frees the
// window at once and the listing that comes late opens nothing.
TEST_F(MainWindow, LongCallsRunBehindAProgressDialog) {
  Open();
  frame->UpdateForConfig(nullptr);
  frame->Show();
  ScopedTempFolder folder;
  WriteLogFixture(CStr((folder / "logs").c_str()));
  ScriptedPrompter prompter;
  ZVMFrameHooks hooks;
  hooks.prompter = &prompter;
  hooks.loggerFactory = [&] {
    auto logger = std::make_shared<ZorvikLogger>(0);
    logger->SetLogDirectory(CStr((folder / "logs").c_str()));
    return logger;
  };
  frame->SetHooks(hooks);
  Gate flush;
  Gate listing;
  manager->SetOnCall([&](const char* method) {
    if (std::string(method) == "FlushLogs") flush.Pass();
    if (std::string(method) == "GetBackupVaultList") listing.Pass();
  });
  auto send = [&](wxEventType type, int id) {
    wxCommandEvent event(type, id);
    frame->ProcessWindowEvent(event);
  };

  send(wxEVT_MENU, 10043);
  ASSERT_TRUE(frame->IsLongCallRunning());
  wxDialog* progress = frame->GetLongCallDialog();
  ASSERT_NE(nullptr, progress);
  ASSERT_TRUE(PumpUntil([&] { return progress->IsShownOnScreen() && flush.arrived.load() == 1; }));
  EXPECT_FALSE(frame->IsEnabled());
  EXPECT_TRUE(progress->IsEnabled());
  // Commands are swallowed while the call runs: no second flush, no switch.
  send(wxEVT_MENU, 10043);
  send(wxEVT_TOOL, ZVMFrame::kEnableBackupsToolId);
  EXPECT_EQ(1u, manager->CallsOf("FlushLogs").size());
  EXPECT_TRUE(manager->CallsOf("EnableAllBackups").empty());
  flush.open = true;
  ASSERT_TRUE(PumpUntil([&] { return !frame->IsLongCallRunning(); }));
  EXPECT_EQ(nullptr, frame->GetLongCallDialog());
  EXPECT_TRUE(frame->IsEnabled());
  EXPECT_EQ((std::vector<std::string>{"Zorvik Server Dazived Backup History"}), ShownWindows(frame));
  for (wxWindow* window : wxTopLevelWindows) {
    if (Text(window->GetLabel()) == "Zorvik Server Dazived Backup History") window->Close();
  }
  PumpPending();

  // A restore's listing, cancelled while the service still lists.
  const int32_t disk = frame->GetConfiguration()->buckets.GetHead()->bucketID.GetValue();
  manager->SetBackupVaults(disk, {BackupVaultInfo("G-own", "C", "M", "SERVER1", 1)});
  ScriptedDialogs dialogs;  // no step: any dialog fails the test
  frame->ShowRestoreDialog(disk);
  ASSERT_TRUE(PumpUntil([&] { return listing.arrived.load() == 1; }));
  ASSERT_NE(nullptr, frame->GetLongCallDialog());
  ClickButton(frame->GetLongCallDialog(), wxID_CANCEL);
  EXPECT_FALSE(frame->IsLongCallRunning());
  EXPECT_TRUE(frame->IsEnabled());
  EXPECT_EQ(1u, frame->GetLongCallRunner().WorkerCount());
  listing.open = true;
  ASSERT_TRUE(PumpUntil([&] { return frame->GetLongCallRunner().WorkerCount() == 0; }));
  PumpPending();
  EXPECT_TRUE(dialogs.titles.empty());
  EXPECT_TRUE(prompter.asked.empty());
  manager->SetOnCall(nullptr);
}

// The job pages of the configuration dialog the window opens report a call
// that found the service gone, or the manager taken by another monitor, on
// the window's own connection paths.
TEST_F(MainWindow, ItsConfigurationsJobPagesTakeItsConnectionPaths) {
  // A folder to count in each job of "Docs".
  GlobalConfig* configuration = MakeTwoDiskConfiguration();
  for (BackupJobConfig* job = configuration->buckets.GetHead()->backupJobs.GetHead(); job != nullptr;
       job = job->next) {
    auto* folder = new BackupDirectoryConfig();
    folder->directoryName.SetValue("/srv/docs");
    job->AddBackupDirectory(folder);
  }
  manager = std::make_unique<FakeManager>(configuration);
  Open();
  frame->UpdateForConfig(nullptr);
  ManualTimerSource clock;
  ScriptedPrompter prompter;
  ScriptedJobOracle::Log oracle;
  int lost = 0;
  int displaced = 0;
  ZVMFrameHooks hooks;
  hooks.time = &clock;
  hooks.prompter = &prompter;
  hooks.onServiceLost = [&](bool) { ++lost; };
  hooks.onAnotherClientConnected = [&] { ++displaced; };
  hooks.jobPages.makeOracle = [&](BackupJobConfig* copy) {
    delete copy;
    return std::unique_ptr<IBackupJobOracle>(new ScriptedJobOracle(oracle));
  };
  frame->SetHooks(hooks);
  const int32_t docs = frame->GetConfiguration()->buckets.GetHead()->bucketID.GetValue();
  ScriptedDialogs dialogs;
  for (const int32_t code : {ZVCode::xServiceTransport, ZVCode::xBadObjectHandle}) {
    SCOPED_TRACE(code);
    oracle.failCode = 0;
    bool counted = false;
    dialogs.steps.push_back([&, code](wxDialog* shown) {
      auto* page = dynamic_cast<WhatToBackupPanel*>(static_cast<ZVMConfigureDialog*>(shown)->GetCurrentPanel());
      if (page != nullptr && page->GetCountTimer().IsRunning()) {
        oracle.failCode = code;
        page->CountStep();
        counted = true;
      }
      return wxID_CANCEL;
    });
    frame->ShowConfiguration(pkWhatToBackup, docs);
    EXPECT_TRUE(counted);
  }
  EXPECT_TRUE(dialogs.steps.empty());
  EXPECT_EQ(1, lost);
  EXPECT_EQ(1, displaced);
}
