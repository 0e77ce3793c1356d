// The main window's refresh, menus, toolbar, pending area, operation panels
// and error list, driven by scripted snapshots (filled through the poll's
// own reader) against a FakeManager and a recording application.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/statbox.h>
#include <wx/toolbar.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "monitor/ZVMActiveOperationPanel.h"
#include "monitor/ZVMErrorBox.h"
#include "monitor/ZVMFrame.h"
#include "monitor/ZVMPendingOperationPanel.h"
#include "monitor/dialogs/ReluctantBoxSizer.h"
#include "monitor/model/MainWindowText.h"
#include "onlinedisk/types/OperationTypes.h"
#include "tests/monitor/MainWindowFixture.h"
#include "tests/monitor/MainWindowMenus.h"
#include "tests/service/MonitorDataTestSupport.h"
#include "tests/support/monitor/VaultFakeManager.h"
#include "tests/support/monitor/RecordingMainWindowHost.h"
#include "tests/support/monitor/ScreenPixels.h"
#include "tests/support/monitor/ScriptedDialogs.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

std::vector<std::string> Lines(wxMenu* menu) { return DescribeMenu(menu); }

const std::vector<std::string> kCachedData = {
    "--", "Cached Data", "> Expire Cached Data", "> --", "> Remove Cached Directories", "> Remove Cached Files"};
const std::vector<std::string> kWebInterface = {"--", "Open Local Web Interface"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One operation of a scripted report.
struct Op {
  int32_t type;
  int32_t id;
  const char* path;
  int32_t elapsed;
  int64_t done;
  int64_t total;
};

// A disk's part of a scripted poll.
struct DiskReport {
  int32_t bucketID;
  std::vector<Op> active = {};
  std::vector<Op> pending = {};
  int32_t extraOperations = 0;
  int64_t extraSize = 0;
};

BucketConfig* AddDisk(GlobalConfig& configuration, const char* name, int32_t disabled = 0) {
  auto* disk = new BucketConfig();
  disk->bucketName.SetValue(name);
  disk->bucketDisabledFeatures.SetValue(disabled);
  configuration.AddBucket(disk);
  return disk;
}

class MainWindowRefresh : public ::testing::Test {
 protected:
  void SetUp() override { ZORVIK_REQUIRE_WX_APP(); }
  void TearDown() override {
    if (frame != nullptr) frame->Destroy();
    PumpPending();
    SetMonitorManagerSource(nullptr);
  }
  // The main window, shown, over configuration (taken), with its toolbar.
  ZVMFrame* Open(GlobalConfig* configuration, int32_t platform = 0) {
    manager = std::make_unique<VaultFakeManager>(configuration);
    manager->platform = platform;
    SetMonitorManagerSource([this] { return static_cast<IZVManager*>(manager.get()); });
    frame = new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(640, 480), "frame", false, nullptr, &host);
    frame->UpdateForConfig(nullptr);
    frame->Show();
    PumpUntil([&] { return frame->IsShownOnScreen(); });
    return frame;
  }
  // A poll's "data" as the service sends it, read by the snapshot's reader.
  void Poll(bool online, const std::vector<DiskReport>& disks, bool configured = true) {
    bool active = false;
    for (const DiskReport& disk : disks) active = active || !disk.active.empty();
    ZXRStruct* data = DataFlags(active, configured, online);
    auto* array = new ZXRValueArray();
    for (const DiskReport& disk : disks) {
      auto* element = new ZXRStruct();
      element->AddIntMember("bucketID", disk.bucketID);
      OperationReport running;
      for (const Op& op : disk.active) running.AddEntry(op.type, op.id, op.path, op.total, op.elapsed, op.done);
      OperationReport queued;
      for (const Op& op : disk.pending) queued.AddEntry(op.type, 0, op.path, op.total, 0, 0);
      queued.extraOperations = disk.extraOperations;
      queued.extraSize = disk.extraSize;
      element->AddObjectMember("activeOperationReport", running);
      element->AddObjectMember("pendingOperationReport", queued);
      array->AddStruct(element);
    }
    data->AddMember("operationReports", ZXRValue::NewArray(array));
    int64_t loggerTime = 0;
    Refill(*frame->GetMonitorData(), DataValueText(data), loggerTime);
    host.Polled();
  }
  // The number of the configuration's n-th disk (numbers come from a
  // process-wide counter).
  int32_t Disk(int n) const {
    BucketConfig* disk = frame->GetConfiguration()->buckets.GetHead();
    while (n-- > 0) disk = ConfigList<BucketConfig>::Next(disk);
    return disk->bucketID.GetValue();
  }
  void Think() {
    frame->Think();
    PumpPending();
  }
  int Count(const std::string& notification) const {
    int count = 0;
    for (const std::string& seen : host.notifications) count += seen.find(notification) != std::string::npos;
    return count;
  }
  std::string ToolLabel(int id) const {
    wxToolBarToolBase* tool = frame->GetToolBar()->FindById(id);
    return tool == nullptr ? "<none>" : Text(tool->GetLabel());
  }
  // Answers the next modal dialog with id (once it runs).
  void AnswerNextDialog(int id) {
    frame->CallAfter([id] {
      for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal()) {
          dialog->EndModal(id);
        }
      }
    });
  }

  RecordingMainWindowHost host;
  std::unique_ptr<VaultFakeManager> manager;
  ZVMFrame* frame = nullptr;
};

}  // namespace

