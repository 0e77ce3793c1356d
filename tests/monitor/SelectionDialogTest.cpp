// The backup selection dialog as a window: against a scripted controller
// for its failures, its network-share login and its calls, and against the
// real selection controller behind a loopback service on a generated tree.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/BackupSelectionController.h"
#include "config/BackupJobConfig.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikStringArray.h"
#include "monitor/selection/BackupSelectionPanel.h"
#include "monitor/selection/SelectionOptionPanels.h"
#include "monitor/selection/ZVMBackupAdvancedOptionsDialog.h"
#include "monitor/selection/ZVMBackupSelectionDialog.h"
#include "net/ZXRHTTPTransport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ThreadWaits.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/FakeSelectionController.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The dialog on a scripted controller whose calls land in log.
struct FakeDialog {
  explicit FakeDialog(SelectionDialogSeams seams = SelectionDialogSeams()) {
    seams.prompter = &prompter;
    seams.makeController = [this] {
      auto made = std::make_unique<FakeSelectionController>(log);
      controller = made.get();
      return std::unique_ptr<IBackupSelectionController>(std::move(made));
    };
    seams.onAnotherClientConnected = [this] { ++anotherClient; };
    seams.onServiceLost = [this](bool) { ++serviceLost; };
    dialog = std::make_unique<ZVMBackupSelectionDialog>(nullptr, wxID_ANY, "Select Folders for Backup",
                                                        wxDefaultPosition, wxSize(800, 600),
                                                        ZVMBackupSelectionDialog::kStyle, "dialogBox", seams);
    dialog->Init(&manager, &job);
  }
  // Plays what the controller queued, as the timer does.
  void Tick() {
    wxTimerEvent tick(dialog->ThinkTimer());
    dialog->OnThinkTimer(tick);
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> calls = log->Calls();
    if (!calls.empty() && calls.front().rfind("Init", 0) == 0) calls.erase(calls.begin());
    return calls;
  }
  wxTreeItemId Item(int32_t nodeID) {
    return wxTreeItemId(dialog->GetFolderTreeModel().Lookup(nodeID)->item);
  }
  void Toggle(int32_t nodeID) {
    wxTreeEvent toggle(EVT_CHECKTREE_TOGGLE, dialog->GetFolderTree(), Item(nodeID));
    dialog->GetFolderTree()->GetEventHandler()->ProcessEvent(toggle);
  }

  std::shared_ptr<FakeSelectionController::Log> log = std::make_shared<FakeSelectionController::Log>();
  FakeSelectionController* controller = nullptr;
  ScriptedPrompter prompter;
  FakeManager manager;
  BackupJobConfig job;
  int anotherClient = 0;
  int serviceLost = 0;
  std::unique_ptr<ZVMBackupSelectionDialog> dialog;
};

}  // namespace

TEST(SelectionDialog, ATimerFailureWithANested110ClosesWithCancelAndTakesOnlyTheAnotherClientPath) {
  ZORVIK_REQUIRE_WX_APP();
  FakeDialog fake;
  const ZVException another(110);
  fake.controller->FailForeground(
      ZVException(ZVCode::xServiceTransport, __FILE__, __LINE__, "Test", "xServiceTransport", &another, CStr()));
  fake.dialog->CallAfter([&] { fake.Tick(); });
  EXPECT_EQ(wxID_CANCEL, fake.dialog->ShowModal());
  EXPECT_FALSE(fake.dialog->ThinkTimer().IsRunning());
  EXPECT_EQ(1, fake.anotherClient);
  EXPECT_EQ(0, fake.serviceLost);
}

