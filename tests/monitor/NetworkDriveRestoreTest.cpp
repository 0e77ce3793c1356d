// The network-drive restore window and the backup preview and cleanup
// dialogs as windows, on a fake service: folder adds with progress and
// Cancel, a listing that fails and works the second time, the as-of choice
// taking over when only its minute changes, the versions mode, the original
// folder on a Windows service, and the two dialogs' controls (the behaviour
// itself is tested in model/NetworkDriveRestoreModelTest.cpp and
// model/BackupPreviewRowsTest.cpp).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "monitor/selection/ZVMBackupCleanupDialog.h"
#include "monitor/selection/ZVMBackupPreviewDialog.h"
#include "monitor/selection/ZVMNetworkDriveRestoreDialog.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The disk: "/docs" with 120 files, "/pics" with three, "/backups/PC/C"
// with one; the version archive at the top holds a copy of "/docs".
std::unique_ptr<FakeManager> MakeDiskManager(int32_t platform) {
  auto manager = std::make_unique<FakeManager>(FakeManager::MakeServiceConfiguration());
  manager->SetPlatform(platform);
  manager->SetDirectoryListing(
      "", {{"/docs", true}, {"/pics", true}, {"/backups", true}, {"/~VersionArchive", true}, {"/top.txt", false}});
  std::vector<std::pair<std::string, bool>> docs;
  for (int i = 0; i < 120; ++i) docs.emplace_back("/docs/report " + std::to_string(i) + ".txt", false);
  manager->SetDirectoryListing("/docs", docs);
  manager->SetDirectoryListing("/pics", {{"/pics/a.jpg", false}, {"/pics/b.jpg", false}, {"/pics/c.jpg", false}});
  manager->SetDirectoryListing("/backups", {{"/backups/PC", true}});
  manager->SetDirectoryListing("/backups/PC", {{"/backups/PC/C", true}});
  manager->SetDirectoryListing("/backups/PC/C", {{"/backups/PC/C/x.txt", false}});
  manager->SetDirectoryListing("/~VersionArchive", {{"/~VersionArchive/docs", true}});
  manager->SetDirectoryListing("/~VersionArchive/docs",
                               {{"/~VersionArchive/docs/ARCHIVE1765900000-report 1.txt", false}});
  return manager;
}

// The tree item of a folder below parent, by its label.
wxTreeItemId NdChild(wxTreeCtrl* tree, const wxTreeItemId& parent, const wxString& label) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
       child = tree->GetNextChild(parent, cookie)) {
    if (tree->GetItemText(child) == label) return child;
  }
  return wxTreeItemId();
}

void NdSelect(wxTreeCtrl* tree, const wxTreeItemId& item) {
  tree->UnselectAll();
  tree->SelectItem(item);
}

// Counts the pulses of each folder add; presses Cancel at pulse cancelAt of
// the add number cancelAdd (both from 1).
struct PulseScript {
  std::vector<int> pulses;  // per add
  int cancelAdd = 0;
  int cancelAt = 0;
};

class ScriptedPulse : public IFolderAddProgress {
 public:
  explicit ScriptedPulse(PulseScript& script) : script_(script), add_(static_cast<int>(script.pulses.size()) + 1) {
    script_.pulses.push_back(0);
  }
  bool Pulse(const CStr&) override {
    const int count = ++script_.pulses.back();
    return !(add_ == script_.cancelAdd && count == script_.cancelAt);
  }

 private:
  PulseScript& script_;
  int add_;
};

struct NdDialogFixture {
  explicit NdDialogFixture(int32_t platform) : manager(MakeDiskManager(platform)) {
    RestoreWindowSeams seams;
    seams.prompter = &prompter;
    seams.reporter = [this](int, const ZVException& e, const char* text) {
      reported.push_back(std::string(text) + " " + std::to_string(e.GetCode()));
    };
    dialog.reset(new ZVMNetworkDriveRestoreDialog(nullptr, wxID_ANY, "Restore files", wxDefaultPosition,
                                                  wxSize(864, 550), wxDEFAULT_DIALOG_STYLE, "dialogBox", seams));
    dialog->timeFormatter = [](int, int, int, bool) { return CStr("20:00"); };
    dialog->clock = [] { return int64_t{1765972800}; };
    dialog->makeProgress = [this] { return std::make_unique<ScriptedPulse>(pulses); };
  }
  std::unique_ptr<FakeManager> manager;
  ScriptedPrompter prompter;
  std::vector<std::string> reported;
  PulseScript pulses;
  WindowPtr<ZVMNetworkDriveRestoreDialog> dialog;
};

