// An online disk's pages in the configuration dialog on the fake service:
// the settings page with and without sync folders, the drive mapping page
// on this system's service and on a Windows one, the previous versions page
// with its two exclusion dialogs, and the folders dialog over a fake disk
// whose listings partly fail.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "monitor/configure/BucketSettingsPanel.h"
#include "monitor/configure/DriveMappingPanel.h"
#include "monitor/configure/PrevVerIgnoreFoldersDialog.h"
#include "monitor/configure/PrevVerIgnoreTypesDialog.h"
#include "monitor/configure/PreviousVersionsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BucketBrowserTreeCtrl.h"
#include "onlinedisk/DirectoryList.h"
#include "tests/support/CStrText.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScriptedDialogs.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The fake service with a chosen platform, free letters, local folders that
// hold files, and disk folders whose listing fails.
class DiskPagesManager : public FakeManager {
 public:
  DiskPagesManager() : FakeManager(FakeManager::MakeServiceConfiguration()) {}
  int32_t GetPlatform() override {
    FakeManager::GetPlatform();
    return platform;
  }
  int32_t GetWindowsVersion() override {
    FakeManager::GetWindowsVersion();
    return windowsVersion;
  }
  int32_t GetAvailableDrives() override {
    FakeManager::GetAvailableDrives();
    return freeLetters;
  }
  DirectoryList* GetLocalDirectoryListing(const char* path, bool includeFiles) override {
    DirectoryList* list = FakeManager::GetLocalDirectoryListing(path, includeFiles);
    if (usedFolders.count(path) != 0) list->AddEntry("notes.txt", false, 5, 0, 0);
    return list;
  }
  DirectoryList* GetDirectoryListing(int32_t bucketID, const char* path) override {
    DirectoryList* list = FakeManager::GetDirectoryListing(bucketID, path);
    if (failingFolders.count(path) != 0) {
      delete list;
      throw ZVException(ZVCode::xFileNotFound, __FILE__, __LINE__, "DiskPagesManager::GetDirectoryListing",
                        "xFileNotFound", nullptr, CStr(path));
    }
    return list;
  }
  int32_t platform = 2;
  int32_t windowsVersion = 16;
  int32_t freeLetters = 0;
  std::set<std::string> usedFolders;    // set before the page is made
  std::set<std::string> failingFolders;  // set before a listing runs
};

void DiskPagesClick(wxWindow* control, wxEventType type) {
  wxCommandEvent clicked(type, control->GetId());
  clicked.SetEventObject(control);
  clicked.SetInt(1);
  control->GetEventHandler()->ProcessEvent(clicked);
}

std::vector<std::string> DiskPagesStrings(const ConfigStringArray& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(Str(list.GetAt(i)));
  return out;
}

void DiskPagesSetStrings(ConfigStringArray& list, const std::vector<const char*>& values) {
  ZorvikStringArray strings;
  for (const char* value : values) strings.Add(value);
  list.SetValues(strings);
}

class DiskPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a";
    services.time = &timers;
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    dialog->Init(&manager);
    seams.prompter = &prompter;
    seams.reporter = [this](int, const ZVException&, const char*) { ++reports; };
    disk = dialog->GetWorkingCopy()->buckets.GetHead();
    ASSERT_NE(disk, nullptr);
    disk->ClearModified();
    dialog->GetWorkingCopy()->ClearModified();
  }
  void TearDown() override {
    delete dialog;
    PumpPending();
  }
  template <class Page, class... Extra>
  Page* Make(Extra&&... extra) {
    auto* page = new Page(dialog->GetPageArea(), dialog, dialog->GetWorkingCopy(), disk,
                          std::forward<Extra>(extra)...);
    page->CreateControls();
    page->TransferDataToWindow();
    return page;
  }

  DiskPagesManager manager;
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  ZVMConfigureDialog* dialog = nullptr;
  BucketConfig* disk = nullptr;
  ScriptedPrompter prompter;
  DiskPageSeams seams;
  int reports = 0;
};

}  // namespace

