// Choosing what a backup job takes the way a person does, against the real
// service on the object-storage peer: the selection dialog opens on the
// job's tree, the folder the job had is unticked and two of its folders are
// ticked, and the opener moves the result into the job and sends it back;
// the settings file then lists exactly those two folders, and a dialog
// opened again shows both chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "ServicePeerFixture.h"
#include "config/GlobalConfig.h"
#include "monitor/model/ZVMConfiguration.h"
#include "monitor/selection/ZVMBackupSelectionDialog.h"
#include "service/ServiceStatusFile.h"
#include "support/ClosedPort.h"
#include "support/MonitorServiceLink.h"
#include "support/monitor/WxTestApp.h"

namespace {

using namespace service_peer;

// The node of path below node, or null.
FolderTreeNode* FindPath(FolderTreeNode* node, const std::string& path) {
  if (std::string(node->path.c_str()) == path) return node;
  for (FolderTreeNode* child : node->children) {
    if (FolderTreeNode* hit = FindPath(child, path)) return hit;
  }
  return nullptr;
}

// The dialog on the real service, and the replay of its timer.
class LiveDialog {
 public:
  LiveDialog(IZVManager& manager, const BackupJobConfig& job, const std::string& initialPath)
      : dialog_(nullptr, wxID_ANY, "Select Folders for Backup", wxDefaultPosition, wxSize(800, 600)) {
    dialog_.Init(&manager, &job);
    dialog_.initialPath = CStr(initialPath.c_str());
  }
  ZVMBackupSelectionDialog& Dialog() { return dialog_; }
  // Replays until the node of path exists (expanding its parent when that
  // shows only the placeholder); its id, or -1.
  int32_t Await(const std::string& path) {
    FolderTreeNode* hit = nullptr;
    const bool found = PumpUntil(
        [&] {
          Tick();
          hit = FindPath(dialog_.GetFolderTreeModel().GetRoot(), path);
          if (hit == nullptr) {
            FolderTreeNode* parent =
                FindPath(dialog_.GetFolderTreeModel().GetRoot(), fs::path(path).parent_path().string());
            if (parent != nullptr && parent->placeholderOnly) dialog_.GetFolderTree()->Expand(wxTreeItemId(parent->item));
          }
          return hit != nullptr;
        },
        std::chrono::seconds(60));
    return found ? hit->nodeID : -1;
  }
  int32_t State(int32_t nodeID) { return dialog_.GetFolderTreeModel().Lookup(nodeID)->checkState; }
  // Clicks the node's check box and replays until its state is want.
  bool Toggle(int32_t nodeID, int32_t want) {
    wxTreeEvent toggle(EVT_CHECKTREE_TOGGLE, dialog_.GetFolderTree(),
                       wxTreeItemId(dialog_.GetFolderTreeModel().Lookup(nodeID)->item));
    dialog_.GetFolderTree()->GetEventHandler()->ProcessEvent(toggle);
    return PumpUntil(
        [&] {
          Tick();
          return State(nodeID) == want;
        },
        std::chrono::seconds(30));
  }

 private:
  void Tick() {
    wxTimerEvent event(dialog_.ThinkTimer());
    dialog_.OnThinkTimer(event);
  }

  ZVMBackupSelectionDialog dialog_;
};

// The folders the settings file lists, in any order.
std::set<std::string> SavedFolders(const fs::path& settings) {
  const std::string text = ReadText(settings);
  std::set<std::string> folders;
  const std::regex element("<directoryName>([^<]*)</directoryName>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it) {
    folders.insert((*it)[1].str());
  }
  return folders;
}

class SelectionRoadTest : public ServicePeerFixture {};

TEST_F(SelectionRoadTest, TwoTickedFoldersReachTheSettingsFileAndShowChosenWhenReopened) {
  ZORVIK_REQUIRE_WX_APP();
  for (const char* name : {"alpha", "beta", "gamma"}) WriteText(Tree() / name / "file.txt", name);
  WriteEndpoints();
  WriteSettings();
  if (HasFatalFailure()) return;
  const int port = ClosedPort();
  // The manager's clock is not moved ahead: no scheduled run is due.
  ASSERT_TRUE(service.Start({"--pseudoservice", "--settings=" + Own("settings.xml").string(), "--localEndpoint",
                             "--servicePort=" + std::to_string(port)}));
  ASSERT_TRUE(service.WaitForStatus(kServiceStatusOK, "running", seconds(90))) << service.StandardError();

  MonitorServiceLink link(service.DataFolder(), port);
  IZVManager& manager = link.Manager();
  manager.EnableAllBackups(false);
  const std::string tree = Tree().string();
  const std::string alpha = (Tree() / "alpha").string();
  const std::string beta = (Tree() / "beta").string();
  {
    std::unique_ptr<GlobalConfig> global(manager.GetActiveConfiguration());
    ASSERT_NE(nullptr, global->buckets.GetHead());
    BackupJobConfig* job = global->buckets.GetHead()->backupJobs.GetHead();
    ASSERT_NE(nullptr, job);
    std::unique_ptr<BackupJobConfig> result;
    {
      LiveDialog live(manager, *job, tree);
      const int32_t treeID = live.Await(tree);
      ASSERT_GE(treeID, 0);
      ASSERT_EQ(3, live.State(treeID)) << "the job's own folder";
      ASSERT_TRUE(live.Toggle(treeID, 1));
      const int32_t alphaID = live.Await(alpha);
      const int32_t betaID = live.Await(beta);
      ASSERT_GE(alphaID, 0);
      ASSERT_GE(betaID, 0);
      ASSERT_TRUE(live.Toggle(alphaID, 3));
      ASSERT_TRUE(live.Toggle(betaID, 3));
      result = live.Dialog().CreateBackupJobConfig();
    }
    MoveConfigListItems(*job, *result);
    manager.Reconfigure(global.release());
    manager.SaveConfig(2);
  }
  EXPECT_EQ((std::set<std::string>{alpha, beta}), SavedFolders(Own("settings.xml")));

  std::unique_ptr<GlobalConfig> global(manager.GetActiveConfiguration());
  LiveDialog reopened(manager, *global->buckets.GetHead()->backupJobs.GetHead(), alpha);
  const int32_t alphaID = reopened.Await(alpha);
  const int32_t betaID = reopened.Await(beta);
  ASSERT_GE(alphaID, 0);
  ASSERT_GE(betaID, 0);
  EXPECT_EQ(3, reopened.State(alphaID));
  EXPECT_EQ(3, reopened.State(betaID));
}

}  // namespace
