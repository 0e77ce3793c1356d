// The assembled setup wizards in their dialog over the fake service: the
// backup, network drive and sync pages driven through the flow as Back and
// Next drive them, and the configuration dialog's pages that start the
// add-online-disk wizard and edit a disk's sync folders.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "config/BackupJobConfig.h"
#include "config/GlobalConfig.h"
#include "monitor/configure/AddBucketPanel.h"
#include "monitor/configure/SyncFolderPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/SyncFoldersMiniPanel.h"
#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"
#include "monitor/wizard/CreateBucketPage.h"
#include "tests/monitor/SetupWizardsFixture.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

BackupDirectoryConfig* WizardFolder(const char* local, const char* remote) {
  auto* folder = new BackupDirectoryConfig();
  folder->directoryName.SetValue(CStr(local));
  folder->basePath.SetValue(CStr(remote));
  return folder;
}

// A click on a row's check box.
void ToggleWizardRow(wxWindow* list, long row) {
  wxListEvent toggle(CheckListToggledEvent, list->GetId());
  toggle.SetEventObject(list);
  toggle.m_itemIndex = row;
  list->GetEventHandler()->ProcessEvent(toggle);
}

}  // namespace

TEST(SetupWizards, BackupPagesPresetThisComputersBackupAndListCommonFoldersOnce) {
  ZORVIK_REQUIRE_WX_APP();
  SetupWizardsFixture f;
  WizardBucket* disk = f.Disk(1, "photos");
  disk->SetBackupJob(true);
  disk->backupJobConfig->backupDirectories.Append(WizardFolder("/srv/data", ""));
  disk->backupVaults = std::make_unique<BackupVaultInfoList>();
  disk->backupVaults->Append(new BackupVaultInfo(CStr("G1"), CStr("C1"), CStr("M1"), CStr("SERVER1"), 1700000000));
  disk->backupVaults->Append(new BackupVaultInfo(CStr("G2"), CStr("C2"), CStr("M2"), CStr("SERVER2"), 1700000000));
  f.wizard->computerName = "SERVER2";
  f.commonFolders = {{0, CStr("/srv/data"), CStr("Data")}, {0, CStr("/home/admin"), CStr("Home")}};
  f.fake.existingFolders = {"/srv/data", "/home/admin"};

  f.wizard->ShowPage(f.pages.backups);
  EXPECT_TRUE(f.pages.backups->GetReplaceRadio()->GetValue());
  EXPECT_EQ(1, f.pages.backups->GetBackupChoice()->GetSelection());
  f.wizard->BackOrNext(true);
  ASSERT_EQ(SetupPage::kBackupSchedule, f.Shown());
  EXPECT_STREQ("G2", disk->replaceBackupGUID.c_str());

  ZVMBackupDirectoryListCtrl* list = f.pages.schedule->GetFolderList();
  ASSERT_EQ(2, list->Rows().GetCount());
  EXPECT_EQ("Home", Str(list->Rows().GetRow(1)->shownName));
  EXPECT_EQ((std::vector<std::string>{"DirectoryExistsUTF8"}), f.fake.Methods({"DirectoryExistsUTF8"}));
  ToggleWizardRow(list, 1);
  f.wizard->BackOrNext(true);
  EXPECT_EQ(SetupPage::kComplete, f.Shown());
  ASSERT_EQ(1, disk->backupJobConfig->backupDirectories.GetCount());
  EXPECT_EQ("/srv/data", Str(disk->backupJobConfig->backupDirectories.GetHead()->directoryName.GetValue()));

  // Shown again, the page lists the job's folders only.
  f.wizard->ShowPage(f.pages.schedule);
  EXPECT_EQ(1, list->Rows().GetCount());
}

TEST(SetupWizards, NetworkDriveRowsTakeTheNextFreeLettersAndRefuseARepeat) {
  ZORVIK_REQUIRE_WX_APP();
  SetupWizardsFixture f(0);
  f.fake.freeDrives = (1u << ('J' - 'A')) | (1u << ('K' - 'A'));
  for (int id : {1, 2}) f.Disk(id, id == 1 ? "photos" : "music")->useAsNetworkDrive = true;

  f.wizard->ShowPage(f.pages.drives);
  const auto* photos = f.pages.drives->GetRow(CStr("photos"));
  const auto* music = f.pages.drives->GetRow(CStr("music"));
  ASSERT_TRUE(photos != nullptr && music != nullptr && photos->letter != nullptr && music->letter != nullptr);
  EXPECT_EQ("J", std::string(photos->letter->GetStringSelection().utf8_str()));
  EXPECT_EQ("K", std::string(music->letter->GetStringSelection().utf8_str()));

  music->letter->SetStringSelection("J");
  f.prompter.messageAnswers = {PromptAnswer::Ok};
  f.wizard->BackOrNext(true);
  EXPECT_EQ(SetupPage::kNetworkDriveSeveral, f.Shown());
  ASSERT_EQ(1u, f.prompter.asked.size());
  EXPECT_EQ("Network Drive Name Conflict", f.prompter.asked[0].caption);

  photos->letter->SetStringSelection("(Disabled)");
  music->letter->SetStringSelection("(Disabled)");
  f.wizard->BackOrNext(true);
  EXPECT_EQ(SetupPage::kComplete, f.Shown());
  EXPECT_STREQ("(Disabled)", f.wizard->buckets.GetHead()->driveLetter.c_str());
}

