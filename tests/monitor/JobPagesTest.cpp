// A backup job's pages in the configuration dialog on the fake service: the
// schedule page with its mini panel, the options page by job type,
// platform and privilege, and the folder list counting over a scripted
// oracle, with removal and the selection dialog.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/BackupJobConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/configure/BackupOptionsPanel.h"
#include "monitor/configure/BackupSchedulePanel.h"
#include "monitor/configure/WhatToBackupPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMBackupScheduleMiniPanel.h"
#include "net/ZVWebServices.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/FakeSelectionController.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScriptedDialogs.h"
#include "tests/support/monitor/ScriptedJobOracle.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The fake service with a chosen platform and privilege.
class JobPagesManager : public FakeManager {
 public:
  using FakeManager::FakeManager;
  int32_t GetPlatform() override {
    FakeManager::GetPlatform();
    return platform;
  }
  bool HasBackupPrivilege() override {
    FakeManager::HasBackupPrivilege();
    return privilege;
  }
  int32_t platform = 2;
  bool privilege = true;
};

void JobPagesChoose(wxComboBox* list, int index) {
  list->SetSelection(index);
  wxCommandEvent changed(wxEVT_COMBOBOX, list->GetId());
  changed.SetEventObject(list);
  changed.SetInt(index);
  list->GetEventHandler()->ProcessEvent(changed);
}

void JobPagesCheck(wxCheckBox* box, bool value) {
  box->SetValue(value);
  wxCommandEvent clicked(wxEVT_CHECKBOX, box->GetId());
  clicked.SetEventObject(box);
  clicked.SetInt(value ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(clicked);
}

class JobPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a";
    services.time = &timers;
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    dialog->Init(&manager);
    seams.prompter = &prompter;
    seams.makeOracle = [this](BackupJobConfig* copy) {
      delete copy;
      return std::unique_ptr<IBackupJobOracle>(new ScriptedJobOracle(oracle));
    };
    seams.onServiceLost = [this](bool) { ++serviceLost; };
  }
  void TearDown() override {
    delete dialog;
    PumpPending();
  }
  template <class Page, class... Extra>
  Page* Make(BackupJobConfig& job, Extra&&... extra) {
    auto* page = new Page(dialog->GetPageArea(), dialog, dialog->GetWorkingCopy(), nullptr, &job,
                          std::forward<Extra>(extra)...);
    page->CreateControls();
    page->TransferDataToWindow();
    return page;
  }

  JobPagesManager manager{FakeManager::MakeServiceConfiguration()};
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  ZVMConfigureDialog* dialog = nullptr;
  ScriptedPrompter prompter;
  ScriptedJobOracle::Log oracle;
  JobPageSeams seams;
  int serviceLost = 0;
};