TEST_F(DiskPagesTest, SettingsPageLocksTheCacheChoiceWhileTheDiskHasSyncFolders) {
  // The dialog makes the page for the disk's node.
  dialog->SelectPanel(pkBucketSettings, disk->bucketID.GetValue());
  ASSERT_NE(dynamic_cast<BucketSettingsPanel*>(dialog->GetCurrentPanel()), nullptr);

  auto* folder = new BackupDirectoryConfig();
  folder->basePath.SetValue(CStr("/sync/Photos"));
  disk->syncConfig.Append(folder);
  disk->cacheCheckInterval.SetValue(-1);
  disk->ClearModified();
  auto* locked = Make<BucketSettingsPanel>(nullptr);
  EXPECT_TRUE(locked->GetMultipleComputersButton()->GetValue());
  EXPECT_FALSE(locked->GetSingleComputerButton()->IsEnabled());
  EXPECT_FALSE(locked->GetMultipleComputersButton()->IsEnabled());
  EXPECT_TRUE(locked->GetIntervalPanel()->IsEnabled());
  EXPECT_EQ(locked->GetIntervalSpin()->GetValue(), 2);
  wxString explanation = locked->GetExplanation()->GetLabel();
  explanation.Replace("\n", " ");  // the text is wrapped
  EXPECT_NE(explanation.Find("You cannot change this setting while you have sync folders configured."), wxNOT_FOUND);
  EXPECT_TRUE(locked->TransferDataFromWindow());
  EXPECT_EQ(disk->cacheCheckInterval.GetValue(), 120);
  EXPECT_TRUE(disk->cacheCheckInterval.IsModified());

  // Without sync folders: choosing this computer only disables the interval.
  disk->syncConfig.RemoveAll();
  disk->ClearModified();
  auto* page = Make<BucketSettingsPanel>(nullptr);
  EXPECT_TRUE(page->GetSingleComputerButton()->IsEnabled());
  page->GetSingleComputerButton()->SetValue(true);
  DiskPagesClick(page->GetSingleComputerButton(), wxEVT_RADIOBUTTON);
  EXPECT_FALSE(page->GetIntervalPanel()->IsEnabled());
  page->GetRetrySpin()->SetValue(0);
  EXPECT_TRUE(page->TransferDataFromWindow());
  EXPECT_EQ(disk->cacheCheckInterval.GetValue(), -1);
  EXPECT_EQ(disk->retryCount.GetValue(), 0);
}

TEST_F(DiskPagesTest, MountPointIsCheckedOnTheServicesMachine) {
  // A folder holding a file here, on the monitor's machine: the service
  // (the fake) answers for its own machine and finds it empty.
  ScopedTempFolder here;
  const std::string local = here / "mnt_here";
  std::filesystem::create_directory(local);
  std::ofstream(local + "/file.txt") << "x";
  manager.usedFolders = {"/srv/used"};
  disk->networkDrive.mountPath.SetValue(CStr("/srv/stored"));
  disk->ClearModified();

  dialog->SelectPanel(pkDriveMapping, disk->bucketID.GetValue());
  ASSERT_NE(dynamic_cast<DriveMappingPanel*>(dialog->GetCurrentPanel()), nullptr);
  auto* page = Make<DriveMappingPanel>(seams);
  ASSERT_NE(page->GetNameText(), nullptr);
  EXPECT_EQ(page->GetNameText()->GetValue(), "/srv/stored");
  EXPECT_EQ(page->GetLetterList(), nullptr);
  EXPECT_EQ(page->GetLocalhostBox(), nullptr);
  EXPECT_EQ(page->GetRemovableMediaButton(), nullptr);
  EXPECT_EQ(manager.CallsOf("GetAvailableDrives").size(), 0u);

  const size_t listingsBefore = manager.CallsOf("GetLocalDirectoryListing").size();
  EXPECT_TRUE(page->TransferDataFromWindow());  // the stored one: not looked at
  EXPECT_EQ(manager.CallsOf("GetLocalDirectoryListing").size(), listingsBefore);

  page->GetNameText()->ChangeValue("/srv/used");
  page->GetCacheSpin()->SetValue(2000);
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_FALSE(page->TransferDataFromWindow());
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_EQ(prompter.asked[0].caption, "Validation Error");
  EXPECT_EQ(prompter.asked[0].text, kMountPointHoldsFiles);
  EXPECT_EQ(Str(disk->networkDrive.mountPath.GetValue()), "/srv/stored");
  EXPECT_EQ(disk->maxCacheSize.GetValue(), 2000);

  if (IsValidMountPoint(local.c_str())) {
    page->GetNameText()->ChangeValue(wxString::FromUTF8(local));
    EXPECT_TRUE(page->TransferDataFromWindow());
    EXPECT_EQ(Str(disk->networkDrive.mountPath.GetValue()), local);
  }
  page->GetNameText()->ChangeValue("");
  EXPECT_TRUE(page->TransferDataFromWindow());
  EXPECT_TRUE(disk->networkDrive.mountPath.IsEmpty());
  EXPECT_EQ(prompter.asked.size(), 1u);
}

