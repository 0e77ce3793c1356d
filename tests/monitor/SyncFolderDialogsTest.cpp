// The sync-folder windows on a fake service: the options dialog's checks
// and what OK writes, the remote folder dialog's modes, the mini panel's
// rows, ticks and added folders, and the path validator (the rules
// themselves are tested in model/SyncFolderRowsTest.cpp).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "monitor/dialogs/SyncFoldersMiniPanel.h"
#include "monitor/dialogs/ZVMPathValidator.h"
#include "monitor/selection/FileTypesList.h"
#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"
#include "monitor/selection/ZVMRemoteSyncFolderDialog.h"
#include "monitor/selection/ZVMSyncFolderOptionsDialog.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedDialogs.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The service's machine for the sync windows: its platform, its folders
// (made by CreateLocalDirectory) and one online disk mounted at /mnt/disk.
class SyncWindowsManager : public FakeManager {
 public:
  explicit SyncWindowsManager(int32_t platform, std::set<std::string> folders = {})
      : FakeManager(MakeSyncServiceConfiguration()), platform_(platform), folders_(std::move(folders)) {}
  int32_t GetPlatform() override {
    FakeManager::GetPlatform();
    return platform_;
  }
  bool DirectoryExistsUTF8(const char* path) override {
    FakeManager::DirectoryExistsUTF8(path);
    return folders_.count(path) != 0;
  }
  bool CreateLocalDirectory(const char* path) override {
    FakeManager::CreateLocalDirectory(path);
    folders_.insert(path);
    return true;
  }

 private:
  static GlobalConfig* MakeSyncServiceConfiguration() {
    GlobalConfig* config = FakeManager::MakeServiceConfiguration();
    config->buckets.GetHead()->networkDrive.mountPath.SetValue(CStr("/mnt/disk"));
    return config;
  }
  int32_t platform_;
  std::set<std::string> folders_;
};

std::vector<std::string> SyncCallArguments(const FakeManager& manager, const char* method) {
  std::vector<std::string> out;
  for (const FakeManager::Call& call : manager.CallsOf(method)) out.push_back(call.arguments.at(0));
  return out;
}

std::vector<std::string> SyncRowTexts(SyncFoldersList* list) {
  std::vector<std::string> texts;
  for (long row = 0; row < list->GetItemCount(); ++row) {
    texts.push_back(list->OnGetItemText(row, 0).ToStdString() + "|" + list->OnGetItemText(row, 1).ToStdString() +
                    "|" + std::to_string(list->OnGetItemImage(row)));
  }
  return texts;
}

BackupDirectoryConfig* SyncFolderConfig(const char* basePath, const char* local) {
  auto* folder = new BackupDirectoryConfig();
  folder->basePath.SetValue(CStr(basePath));
  folder->directoryName.SetValue(CStr(local));
  return folder;
}

}  // namespace

