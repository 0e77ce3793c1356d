// The restore windows as windows: the source dialog's download, the block
// restore dialog's backup choice, adds, removal and totals, and the remote
// chooser reached through "Browse..." (the behaviour itself is tested in
// model/RestoreModelsTest.cpp).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "monitor/dialogs/RestoreSourceDialog.h"
#include "monitor/selection/ZVMBlockBackupRestoreDialog.h"
#include "monitor/model/ZVMConfiguration.h"
#include "monitor/selection/ZVMRemoteFolderChooserDialog.h"
#include "support/ScopedTempFolder.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/VaultFakeManager.h"
#include "tests/support/monitor/WindowGeometry.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

void Click(wxWindow* button) {
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

// A vault of three backups: the root holds the folder "/docs" (two files)
// and "/pics" (one file) and the file "top.txt".
std::unique_ptr<VaultFakeManager> MakeVaultManager() {
  auto manager = std::make_unique<VaultFakeManager>(FakeManager::MakeServiceConfiguration());
  for (int32_t id : {1, 2, 3}) {
    BackupInfo backup;
    backup.backupID = id;
    backup.startTime = 1700000000 + id * 3600;
    manager->backups.push_back(backup);
  }
  manager->listings[""] = {{"/docs", true}, {"/pics", true}, {"/..", true}, {"top.txt", false, 7, 1700000000}};
  manager->listings["/docs"] = {{"a.txt", false, 10}, {"b.txt", false, 100}};
  manager->sizes["/docs"] = {2, 110};
  manager->sizes["/pics"] = {1, 5};
  return manager;
}

// The tree item of a root folder by its label.
wxTreeItemId Child(wxTreeCtrl* tree, const wxString& label) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree->GetFirstChild(tree->GetRootItem(), cookie); child.IsOk();
       child = tree->GetNextChild(tree->GetRootItem(), cookie)) {
    if (tree->GetItemText(child) == label) return child;
  }
  return wxTreeItemId();
}

void SelectOnly(wxTreeCtrl* tree, const wxTreeItemId& item) {
  tree->UnselectAll();
  tree->SelectItem(item);
}

// Answers the chooser: shows it, opens the given rows in turn, chooses the
// current folder.
class ExpectChooser : public wxExpectModalBase<ZVMRemoteFolderChooserDialog> {
 public:
  explicit ExpectChooser(std::vector<long> rows) : rows_(std::move(rows)) {}

 protected:
  int OnInvoked(ZVMRemoteFolderChooserDialog* chooser) const override {
    chooser->TransferDataToWindow();
    for (long row : rows_) {
      chooser->FolderList()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, chooser->FolderList()->GetId());
      chooser->OnListActivate(activate);
    }
    chooser->TransferDataFromWindow();
    return wxID_OK;
  }

 private:
  std::vector<long> rows_;
};

}  // namespace

TEST(RestoreWindows, SourceDialogShowsTheDownloadAndEndsWhenTheVaultIsOpen) {
  ZORVIK_REQUIRE_WX_APP();
  VaultFakeManager manager;
  manager.openAnswers = {40, 70, 100};
  auto vaults = std::make_unique<BackupVaultInfoList>();
  vaults->Append(new BackupVaultInfo(CStr("G1"), CStr("c"), CStr("m"), CStr("SRV"), 1700000000));
  vaults->Append(new BackupVaultInfo(CStr("G2"), CStr("c"), CStr("m"), CStr("SRV"), 1700003600));
  WindowPtr<RestoreSourceDialog> dialog(
      new RestoreSourceDialog(nullptr, &manager, 1, vaults.get(), true, CStr("G2")));
  EXPECT_EQ(dialog->VaultChoice()->GetSelection(), 1);
  EXPECT_TRUE(dialog->VaultChoice()->GetString(0).StartsWith("SRV (created "));
  EXPECT_FALSE(dialog->Gauge()->IsShown());
  Click(dialog->OkButton());
  EXPECT_TRUE(dialog->Gauge()->IsShown());
  EXPECT_EQ(dialog->Gauge()->GetValue(), 40);
  EXPECT_FALSE(dialog->OkButton()->IsEnabled());
  EXPECT_TRUE(dialog->Timer().IsRunning());
  wxTimerEvent tick(dialog->Timer());
  dialog->OnTimer(tick);
  EXPECT_EQ(dialog->Gauge()->GetValue(), 70);
  dialog->OnTimer(tick);
  EXPECT_FALSE(dialog->Timer().IsRunning());
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  EXPECT_EQ(manager.CallsOf("OpenBackupVaultForRestore").size(), 3u);
  EXPECT_EQ(dialog->GetSelectedBackupGuid().View(), "G2");

  // The network drive: no call.
  WindowPtr<RestoreSourceDialog> network(new RestoreSourceDialog(nullptr, &manager, 1, vaults.get(), true, CStr()));
  network->NetworkOption()->SetValue(true);
  Click(network->OkButton());
  EXPECT_EQ(network->GetReturnCode(), wxID_OK);
  EXPECT_TRUE(network->GetSelectedBackupGuid().IsEmpty());
  EXPECT_EQ(manager.CallsOf("OpenBackupVaultForRestore").size(), 3u);
}