TEST(SelectionDialog, ANodeWithItsOwnOptionsAnsweredNoSendsNothingAndCancelSendsOnlyDelete) {
  ZORVIK_REQUIRE_WX_APP();
  std::shared_ptr<FakeSelectionController::Log> log;
  {
    FakeDialog fake;
    log = fake.log;
    fake.controller->Queue([](IBackupSelectionView& view) {
      view.AddFolderTreeNode(1, 0, 4, "All Folders", "", false, 0, 0, nullptr);
      view.AddFolderTreeNode(2, 1, 7, "data", "/data", false, 4, 0, nullptr);
    });
    fake.Tick();
    fake.prompter.messageAnswers.push_back(PromptAnswer::No);
    fake.Toggle(2);
    ASSERT_EQ(1u, fake.prompter.asked.size());
    EXPECT_EQ("Are you sure you no longer want to backup data?", fake.prompter.asked[0].text);
    EXPECT_EQ("Confirmation required", fake.prompter.asked[0].caption);
    fake.dialog->SetReturnCode(wxID_CANCEL);
  }
  std::vector<std::string> calls = log->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(std::string::npos, calls.front().find('/')) << calls.front() << ": no mount paths, the job has no disk";
  calls.erase(calls.begin());
  EXPECT_EQ(std::vector<std::string>{"Delete"}, calls);
}

TEST(SelectionDialog, TwoQuickActionsGiveTwoThinkPassesWithoutWaiting) {
  ZORVIK_REQUIRE_WX_APP();
  SelectionDialogSeams seams;
  // A pass waits for a release only (bounded): a lost release fails.
  seams.thinkWait = [](SelectionThinkPacer::Semaphore& semaphore, std::chrono::milliseconds) {
    return semaphore.try_acquire_for(std::chrono::seconds(10));
  };
  FakeDialog fake(seams);
  ASSERT_TRUE(WaitFor([&] { return fake.log->thinkPasses.load() == 1; })) << "Init's request";
  fake.controller->Queue(
      [](IBackupSelectionView& view) { view.AddFolderTreeNode(1, 0, 7, "data", "/data", false, 3, 0, nullptr); });
  fake.Tick();
  fake.Toggle(1);
  fake.Toggle(1);
  EXPECT_TRUE(WaitFor([&] { return fake.log->thinkPasses.load() == 3; }));
  EXPECT_EQ((std::vector<std::string>{"OnNodeChecked 1", "OnNodeChecked 1"}), fake.Calls());
  EXPECT_EQ(200, fake.dialog->think.thinkInterval.load());
}

