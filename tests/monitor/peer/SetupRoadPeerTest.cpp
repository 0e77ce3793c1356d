// The first-time setup the way a person meets it, against the real program
// started on an empty data folder with the stand-ins of the maker's services
// and the object-storage peer: the monitor's start-up finds the service
// unconfigured and runs the server wizard; the network test passes on the
// online-check stand-in, the account page logs the service in, the new-disk
// page takes the peer's key pair through "Add an S3 Account..." and makes
// "photos", and the schedule page takes a tree picked in the selection
// dialog behind "Select other folders...", daily at 02:00. After Finish the
// settings file holds the disk and its block job and an independent storage
// client sees the disk's objects. Screenshots for a person: the new-disk
// page, the schedule page with the picked tree and the main window
// afterwards.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "monitor/StartupWindows.h"
#include "monitor/ZVMFrame.h"
#include "monitor/dialogs/AddModifyAmazonAccountDialog.h"
#include "monitor/dialogs/ZVMBackupScheduleMiniPanel.h"
#include "monitor/model/MonitorManager.h"
#include "monitor/model/MonitorStartup.h"
#include "monitor/model/ZVMSetupWizards.h"
#include "monitor/selection/CheckTreeCtrl.h"
#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"
#include "monitor/selection/ZVMBackupSelectionDialog.h"
#include "monitor/wizard/AmazonAccountDialog.h"
#include "monitor/wizard/BackupSetupPages.h"
#include "monitor/wizard/CreateBucketPage.h"
#include "monitor/wizard/SetupStartPage.h"
#include "monitor/wizard/ZVMSetupWizardWindows.h"
#include "monitor/wizard/ZVMWizard.h"
#include "monitor/wizard/ZorvikAccountPage.h"
#include "net/ZorvikOnlineCheck.h"
#include "tests/monitor/service/PeerServiceFixture.h"
#include "tests/support/monitor/FrameStartupHost.h"
#include "tests/support/monitor/RecordingMainWindowHost.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/SetupWizardHarness.h"
#include "support/TestTimeScale.h"

namespace {

namespace setup_fs = std::filesystem;

// The first window of type T below window (itself included), or null.
template <class T>
T* SetupRoadChild(wxWindow* window) {
  if (auto* hit = dynamic_cast<T*>(window)) return hit;
  for (wxWindow* child : window->GetChildren()) {
    if (T* hit = SetupRoadChild<T>(child)) return hit;
  }
  return nullptr;
}

// Runs act from inside the modal loop of the first modal dialog of type T,
// once there is one; gives up after rounds tries (a failure).
template <class T>
void SetupRoadWhenModal(std::function<void(T&)> act, int rounds = 400) {
  wxTheApp->CallAfter([act = std::move(act), rounds] {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<T*>(window);
      if (dialog != nullptr && dialog->IsModal()) {
        act(*dialog);
        return;
      }
    }
    if (rounds == 0) {
      ADD_FAILURE() << "no modal " << typeid(T).name();
      return;
    }
    wxMilliSleep(25);
    SetupRoadWhenModal<T>(act, rounds - 1);
  });
}

// Handles the events of the running (modal) loop until predicate holds;
// false after limit. The test's own loop is not the one running here.
bool SetupRoadPumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + ScaledLimit(limit);
  for (;;) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    wxTheApp->ProcessPendingEvents();
    while (loop != nullptr && loop->Pending()) loop->Dispatch();
    wxTheApp->ProcessIdle();
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (loop != nullptr) loop->DispatchTimeout(5);
  }
}

// Lets window reach the screen (a page just changed) before a screenshot.
void SetupRoadRepaint(wxWindow* window) {
  window->Layout();
  window->Refresh();
  window->Update();
  SetupRoadPumpUntil([] { return false; }, std::chrono::milliseconds(300));
}

// The network test's screen: nothing to show on a still clock.
struct SetupRoadNetworkView : INetworkTestView {
  void YieldToToolkit() override {}
  void ShowProgress(const char*, const char*) override {}
  void PulseProgress() override {}
  void CloseProgress() override {}
};