TEST(SyncFolderWindows, OptionsDialogCreatesTheFolderOnTheServiceAndWritesTheConfig) {
  ZORVIK_REQUIRE_WX_APP();
  SyncWindowsManager manager(2, {"/", "/srv", "/srv/other"});
  ScriptedPrompter prompter;
  BackupDirectoryRows rows;
  rows.SetDirectory(SyncFolderConfig("/sync/Docs", "/srv/docs"));
  BackupDirectoryConfig folder;
  folder.includeType.SetValue(noFiles);
  folder.excludeDirectories.SetValues([] {
    ZorvikStringArray groups;
    groups.Add("GROUP-5");
    return groups;
  }());

  auto* dialog = new ZVMSyncFolderOptionsDialog(nullptr, wxID_ANY, "Sync Folder Configuration");
  dialog->Init(&manager, &folder, &rows, 1, true, &prompter);
  dialog->TransferDataToWindow();
  EXPECT_EQ(dialog->WhatToSyncChoice()->GetSelection(), wxNOT_FOUND);  // includeType 4: no choice
  EXPECT_FALSE(dialog->TypesAreaShown());

  // The remote name follows the local folder, with the service's separator.
  dialog->LocalFolderText()->SetValue("/srv/new/Photos");
  EXPECT_EQ(dialog->RemoteNameText()->GetValue(), "Photos");

  // A folder inside the online disk's drive is refused before anything is made.
  dialog->LocalFolderText()->SetValue("/mnt/disk/Photos");
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_FALSE(dialog->TransferDataFromWindow());
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_EQ(prompter.asked[0].text, "Please choose a local folder to synchronize. Network drives are not supported.");

  // Nested in another sync folder's remote path: refused, entries kept.
  dialog->LocalFolderText()->ChangeValue("/srv/other");
  dialog->RemoteNameText()->ChangeValue("/sync/Docs/Old");
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_FALSE(dialog->TransferDataFromWindow());
  EXPECT_EQ(prompter.asked.back().caption, "Cannot nest sync folders");
  EXPECT_EQ(dialog->LocalFolderText()->GetValue(), "/srv/other");
  EXPECT_EQ(dialog->RemoteNameText()->GetValue(), "/sync/Docs/Old");
  EXPECT_TRUE(folder.directoryName.IsEmpty());  // nothing written yet

  dialog->LocalFolderText()->SetValue("/srv/new/Photos");
  EXPECT_EQ(dialog->RemoteNameText()->GetValue(), "Photos");
  dialog->WhatToSyncChoice()->SetSelection(2);
  wxCommandEvent changed(wxEVT_COMBOBOX, ZVMSyncFolderOptionsDialog::kWhatToSyncId);
  dialog->OnWhatToSyncChanged(changed);
  EXPECT_TRUE(dialog->TypesAreaShown());
  wxListEvent toggle(CheckListToggledEvent, FileTypesList::kId);
  toggle.m_itemIndex = 0;  // group 1
  dialog->OnFileTypeToggled(toggle);
  dialog->HowToSyncChoice()->SetSelection(1);
  prompter.messageAnswers = {PromptAnswer::Ok};  // create the missing folder
  EXPECT_TRUE(dialog->TransferDataFromWindow());
  EXPECT_EQ(prompter.asked.back().caption, "Missing Local Sync Folder");

  // "/srv" existed: only the missing levels were made, on the service.
  EXPECT_EQ(SyncCallArguments(manager, "CreateLocalDirectory"),
            (std::vector<std::string>{"/srv/new", "/srv/new/Photos"}));
  EXPECT_EQ(Str(folder.directoryName.GetValue()), "/srv/new/Photos");
  EXPECT_EQ(Str(folder.basePath.GetValue()), "/sync/Photos");
  EXPECT_EQ(folder.includeType.GetValue(), allExceptFileTypes);
  EXPECT_EQ(folder.syncDirection.GetValue(), dsLocalToOnline);
  EXPECT_EQ(Str(folder.excludeDirectories.GetValues().Join(",")), "GROUP-1,GROUP-5");
  dialog->Destroy();
}

TEST(SyncFolderWindows, RemoteFolderDialogModesAndAdvancedPick) {
  ZORVIK_REQUIRE_WX_APP();
  SyncWindowsManager manager(0);
  ScriptedPrompter prompter;
  for (const char* path : {"/sync/docs", "docs"}) {
    ZVMRemoteSyncFolderDialog remote(nullptr, wxID_ANY, "Remote Sync Folder");
    remote.Init(&manager, 1, CStr(path), &prompter);
    remote.TransferDataToWindow();
    const bool pathMode = path[0] == '/';
    EXPECT_EQ(remote.PathRadio()->GetValue(), pathMode) << path;
    EXPECT_EQ(remote.BrowseButton()->IsEnabled(), pathMode) << path;
    EXPECT_EQ((pathMode ? remote.PathText() : remote.NameText())->GetValue(), path);
  }

  // "Advanced..." in the options dialog: a picked path shows by its name
  // under "/sync", and the remote name stops following the local folder.
  BackupDirectoryConfig folder;
  auto* dialog = new ZVMSyncFolderOptionsDialog(nullptr, wxID_ANY, "Sync Folder Configuration");
  dialog->Init(&manager, &folder, nullptr, 1, true, &prompter);
  dialog->TransferDataToWindow();
  dialog->LocalFolderText()->SetValue("E:\\");
  EXPECT_EQ(dialog->RemoteNameText()->GetValue(), "e");
  ScriptedDialogs dialogs;
  dialogs.steps.push_back([](wxDialog* shown) {
    auto* remote = static_cast<ZVMRemoteSyncFolderDialog*>(shown);
    remote->TransferDataToWindow();
    EXPECT_EQ(remote->NameText()->GetValue(), "e");
    remote->PathRadio()->SetValue(true);
    remote->PathText()->ChangeValue("/sync/Docs/Old");
    return remote->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
  });
  wxCommandEvent click(wxEVT_BUTTON, ZVMSyncFolderOptionsDialog::kAdvancedId);
  dialog->OnAdvanced(click);
  EXPECT_EQ(dialog->RemoteNameText()->GetValue(), "Docs/Old");
  EXPECT_FALSE(dialog->FollowsLocalFolder());
  dialog->LocalFolderText()->SetValue("C:\\Other");
  EXPECT_EQ(dialog->RemoteNameText()->GetValue(), "Docs/Old");
  dialog->Destroy();
}