TEST(RestoreWindows, BlockRestoreAddsWithTheChosenBackupAndRemovesByGroup) {
  ZORVIK_REQUIRE_WX_APP();
  std::unique_ptr<VaultFakeManager> manager = MakeVaultManager();
  ScriptedPrompter prompter;
  RestoreWindowSeams seams;
  seams.prompter = &prompter;
  WindowPtr<ZVMBlockBackupRestoreDialog> dialog(
      new ZVMBlockBackupRestoreDialog(nullptr, wxID_ANY, "Restore files", wxDefaultPosition, wxSize(864, 550),
                                      wxDEFAULT_DIALOG_STYLE, "dialogBox", seams));
  dialog->vaultGUID = "GUID";
  ASSERT_TRUE(dialog->Init(manager.get(), 1));
  // The root: two folders (".." left out) and one file.
  EXPECT_EQ(dialog->folderTree->GetChildrenCount(dialog->folderTree->GetRootItem(), false), 2u);
  EXPECT_EQ(dialog->fileList->GetItemCount(), 1);
  EXPECT_EQ(dialog->SelectedBackupID(), 3);
  EXPECT_EQ(dialog->mostRecentBackupID, 3);

  // Backup 2 chosen: "Backup as of:" checked, the file list listed again.
  dialog->BackupChoice()->SetSelection(1);
  wxCommandEvent choice(wxEVT_CHOICE, dialog->BackupChoice()->GetId());
  dialog->OnBackupChoice(choice);
  EXPECT_TRUE(dialog->restoreFromAsOfRadio->GetValue());
  EXPECT_FALSE(dialog->restoreFromCurrentRadio->GetValue());
  EXPECT_TRUE(dialog->restoreToFolderRadio->GetValue());
  EXPECT_FALSE(dialog->restoreToOriginalRadio->GetValue());
  EXPECT_EQ(manager->CallsOf("GetBackupDirectoryListing").back().arguments[2], "2");

  dialog->destinationText->SetValue("/r");
  const wxTreeItemId docs = Child(dialog->folderTree, "docs");
  SelectOnly(dialog->folderTree, docs);
  wxCommandEvent none;
  dialog->OnRestoreFolder(none);
  SelectOnly(dialog->folderTree, dialog->folderTree->GetRootItem());
  dialog->fileList->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  dialog->OnRestoreFiles(none);
  SelectOnly(dialog->folderTree, Child(dialog->folderTree, "pics"));
  dialog->OnRestoreFolder(none);
  ASSERT_EQ(dialog->restoreList->GetItemCount(), 3);
  EXPECT_EQ(dialog->restoreList->GetItemText(0, 1), "/r/docs");
  EXPECT_EQ(dialog->restoreList->GetItemText(1, 0), "/top.txt");
  EXPECT_EQ(dialog->restoreList->GetItemText(1, 1), "/r/top.txt");
  EXPECT_TRUE(dialog->startRestoreButton->IsEnabled());
  for (const FakeManager::Call& call : manager->CallsOf("GetBackupDirectorySize")) EXPECT_EQ(call.arguments[2], "2");

  // The second row (the file) removed: only its entry goes.
  dialog->restoreList->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  dialog->OnRemoveSelectedItem(none);
  EXPECT_EQ(dialog->restoreList->GetItemCount(), 2);
  EXPECT_EQ(dialog->restoreList->GetItemState(0, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
  EXPECT_EQ(dialog->totalsLabel->GetLabel(), "Total files to restore: 3 (115 bytes)");
  dialog->restoreList->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  dialog->OnRemoveSelectedItem(none);
  std::unique_ptr<RestoreFileList> list = dialog->TakeRestoreFileList();
  ASSERT_EQ(list->GetCount(), 0);

  // Emptied: nothing to start.
  EXPECT_EQ(dialog->totalsLabel->GetLabel(), "Total files to restore: 0");
  EXPECT_FALSE(dialog->startRestoreButton->IsEnabled());
}

TEST(RestoreWindows, BrowseChoosesTheDestinationOnTheServicesMachine) {
  ZORVIK_REQUIRE_WX_APP();
  std::unique_ptr<VaultFakeManager> manager = MakeVaultManager();
  manager->localFolders["/"] = {"srv", "home"};
  manager->localFolders["/home"] = {"me"};
  RestoreWindowSeams seams;
  seams.serviceName = "backup-host";
  WindowPtr<ZVMBlockBackupRestoreDialog> dialog(new ZVMBlockBackupRestoreDialog(
      nullptr, wxID_ANY, "Restore files", wxDefaultPosition, wxSize(864, 550), wxDEFAULT_DIALOG_STYLE, "dialogBox",
      seams));
  dialog->vaultGUID = "GUID";
  ASSERT_TRUE(dialog->Init(manager.get(), 1));
  {
    wxTEST_DIALOG(Click(dialog->BrowseButton()), ExpectChooser({1, 0}));
  }
  EXPECT_EQ(dialog->destinationText->GetValue(), "/home/me");
  EXPECT_EQ(manager->CallsOf("GetLocalDirectoryListing").size(), 3u);
}

// Reopened five times the window keeps the size it was closed with, though
// the window manager frames it differently from the main window (the
// toolkit sizes a new window by the frame it saw last); and an added
// folder's row can be seen in the restore list (room for three rows)
// however far the folder tree grew.
TEST(RestoreWindows, ReopenedAtItsSizeAndTheRestoreListKeepsRows) {
  ZORVIK_REQUIRE_WX_APP();
  std::unique_ptr<VaultFakeManager> manager = MakeVaultManager();
  for (int i = 0; i < 30; ++i) manager->listings["/docs"].push_back({"/docs/folder" + std::to_string(i), true});
  ScopedTempFolder folder;
  ZVMConfiguration uiState(CStr((folder / "program").c_str()), CStr((folder / "user").c_str()));
  ScriptedPrompter prompter;
  RestoreWindowSeams seams;
  seams.prompter = &prompter;
  seams.uiState = &uiState;
  ASSERT_TRUE(PrepareWindowManagerFrames());
  WindowPtr<wxDialog> mainWindow(new wxDialog(nullptr, wxID_ANY, "Main window stand-in", wxDefaultPosition,
                                              wxSize(300, 200), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER));
  mainWindow->Show();
  ASSERT_TRUE(PumpUntil([&] { return mainWindow->IsShownOnScreen(); }));
  std::vector<std::string> sizes;
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(FrameLikeAWindowManager(mainWindow.get(), 2, 2, 24 + round % 2, 2));
    // Deleted at once (not at the next idle time): it writes to uiState.
    auto dialog = std::make_unique<ZVMBlockBackupRestoreDialog>(nullptr, wxID_ANY, "Restore files",
                                                                wxDefaultPosition, wxSize(864, 550),
                                                                wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER,
                                                                "dialogBox", seams);
    dialog->SetMinSize(wxSize(864, 550));
    dialog->vaultGUID = "GUID";
    ASSERT_TRUE(dialog->Init(manager.get(), 1));
    dialog->Show();
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
    ASSERT_TRUE(FrameLikeAWindowManager(dialog.get(), 3, 3, 28, 3));
    if (round == 0) {
      dialog->SetSize(900, 600);
      PumpPending();
      const wxTreeItemId docs = Child(dialog->folderTree, "docs");
      dialog->folderTree->Expand(docs);
      SelectOnly(dialog->folderTree, docs);
      wxCommandEvent none;
      dialog->OnRestoreFolder(none);
      dialog->Layout();
      PumpPending();
      ASSERT_EQ(dialog->restoreList->GetItemCount(), 1);
      wxRect row;
      ASSERT_TRUE(dialog->restoreList->GetItemRect(0, row));
      EXPECT_GT(row.height, 0);
      EXPECT_GE(dialog->restoreList->GetClientSize().y, row.GetBottom() + 2 * row.height)
          << "the list shows fewer than three rows";
    }
    dialog.reset();
    PumpPending();
    sizes.push_back(uiState.GetString("restore.size").c_str());
  }
  EXPECT_EQ(std::vector<std::string>(5, sizes.front()), sizes);
}
