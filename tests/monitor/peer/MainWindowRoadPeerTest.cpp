// The main window on the real program as a configured service on the
// object-storage peer: the configuration lock asks the service about the
// typed password (never sending it), and the toolbar's Start runs the one
// backup job, which the window shows within its next fast polls.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <functional>
#include <memory>
#include <string>

#include "ServicePeerFixture.h"
#include "monitor/ZVMFrame.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "onlinedisk/types/OperationReport.h"
#include "service/ZVManagerMonitorData.h"
#include "support/ClosedPort.h"
#include "support/MonitorServiceLink.h"
#include "support/RecordingEventSink.h"
#include "support/monitor/ManualTimerSource.h"
#include "support/monitor/RecordingMainWindowHost.h"
#include "support/monitor/ScriptedPrompter.h"
#include "support/monitor/WxTestApp.h"

namespace {

using namespace service_peer;

class MainWindowRoadTest : public ServicePeerFixture {
 protected:
  MainWindowRoadTest() {
    accountPassword = "s3cret-road";
    securityFlags = kSecurityConfigurePassword;
  }
};

TEST_F(MainWindowRoadTest, TheLockAsksTheServiceAndStartRunsTheJob) {
  ZORVIK_REQUIRE_WX_APP();
  AddFiles("first ", 2, 20000);
  WriteEndpoints();
  WriteSettings();
  if (HasFatalFailure()) return;
  const int port = ClosedPort();
  ASSERT_TRUE(StartService({"--localEndpoint", "--servicePort=" + std::to_string(port)}));
  // The scheduled run comes first (the service's clock is ahead).
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(90), [&] { return !RunResults(BackupLog()).empty(); }))
      << service.StandardError();

  RecordingEventSink sink;
  TraceLevelScope trace(5);
  auto link = std::make_unique<MonitorServiceLink>(service.DataFolder(), port);

  SetMonitorManagerSource([&link]() -> IZVManager* { return &link->Manager(); });
  RecordingMainWindowHost host;
  ZVMFrame* frame =
      new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(640, 480), "frame", false, nullptr, &host);
  ScriptedPrompter prompter;
  ManualTimerSource clock;
  ZVMFrameHooks hooks;
  hooks.prompter = &prompter;
  hooks.time = &clock;
  frame->SetHooks(hooks);
  frame->UpdateForConfig(nullptr);
  frame->Show();

  // The lock: a wrong password is told and asked again; the right one opens
  // the configuration dialog.
  prompter.textAnswers = {std::string("wrong-road"), std::string("s3cret-road")};
  prompter.messageAnswers = {PromptAnswer::Ok};
  std::string opened;
  std::function<void(int)> endDialog = [&](int roundsLeft) {
    ZVMConfigureDialog* dialog = frame->GetConfigureDialog();
    // Once its lister of the accounts' disks is done: calls through the
    // link come from one thread at a time.
    if (dialog == nullptr || !dialog->IsModal() || !dialog->HasListed()) {
      if (roundsLeft > 0) {
        wxMilliSleep(50);
        frame->CallAfter([&, roundsLeft] { endDialog(roundsLeft - 1); });
      } else if (dialog != nullptr && dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);  // the checks below fail
      }
      return;
    }
    opened = std::string(dialog->GetTitle().utf8_str());
    dialog->EndModal(wxID_CANCEL);
  };
  frame->CallAfter([&] { endDialog(600); });
  frame->ShowConfiguration(1, 0);
  EXPECT_EQ("Zorvik Server Dazived Configuration", opened);
  ASSERT_EQ(3u, prompter.asked.size());
  EXPECT_EQ("Incorrect password", prompter.asked[1].caption);

  // Start: the one job runs; the window's refresh shows it within the
  // next polls (bounded).
  AddFiles("second ", 6, 300000);
  wxCommandEvent start(wxEVT_TOOL, ZVMFrame::kStartStopToolId);
  frame->ProcessWindowEvent(start);
  EXPECT_GE(host.fastPolls, 1);
  auto runningTool = [&] {
    int64_t loggerTime = frame->GetLastLoggerModifiedTime().load();
    link->Manager().PollForEvents(loggerTime, frame->GetMonitorData());
    host.Polled();
    frame->Think();
    PumpPending();
    return frame->IsBackupRunning();
  };
  const bool running = ServiceProcess::WaitUntil(seconds(60), runningTool);
  if (!running) {
    std::string results;
    for (const std::string& result : RunResults(BackupLog())) results += result + " ";
    std::unique_ptr<OperationReport> report(
        link->Manager().GetActiveOperationReport(frame->GetConfiguration()->buckets.GetHead()->bucketID.GetValue()));
    for (const auto& report : sink.reports()) results += "\nreport: " + report.message + " / " + report.details;
    const BucketConfig* disk = frame->GetConfiguration()->buckets.GetHead();
    results += "\njobs " + std::to_string(disk->backupJobs.GetCount()) + " fast polls " + std::to_string(host.fastPolls);
    ADD_FAILURE() << "runs: " << results << "; active now: " << (report ? report->GetCount() : -1)
                  << "; configured: " << frame->GetMonitorData()->isConfigured << "\n" << service.StandardError()
                  << service.StandardOutput();
    frame->Destroy();
    PumpPending();
    SetMonitorManagerSource(nullptr);
    link.reset();
    Stop();
    return;
  }
  const std::string label(frame->GetToolBar()->FindById(ZVMFrame::kStartStopToolId)->GetLabel().utf8_str());
  EXPECT_TRUE(label == "Stop Backup" || label == "Stop Search") << label;
  PumpPending();
  SaveWindowScreenshot(frame, ZORVIK_MAIN_WINDOW_SCREENSHOT);

  // Neither text travelled nor reached a trace line of the monitor.
  for (const auto& line : sink.lines()) {
    EXPECT_EQ(std::string::npos, line.find("s3cret-road")) << line;
    EXPECT_EQ(std::string::npos, line.find("wrong-road")) << line;
  }
  for (const auto& report : sink.reports()) {
    for (const char* text : {"s3cret-road", "wrong-road"}) {
      EXPECT_EQ(std::string::npos, (report.message + report.details).find(text)) << report.message;
    }
  }
  EXPECT_EQ(std::string::npos, service.StandardError().find("wrong-road"));

  frame->Destroy();
  PumpPending();
  SetMonitorManagerSource(nullptr);
  link.reset();
  Stop();
}

}  // namespace