TEST_F(MainWindowRefresh, DiskMenusFollowJobsAndDisabledFeatures) {
  struct Case {
    const char* name;
    std::function<void(GlobalConfig&)> build;
    std::vector<std::string> menu;
  };
  const std::vector<Case> cases = {
      {"no jobs", [](GlobalConfig& c) { AddDisk(c, "Docs"); },
       Join({{"Configure Automatic Backup...", "--", "Restore..."}, kWebInterface, kCachedData})},
      {"one vault job", [](GlobalConfig& c) { AddDisk(c, "Docs")->AddBackupJob(MakeJob("Vault", bjtBlockBackup)); },
       Join({{"Start Backup Now", "Backup Preview...", "Cancel Active Backup", "--", "Restore...",
              "Backup Vault Cleanup...", "Backup Vault Optimization..."},
             kWebInterface,
             kCachedData})},
      {"two simple jobs and a vault job",
       [](GlobalConfig& c) {
         BucketConfig* disk = AddDisk(c, "Docs");
         disk->AddBackupJob(MakeJob("Mail", bjtFileLevel));
         disk->AddBackupJob(MakeJob("Vault", bjtBlockBackup));
         disk->AddBackupJob(MakeJob("Home", bjtFileLevel));
       },
       Join({{"Start Backup Now", "> All Backup Jobs", "> --", "> Single Job: Mail", "> Single Job: Vault",
              "> Single Job: Home", "Backup Preview...", "> Single Job: Mail", "> Single Job: Vault",
              "> Single Job: Home", "Cancel Active Backup", "--", "Restore...", "Simple Backup Cleanup",
              "> Single Job: Mail", "> Single Job: Home", "Backup Vault Cleanup...", "Backup Vault Optimization..."},
             kWebInterface,
             kCachedData})},
      {"bit 2 with a simple job",
       [](GlobalConfig& c) { AddDisk(c, "Docs", kDisableFileBackupJobs)->AddBackupJob(MakeJob("Mail", bjtFileLevel)); },
       Join({{"Start Backup Now", "Backup Preview...", "Cancel Active Backup", "--", "Restore..."},
             kWebInterface,
             kCachedData})},
      {"bit 3", [](GlobalConfig& c) { AddDisk(c, "Docs", kDisableAllBackupJobs); }, Join({kWebInterface, kCachedData})},
      // A disk of the first layout never syncs: without its drive nothing is cached.
      {"bit 0",
       [](GlobalConfig& c) { AddDisk(c, "Docs", kDisableOnlineDisk); },
       {"Configure Automatic Backup...", "--", "Restore..."}},
      {"bits 0 and 3, no sync",
       [](GlobalConfig& c) { AddDisk(c, "Docs", kDisableOnlineDisk | kDisableSync | kDisableAllBackupJobs); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* configuration = new GlobalConfig();
    c.build(*configuration);
    Open(configuration);
    ASSERT_EQ(3u, frame->GetMenuBar()->GetMenuCount());
    EXPECT_EQ("Online Disk", Text(frame->GetMenuBar()->GetMenuLabel(0)));
    EXPECT_EQ(c.menu, Lines(frame->GetMenuBar()->GetMenu(0)));
    frame->Destroy();
    frame = nullptr;
    PumpPending();
  }

  // Two disks of one name are told apart.
  auto* configuration = new GlobalConfig();
  AddDisk(*configuration, "Docs");
  AddDisk(*configuration, "Docs");
  Open(configuration);
  EXPECT_EQ("Online Disk: Docs [1]", Text(frame->GetMenuBar()->GetMenuLabel(0)));
  EXPECT_EQ("Online Disk: Docs [2]", Text(frame->GetMenuBar()->GetMenuLabel(1)));

  // Reapplying gives new ids; an old id reaches no handler any more.
  const int oldRestore = frame->GetMenuBar()->GetMenu(0)->FindItem("Restore...");
  frame->UpdateForConfig(nullptr);
  const int newRestore = frame->GetMenuBar()->GetMenu(0)->FindItem("Restore...");
  EXPECT_GT(newRestore, oldRestore);
  EXPECT_EQ(0u, frame->GetMenuAssocs().count(oldRestore));
  // The current one opens the restore windows; these disks have no vault,
  // so the network drive's restore window comes up at once.
  ScriptedPrompter prompter;
  ZVMFrameHooks hooks;
  hooks.prompter = &prompter;
  frame->SetHooks(hooks);
  ScriptedDialogs dialogs;
  dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
  wxCommandEvent stale(wxEVT_MENU, oldRestore);
  EXPECT_FALSE(frame->ProcessWindowEvent(stale));
  EXPECT_TRUE(dialogs.titles.empty());
  wxCommandEvent current(wxEVT_MENU, newRestore);
  EXPECT_TRUE(frame->ProcessWindowEvent(current));
  ASSERT_TRUE(PumpUntil([&] { return !frame->IsLongCallRunning(); }));
  EXPECT_EQ(dialogs.titles, std::vector<std::string>{"Restore files"});
  EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(MainWindowRefresh, ToolbarAndPopups) {
  Open(MakeTwoDiskConfiguration());
  ASSERT_NE(nullptr, frame->GetToolBar());
  EXPECT_EQ("Start Backup", ToolLabel(ZVMFrame::kStartStopToolId));
  EXPECT_EQ("Disable Backups    ", ToolLabel(ZVMFrame::kEnableBackupsToolId));
  EXPECT_EQ("Restore Files", ToolLabel(ZVMFrame::kRestoreToolId));
  EXPECT_EQ("Configure", ToolLabel(ZVMFrame::kConfigureToolId));
  EXPECT_EQ((std::vector<std::string>{"Select a backup to start: (off)", "--", "Online Disk: Docs (off)", "- Documents",
                                      "- Mail", "--", "Online Disk: Photos (off)", "- Pictures"}),
            Lines(frame->GetStartBackupPopup()));
  EXPECT_EQ((std::vector<std::string>{"Select an online disk to restore from: (off)", "--", "Docs", "Photos"}),
            Lines(frame->GetStartRestorePopup()));

  // A backup search, then a backup in the same refresh.
  Poll(true, {{Disk(0), {{otBackupSearch, 4, "", 3, 0, 0}}}});
  Think();
  EXPECT_EQ("Stop Search", ToolLabel(ZVMFrame::kStartStopToolId));
  Poll(true, {{Disk(0), {{otBackup, 6, "", 3, 10, 100}}}});
  Think();
  EXPECT_EQ("Stop Backup", ToolLabel(ZVMFrame::kStartStopToolId));
  EXPECT_EQ(1, Count("Backup Started"));
}

TEST_F(MainWindowRefresh, OfflineAtTheFirstRefreshThenBackOnline) {
  Open(MakeTwoDiskConfiguration());
  Poll(false, {});
  Think();
  EXPECT_TRUE(frame->IsRowShown("offline"));
  for (int id : {ZVMFrame::kStartStopToolId, ZVMFrame::kEnableBackupsToolId, ZVMFrame::kRestoreToolId}) {
    EXPECT_FALSE(frame->GetToolBar()->GetToolEnabled(id)) << id;
  }
  EXPECT_TRUE(frame->GetToolBar()->GetToolEnabled(ZVMFrame::kConfigureToolId));
  EXPECT_FALSE(frame->GetMenuBar()->IsEnabledTop(0));
  EXPECT_FALSE(frame->GetMenuBar()->IsEnabledTop(1));
  EXPECT_TRUE(frame->GetMenuBar()->IsEnabledTop(2));  // "Logs"
  EXPECT_EQ(4, host.taskBarStates.back());
  Think();
  EXPECT_EQ(1, Count("is offline"));

  Poll(true, {});
  Think();
  EXPECT_FALSE(frame->IsRowShown("offline"));
  EXPECT_TRUE(frame->GetToolBar()->GetToolEnabled(ZVMFrame::kStartStopToolId));
  EXPECT_TRUE(frame->GetMenuBar()->IsEnabledTop(0));
  EXPECT_EQ(1, Count("Zorvik Server Dazived is online | Online"));
  EXPECT_EQ(1, host.taskBarStates.back());

  // Without the manager the toolbar goes and the icon shows "connecting".
  host.state.managerRetained = false;
  host.state.displaced = true;
  Think();
  EXPECT_EQ(nullptr, frame->GetToolBar());
  EXPECT_TRUE(frame->IsRowShown("disabled"));
  EXPECT_EQ(5, host.taskBarStates.back());
}

TEST_F(MainWindowRefresh, ARunningBackupHasItsPanelUntilItEnds) {
  Open(MakeTwoDiskConfiguration());
  Poll(true, {{Disk(0), {{otWrite, 9, "", 1, 0, 0}, {otBlockBackup, 5, "", 10, 100, 200}}}});
  Think();
  std::vector<ZVMActiveOperationPanel*> panels = frame->GetActivePanels();
  ASSERT_EQ(2u, panels.size());
  // The backup sits at the top.
  EXPECT_EQ("Running backup job", Text(panels[0]->GetStaticBox()->GetLabel()));
  EXPECT_EQ(50, panels[0]->GetGauge()->GetValue());
  EXPECT_EQ("Upload", Text(panels[1]->GetStaticBox()->GetLabel()));
  EXPECT_EQ("Stop Backup", ToolLabel(ZVMFrame::kStartStopToolId));
  EXPECT_EQ(3, host.taskBarStates.back());
  EXPECT_GT(host.fastPolls, 0);
  Think();
  EXPECT_EQ(1, Count("Backup Started"));
  EXPECT_EQ(1, Count("Background operations in progress"));
  ASSERT_EQ(panels, frame->GetActivePanels());  // reused by operation id

  // The panel's Cancel names its disk and operation.
  wxButton* cancel = panels[1]->GetCancelButton();
  ASSERT_NE(nullptr, cancel);
  wxCommandEvent click(wxEVT_BUTTON, ZVMActiveOperationPanel::kCancelId);
  click.SetEventObject(cancel);
  cancel->GetEventHandler()->ProcessEvent(click);
  ASSERT_EQ(1u, manager->CallsOf("CancelActiveOperation").size());
  EXPECT_EQ((std::vector<std::string>{std::to_string(Disk(0)), "9"}),
            manager->CallsOf("CancelActiveOperation")[0].arguments);

  // It ended: the panel goes, the column keeps its size for a moment.
  Poll(true, {{Disk(0), {{otWrite, 9, "", 1, 0, 0}}}});
  Think();
  EXPECT_EQ(1u, frame->GetActivePanels().size());
  EXPECT_EQ(1, Count("Backup Complete"));
  EXPECT_EQ("Start Backup", ToolLabel(ZVMFrame::kStartStopToolId));
  const ReluctantBoxSizer* column = frame->GetActivitySizer();
  EXPECT_TRUE(column->Hold().IsTimerRunning());
  host.timers.Advance(5000);
  EXPECT_FALSE(column->Hold().IsTimerRunning());

  Poll(true, {});
  Think();
  EXPECT_TRUE(frame->GetActivePanels().empty());
  EXPECT_EQ(1, Count("Background operations complete"));
}

// A backup job's operation ends its run checking, packing and uploading the
// vault's database (each step a new operation id and type), then takes its
// own type again: the backup runs all along, and "Stop Backup" stops the
// step shown. The same steps of a vault cleanup are no backup.
TEST_F(MainWindowRefresh, ABackupAtItsDatabaseStepsStillRuns) {
  Open(MakeTwoDiskConfiguration());
  Poll(true, {{Disk(0), {{otBlockBackup, 5, "(Documents)", 10, 100, 200}}}});
  Think();
  for (const Op& step : {Op{otVerifyDB, 6, "(Documents)", 1, 0, 0}, Op{otCompressBackupDB, 7, "(Documents)", 1, 5, 10},
                         Op{otUploadBackupDB, 8, "(Documents)", 1, 5, 10}}) {
    SCOPED_TRACE(OperationLabel(step.type));
    Poll(true, {{Disk(0), {step}}});
    Think();
    ASSERT_EQ(1u, frame->GetActivePanels().size());
    EXPECT_EQ(std::string(OperationLabel(step.type)) + " (Documents)",
              Text(frame->GetActivePanels()[0]->GetStaticBox()->GetLabel()));
    // (Start would pop up the job menu, which waits for a person.)
    ASSERT_EQ("Stop Backup", ToolLabel(ZVMFrame::kStartStopToolId));
  }
  auto upload = std::make_unique<OperationReport>();
  upload->AddEntry(otUploadBackupDB, 8, "(Documents)", 10, 1, 5);
  manager->QueueActiveOperationReport(std::move(upload));
  wxCommandEvent stop(wxEVT_TOOL, ZVMFrame::kStartStopToolId);
  frame->ProcessWindowEvent(stop);
  ASSERT_EQ(1u, manager->CallsOf("CancelActiveOperation").size());
  EXPECT_EQ((std::vector<std::string>{std::to_string(Disk(0)), "8"}),
            manager->CallsOf("CancelActiveOperation")[0].arguments);

  Poll(true, {{Disk(0), {{otBlockBackup, 9, "(Documents)", 1, 0, 0}}}});
  Think();
  EXPECT_EQ(0, Count("Backup Complete"));
  // Removing the old databases is the run's last step.
  Poll(true, {{Disk(0), {{otBackupCleanup, 10, "(Documents)", 1, 0, 0}}}});
  Think();
  EXPECT_EQ("Stop Backup", ToolLabel(ZVMFrame::kStartStopToolId));
  EXPECT_EQ(0, Count("Backup Complete"));
  Poll(true, {{Disk(0), {}}});
  Think();
  EXPECT_EQ("Start Backup", ToolLabel(ZVMFrame::kStartStopToolId));
  EXPECT_EQ(1, Count("Backup Started"));
  EXPECT_EQ(1, Count("Backup Complete"));

  // A run whose backup step no refresh saw: its database steps are the
  // backup all the same.
  Poll(true, {{Disk(0), {{otUploadBackupDB, 12, "(Documents)", 1, 0, 0}}}});
  Think();
  EXPECT_EQ("Stop Backup", ToolLabel(ZVMFrame::kStartStopToolId));
  Poll(true, {{Disk(0), {}}});
  Think();

  // The vault cleanup that may follow uploads its database too: no backup.
  Poll(true, {{Disk(0), {{otUploadBackupDB, 11, "", 1, 0, 0}}}});
  Think();
  EXPECT_EQ("Start Backup", ToolLabel(ZVMFrame::kStartStopToolId));
}

TEST_F(MainWindowRefresh, NoPollForTooLongShowsTheNoUpdatesRow) {
  Open(MakeTwoDiskConfiguration());
  Poll(true, {});
  host.state.lastWaitMs = 5000;
  host.now += 15;
  Think();
  EXPECT_FALSE(frame->IsRowShown("noUpdates"));
  host.now += 1;
  Think();
  EXPECT_TRUE(frame->IsRowShown("noUpdates"));
  EXPECT_FALSE(frame->IsRowShown("connecting"));
  EXPECT_TRUE(frame->IsRowShown("info"));
}

TEST_F(MainWindowRefresh, PendingListsPerDisk) {
  // One disk with a drive: its panel sits in the box, no notebook.
  auto* one = MakeTwoDiskConfiguration();
  one->buckets.GetHead()->networkDrive.mountPath.SetValue("/mnt/docs");
  Open(one, 2);
  EXPECT_EQ(nullptr, frame->GetPendingNotebook());
  ASSERT_EQ(1u, frame->GetPendingPanels().size());
  ZVMPendingOperationPanel* panel = frame->GetPendingPanels().begin()->second;
  EXPECT_EQ(Disk(0), panel->GetBucketID());
  EXPECT_TRUE(panel->GetCancelAllButton()->IsShownOnScreen());

  // Three listed, five more of 2 MB.
  Poll(true, {{Disk(0), {}, {{1, 0, "/a", 0, 0, 0}, {1, 0, "/b", 0, 0, 0}, {2, 0, "/c", 0, 0, 0}}, 5, 2097152}});
  Think();  // the snapshot asks for disk 1's queue; the next poll brings it
  Poll(true, {{Disk(0), {}, {{1, 0, "/a", 0, 0, 0}, {1, 0, "/b", 0, 0, 0}, {2, 0, "/c", 0, 0, 0}}, 5, 2097152}});
  Think();
  ASSERT_EQ(4u, panel->GetList()->GetCount());
  EXPECT_EQ("Additional Pending Activity: 5 operations  (2 MB)", Text(panel->GetList()->GetString(3)));
  Poll(true, {{Disk(0), {}, {{1, 0, "/b", 0, 0, 0}}, 2, 1048576}});
  Think();
  ASSERT_EQ(2u, panel->GetList()->GetCount());
  EXPECT_EQ("Upload /b", Text(panel->GetList()->GetString(0)));
  EXPECT_EQ("Additional Pending Activity: 2 operations  (1024 KB)", Text(panel->GetList()->GetString(1)));

  // "Cancel All": No asks nothing of the service; Yes cancels queue, then work.
  const int cancelAll = panel->GetCancelAllButton()->GetId();
  AnswerNextDialog(wxID_NO);
  ClickButton(frame, cancelAll);
  EXPECT_TRUE(manager->CallsOf("CancelQueuedOperations").empty());
  const int pollsBefore = host.fastPolls;
  AnswerNextDialog(wxID_YES);
  ClickButton(frame, cancelAll);
  std::vector<std::string> order;
  for (const auto& call : manager->Calls()) {
    if (call.method.rfind("Cancel", 0) == 0) order.push_back(call.method + "(" + call.arguments[0] + ")");
  }
  const std::string disk = std::to_string(Disk(0));
  EXPECT_EQ((std::vector<std::string>{"CancelQueuedOperations(" + disk + ")", "CancelActiveOperation(" + disk + ")"}),
            order);
  EXPECT_EQ("-1", manager->CallsOf("CancelActiveOperation")[0].arguments[1]);
  EXPECT_EQ(pollsBefore + 1, host.fastPolls);
  frame->Destroy();
  frame = nullptr;
  PumpPending();

  // Two disks with drives: a notebook page each, labelled with the mount.
  auto* two = MakeTwoDiskConfiguration();
  two->buckets.GetHead()->networkDrive.mountPath.SetValue("/mnt/docs");
  ConfigList<BucketConfig>::Next(two->buckets.GetHead())->networkDrive.mountPath.SetValue("/mnt/photos");
  Open(two, 2);
  ASSERT_NE(nullptr, frame->GetPendingNotebook());
  ASSERT_EQ(2u, frame->GetPendingNotebook()->GetPageCount());
  EXPECT_EQ("/mnt/docs", Text(frame->GetPendingNotebook()->GetPageText(0)));
  EXPECT_EQ("/mnt/photos", Text(frame->GetPendingNotebook()->GetPageText(1)));
  EXPECT_EQ((std::vector<std::string>{"Open Network Drive", "Remap Network Drive"}),
            [&] {
              std::vector<std::string> drive;
              for (const std::string& line : Lines(frame->GetMenuBar()->GetMenu(1))) {
                if (line.find("Network Drive") != std::string::npos) drive.push_back(line.substr(0, line.find(" (")));
              }
              return drive;
            }());
}

// At the window's smallest size, with a backup and an upload at work, the
// pending list still shows its three operations and the additional line,
// and the error list two rows inside the window.
TEST_F(MainWindowRefresh, AtTheSmallestSizeTheListsKeepTheirRows) {
  auto* configuration = MakeTwoDiskConfiguration();
  configuration->buckets.GetHead()->networkDrive.mountPath.SetValue("/mnt/docs");
  Open(configuration, 2);
  const DiskReport work{Disk(0),
                        {{otBlockBackup, 5, "(Documents)", 1800, 100, 200}, {otWrite, 6, "/docs/a.pdf", 12, 1, 4}},
                        {{otWrite, 0, "/a", 0, 0, 2048}, {otDeleteFile, 0, "/b", 0, 0, 0}, {otCreateDir, 0, "/c", 0, 0, 0}},
                        5,
                        2097152};
  for (int poll = 0; poll < 2; ++poll) {  // the first asks for the disk's queue
    Poll(true, {work});
    Think();
  }
  frame->SetSize(frame->GetMinSize());
  frame->Layout();
  wxListBox* pending = frame->GetPendingPanels().begin()->second->GetList();
  ASSERT_EQ(4u, pending->GetCount());
  ASSERT_TRUE(PumpUntil([&] { return pending->GetCountPerPage() > 0; }));
  EXPECT_GE(pending->GetCountPerPage(), 4);
  ZVMErrorBox* errors = frame->GetErrorBox();
  EXPECT_GE(errors->GetSize().y, 2 * ZVMErrorBox::kRowHeight);
  const wxRect window(wxPoint(0, 0), frame->GetClientSize());
  EXPECT_TRUE(window.Contains(frame->ScreenToClient(errors->GetScreenRect().GetBottomRight())))
      << "the error list ends below the window";
}

TEST_F(MainWindowRefresh, ErrorListRowsNotificationsAndAttention) {
  Open(MakeTwoDiskConfiguration());
  ZVMErrorBox* box = frame->GetErrorBox();
  auto report = [&](int severity, int32_t code, int32_t activity) {
    ZVException e(code, "Test", 1, "Test", "xTest");
    e.SetActivityID(activity);
    frame->AddException(severity, e, "Upload failed");
  };
  report(2, ZVCode::xBadObjectHandle, 0);
  report(2, ZVCode::xMethodCallBeforeHello, 0);
  report(1, 2, 7);
  report(1, 2, 7);
  report(0, 2, 0);
  report(0, 2, 0);
  ASSERT_TRUE(PumpUntil([&] { return box->GetItemCount() == 3; }));
  EXPECT_EQ(1, Count("Zorvik Server Dazived Information | A new message is available. Check the monitor window for "
                     "details. | Information"));
  // One notification per minute, whatever comes.
  host.now += 59;
  report(2, 2, 0);
  ASSERT_TRUE(PumpUntil([&] { return box->GetItemCount() == 4; }));
  EXPECT_EQ(1u, host.notifications.size());
  host.now += 1;
  host.active = false;  // another application is in front
  report(2, 2, 0);
  ASSERT_TRUE(PumpUntil([&] { return box->GetItemCount() == 5; }));
  EXPECT_EQ(1, Count("An error was encountered"));
  // The unseen error shows on the task-bar until the monitor is activated.
  EXPECT_TRUE(frame->HasErrorAttention());
  Poll(true, {});
  Think();
  EXPECT_EQ(2, host.taskBarStates.back());
  frame->ClearErrorAttention();
  Think();
  EXPECT_EQ(1, host.taskBarStates.back());

  // "Copy All Errors to Clipboard" of an empty list puts an empty text.
  box->ClearAll();
  EXPECT_EQ(0u, box->GetItemCount());
  ASSERT_TRUE(box->CopyToClipboard(-1));
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject copied;
  wxTheClipboard->GetData(copied);
  wxTheClipboard->Close();
  EXPECT_EQ("", Text(copied.GetText()));
}

TEST_F(MainWindowRefresh, IdleExitAfterTheLastOperationEnded) {
  Open(MakeTwoDiskConfiguration());
  frame->SetIdleExitSeconds(60);
  Poll(true, {{Disk(0), {{otWrite, 3, "/a", 1, 1, 2}}}});
  Think();
  Poll(true, {});
  Think();  // idle from now
  host.now += 59;
  host.Polled();
  Think();
  EXPECT_TRUE(host.quits.empty());
  host.now += 1;
  host.Polled();
  Think();
  EXPECT_EQ(std::vector<bool>{true}, host.quits);
}

// The close box hides the window while the notification-area icon can bring
// it back; without one it is the way out: the quit request, with its check.
TEST_F(MainWindowRefresh, CloseBoxEndsTheMonitorOnlyWithoutANotificationArea) {
  Open(MakeTwoDiskConfiguration());
  // Mapped on the screen first: a map that comes after the hide below would
  // show the window again.
  const std::string title(frame->GetTitle().utf8_str());
  ASSERT_TRUE(PumpUntil([&] { return IsOwnTopLevelViewable(title); }));
  PumpPending();
  EXPECT_FALSE(frame->Close());
  EXPECT_TRUE(host.quits.empty());
  EXPECT_TRUE(PumpUntil([&] { return !frame->IsShown(); }));

  host.notificationArea = false;
  frame->Show();
  EXPECT_FALSE(frame->Close());
  EXPECT_EQ(std::vector<bool>{false}, host.quits);
  EXPECT_TRUE(frame->IsShown());
}