TEST(SyncFolderWindows, MiniPanelMergesTicksAndAdds) {
  ZORVIK_REQUIRE_WX_APP();
  SyncWindowsManager manager(0, {"C:\\", "C:\\Photos", "C:\\Work"});
  manager.SetDirectoryListing("/sync", {{"/sync/Photos", true},
                                        {"/sync/photos", true},
                                        {"/sync/Shared", true},
                                        {"/sync/readme.txt", false},
                                        {"/sync/..", true}});
  ScriptedPrompter prompter;
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "sync folders");
  auto* panel = new SyncFoldersMiniPanel(frame, &prompter);
  frame->Show();
  ConfigList<BackupDirectoryConfig> configured("syncConfig");
  configured.Append(SyncFolderConfig("/sync/Photos/", "C:\\Photos"));
  panel->SetSyncFolders(&manager, 1, configured);
  SyncFoldersList* list = panel->GetList();
  EXPECT_EQ(SyncRowTexts(list),
            (std::vector<std::string>{"Photos|C:\\Photos|1", "Shared||0", "photos||0"}));
  EXPECT_FALSE(panel->OptionsButton()->IsEnabled());

  ScriptedDialogs dialogs;
  // Ticking a row without a local folder opens the dialog; cancelled, it stays unticked.
  dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
  wxListEvent toggle(CheckListToggledEvent, SyncFoldersMiniPanel::kListId);
  toggle.m_itemIndex = 1;
  panel->OnItemCheckToggled(toggle);
  EXPECT_EQ(list->OnGetItemImage(1), 0);
  // Given a local folder, it becomes ticked.
  dialogs.steps.push_back([](wxDialog* shown) {
    auto* options = static_cast<ZVMSyncFolderOptionsDialog*>(shown);
    options->TransferDataToWindow();
    EXPECT_FALSE(options->AdvancedButton()->IsEnabled());
    options->LocalFolderText()->ChangeValue("C:\\Work");
    return options->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
  });
  panel->OnItemCheckToggled(toggle);
  EXPECT_EQ(list->OnGetItemText(1, 1), "C:\\Work");
  EXPECT_EQ(list->OnGetItemImage(1), 1);

  // A cancelled add adds nothing; an accepted one adds a ticked row.
  wxCommandEvent click(wxEVT_BUTTON, SyncFoldersMiniPanel::kAddId);
  dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
  panel->OnAddSyncFolder(click);
  EXPECT_EQ(list->GetItemCount(), 3);
  prompter.messageAnswers = {PromptAnswer::Ok};
  dialogs.steps.push_back([](wxDialog* shown) {
    auto* options = static_cast<ZVMSyncFolderOptionsDialog*>(shown);
    options->TransferDataToWindow();
    options->LocalFolderText()->SetValue("C:\\Music");  // missing: created on OK
    return options->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
  });
  panel->OnAddSyncFolder(click);
  EXPECT_EQ(SyncRowTexts(list), (std::vector<std::string>{"Music|C:\\Music|1", "Photos|C:\\Photos|1",
                                                          "Shared|C:\\Work|1", "photos||0"}));
  EXPECT_EQ(SyncCallArguments(manager, "CreateLocalDirectory"), (std::vector<std::string>{"C:\\Music"}));

  ConfigList<BackupDirectoryConfig> saved("syncConfig");
  list->SaveToConfigList(saved);
  EXPECT_EQ(saved.GetCount(), 3);
  EXPECT_TRUE(dialogs.steps.empty());
  frame->Destroy();
}

TEST(SyncFolderWindows, PathValidatorRefusesAndRefocuses) {
  ZORVIK_REQUIRE_WX_APP();
  SyncWindowsManager manager(0, {"C:\\Data"});
  ScriptedPrompter prompter;
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "validator");
  auto* field = new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                               ZVMPathValidator(ZVMPathValidator::kNoForbiddenCharacters, &manager, &prompter));
  auto* folder = new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                ZVMPathValidator(ZVMPathValidator::kExistingFolder, &manager, &prompter));
  for (const char* good : {"C:\\Data\\x", ""}) {
    field->ChangeValue(good);
    EXPECT_TRUE(field->GetValidator()->Validate(frame)) << good;
  }
  prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok};
  field->ChangeValue("C:\\Da*ta");
  EXPECT_FALSE(field->GetValidator()->Validate(frame));
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_EQ(prompter.asked[0].text, "C:\\Da*ta: Path cannot contain any of: :?*\"<>");
  EXPECT_EQ(prompter.asked[0].caption, "Path Validation Error");

  folder->ChangeValue("C:\\Data");
  EXPECT_TRUE(folder->GetValidator()->Validate(frame));
  folder->ChangeValue("C:\\Missing");
  EXPECT_FALSE(folder->GetValidator()->Validate(frame));
  EXPECT_EQ(prompter.asked.back().text, "C:\\Missing: Path does not exist.");
  EXPECT_EQ(SyncCallArguments(manager, "DirectoryExistsUTF8"), (std::vector<std::string>{"C:\\Data", "C:\\Missing"}));
  frame->Destroy();
}