TEST_F(JobPagesTest, ScheduleMiniPanelFollowsTheStoredSchedule) {
  struct Case {
    int32_t interval, day, hour, minute;
    int position;
    const char* text;
    bool rowShown;
    int32_t dayOut, hourOut, minuteOut;
  };
  const std::vector<Case> cases = {
      {5, 3, 14, 30, 58, "2:30 PM", true, 0, 14, 30},
      {5, 0, 9, 50, 39, "9:45 AM", true, 0, 9, 45},
      {6, 6, 23, 30, 167, "Saturday 11:00 PM", true, 6, 23, 0},
      {3, 2, 10, 0, 40, "10:00 AM", false, 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BackupJobConfig job;
    job.schedule.interval.SetValue(static_cast<BackupInterval>(c.interval));
    job.schedule.dayOfWeek.SetValue(c.day);
    job.schedule.hourOfDay.SetValue(c.hour);
    job.schedule.minOfHour.SetValue(c.minute);
    auto* page = Make<BackupSchedulePanel>(job);
    ZVMBackupScheduleMiniPanel* mini = page->GetSchedulePanel();
    EXPECT_EQ(mini->GetSlider()->GetValue(), c.position);
    EXPECT_EQ(mini->IsTimeRowShown(), c.rowShown);
    if (c.rowShown) {
      EXPECT_EQ(mini->GetTimeText()->GetLabel().utf8_string(), c.text);
    }
    page->TransferDataFromWindow();
    EXPECT_EQ(job.schedule.interval.GetNumber(), c.interval);
    EXPECT_EQ(job.schedule.dayOfWeek.GetValue(), c.dayOut);
    EXPECT_EQ(job.schedule.hourOfDay.GetValue(), c.hourOut);
    EXPECT_EQ(job.schedule.minOfHour.GetValue(), c.minuteOut);
    // Applied again unchanged: nothing marked.
    job.ClearModified();
    page->TransferDataFromWindow();
    EXPECT_FALSE(job.IsModified());
    page->Destroy();
  }

  // Week at Saturday 6:00 PM switched to Day: clamped to the day's last quarter.
  BackupJobConfig job;
  job.schedule.interval.SetValue(biWeekly);
  job.schedule.dayOfWeek.SetValue(6);
  job.schedule.hourOfDay.SetValue(18);
  auto* page = Make<BackupSchedulePanel>(job);
  ZVMBackupScheduleMiniPanel* mini = page->GetSchedulePanel();
  EXPECT_EQ(mini->GetSlider()->GetValue(), 162);
  JobPagesChoose(mini->GetIntervalList(), 5);
  EXPECT_EQ(mini->GetSlider()->GetValue(), 95);
  EXPECT_EQ(mini->GetTimeText()->GetLabel().utf8_string(), "11:45 PM");
  // Position 0 of Week.
  JobPagesChoose(mini->GetIntervalList(), 6);
  mini->GetSlider()->SetValue(0);
  wxScrollEvent moved(wxEVT_SCROLL_CHANGED, ZVMBackupScheduleMiniPanel::kSliderId, 0);
  moved.SetEventObject(mini->GetSlider());
  mini->GetSlider()->GetEventHandler()->ProcessEvent(moved);
  EXPECT_EQ(mini->GetTimeText()->GetLabel().utf8_string(), "Sunday 12:00 AM");
  page->Destroy();
}

TEST_F(JobPagesTest, SchedulePageTimeLimitAndMissedRuns) {
  {
    SCOPED_TRACE("vault job: no time-limit row, maxBackupMin untouched");
    BackupJobConfig job;
    job.backupJobType.SetValue(bjtBlockBackup);
    job.maxBackupMin.SetValue(120);
    job.ClearModified();
    auto* page = Make<BackupSchedulePanel>(job);
    EXPECT_EQ(page->GetTimeLimitBox(), nullptr);
    EXPECT_EQ(page->GetTimeLimitHours(), nullptr);
    page->TransferDataFromWindow();
    EXPECT_FALSE(job.maxBackupMin.IsModified());
    page->Destroy();
  }
  {
    SCOPED_TRACE("no limit: clear box, 8; ticking writes 480; defaults shown");
    BackupJobConfig job;
    auto* page = Make<BackupSchedulePanel>(job);
    EXPECT_FALSE(page->GetTimeLimitBox()->GetValue());
    EXPECT_EQ(page->GetTimeLimitHours()->GetValue(), 8);
    EXPECT_EQ(page->GetMissedTimeChoice()->GetValue().utf8_string(), "Backup at the next scheduled time");
    EXPECT_TRUE(page->GetWakeBox()->GetValue());
    EXPECT_TRUE(page->GetMissedTimePanel()->IsEnabled());
    JobPagesCheck(page->GetTimeLimitBox(), true);
    page->TransferDataFromWindow();
    EXPECT_EQ(job.maxBackupMin.GetValue(), 480);
    // "Manual only" disables the missed-time panel at once.
    JobPagesChoose(page->GetSchedulePanel()->GetIntervalList(), 0);
    EXPECT_FALSE(page->GetMissedTimePanel()->IsEnabled());
    JobPagesChoose(page->GetSchedulePanel()->GetIntervalList(), 2);
    EXPECT_TRUE(page->GetMissedTimePanel()->IsEnabled());
    page->Destroy();
  }
  {
    SCOPED_TRACE("90 minutes: 1 hour, written back as 60 and marked");
    BackupJobConfig job;
    job.maxBackupMin.SetValue(90);
    job.ClearModified();
    auto* page = Make<BackupSchedulePanel>(job);
    EXPECT_EQ(page->GetTimeLimitHours()->GetValue(), 1);
    page->TransferDataFromWindow();
    EXPECT_EQ(job.maxBackupMin.GetValue(), 60);
    EXPECT_TRUE(job.maxBackupMin.IsModified());
    page->Destroy();
  }
}

TEST_F(JobPagesTest, OptionsPageByTypePlatformAndPrivilege) {
  for (int32_t type : {0, 1}) {
    for (int32_t platform : {0, 2}) {
      for (bool privilege : {true, false}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " platform " << platform << " privilege "
                                        << privilege);
        manager.platform = platform;
        manager.privilege = privilege;
        BackupJobConfig job;
        job.backupJobType.SetValue(static_cast<BackupJobType>(type));
        auto* page = Make<BackupOptionsPanel>(job, seams);
        EXPECT_EQ(page->GetRemoveDeletedBox() != nullptr, type == 0);
        EXPECT_EQ(page->GetCustomSettingsButton() != nullptr, type == 0);
        EXPECT_EQ(page->GetExpireBox() != nullptr, type == 1);
        EXPECT_EQ(page->GetUploadsSpin() != nullptr, type == 1);
        ASSERT_EQ(page->GetInUseBox() != nullptr, platform == 0);
        if (platform == 0) {
          EXPECT_EQ(page->GetInUseBox()->IsEnabled(), privilege);
          EXPECT_EQ(page->GetInUseBox()->GetLabel().utf8_string(),
                    privilege ? kInUseFilesLabel : kInUseFilesNoPrivilegeLabel);
          EXPECT_EQ(page->GetInUseBox()->GetValue(), privilege);
        }
        EXPECT_TRUE(page->TransferDataFromWindow());
        EXPECT_EQ(job.useSnapshots.GetValue(), platform != 0 || privilege);
        page->Destroy();
      }
    }
  }
}