TEST(SelectionDialog, AStoredShareLoginShowsNoPasswordAndAnUneditedTestSendsAnEmptyOne) {
  ZORVIK_REQUIRE_WX_APP();
  FakeDialog fake;  // the fake manager's service is a Windows one (platform 0)
  ASSERT_EQ(0, fake.dialog->servicePlatform);
  fake.controller->Queue([](IBackupSelectionView& view) {
    view.AddFolderTreeNode(1, 0, 6, "Network Shares", "", false, 0, 0, nullptr);
    view.AddFolderTreeNode(2, 1, 7, "\\\\srv\\share", "\\\\srv\\share", true, 3, 0, nullptr);
  });
  fake.Tick();
  fake.dialog->SelectTreeNode(2);
  fake.controller->Queue([](IBackupSelectionView& view) {
    view.SetBackupView(1);
    view.SetBackupOptionsIncludeType(2, true);
    view.SetBackupOptionsNetworkShareLogin("alice", true);
  });
  fake.Tick();
  UpdateNetworkSharePanel* login = fake.dialog->ShareLoginPanel();
  ASSERT_TRUE(login->IsShown());
  EXPECT_EQ("alice", login->UserField()->GetValue());
  EXPECT_EQ("", login->PasswordField()->GetValue());
  EXPECT_TRUE(login->StoredLabel()->IsShown());
  EXPECT_FALSE(login->IsEdited());

  fake.prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(fake.dialog.get(), UpdateNetworkSharePanel::kTestLoginId);
  ASSERT_EQ(1u, fake.prompter.asked.size());
  EXPECT_EQ("Network Share Connected", fake.prompter.asked[0].caption);
  std::vector<std::string> calls = fake.Calls();
  EXPECT_EQ("OnSelectedNodeChanged 2", calls.front());
  EXPECT_EQ("UpdateNetworkShare \\\\srv\\share srv\\alice []", calls.back()) << "the form that connected";
  EXPECT_TRUE(fake.dialog->HasOnlyPlaceholder(fake.Item(2))) << "listed again when opened next";

  // The options panel and the views' sections, as the controller drives them.
  BackupSelectionPanel* options = fake.dialog->OptionsPanel();
  EXPECT_EQ(options, fake.dialog->CurrentOptionPanel());
  fake.dialog->SetBackupOptionsIncludeType(0, true);
  EXPECT_TRUE(fake.dialog->FileTypesSection()->IsShown());
  EXPECT_EQ("File types to backup", fake.dialog->FileTypesTitle()->GetLabel());
  fake.dialog->SetBackupOptionsIncludeType(4, true);
  EXPECT_TRUE(options->NotBackedUpRadio()->GetValue());
  EXPECT_EQ(kChoiceOnlyTypes, options->Choice()->GetSelection()) << "the entry stays";
  EXPECT_TRUE(options->SubdirsBox()->GetValue());
  EXPECT_FALSE(options->AdvancedButton()->IsShown());
  EXPECT_FALSE(fake.dialog->FileTypesSection()->IsShown());
  EXPECT_EQ("File types to backup", fake.dialog->FileTypesTitle()->GetLabel());
  fake.dialog->SetBackupView(7);
  EXPECT_EQ(options, fake.dialog->CurrentOptionPanel()) << "an unknown view keeps the panel";
  EXPECT_FALSE(fake.dialog->ShareLoginPanel()->IsShown());
  EXPECT_FALSE(fake.dialog->SelectedFilesSection()->IsShown());

  // Nothing is cut at the smallest size.
  fake.dialog->SetSize(600, 400);
  fake.dialog->SetBackupView(4);
  fake.dialog->Show();
  PumpPending();
  EXPECT_EQ(std::vector<wxString>{}, FindClippedLabels(fake.dialog.get()));
  fake.dialog->Hide();
}

namespace {

// The answer of "Advanced Options": the remote path typed, then OK.
class TypeRemotePath : public wxExpectModalBase<ZVMBackupAdvancedOptionsDialog> {
 public:
  explicit TypeRemotePath(const char* path) : path_(path) {}

 protected:
  int OnInvoked(ZVMBackupAdvancedOptionsDialog* dialog) const override {
    if (dialog->RemotePathText() == nullptr) return wxID_CANCEL;
    dialog->RemotePathText()->SetValue(path_);
    return wxID_OK;
  }

 private:
  const char* path_;
};

// What the service host does for "backupsel.Create": a real controller on
// the test's machine description, registered with the dispatcher.
class SelectionHost : public ZXRCallable {
 public:
  explicit SelectionHost(SelectionPlatform platform) : platform_(std::move(platform)) {}
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    if (!(call.GetMethodName() == "backupsel.Create")) ZV_THROW(xMethodNotFound, "%!", call.GetMethodName());
    response.AddIntParam("objectHandle", dispatcher.RegisterCallable(new BackupSelectionController(platform_)));
  }

 private:
  SelectionPlatform platform_;
};

class LinuxServiceManager : public FakeManager {
 public:
  int32_t GetPlatform() override { return 2; }
};

}  // namespace