void NdClickRadio(wxRadioButton* radio) {
  radio->SetValue(true);
  wxCommandEvent click(wxEVT_RADIOBUTTON, radio->GetId());
  click.SetEventObject(radio);
  radio->GetEventHandler()->ProcessEvent(click);
}

}  // namespace

TEST(NetworkDriveRestoreWindow, FolderAddsPulseAndCancelDropsOnlyTheirOwnFolder) {
  ZORVIK_REQUIRE_WX_APP();
  NdDialogFixture f(2);
  ASSERT_TRUE(f.dialog->Init(f.manager.get(), 1));
  wxTreeCtrl* tree = f.dialog->folderTree;
  const wxTreeItemId root = tree->GetRootItem();
  // The archive folder is not one of the disk's folders.
  EXPECT_EQ(tree->GetChildrenCount(root, false), 3u);
  EXPECT_FALSE(NdChild(tree, root, "~VersionArchive").IsOk());
  EXPECT_EQ(f.dialog->fileList->GetItemCount(), 1);

  f.dialog->destinationText->SetValue("/restore/");
  wxCommandEvent none;
  NdSelect(tree, NdChild(tree, root, "pics"));
  f.dialog->OnRestoreFolder(none);
  f.pulses.cancelAdd = 2;
  f.pulses.cancelAt = 3;
  NdSelect(tree, NdChild(tree, root, "docs"));
  f.dialog->OnRestoreFolder(none);
  // "Getting directory list...", then after 50 and 100 files.
  EXPECT_EQ(f.pulses.pulses, (std::vector<int>{1, 3}));
  ASSERT_EQ(f.dialog->restoreList->GetItemCount(), 1);
  EXPECT_EQ(f.dialog->restoreList->GetItemText(0, 1), "/restore/pics");
  EXPECT_EQ(f.dialog->totalsLabel->GetLabel(), "Total files to restore: 3 (3 bytes)");

  f.dialog->OnRestoreFolder(none);
  EXPECT_EQ(f.pulses.pulses, (std::vector<int>{1, 3, 3}));
  ASSERT_EQ(f.dialog->restoreList->GetItemCount(), 2);
  EXPECT_EQ(f.dialog->restoreList->GetItemText(1, 2), "120");
  std::unique_ptr<RestoreFileList> list = f.dialog->TakeRestoreFileList();
  EXPECT_EQ(list->GetCount(), 123);
  EXPECT_TRUE(f.prompter.asked.empty());
}

TEST(NetworkDriveRestoreWindow, AFailingListingKeepsThePlaceholderAndTheNextOpenLists) {
  ZORVIK_REQUIRE_WX_APP();
  NdDialogFixture f(2);
  ASSERT_TRUE(f.dialog->Init(f.manager.get(), 1));
  wxTreeCtrl* tree = f.dialog->folderTree;
  const wxTreeItemId backups = NdChild(tree, tree->GetRootItem(), "backups");
  ASSERT_TRUE(f.dialog->IsUnfilled(backups));
  f.manager->FailMethod("GetDirectoryListing", 109);
  tree->Expand(backups);
  EXPECT_TRUE(f.dialog->IsUnfilled(backups));
  EXPECT_EQ(f.reported, std::vector<std::string>{"Failed to obtain directory listing 109"});
  f.manager->ClearFailures();
  tree->Collapse(backups);
  tree->Expand(backups);
  EXPECT_FALSE(f.dialog->IsUnfilled(backups));
  EXPECT_TRUE(NdChild(tree, backups, "PC").IsOk());
}

