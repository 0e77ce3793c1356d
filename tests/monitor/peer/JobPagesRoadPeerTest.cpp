// A backup job's pages in the configuration dialog on the real service on
// the object-storage peer: the folder list counts the job's tree through
// the service's job oracle, and a weekly schedule chosen on the schedule
// page reaches the settings file after OK.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <memory>
#include <regex>
#include <string>

#include "ServicePeerFixture.h"
#include "config/GlobalConfig.h"
#include "monitor/configure/BackupSchedulePanel.h"
#include "monitor/configure/WhatToBackupPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMBackupScheduleMiniPanel.h"
#include "service/ServiceStatusFile.h"
#include "support/ClosedPort.h"
#include "support/MonitorServiceLink.h"
#include "support/monitor/ManualTimerSource.h"
#include "support/monitor/WxTestApp.h"

namespace {

using namespace service_peer;

// The value of the first element named tag inside the job's schedule (a
// changed item carries attributes).
int ScheduleValueInSettings(const std::string& text, const char* tag) {
  const size_t schedule = text.find("<schedule");
  if (schedule == std::string::npos) return -1;
  std::smatch found;
  const std::string rest = text.substr(schedule);
  if (!std::regex_search(rest, found, std::regex(std::string("<") + tag + "[^>]*>(-?[0-9]+)</" + tag + ">"))) return -1;
  return std::stoi(found[1].str());
}

class JobPagesRoadTest : public ServicePeerFixture {};

TEST_F(JobPagesRoadTest, FolderCountsShowAndAWeeklyScheduleIsSaved) {
  ZORVIK_REQUIRE_WX_APP();
  int written = 0;
  for (const char* name : {"alpha", "beta", "gamma"}) {
    const int count = written == 0 ? 334 : 333;
    for (int i = 0; i < count; ++i) WriteText(Tree() / name / ("f" + std::to_string(i) + ".txt"), "x");
    written += count;
  }
  ASSERT_EQ(written, 1000);
  WriteEndpoints();
  WriteSettings();
  if (HasFatalFailure()) return;
  const int port = ClosedPort();
  ASSERT_TRUE(service.Start({"--pseudoservice", "--settings=" + Own("settings.xml").string(), "--localEndpoint",
                             "--servicePort=" + std::to_string(port)}));
  ASSERT_TRUE(service.WaitForStatus(kServiceStatusOK, "running", seconds(90))) << service.StandardError();

  MonitorServiceLink link(service.DataFolder(), port);
  IZVManager& manager = link.Manager();
  manager.EnableAllBackups(false);

  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  services.time = &timers;
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&manager);
  dialog->Show();
  const int32_t bucketID = dialog->GetWorkingCopy()->buckets.GetHead()->bucketID.GetValue();

  dialog->SelectPanel(pkWhatToBackup, bucketID);
  auto* folders = dynamic_cast<WhatToBackupPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(folders, nullptr) << "the job's folder page";
  // The page's timer steps, driven here.
  EXPECT_TRUE(PumpUntil(
      [&] {
        if (folders->GetCountTimer().IsRunning()) folders->CountStep();
        return !folders->GetCountTimer().IsRunning();
      },
      std::chrono::seconds(60)));
  const std::string total = folders->GetTotalLabel()->GetLabel().utf8_string();
  EXPECT_EQ(total.rfind("Total Backup Size: 1000 files (", 0), 0u) << total;

  dialog->SelectPanel(pkBackupSchedule, bucketID);
  auto* schedule = dynamic_cast<BackupSchedulePanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(schedule, nullptr);
  ZVMBackupScheduleMiniPanel* mini = schedule->GetSchedulePanel();
  mini->GetIntervalList()->SetSelection(6);
  wxCommandEvent chosen(wxEVT_COMBOBOX, ZVMBackupScheduleMiniPanel::kIntervalId);
  chosen.SetEventObject(mini->GetIntervalList());
  mini->GetIntervalList()->GetEventHandler()->ProcessEvent(chosen);
  mini->GetSlider()->SetValue(167);
  wxScrollEvent moved(wxEVT_SCROLL_CHANGED, ZVMBackupScheduleMiniPanel::kSliderId, 167);
  moved.SetEventObject(mini->GetSlider());
  mini->GetSlider()->GetEventHandler()->ProcessEvent(moved);
  EXPECT_EQ(mini->GetTimeText()->GetLabel().utf8_string(), "Saturday 11:00 PM");

  // OK, then the main window's persist.
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  ok.SetEventObject(dialog->GetOkButton());
  dialog->GetOkButton()->GetEventHandler()->ProcessEvent(ok);
  ASSERT_EQ(dialog->GetReturnCode(), wxID_OK);
  dialog->PersistConfigChanges(0, 0);
  delete dialog;
  PumpPending();

  const std::string saved = ReadText(Own("settings.xml"));
  EXPECT_EQ(ScheduleValueInSettings(saved, "interval"), 6);
  EXPECT_EQ(ScheduleValueInSettings(saved, "dayOfWeek"), 6);
  EXPECT_EQ(ScheduleValueInSettings(saved, "hourOfDay"), 23);
  EXPECT_EQ(ScheduleValueInSettings(saved, "minOfHour"), 0);
}

}  // namespace
