// The backup pages on the real program as a configured service with an
// advanced online disk on the storage peer: a job created on the simple
// backup page reaches the service's settings file, and its exported file
// imported on the vault page becomes a vault job with the same GUID.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "monitor/configure/BackupJobPanel.h"
#include "monitor/configure/BackupPageSeams.h"
#include "monitor/configure/BackupVaultPanel.h"
#include "monitor/configure/BaseBackupPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "tests/monitor/service/PeerServiceFixture.h"
#include "support/ScopedTempFolder.h"
#include "support/monitor/ManualTimerSource.h"
#include "support/monitor/ScriptedPrompter.h"

namespace {

constexpr const char* kBackupPagesBucket = "zv2-77777777777777777777777777777777-us";

class BackupPagesOnTheService : public MonitorOnPeerService {
 protected:
  void SetUp() override {
    MonitorOnPeerService::SetUp();
    if (IsSkipped()) return;
    EnsureBucket(kBackupPagesBucket);
    MakeService("p");
  }
};

void ClickBackupPageButton(wxWindow* button) {
  wxCommandEvent clicked(wxEVT_BUTTON, button->GetId());
  clicked.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(clicked);
}

}  // namespace

TEST_F(BackupPagesOnTheService, CreatedJobIsSavedAndItsExportImportsAsAVaultJob) {
  std::unique_ptr<GlobalConfig> settings = AdvancedDiskSettings(kBackupPagesBucket, "cache/");
  settings->useFileSystemDriver.SetValue(false);
  service->WriteSettings(*settings);
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  ScopedTempFolder folder;
  const std::string exported = folder / "Nightly.xml";
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    ManualTimerSource timers;
    ZVMConfigureDialogServices services;
    services.time = &timers;
    WindowPtr<ZVMConfigureDialog> dialog(
        new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services));
    dialog->Init(&link->Manager());
    ScriptedPrompter prompter;
    std::vector<std::string> reports;
    BackupPageSeams seams;
    seams.prompter = &prompter;
    seams.reporter = [&reports](int, const ZVException& e, const char* text) {
      reports.push_back(std::string(text) + ": " + e.GetErrorDetails().c_str());
    };
    seams.chooseExportFile = [&exported](wxWindow*, const CStr&) { return std::optional<CStr>(exported.c_str()); };
    AddBackupPageCreators(*dialog, seams);
    ConfigureActionSeams actionSeams;
    actionSeams.prompter = &prompter;
    actionSeams.reporter = seams.reporter;
    actionSeams.askLegacyKeys = [] { return std::optional<CStr>(); };
    dialog->SetActionSeams(actionSeams);
    dialog->Show();
    // Calls through the link come from one thread at a time: the lister of
    // the accounts' disks first.
    ASSERT_TRUE(PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)));
    const int32_t bucketID = dialog->GetWorkingCopy()->buckets.GetHead()->bucketID.GetValue();

    dialog->SelectPanel(pkSimpleBackup, bucketID);
    auto* simple = dynamic_cast<SimpleBackupPanel*>(dialog->GetCurrentPanel());
    ASSERT_NE(simple, nullptr);
    simple->GetJobNameField()->ChangeValue("Nightly");
    ClickBackupPageButton(simple->GetCreateButton());
    ASSERT_TRUE(reports.empty()) << reports[0];
    // The service's answer, as the main window hands it over.
    dialog->RefreshConfiguration(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)));
    EXPECT_NE(dynamic_cast<SimpleBackupPanel*>(dialog->GetCurrentPanel()), nullptr);

    dialog->SelectPanel(pkBackupJob, bucketID);
    auto* jobPage = dynamic_cast<BackupJobPanel*>(dialog->GetCurrentPanel());
    ASSERT_NE(jobPage, nullptr);
    ClickBackupPageButton(jobPage->FindWindow(BackupJobPanel::kExportId));
    ASSERT_TRUE(reports.empty()) << reports[0];

    dialog->SelectPanel(pkBackupVault, bucketID);
    auto* vault = dynamic_cast<BackupVaultPanel*>(dialog->GetCurrentPanel());
    ASSERT_NE(vault, nullptr);
    ASSERT_NE(vault->GetImportButton(), nullptr);
    prompter.textAnswers = {exported};
    prompter.messageAnswers = {PromptAnswer::Ok};
    ClickBackupPageButton(vault->GetImportButton());
    ASSERT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ(prompter.asked.back().text, "Backup Configuration Imported Successfully");
    dialog->RefreshConfiguration(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)));
    // OK: the main window persists once more, which saves the settings.
    dialog->PersistConfigChanges(0, 0);
  }
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(saved, nullptr);
  const BucketConfig* disk = saved->buckets.GetHead();
  ASSERT_NE(disk, nullptr);
  ASSERT_EQ(disk->backupJobs.GetCount(), 2);
  const BackupJobConfig* created = disk->backupJobs.GetHead();
  const BackupJobConfig* imported = disk->backupJobs.GetTail();
  EXPECT_EQ(created->jobName.GetValue().View(), "Nightly");
  EXPECT_EQ(created->backupJobType.GetValue(), bjtFileLevel);
  EXPECT_EQ(imported->jobName.GetValue().View(), "Nightly");
  EXPECT_EQ(imported->backupJobType.GetValue(), bjtBlockBackup);
  EXPECT_EQ(imported->backupJobGUID.GetValue().View(), created->backupJobGUID.GetValue().View());
  EXPECT_NE(imported->backupJobID.GetValue(), created->backupJobID.GetValue());
  EXPECT_TRUE(service->Stop());
}
