// The backup pages of an online disk in the configuration dialog on the fake
// service: the simple backup page creating and importing jobs, the job page
// exporting and removing its job, the vault page's deletion and usage link,
// and the statistics dialog polling the service.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/textctrl.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/BackupStats.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/configure/BackupJobPanel.h"
#include "monitor/configure/BackupVaultPanel.h"
#include "monitor/configure/BaseBackupPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BackupVaultStatsDialog.h"
#include "monitor/model/BackupJobFile.h"
#include "tests/support/CStrText.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The fake service with one vault on its disk and scripted statistics.
class BackupPagesManager : public FakeManager {
 public:
  BackupPagesManager() : FakeManager(FakeManager::MakeServiceConfiguration()) {}
  bool AsyncQueryBackupStats(int32_t bucketID, const char* guid, bool startNew, BackupStats& stats) override {
    FakeManager::AsyncQueryBackupStats(bucketID, guid, startNew, stats);
    if (startNew || answers.empty()) return false;
    const bool ready = answers.front();
    answers.pop_front();
    if (ready) stats = result;
    return ready;
  }
  std::deque<bool> answers;
  BackupStats result;
};

void BackupPagesClick(wxWindow* control, wxEventType type) {
  wxCommandEvent clicked(type, control->GetId());
  clicked.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(clicked);
}

class BackupPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a";
    services.time = &timers;
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    seams.prompter = &prompter;
    seams.reporter = [this](int, const ZVException& e, const char* text) {
      reports.push_back(std::string(text) + ": " + Str(e.GetErrorDetails()));
    };
    seams.chooseExportFile = [this](wxWindow*, const CStr& name) -> std::optional<CStr> {
      offeredName = Str(name);
      if (exportPath.empty()) return std::nullopt;
      return CStr(exportPath.c_str());
    };
    AddBackupPageCreators(*dialog, seams);
    ConfigureActionSeams actionSeams;
    actionSeams.prompter = &prompter;
    actionSeams.reporter = seams.reporter;
    actionSeams.askLegacyKeys = [] { return std::optional<CStr>(); };
    dialog->SetActionSeams(actionSeams);
  }
  void TearDown() override {
    delete dialog;
    PumpPending();
  }
  void Open() {
    dialog->Init(&manager);
    disk = dialog->GetWorkingCopy()->buckets.GetHead();
    ASSERT_NE(disk, nullptr);
  }
  std::string WriteJobFile(const char* name, const BackupJobConfig& job) {
    const std::string path = (folder.Path() / name).string();
    WriteBackupJobFile(job, CStr(path.c_str()));
    return path;
  }

  BackupPagesManager manager;
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  ZVMConfigureDialog* dialog = nullptr;
  BucketConfig* disk = nullptr;
  ScriptedPrompter prompter;
  BackupPageSeams seams;
  std::vector<std::string> reports;
  std::string offeredName;
  std::string exportPath;
  ScopedTempFolder folder;
};

}  // namespace

TEST_F(BackupPagesTest, SimplePageCreatesAndImportsJobsOfItsType) {
  Open();
  dialog->SelectPanel(pkSimpleBackup, 1);
  auto* page = dynamic_cast<SimpleBackupPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(page, nullptr);

  // No name: a warning and no job.
  prompter.messageAnswers = {PromptAnswer::Ok};
  BackupPagesClick(page->GetCreateButton(), wxEVT_BUTTON);
  EXPECT_EQ(prompter.asked.back().caption, "No Backup Job name provided");

  // Enter in the name field creates the job as the button does.
  page->GetJobNameField()->ChangeValue("Nightly");
  BackupPagesClick(page->GetJobNameField(), wxEVT_TEXT_ENTER);
  ASSERT_EQ(manager.CallsOf("AddBackupJob").size(), 1u);
  ASSERT_EQ(disk->backupJobs.GetCount(), 1);
  EXPECT_EQ(Str(disk->backupJobs.GetHead()->jobName.GetValue()), "Nightly");
  EXPECT_EQ(disk->backupJobs.GetHead()->backupJobType.GetValue(), bjtFileLevel);
  EXPECT_TRUE(page->GetJobNameField()->GetValue().IsEmpty());
  EXPECT_TRUE(dialog->IsWaitingForRefresh());

  // An exported vault job with scripts: imported as a simple job, the
  // scripts switched off when the person says No.
  BackupJobConfig exported;
  exported.jobName.SetValue(CStr("Blocks"));
  exported.backupJobType.SetValue(bjtBlockBackup);
  exported.scriptsEnabled.SetValue(true);
  exported.preBackupScript.SetValue(CStr("/usr/local/bin/stop-db"));
  const std::string file = WriteJobFile("blocks.xml", exported);
  prompter.textAnswers = {file};
  prompter.messageAnswers = {PromptAnswer::No, PromptAnswer::Ok};
  BackupPagesClick(page->GetImportButton(), wxEVT_BUTTON);
  ASSERT_EQ(disk->backupJobs.GetCount(), 2);
  const BackupJobConfig* imported = disk->backupJobs.GetTail();
  EXPECT_EQ(imported->backupJobType.GetValue(), bjtFileLevel);
  EXPECT_EQ(Str(imported->backupJobGUID.GetValue()), Str(exported.backupJobGUID.GetValue()));
  EXPECT_FALSE(imported->scriptsEnabled.GetValue());
  EXPECT_NE(prompter.asked[prompter.asked.size() - 2].text.find("/usr/local/bin/stop-db"), std::string::npos);
  EXPECT_EQ(prompter.asked.back().text, "Backup Configuration Imported Successfully");

  // A file that is not a job: the error box, nothing added.
  std::ofstream(folder.Path() / "other.xml") << "<BackupJobConfig/>";
  prompter.textAnswers = {(folder.Path() / "other.xml").string()};
  const size_t asked = prompter.asked.size();
  BackupPagesClick(page->GetImportButton(), wxEVT_BUTTON);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Backup Import Error: Unable to locate root XML element in ", 0), 0u) << reports[0];

  // The service refuses the job: its error, no success message.
  exported.scriptsEnabled.SetValue(false);
  prompter.textAnswers = {WriteJobFile("plain.xml", exported)};
  manager.FailMethod("AddBackupJob", 48);
  BackupPagesClick(page->GetImportButton(), wxEVT_BUTTON);
  EXPECT_EQ(disk->backupJobs.GetCount(), 2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].rfind("Error adding new backup job", 0), 0u);
  EXPECT_EQ(prompter.asked.size(), asked + 2);  // the two file questions only
}