TEST(SetupWizards, EachSyncTabWritesOnlyItsOwnDiskAndAShowingStartsFromTheSavedLists) {
  ZORVIK_REQUIRE_WX_APP();
  SetupWizardsFixture f;
  WizardBucket* photos = f.Disk(1, "photos");
  WizardBucket* music = f.Disk(2, "music");
  photos->SetSync(true);
  photos->syncFolders->Append(WizardFolder("/home/a/Pictures", "/sync/Pictures"));
  music->SetSync(true);
  music->syncFolders->Append(WizardFolder("/home/a/Music", "/sync/Music"));

  f.wizard->ShowPage(f.pages.syncs);
  ASSERT_EQ(2u, f.pages.syncs->GetNotebook()->GetPageCount());
  SyncFoldersMiniPanel* first = f.pages.syncs->GetTabPanel(0);
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(1, first->GetList()->Rows().GetCount());
  ToggleWizardRow(first->GetList(), 0);
  f.wizard->BackOrNext(true);
  EXPECT_EQ(SetupPage::kComplete, f.Shown());
  EXPECT_EQ(0, photos->syncFolders->GetCount());
  ASSERT_EQ(1, music->syncFolders->GetCount());
  EXPECT_EQ("/home/a/Music", Str(music->syncFolders->GetHead()->directoryName.GetValue()));

  f.wizard->ShowPage(f.pages.syncs);
  EXPECT_EQ(0, f.pages.syncs->GetTabPanel(0)->GetList()->Rows().GetCount());
  EXPECT_EQ(1, f.pages.syncs->GetTabPanel(1)->GetList()->Rows().GetCount());
}

namespace {

class SetupConfigurePages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a";
    services.time = &timers;
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    dialog->Init(&fake);
  }
  void TearDown() override {
    delete dialog;
    PumpPending();
  }

  SetupFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  ZVMConfigureDialog* dialog = nullptr;
};

// Names the new disk and leaves the pages with Next, as a person would,
// then runs the final step; cancelled: the wizard is left on its first page.
int DriveAddBucketWizard(AddBucketWizardRun& run, int& bucketID, bool finish) {
  ZVMAddBucketWizard& wizard = run.GetWizard();
  wizard.ShowPage(run.GetPages().create);
  if (!finish) return kWizardCancel;
  run.GetPages().create->GetNameField()->ChangeValue("photos");
  run.GetPages().create->GetStandardButton()->SetValue(true);
  wizard.BackOrNext(true);
  if (wizard.GetCurrentPage() == nullptr || wizard.GetCurrentPage()->GetPageId() != SetupPage::kComplete) {
    return kWizardCancel;
  }
  wizard.BackOrNext(true);
  const int result = wizard.Finish();
  bucketID = wizard.currentBucket->bucketID;
  return result == 1 ? kWizardOk : kWizardCancel;
}

}  // namespace

TEST_F(SetupConfigurePages, AddBucketRunsTheWizardAndSavesOnlyWhenItFinished) {
  AddBucketPanel panel(dialog, dialog, dialog->GetWorkingCopy());
  panel.CreateControls();
  panel.SetWizardOutlets(&prompter, &feedback);
  prompter.messageAnswers = {PromptAnswer::Yes};

  panel.SetWizardRunner([](AddBucketWizardRun& run, int& id) { return DriveAddBucketWizard(run, id, false); });
  wxCommandEvent click(wxEVT_BUTTON, AddBucketPanel::kAddBucketId);
  panel.OnAddBucket(click);
  EXPECT_TRUE(fake.CallsOf("SaveConfig").empty());
  EXPECT_TRUE(fake.CallsOf("CreateBucket").empty());

  panel.SetWizardRunner([](AddBucketWizardRun& run, int& id) { return DriveAddBucketWizard(run, id, true); });
  panel.OnAddBucket(click);
  EXPECT_TRUE(feedback.reports.empty()) << feedback.reports[0];
  ASSERT_EQ(1u, fake.CallsOf("CreateBucket").size());
  EXPECT_NE(std::string::npos, fake.CallsOf("CreateBucket")[0].arguments[2].find("photos"));
  const auto saves = fake.CallsOf("SaveConfig");
  ASSERT_FALSE(saves.empty());
  EXPECT_EQ("2", saves.back().arguments[0]);
}

TEST_F(SetupConfigurePages, SyncFoldersPageWritesTheTickedRowsAndSwitchesTheCacheCheckOn) {
  BucketConfig* disk = dialog->GetWorkingCopy()->buckets.GetHead();
  ASSERT_NE(nullptr, disk);
  disk->syncConfig.Append(WizardFolder("/home/a/Docs", "/sync/Docs"));
  disk->cacheCheckInterval.SetValue(-1);
  disk->ClearModified();
  SyncFolderPanel panel(dialog, dialog, dialog->GetWorkingCopy(), disk, &prompter);
  panel.CreateControls();
  panel.TransferDataToWindow();
  ASSERT_EQ(1, panel.GetFoldersPanel()->GetList()->Rows().GetCount());
  panel.TransferDataFromWindow();
  EXPECT_EQ(120, disk->cacheCheckInterval.GetValue());
  EXPECT_TRUE(disk->cacheCheckInterval.IsModified());

  disk->cacheCheckInterval.SetValue(-1);
  ToggleWizardRow(panel.GetFoldersPanel()->GetList(), 0);
  panel.TransferDataFromWindow();
  EXPECT_TRUE(disk->syncConfig.IsEmpty());
  EXPECT_EQ(-1, disk->cacheCheckInterval.GetValue());
}