TEST(SelectionDialog, TheRealControllerOpensTicksAndStoresAdvancedOptions) {
  ZORVIK_REQUIRE_WX_APP();
  ScopedTempFolder folder;
  std::filesystem::create_directories(folder.Path() / "data/b/c");
  std::filesystem::create_directories(folder.Path() / "labels");
  folder.WriteFile("data/b/f1.txt", "one");
  const std::string data = (folder.Path() / "data").string();
  SelectionPlatform platform;
  platform.volumes.mountInfoPath = CStr(
      folder.WriteFile("mountinfo", "30 22 8:17 / " + data + " rw - ext4 /dev/sdb1 rw\n").c_str());
  platform.volumes.labelFolder = CStr((folder.Path() / "labels").c_str());
  platform.isAdministrator = [] { return false; };
  ZXRDispatcher dispatcher;
  SelectionHost host(platform);
  LoopbackHTTPServer server(LoopbackXmlRpcHandler(dispatcher, &host));
  SetTransport(new ZXRHTTPTransport("127.0.0.1", server.Port()));

  LinuxServiceManager manager;
  BackupJobConfig job;  // a file-level job
  try {
    ZVMBackupSelectionDialog dialog(nullptr, wxID_ANY, "Select Folders for Backup", wxDefaultPosition,
                                    wxSize(800, 600));
    dialog.Init(&manager, &job);
    const auto tick = [&] {
      wxTimerEvent event(dialog.ThinkTimer());
      dialog.OnThinkTimer(event);
    };
    FolderTreeModel& model = dialog.GetFolderTreeModel();
    // The first node of parent whose path is path, once the replay has it.
    const auto child = [&](int32_t parent, const std::string& path) -> FolderTreeNode* {
      FolderTreeNode* node = model.Lookup(parent);
      if (node == nullptr) return nullptr;
      for (FolderTreeNode* c : node->children) {
        if (std::string(c->path.c_str()) == path) return c;
      }
      return nullptr;
    };
    FolderTreeNode* all = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      tick();
      all = model.GetRoot()->children.empty() ? nullptr : model.GetRoot()->children.back();
      return all != nullptr && all->type == 4;
    }));
    dialog.GetFolderTree()->Expand(wxTreeItemId(all->item));
    FolderTreeNode* drive = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      tick();
      return (drive = child(all->nodeID, data)) != nullptr;
    }));
    ASSERT_TRUE(drive->placeholderOnly);
    const int32_t driveID = drive->nodeID;
    dialog.GetFolderTree()->Expand(wxTreeItemId(drive->item));
    FolderTreeNode* b = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      tick();
      return (b = child(driveID, data + "/b")) != nullptr;
    }));
    EXPECT_FALSE(model.Lookup(driveID)->placeholderOnly) << "the placeholder was replaced";
    EXPECT_EQ(1u, model.Lookup(driveID)->children.size());
    const int32_t folderID = b->nodeID;

    wxTreeEvent toggle(EVT_CHECKTREE_TOGGLE, dialog.GetFolderTree(), wxTreeItemId(b->item));
    dialog.GetFolderTree()->GetEventHandler()->ProcessEvent(toggle);
    ASSERT_TRUE(PumpUntil([&] {
      tick();
      return model.Lookup(folderID)->checkState == 3;
    }));

    dialog.GetFolderTree()->SelectItem(wxTreeItemId(model.Lookup(folderID)->item));
    ASSERT_TRUE(PumpUntil([&] {
      tick();
      return dialog.CurrentOptionPanel() == dialog.OptionsPanel();
    }));
    {
      wxTEST_DIALOG(
          {
            wxCommandEvent click(wxEVT_BUTTON, dialog.OptionsPanel()->AdvancedButton()->GetId());
            dialog.OptionsPanel()->OnAdvancedOptions(click);
          },
          TypeRemotePath("x\\y"));
    }
    CStr path;
    ZorvikStringArray folders, files;
    bool unchanged = false;
    dialog.selectionProxy->GetBackupAdvancedOptions(folderID, path, folders, files, unchanged);
    EXPECT_STREQ("/x/y/", path.c_str());

    const std::unique_ptr<BackupJobConfig> result = dialog.CreateBackupJobConfig();
    ASSERT_NE(nullptr, result->backupDirectories.GetHead());
    EXPECT_EQ(data + "/b", std::string(result->backupDirectories.GetHead()->directoryName.GetValue().c_str()));
    EXPECT_STREQ("/x/y/", result->backupDirectories.GetHead()->basePath.GetValue().c_str());
  } catch (const ZVException& e) {
    ADD_FAILURE() << ZVException::GetDescription(2, &e, "selection").c_str();
  }
  SetTransport(nullptr);
}