TEST_F(BackupPagesTest, JobPageExportsAndRemovesItsJob) {
  auto* job = new BackupJobConfig();
  job->jobName.SetValue(CStr("Nightly"));
  job->backupJobType.SetValue(bjtBlockBackup);
  job->enabled.SetValue(false);
  {
    std::unique_ptr<GlobalConfig> config(manager.GetActiveConfiguration());
    config->buckets.GetHead()->AddBackupJob(job);
    config->buckets.GetHead()->blockBackupGUID.SetValue(CStr("VAULT1"));
    manager.Reconfigure(config.release());
  }
  manager.SetBackupVaults(1, {BackupVaultInfo(CStr("VAULT1"), CStr("C"), CStr("M"), CStr("host1"), 0)});
  Open();
  dialog->SelectPanel(pkBackupJob, 1);
  auto* page = dynamic_cast<BackupJobPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(page, nullptr);
  BackupJobConfig* mine = page->GetJob();
  EXPECT_FALSE(page->GetRunBox()->GetValue());
  EXPECT_NE(page->GetRemoveText()->GetLabel().Find("retention period"), wxNOT_FOUND);
  page->GetRunBox()->SetValue(true);
  EXPECT_TRUE(page->TransferDataFromWindow());
  EXPECT_TRUE(mine->enabled.GetValue());

  // Cancelled: nothing written. Chosen: the file holds the job.
  wxCommandEvent exportClick(wxEVT_BUTTON, BackupJobPanel::kExportId);
  page->ExportBackupJob(exportClick);
  EXPECT_EQ(offeredName, "Nightly.xml");
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
  exportPath = (folder.Path() / "Nightly.xml").string();
  page->ExportBackupJob(exportClick);
  std::unique_ptr<BackupJobConfig> back(ReadBackupJobFile(CStr(exportPath.c_str())));
  EXPECT_EQ(Str(back->backupJobGUID.GetValue()), Str(mine->backupJobGUID.GetValue()));

  // Removal at once, and the vault page is selected after the refresh.
  const int32_t jobID = mine->backupJobID.GetValue();
  dialog->GetWorkingCopy()->ClearModified();
  BackupPagesClick(dialog->GetCurrentPanel()->FindWindow(BackupJobPanel::kRemoveId), wxEVT_BUTTON);
  ASSERT_EQ(manager.CallsOf("RemoveBackupJob").size(), 1u);
  EXPECT_EQ(manager.CallsOf("RemoveBackupJob")[0].arguments[1], std::to_string(jobID));
  dialog->RefreshConfiguration(nullptr);
  EXPECT_NE(dynamic_cast<BackupVaultPanel*>(dialog->GetCurrentPanel()), nullptr);
}