// The storage bucket and the folder of a disk's name ("bucket/folder").
std::pair<std::string, std::string> SetupRoadStorage(const CStr& bucketName) {
  const std::string name(bucketName.View());
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return {name, ""};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

std::string SetupRoadHex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

class SetupRoadTest : public MonitorOnPeerService {
 protected:
  void SetUp() override {
    MonitorOnPeerService::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MakeService("p");
    savedCheckHost_ = ZorvikOnlineCheck::GetOnlineCheckHost();
    ZorvikOnlineCheck::SetOnlineCheckHost(standIns->options.Host());
  }
  void TearDown() override {
    if (standIns) ZorvikOnlineCheck::SetOnlineCheckHost(savedCheckHost_);
    MonitorOnPeerService::TearDown();
  }

  // The boto3 listing of the disk's objects (hex names).
  std::set<std::string> DiskObjects(const CStr& bucketName) const {
    const auto [bucket, folder] = SetupRoadStorage(bucketName);
    const std::string listed = peer.RunOps("S3_CLIENT", {"list:" + bucket + ":" + SetupRoadHex(folder)})[0];
    std::set<std::string> names;
    std::stringstream words(listed);
    for (std::string word; words >> word;) names.insert(word);
    return names;
  }

  // Clicks the check box of path's node in the selection dialog, opening
  // the folders above it as they arrive; true once the node is ticked.
  static bool TickInSelection(ZVMBackupSelectionDialog& dialog, const std::string& path) {
    auto tick = [&] {
      wxTimerEvent event(dialog.ThinkTimer());
      dialog.OnThinkTimer(event);
    };
    FolderTreeNode* target = nullptr;
    const bool found = SetupRoadPumpUntil(
        [&] {
          tick();
          FolderTreeModel& model = dialog.GetFolderTreeModel();
          for (setup_fs::path at(path); !at.empty(); at = at.parent_path()) {
            // Above the file system's root: the top node without a path.
            FolderTreeNode* node = FindNode(model.GetRoot(), at.string());
            if (node == nullptr && at == at.parent_path()) node = TopNode(model.GetRoot());
            if (node == nullptr) {
              if (at == at.parent_path()) break;
              continue;
            }
            if (at.string() == path) {
              target = node;
              return true;
            }
            if (node->placeholderOnly) dialog.GetFolderTree()->Expand(wxTreeItemId(node->item));
            break;
          }
          return false;
        },
        std::chrono::seconds(30));
    if (!found) {
      std::string nodes;
      std::function<void(FolderTreeNode*, int)> dump = [&](FolderTreeNode* node, int depth) {
        if (node == nullptr || depth > 4) return;
        nodes += std::string(depth * 2, ' ') + "'" + node->path.c_str() + "'" + (node->placeholderOnly ? " +" : "") + "\n";
        for (FolderTreeNode* child : node->children) dump(child, depth + 1);
      };
      dump(dialog.GetFolderTreeModel().GetRoot(), 0);
      ADD_FAILURE() << "no node of " << path << " in the selection dialog:\n" << nodes;
      return false;
    }
    const int32_t id = target->nodeID;
    wxTreeEvent toggle(EVT_CHECKTREE_TOGGLE, dialog.GetFolderTree(), wxTreeItemId(target->item));
    dialog.GetFolderTree()->GetEventHandler()->ProcessEvent(toggle);
    return SetupRoadPumpUntil(
        [&] {
          tick();
          FolderTreeNode* node = dialog.GetFolderTreeModel().Lookup(id);
          return node != nullptr && node->checkState == 3;
        },
        std::chrono::seconds(30));
  }

  static FolderTreeNode* TopNode(FolderTreeNode* root) {
    return root == nullptr || root->children.empty() ? nullptr : root->children.front();
  }

  static FolderTreeNode* FindNode(FolderTreeNode* node, const std::string& path) {
    if (node == nullptr) return nullptr;
    if (std::string(node->path.c_str()) == path) return node;
    for (FolderTreeNode* child : node->children) {
      if (FolderTreeNode* hit = FindNode(child, path)) return hit;
    }
    return nullptr;
  }

  // The wizard from its first page to Finish, inside its modal loop; false
  // (and the failure added) when a page did not lead on.
  bool DriveWizard(ZVMWizard& dialog, const std::string& tree) {
    auto& wizard = dynamic_cast<ZVMFirstTimeSetupWizard&>(dialog.GetFlow());
    auto shown = [&] { return wizard.GetCurrentPage() == nullptr ? 0 : wizard.GetCurrentPage()->GetPageId(); };
    auto next = [&] { ClickButton(&dialog, wxID_FORWARD); };
    auto at = [&](int page) {
      if (shown() == page) return true;
      ADD_FAILURE() << "page " << shown() << " shown, not " << page << "; reports: "
                    << (feedback_.reports.empty() ? "" : feedback_.reports.back());
      return false;
    };
    // The real probe against the online-check stand-in, on a still clock.
    SetupStartPage* start = SetupRoadChild<SetupStartPage>(&dialog);
    start->GetNetworkTest().SetEnvironment({&networkView_, {}, {[] { return int64_t{0}; }, {}}});
    EXPECT_EQ(SetupPage::kStart, shown());
    next();
    EXPECT_TRUE(wizard.networkTestPassed) << wizard.networkTestError.c_str();
    if (!at(SetupPage::kZorvikAccount)) return false;

    ZorvikAccountPage* account = SetupRoadChild<ZorvikAccountPage>(&dialog);
    account->GetEmailText()->ChangeValue("u");
    account->GetPasswordText()->ChangeValue("p");
    next();
    EXPECT_TRUE(wizard.loggedIn);
    if (!at(SetupPage::kCreateBucket)) return false;

    // The account chooser: "Add an S3 Account..." with the peer's keys.
    CreateBucketPage* create = SetupRoadChild<CreateBucketPage>(&dialog);
    const std::string accessKey = peer.Value("S3_ACCESS_KEY");
    const std::string secretKey = peer.Value("S3_SECRET_KEY");
    SetupRoadWhenModal<AmazonAccountDialog>([&](AmazonAccountDialog& chooser) {
      SetupRoadWhenModal<AddModifyAmazonAccountDialog>([&](AddModifyAmazonAccountDialog& add) {
        add.GetNicknameField()->ChangeValue("peer");
        add.GetAccessKeyField()->ChangeValue(accessKey);
        add.GetSecretKeyField()->ChangeValue(secretKey);
        ClickButton(&add, wxID_OK);
        if (add.IsModal()) add.EndModal(wxID_CANCEL);  // refused: the checks below fail
      });
      wxComboBox* choice = chooser.GetAccountChoice();
      choice->SetSelection(static_cast<int>(choice->GetCount()) - 1);
      wxCommandEvent selected(wxEVT_COMBOBOX, choice->GetId());
      selected.SetEventObject(choice);
      choice->GetEventHandler()->ProcessEvent(selected);
      EXPECT_EQ("peer", std::string(choice->GetStringSelection().utf8_str()));
      ClickButton(&chooser, wxID_OK);
      if (chooser.IsModal()) chooser.EndModal(wxID_CANCEL);
    });
    wxHyperlinkEvent change(create->GetAccountLink(), create->GetAccountLink()->GetId(), "");
    create->GetAccountLink()->GetEventHandler()->ProcessEvent(change);
    EXPECT_STREQ("peer", create->GetModel().GetAccountDisplayName().c_str());
    create->GetNameField()->ChangeValue("photos");
    create->GetStandardButton()->SetValue(true);
    create->GetHighButton()->SetValue(false);
    SetupRoadRepaint(&dialog);
    SaveWindowScreenshot(&dialog, ZORVIK_SETUP_ROAD_SCREENSHOTS "/setup-road-new-disk.png");
    prompter_.messageAnswers = {PromptAnswer::Yes, PromptAnswer::Yes};
    next();
    if (!at(SetupPage::kBackupSchedule)) return false;

    // The schedule page: the common folders unticked, the tree picked in
    // the selection dialog, daily at 02:00.
    BackupSchedulePage* schedule = SetupRoadChild<BackupSchedulePage>(&dialog);
    ZVMBackupDirectoryListCtrl* list = schedule->GetFolderList();
    for (int32_t row = 0; row < list->Rows().GetCount(); ++row) {
      if (list->Rows().GetRow(row)->unticked != 0) continue;
      wxListEvent toggle(CheckListToggledEvent, list->GetId());
      toggle.SetEventObject(list);
      toggle.m_itemIndex = row;
      list->GetEventHandler()->ProcessEvent(toggle);
    }
    bool ticked = false;
    SetupRoadWhenModal<ZVMBackupSelectionDialog>([&](ZVMBackupSelectionDialog& selection) {
      ticked = TickInSelection(selection, tree);
      selection.EndModal(ticked ? wxID_OK : wxID_CANCEL);
    });
    wxCommandEvent other(wxEVT_BUTTON, BackupSchedulePage::kFoldersId);
    other.SetEventObject(schedule->GetOtherFoldersButton());
    schedule->GetOtherFoldersButton()->GetEventHandler()->ProcessEvent(other);
    EXPECT_TRUE(ticked);
    schedule->GetSchedulePanel()->SetSchedule(biDaily, 0, 2, 0);
    SetupRoadRepaint(&dialog);
    SaveWindowScreenshot(&dialog, ZORVIK_SETUP_ROAD_SCREENSHOTS "/setup-road-schedule.png");
    next();
    if (!at(SetupPage::kComplete)) return false;
    next();  // Finish
    return true;
  }

  SetupRoadNetworkView networkView_;
  ScriptedPrompter prompter_;
  RecordingFeedback feedback_;
  CStr savedCheckHost_;
};

TEST_F(SetupRoadTest, TheServerWizardSetsUpAFreshServiceWhoseJobThenBacksUpToThePeer) {
  const std::string tree = std::string(service->Join("tree").c_str());
  for (const char* name : {"a.txt", "b.txt"}) {
    setup_fs::create_directories(tree);
    std::ofstream(setup_fs::path(tree) / name) << "setup road " << name;
  }
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(3, service->StatusCode()) << service->StatusText().c_str();
  std::unique_ptr<MonitorServiceLink> link = service->Link();
  SetMonitorManagerSource([&link]() -> IZVManager* { return &link->Manager(); });

  RecordingMainWindowHost host;
  ZVMFrame* frame =
      new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(640, 480), "frame", false, nullptr, &host);
  ScriptedPrompter framePrompter;
  ZVMFrameHooks hooks;
  hooks.prompter = &framePrompter;
  hooks.time = &host.timers;
  frame->SetHooks(hooks);

  // The start-up of an unconfigured service: the server wizard, driven
  // from inside its modal loop.
  FrameStartupHost startupHost(frame);
  bool driven = false;
  StartupWindows::Seams seams;
  seams.mainWindow = [frame]() -> wxWindow* { return frame; };
  seams.setupWizard = [&](wxWindow* parent) {
    SetupRoadWhenModal<ZVMWizard>([&](ZVMWizard& dialog) {
      driven = DriveWizard(dialog, tree);
      if (!driven && dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
    });
    return RunFirstTimeServerSetupWizard(parent, GetManager(), CStr(), SetupGatewayLink(), &prompter_, &feedback_);
  };
  StartupWindows windows(std::move(seams));
  MonitorStartup startup(startupHost, windows, prompter_);
  EXPECT_TRUE(startup.ConfigureUnconfiguredService());
  EXPECT_TRUE(driven);
  EXPECT_EQ(std::vector<std::string>{}, feedback_.reports);
  EXPECT_FALSE(startupHost.shutDown);
  EXPECT_TRUE(startupHost.startupPending);
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ(std::vector<std::string>{}, startupHost.failures) << service->Process().StandardError();

  // The settings file: one advanced disk of the peer's account with one
  // block job over the tree, daily at 02:00.
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(nullptr, saved);
  ASSERT_EQ(1, saved->buckets.GetCount());
  const BucketConfig* disk = saved->buckets.GetHead();
  EXPECT_EQ(0u, std::string(disk->bucketName.GetValue().View()).rfind("zv2-", 0)) << disk->bucketName.GetValue().c_str();
  EXPECT_STREQ(peer.Value("S3_ACCESS_KEY").c_str(), disk->accessKey.GetValue().c_str());
  ASSERT_EQ(1, disk->backupJobs.GetCount());
  const BackupJobConfig* job = disk->backupJobs.GetHead();
  EXPECT_EQ(bjtBlockBackup, job->backupJobType.GetValue());
  EXPECT_EQ(biDaily, job->schedule.interval.GetValue());
  EXPECT_EQ(2, job->schedule.hourOfDay.GetValue());
  EXPECT_EQ(0, job->schedule.minOfHour.GetValue());
  ASSERT_EQ(1, job->backupDirectories.GetCount());
  EXPECT_EQ(tree, std::string(job->backupDirectories.GetHead()->directoryName.GetValue().c_str()));
  EXPECT_EQ("yes", peer.RunOps("S3_CLIENT", {"headbucket:" + SetupRoadStorage(disk->bucketName.GetValue()).first})[0]);
  EXPECT_FALSE(DiskObjects(disk->bucketName.GetValue()).empty());

  // The main window on the new settings, for a person to look at.
  frame->UpdateForConfig(nullptr);
  frame->Show();
  int64_t loggerTime = frame->GetLastLoggerModifiedTime().load();
  link->Manager().PollForEvents(loggerTime, frame->GetMonitorData());
  frame->Think();
  PumpPending();
  SaveWindowScreenshot(frame, ZORVIK_SETUP_ROAD_SCREENSHOTS "/setup-road-main-window.png");

  // The toolbar's Start runs the new job (the window's refresh shows the
  // run within the next polls), and the run stores the tree's backup on the
  // peer: the disk's folder holds more objects when it has ended.
  const std::set<std::string> before = DiskObjects(disk->bucketName.GetValue());
  wxCommandEvent start(wxEVT_TOOL, ZVMFrame::kStartStopToolId);
  frame->ProcessWindowEvent(start);
  auto backupRunning = [&] {
    int64_t polledTime = frame->GetLastLoggerModifiedTime().load();
    link->Manager().PollForEvents(polledTime, frame->GetMonitorData());
    frame->Think();
    PumpPending();
    return frame->IsBackupRunning();
  };
  EXPECT_TRUE(ServiceProcess::WaitUntil(std::chrono::seconds(60), backupRunning));
  EXPECT_TRUE(ServiceProcess::WaitUntil(std::chrono::seconds(60), [&] { return !backupRunning(); }));
  EXPECT_GT(DiskObjects(disk->bucketName.GetValue()).size(), before.size());

  frame->Destroy();
  PumpPending();
  SetMonitorManagerSource(nullptr);
  link.reset();
  EXPECT_TRUE(service->Stop()) << service->Process().StandardError();
}

}  // namespace