TEST(NetworkDriveRestoreWindow, OnlyTheMinuteChangedSwitchesToAsOfAndKeepsTheFolder) {
  ZORVIK_REQUIRE_WX_APP();
  NdDialogFixture f(2);
  ASSERT_TRUE(f.dialog->Init(f.manager.get(), 1));
  EXPECT_EQ(f.dialog->AmPmCombo(), nullptr);
  EXPECT_EQ(f.dialog->HourCombo()->GetCount(), 24u);
  wxTreeCtrl* tree = f.dialog->folderTree;
  NdSelect(tree, NdChild(tree, tree->GetRootItem(), "pics"));
  ASSERT_TRUE(f.dialog->restoreFromCurrentRadio->GetValue());

  wxComboBox* minute = f.dialog->MinuteCombo();
  minute->SetSelection(3);
  wxCommandEvent changed(wxEVT_COMBOBOX, minute->GetId());
  changed.SetEventObject(minute);
  minute->GetEventHandler()->ProcessEvent(changed);
  EXPECT_TRUE(f.dialog->restoreFromAsOfRadio->GetValue());
  EXPECT_FALSE(f.dialog->restoreFromCurrentRadio->GetValue());
  ASSERT_FALSE(f.manager->CallsOf("GetSnapshotDirectoryListing").empty());
  EXPECT_EQ(f.manager->CallsOf("GetSnapshotDirectoryListing").back().arguments[2],
            std::to_string(f.dialog->GetAsOfTime()));
  wxArrayTreeItemIds selected;
  ASSERT_EQ(tree->GetSelections(selected), 1u);
  EXPECT_EQ(f.dialog->ItemPath(selected[0]).View(), "/pics");
  EXPECT_EQ(f.dialog->fileList->GetItemCount(), 3);
  EXPECT_TRUE(f.dialog->restoreToRemoteBackupRadio->IsEnabled());
  EXPECT_TRUE(f.dialog->addFolderButton->IsEnabled());
}

TEST(NetworkDriveRestoreWindow, TheVersionsModeListsTheArchiveAndAddsSingleFilesOnly) {
  ZORVIK_REQUIRE_WX_APP();
  NdDialogFixture f(2);
  ASSERT_TRUE(f.dialog->Init(f.manager.get(), 1));
  NdClickRadio(f.dialog->restoreFromVersionsRadio);
  EXPECT_TRUE(f.dialog->restoreFromVersionsRadio->GetValue());
  EXPECT_FALSE(f.dialog->addFolderButton->IsEnabled());
  EXPECT_TRUE(f.dialog->restoreToRemoteBackupRadio->IsEnabled());
  wxTreeCtrl* tree = f.dialog->folderTree;
  EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "Zorvik Server Dazived Archive");
  const wxTreeItemId docs = NdChild(tree, tree->GetRootItem(), "docs");
  ASSERT_TRUE(docs.IsOk());
  NdSelect(tree, docs);
  // Back into the disk folder the archive mirrors.
  NdClickRadio(f.dialog->restoreToRemoteBackupRadio);
  EXPECT_EQ(f.dialog->restoreToRemoteBackupRadio->GetLabel(), "/docs/");
  ASSERT_EQ(f.dialog->fileList->GetItemCount(), 1);
  f.dialog->fileList->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxCommandEvent none;
  f.dialog->OnRestoreFiles(none);
  ASSERT_EQ(f.dialog->restoreList->GetItemCount(), 1);
  EXPECT_EQ(f.dialog->restoreList->GetItemText(0, 1), "/docs/report 1.txt");

  // Back to the current files: the remote destination is not offered.
  NdClickRadio(f.dialog->restoreFromCurrentRadio);
  EXPECT_FALSE(f.dialog->restoreToRemoteBackupRadio->IsEnabled());
  EXPECT_TRUE(f.dialog->restoreToFolderRadio->GetValue());
  EXPECT_TRUE(f.dialog->addFolderButton->IsEnabled());
}

TEST(NetworkDriveRestoreWindow, AWindowsServiceGetsItsDriveFolderAsTheOriginal) {
  ZORVIK_REQUIRE_WX_APP();
  NdDialogFixture f(0);
  ASSERT_TRUE(f.dialog->Init(f.manager.get(), 1));
  wxTreeCtrl* tree = f.dialog->folderTree;
  tree->Expand(NdChild(tree, tree->GetRootItem(), "backups"));
  const wxTreeItemId pc = NdChild(tree, NdChild(tree, tree->GetRootItem(), "backups"), "PC");
  tree->Expand(pc);
  NdSelect(tree, NdChild(tree, pc, "C"));
  // Without a destination typed, the folder it came from is chosen.
  EXPECT_EQ(f.dialog->restoreToOriginalRadio->GetLabel(), "C:\\");
  EXPECT_TRUE(f.dialog->restoreToOriginalRadio->GetValue());
  EXPECT_TRUE(f.dialog->restoreToOriginalRadio->IsEnabled());
  EXPECT_FALSE(f.dialog->BrowseButton()->IsEnabled());
  wxCommandEvent none;
  f.dialog->OnRestoreFolder(none);
  ASSERT_EQ(f.dialog->restoreList->GetItemCount(), 1);
  EXPECT_EQ(f.dialog->restoreList->GetItemText(0, 1), "C:");
  std::unique_ptr<RestoreFileList> list = f.dialog->TakeRestoreFileList();
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(std::string(list->GetHead()->localPath) + list->GetHead()->localFileName, "C:\\x.txt");
}