TEST_F(JobPagesTest, OptionsPageRetentionScriptsAndReporting) {
  BackupJobConfig job;
  job.backupJobType.SetValue(bjtBlockBackup);
  job.archiveCleanupConfig.archiveDuration.SetValue(-1);
  auto* page = Make<BackupOptionsPanel>(job, seams);
  EXPECT_FALSE(page->GetExpireBox()->GetValue());
  EXPECT_EQ(page->GetDaysSpin()->GetValue(), 60);
  EXPECT_EQ(page->GetUploadsSpin()->GetValue(), 1);
  EXPECT_EQ(page->GetReportingChoice()->GetSelection(), 2);
  EXPECT_FALSE(page->GetScriptsBox()->GetValue());
  EXPECT_FALSE(page->GetConfigureScriptsButton()->IsEnabled());
  JobPagesCheck(page->GetScriptsBox(), true);
  EXPECT_TRUE(page->GetConfigureScriptsButton()->IsEnabled());
  JobPagesCheck(page->GetExpireBox(), true);
  EXPECT_TRUE(page->TransferDataFromWindow());
  EXPECT_EQ(job.archiveCleanupConfig.archiveDuration.GetValue(), 60);
  EXPECT_TRUE(job.scriptsEnabled.GetValue());

  page->GetReportingChoice()->SetSelection(wxNOT_FOUND);
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_FALSE(page->TransferDataFromWindow());
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_EQ(prompter.asked[0].text, "Please make a backup reporting selection.");
  EXPECT_EQ(prompter.asked[0].caption, "Message");
  EXPECT_EQ(page->GetReportingLink()->GetURL().utf8_string(),
            "https://" + Str(ZVWebServices::GetAccountServiceHost()) + "/secure/account/backupreporting.aspx");
  page->Destroy();
}