TEST_F(DiskPagesTest, WindowsServiceGetsLettersAndTheDriveTypesOfItsMonitor) {
  manager.platform = 0;
  manager.freeLetters = (1 << ('D' - 'A')) | (1 << ('F' - 'A'));
  disk->networkDrive.mapDrive.SetValue(CStr("E"));
  dialog->GetWorkingCopy()->useFileSystemDriver.SetValue(false);
  dialog->GetWorkingCopy()->ClearModified();
  disk->ClearModified();
  // A Windows 2000 monitor with the drive kit's driver: two buttons.
  seams.driverInstalled = true;
  seams.windowsVersion = 2;
  auto* page = Make<DriveMappingPanel>(seams);
  wxComboBox* letters = page->GetLetterList();
  ASSERT_NE(letters, nullptr);
  EXPECT_EQ(letters->GetCount(), 4u);
  EXPECT_EQ(letters->GetString(0), "(disabled)");
  EXPECT_EQ(letters->GetStringSelection(), "E");
  ASSERT_NE(page->GetRemovableMediaButton(), nullptr);
  ASSERT_NE(page->GetNetworkShareButton(), nullptr);
  EXPECT_EQ(page->GetWebDavButton(), nullptr);
  EXPECT_EQ(page->GetLocalhostBox(), nullptr);
  EXPECT_FALSE(page->GetRemovableMediaButton()->GetValue());
  EXPECT_FALSE(page->GetNetworkShareButton()->GetValue());
  EXPECT_TRUE(page->TransferDataFromWindow());
  EXPECT_FALSE(dialog->GetWorkingCopy()->useFileSystemDriver.GetValue());
  EXPECT_FALSE(dialog->GetWorkingCopy()->IsModified());
  EXPECT_EQ(Str(disk->networkDrive.mapDrive.GetValue()), "E");

  letters->SetSelection(0);
  EXPECT_TRUE(page->TransferDataFromWindow());
  EXPECT_TRUE(disk->networkDrive.mapDrive.IsEmpty());

  // Without the driver on a newer monitor: the localhost option instead.
  seams.driverInstalled = false;
  seams.windowsVersion = 16;
  auto* plain = Make<DriveMappingPanel>(seams);
  EXPECT_NE(plain->GetLocalhostBox(), nullptr);
  EXPECT_EQ(plain->GetRemovableMediaButton(), nullptr);
}

TEST_F(DiskPagesTest, PreviousVersionsPageAndTheTypesDialog) {
  dialog->SelectPanel(pkPreviousVersions, disk->bucketID.GetValue());
  ASSERT_NE(dynamic_cast<PreviousVersionsPanel*>(dialog->GetCurrentPanel()), nullptr);
  DiskPagesSetStrings(disk->archiveConfig.archiveExcludeTypes, {"*.bak", "~*"});
  disk->ClearModified();
  auto* page = Make<PreviousVersionsPanel>(seams);
  EXPECT_TRUE(page->GetOptionsPanel()->IsEnabled());
  page->GetKeepChangedBox()->SetValue(false);
  DiskPagesClick(page->GetKeepChangedBox(), wxEVT_CHECKBOX);
  EXPECT_TRUE(page->GetOptionsPanel()->IsEnabled());
  page->GetKeepDeletedBox()->SetValue(false);
  DiskPagesClick(page->GetKeepDeletedBox(), wxEVT_CHECKBOX);
  EXPECT_FALSE(page->GetOptionsPanel()->IsEnabled());

  ScriptedDialogs dialogs;
  // Cancel: nothing changes.
  dialogs.steps.push_back([](wxDialog* shown) {
    auto* types = static_cast<PrevVerIgnoreTypesDialog*>(shown);
    types->TransferDataToWindow();
    types->GetTypesText()->ChangeValue("*.iso\n");
    return wxID_CANCEL;
  });
  // OK with the list as it was: not marked modified.
  dialogs.steps.push_back([](wxDialog* shown) {
    auto* types = static_cast<PrevVerIgnoreTypesDialog*>(shown);
    types->TransferDataToWindow();
    EXPECT_EQ(types->GetTypesText()->GetValue(), "*.bak\n~*\n");
    types->GetTypesText()->ChangeValue("  *.bak\n\n~*  \n \n");
    return types->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
  });
  // OK with a new list.
  dialogs.steps.push_back([](wxDialog* shown) {
    auto* types = static_cast<PrevVerIgnoreTypesDialog*>(shown);
    types->TransferDataToWindow();
    types->GetTypesText()->ChangeValue("\t*.TMP\n\n*.iso ");
    return types->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
  });
  wxWindow* select = page->FindWindow(PreviousVersionsPanel::kSelectTypesId);
  ASSERT_NE(select, nullptr);
  DiskPagesClick(select, wxEVT_BUTTON);
  EXPECT_EQ(DiskPagesStrings(disk->archiveConfig.archiveExcludeTypes), (std::vector<std::string>{"*.bak", "~*"}));
  DiskPagesClick(select, wxEVT_BUTTON);
  EXPECT_FALSE(disk->archiveConfig.archiveExcludeTypes.IsModified());
  DiskPagesClick(select, wxEVT_BUTTON);
  EXPECT_EQ(DiskPagesStrings(disk->archiveConfig.archiveExcludeTypes), (std::vector<std::string>{"*.TMP", "*.iso"}));
  EXPECT_TRUE(disk->archiveConfig.archiveExcludeTypes.IsModified());
  EXPECT_EQ(dialogs.titles.at(0), "Previous Versions Configuration: Excluded File Types");

  // The options are written although disabled.
  page->GetSizeBox()->SetValue(false);
  EXPECT_TRUE(page->TransferDataFromWindow());
  EXPECT_FALSE(disk->archiveConfig.archiveUpdated.GetValue());
  EXPECT_EQ(disk->archiveConfig.maxArchiveSize.GetValue(), 0);

  // A dialog without its manager or disk is an assertion.
  PrevVerIgnoreTypesDialog orphan(page);
  try {
    orphan.Init(&manager, nullptr);
    ADD_FAILURE() << "no assertion";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
    EXPECT_EQ(Str(e.GetErrorDetails()), "bucketConfig != NULL");
  }
}