TEST_F(BackupPagesTest, VaultPageDeletesOnlyAfterBothConfirmationsAndShowsUsage) {
  {
    std::unique_ptr<GlobalConfig> config(manager.GetActiveConfiguration());
    BucketConfig* serviceDisk = config->buckets.GetHead();
    serviceDisk->blockBackupGUID.SetValue(CStr("VAULT1"));
    auto* vaultJob = new BackupJobConfig();
    vaultJob->backupJobType.SetValue(bjtBlockBackup);
    serviceDisk->AddBackupJob(vaultJob);
    serviceDisk->AddBackupJob(new BackupJobConfig());
    manager.Reconfigure(config.release());
  }
  manager.SetBackupVaults(1, {BackupVaultInfo(CStr("VAULT1"), CStr("C"), CStr("M"), CStr("host1"), 0)});
  Open();
  dialog->SelectPanel(pkBackupVault, 1);
  auto* page = dynamic_cast<BackupVaultPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->GetRemoveJobsBox(), nullptr);
  ASSERT_NE(page->GetUsageLink(), nullptr);
  EXPECT_EQ(page->GetCreateVaultButton(), nullptr);

  page->GetConfirmationField()->ChangeValue("confirm");
  prompter.messageAnswers = {PromptAnswer::Ok};
  BackupPagesClick(page->GetDeleteButton(), wxEVT_BUTTON);
  EXPECT_EQ(prompter.asked.back().caption, "Confirmation needed");
  EXPECT_TRUE(manager.CallsOf("DeleteBackupVault").empty());

  page->GetConfirmationField()->ChangeValue("CONFIRM");
  page->GetRemoveJobsBox()->SetValue(true);
  prompter.messageAnswers = {PromptAnswer::Ok};
  BackupPagesClick(page->GetDeleteButton(), wxEVT_BUTTON);
  ASSERT_EQ(manager.CallsOf("DeleteBackupVault").size(), 1u);
  EXPECT_EQ(manager.CallsOf("DeleteBackupVault")[0].arguments[1], "VAULT1");
  EXPECT_EQ(manager.CallsOf("RemoveBackupJob").size(), 1u);  // the vault job only
  EXPECT_TRUE(disk->blockBackupGUID.GetValue().IsEmpty());
  EXPECT_TRUE(dialog->IsWaitingForRefresh());

  // The usage link opens the statistics of this vault.
  int shown = 0;
  seams.showStats = [&shown](BackupVaultStatsDialog& stats) {
    ++shown;
    EXPECT_TRUE(stats.IsLoading());
  };
  AddBackupPageCreators(*dialog, seams);
  std::unique_ptr<GlobalConfig> restored(manager.GetActiveConfiguration());
  restored->buckets.GetHead()->blockBackupGUID.SetValue(CStr("VAULT1"));
  dialog->RefreshConfiguration(restored.get());
  dialog->SelectPanel(pkBackupVault, 1);
  page = dynamic_cast<BackupVaultPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->GetUsageLink(), nullptr);
  wxHyperlinkEvent clicked(page->GetUsageLink(), BackupVaultPanel::kUsageId, wxEmptyString);
  page->GetUsageLink()->GetEventHandler()->ProcessEvent(clicked);
  EXPECT_EQ(shown, 1);
  const std::vector<FakeManager::Call> queries = manager.CallsOf("AsyncQueryBackupStats");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].arguments, (std::vector<std::string>{"1", "VAULT1", "true"}));
}

TEST_F(BackupPagesTest, StatisticsDialogPollsUntilTheServiceAnswers) {
  manager.answers = {false, false, true};
  manager.result.currentBackupFiles = 1234567;
  manager.result.currentBackupTotalSize = 1000;
  manager.result.currentBackupBlockSize = 400;
  {
    BackupVaultStatsDialog stats(nullptr, &manager, 1, CStr("VAULT1"), CStr(), seams.reporter);
    EXPECT_TRUE(stats.IsLoading());
    EXPECT_TRUE(stats.GetFilesText(0).StartsWith("Loading... (this may take several minutes)"));
    for (int poll = 0; poll < 2; ++poll) stats.Poll();
    EXPECT_TRUE(stats.IsLoading());
    stats.Poll();
    EXPECT_FALSE(stats.IsLoading());
    EXPECT_EQ(stats.GetFilesText(0), "Total size of current files: 1000 bytes (1,234,567 files)");
    EXPECT_EQ(stats.GetStorageText(0), "Total storage used for current files: 400 bytes (60% compression)");
    EXPECT_TRUE(stats.HasPies());
  }
  // No stored data: texts without pies. A failing poll is shown once and
  // ends the polling.
  manager.answers = {true};
  manager.result = BackupStats();
  {
    BackupVaultStatsDialog stats(nullptr, &manager, 1, CStr("VAULT1"), CStr(), seams.reporter);
    stats.Poll();
    EXPECT_FALSE(stats.HasPies());
    EXPECT_EQ(stats.GetStorageText(2), "Total storage used by Backup Vault: 0 bytes (100% compression)");
  }
  manager.FailMethod("AsyncQueryBackupStats", 109);
  {
    BackupVaultStatsDialog stats(nullptr, &manager, 1, CStr("VAULT1"), CStr(), seams.reporter);
    stats.Poll();
    stats.Poll();
    EXPECT_FALSE(stats.IsLoading());
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(stats.GetFilesText(0), "Unable to query backup vault statistics");
  }
}