TEST(BackupPreviewWindows, CleanupAsksForYesAndListsEachEntryOnce) {
  ZORVIK_REQUIRE_WX_APP();
  DeletedFileList deleted;
  deleted.AddFile("/backups/s/old.txt", false);
  deleted.AddFile("/backups/s/gone", true);
  WindowPtr<ZVMBackupCleanupDialog> dialog(new ZVMBackupCleanupDialog(nullptr, wxID_ANY, "Backup Cleanup Confirmation"));
  dialog->Init(&deleted);
  EXPECT_FALSE(dialog->OkButton()->IsEnabled());
  EXPECT_TRUE(dialog->NoRadio()->GetValue());
  NdClickRadio(dialog->YesRadio());
  EXPECT_TRUE(dialog->OkButton()->IsEnabled());
  EXPECT_FALSE(dialog->NoRadio()->GetValue());
  NdClickRadio(dialog->NoRadio());
  EXPECT_FALSE(dialog->OkButton()->IsEnabled());
  EXPECT_FALSE(dialog->YesRadio()->GetValue());

  wxCheckBox* preview = dialog->PreviewBox();
  for (bool on : {true, false, true}) {
    preview->SetValue(on);
    wxCommandEvent click(wxEVT_CHECKBOX, preview->GetId());
    click.SetEventObject(preview);
    preview->GetEventHandler()->ProcessEvent(click);
  }
  ASSERT_EQ(dialog->PreviewLines()->GetCount(), 2u);
  EXPECT_EQ(dialog->PreviewLines()->GetString(0), "/backups/s/old.txt");
  EXPECT_EQ(dialog->PreviewLines()->GetString(1), "/backups/s/gone (directory)");
}

TEST(BackupPreviewWindows, PreviewHidesUnchangedFilesAndOffersTheBoxOnlyWhenThereAreSome) {
  ZORVIK_REQUIRE_WX_APP();
  BackupThreadSearchData search(0, nullptr);
  search.AddFile("/srv", "/backups/s/srv", "new.txt", 10, 0, 2, false);
  search.AddFile("/srv", "/backups/s/srv", "same.txt", 10, 0, 4, false);
  DeletedFileList deleted;
  deleted.AddFile("/backups/s/srv/old.txt", false);
  WindowPtr<ZVMBackupPreviewDialog> dialog(new ZVMBackupPreviewDialog(nullptr, wxID_ANY, "Backup Preview"));
  dialog->Init(&search, &deleted);
  EXPECT_TRUE(dialog->HideUnchangedBox()->IsShown());
  EXPECT_TRUE(dialog->HideUnchangedBox()->GetValue());
  EXPECT_EQ(dialog->PreviewList()->GetItemCount(), 2);
  EXPECT_EQ(dialog->Summary()->GetLabel(), "1 deleted, 1 new, 0 updated, 10 bytes total.");
  dialog->HideUnchangedBox()->SetValue(false);
  wxCommandEvent click(wxEVT_CHECKBOX, dialog->HideUnchangedBox()->GetId());
  dialog->OnHideUnchanged(click);
  EXPECT_EQ(dialog->PreviewList()->GetItemCount(), 3);

  BackupThreadSearchData changedOnly(0, nullptr);
  changedOnly.AddFile("/srv", "/backups/s/srv", "new.txt", 10, 0, 2, false);
  WindowPtr<ZVMBackupPreviewDialog> all(new ZVMBackupPreviewDialog(nullptr, wxID_ANY, "Backup Preview"));
  all->Init(&changedOnly, nullptr);
  EXPECT_FALSE(all->HideUnchangedBox()->IsShown());
  EXPECT_EQ(all->PreviewList()->GetItemCount(), 1);
}