TEST_F(DiskPagesTest, FoldersDialogMarksExcludedFoldersAndKeepsThoseItCannotLookUp) {
  manager.SetDirectoryListing("", {{"/~VersionArchive", true}, {"/Docs", true}, {"/Photos", true},
                                   {"/Broken", true}});
  manager.SetDirectoryListing("/Docs", {{"/Docs/Old", true}});
  manager.failingFolders = {"/Broken"};
  // Absent, of another letter case, and behind a failing listing.
  DiskPagesSetStrings(disk->archiveConfig.archiveExcludeFolders,
                      {"/Photos", "/Gone", "/docs/old", "/Broken/Kept"});
  disk->ClearModified();
  auto* page = Make<PreviousVersionsPanel>(seams);

  ScriptedDialogs dialogs;
  dialogs.steps.push_back([this](wxDialog* shown) {
    auto* folders = static_cast<PrevVerIgnoreFoldersDialog*>(shown);
    folders->TransferDataToWindow();
    BucketBrowserTreeCtrl* tree = folders->GetTree();
    wxListBox* list = folders->GetList();
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetString(0), "/Photos");
    EXPECT_EQ(list->GetString(1), "/Broken/Kept");
    EXPECT_GE(reports, 1);
    const wxTreeItemId photos = tree->SearchForPath(tree->GetRootItem(), "/Photos");
    const wxTreeItemId docs = tree->SearchForPath(tree->GetRootItem(), "/Docs");
    EXPECT_EQ(tree->GetItemImage(photos), BucketBrowserTreeCtrl::kFolderDeleteImage);
    EXPECT_EQ(tree->GetItemImage(docs), BucketBrowserTreeCtrl::kFolderImage);

    tree->SelectItem(photos);  // listed: only Remove
    EXPECT_EQ(list->GetSelection(), 0);
    EXPECT_TRUE(folders->GetRemoveButton()->IsEnabled());
    EXPECT_FALSE(folders->GetAddButton()->IsEnabled());
    DiskPagesClick(folders->GetRemoveButton(), wxEVT_BUTTON);
    EXPECT_EQ(tree->GetItemImage(photos), BucketBrowserTreeCtrl::kFolderImage);
    EXPECT_EQ(list->GetCount(), 1u);

    tree->SelectItem(docs);  // unlisted: only Add
    EXPECT_EQ(list->GetSelection(), wxNOT_FOUND);
    EXPECT_TRUE(folders->GetAddButton()->IsEnabled());
    EXPECT_FALSE(folders->GetRemoveButton()->IsEnabled());
    DiskPagesClick(folders->GetAddButton(), wxEVT_BUTTON);
    EXPECT_EQ(tree->GetItemImage(docs), BucketBrowserTreeCtrl::kFolderDeleteImage);
    return folders->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
  });
  // Cancel after changes: the list stays.
  dialogs.steps.push_back([](wxDialog* shown) {
    auto* folders = static_cast<PrevVerIgnoreFoldersDialog*>(shown);
    folders->TransferDataToWindow();
    folders->GetList()->Clear();
    return wxID_CANCEL;
  });
  wxWindow* select = page->FindWindow(PreviousVersionsPanel::kSelectFoldersId);
  ASSERT_NE(select, nullptr);
  DiskPagesClick(select, wxEVT_BUTTON);
  EXPECT_EQ(DiskPagesStrings(disk->archiveConfig.archiveExcludeFolders),
            (std::vector<std::string>{"/Broken/Kept", "/Docs"}));
  DiskPagesClick(select, wxEVT_BUTTON);
  EXPECT_EQ(DiskPagesStrings(disk->archiveConfig.archiveExcludeFolders),
            (std::vector<std::string>{"/Broken/Kept", "/Docs"}));
  EXPECT_EQ(dialogs.titles.at(0), "Previous Versions Configuration: Excluded Folders");
  EXPECT_TRUE(dialogs.steps.empty());
}