TEST_F(JobPagesTest, FolderListCountsRemovesAndStops) {
  BackupJobConfig job;
  for (const char* name : {"/srv/A", "/srv/B"}) {
    auto* folder = new BackupDirectoryConfig();
    folder->directoryName.SetValue(name);
    job.AddBackupDirectory(folder);
  }
  oracle.answers = {{true, 1, 10}, {true, 2, 20}, {false, 3, 30}, {false, 4, 40}};
  auto* page = Make<WhatToBackupPanel>(job, seams);
  wxListCtrl* list = page->GetFolderList();
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_TRUE(page->GetCountTimer().IsRunning());
  std::vector<std::string> aFiles;
  for (int tick = 0; tick < 3; ++tick) {
    page->CountStep();
    aFiles.push_back(list->GetItemText(0, 1).utf8_string());
    EXPECT_EQ(list->GetItemText(1, 1).utf8_string(), "");
    EXPECT_EQ(page->GetTotalLabel()->GetLabel().utf8_string(), "");
  }
  EXPECT_EQ(aFiles, (std::vector<std::string>{"1", "2", "3"}));
  page->CountStep();
  EXPECT_EQ(list->GetItemText(1, 1).utf8_string(), "4");
  EXPECT_EQ(list->GetItemText(1, 2).utf8_string(), "40 bytes");
  EXPECT_EQ(page->GetTotalLabel()->GetLabel().utf8_string(), "Total Backup Size: 7 files (70 bytes)");
  EXPECT_FALSE(page->GetCountTimer().IsRunning());

  // Removing the first folder: at once, and counting starts again.
  list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  oracle.calls.clear();
  ClickButton(page, WhatToBackupPanel::kRemoveFolderId);
  EXPECT_EQ(job.backupDirectories.GetCount(), 1);
  EXPECT_TRUE(job.backupDirectories.IsListModified());
  ASSERT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(list->GetItemText(0, 0).utf8_string(), "/srv/B");
  EXPECT_EQ(page->GetTotalLabel()->GetLabel().utf8_string(), "");
  EXPECT_EQ(oracle.calls, (std::vector<std::string>{"start /srv/B"}));
  EXPECT_TRUE(page->GetCountTimer().IsRunning());

  // A failing step: one call, the timer stops, the service-lost path.
  oracle.calls.clear();
  oracle.failCode = 109;
  page->CountStep();
  EXPECT_EQ(oracle.calls.size(), 1u);
  EXPECT_FALSE(page->GetCountTimer().IsRunning());
  EXPECT_EQ(serviceLost, 1);

  // Leaving the page cancels the enumeration.
  oracle.failCode = 0;
  oracle.calls.clear();
  page->TransferDataToWindow();
  EXPECT_TRUE(page->GetCountTimer().IsRunning());
  page->TransferDataFromWindow();
  EXPECT_FALSE(page->GetCountTimer().IsRunning());
  EXPECT_EQ(oracle.calls.back(), "cancel");
  page->Destroy();
}

TEST_F(JobPagesTest, SelectionDialogReplacesFoldersOnlyOnOk) {
  BackupJobConfig job;
  auto* folder = new BackupDirectoryConfig();
  folder->directoryName.SetValue("/srv/A");
  job.AddBackupDirectory(folder);
  auto log = std::make_shared<FakeSelectionController::Log>();
  seams.selection.prompter = &prompter;
  seams.selection.makeController = [log] {
    return std::unique_ptr<IBackupSelectionController>(new FakeSelectionController(log));
  };
  auto* page = Make<WhatToBackupPanel>(job, seams);
  page->GetFolderList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  ScriptedDialogs dialogs;
  dialogs.steps = {[](wxDialog*) { return wxID_CANCEL; }};
  ClickButton(page, WhatToBackupPanel::kChangeFoldersId);
  EXPECT_EQ(dialogs.titles, (std::vector<std::string>{"Select Folders for Backup"}));
  EXPECT_EQ(job.backupDirectories.GetCount(), 1);

  // OK: the job takes the dialog's result (here: no folders).
  dialogs.steps = {[](wxDialog*) { return wxID_OK; }};
  ClickButton(page, WhatToBackupPanel::kChangeFoldersId);
  EXPECT_EQ(job.backupDirectories.GetCount(), 0);
  EXPECT_TRUE(job.backupDirectories.IsListModified());
  EXPECT_EQ(page->GetFolderList()->GetItemCount(), 0);
  const std::vector<std::string> calls = log->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateBackupJobConfig"), 1) << "asked only after OK";
  page->Destroy();
}

}  // namespace
