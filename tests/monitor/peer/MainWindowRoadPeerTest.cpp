// The main window on the real program as a configured service on the
// object-storage peer, under the configuration lock: the monitor's start-up
// on the running service asks nothing; on a service whose manager was
// stopped it asks for the password at the start-up prompt (a wrong one is
// told and asked again), the service checks a proof of it (the text never
// travels), and from then on the session's configuration dialog and the
// toolbar's Start ask no more. Start runs the one backup job, which the
// window shows within its next fast polls. The same start-up inside the
// toolkit's main loop, with the program's own message boxes, and through
// the program itself ("zorvik --local" on the display), keeps the monitor
// running after a wrong password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ServicePeerFixture.h"
#include "core/platform/ZorvikMonitorLock.h"
#include "monitor/StartupWindows.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/ZVMFrame.h"
#include "monitor/ZorvikMonitorApp.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/PasswordPromptDialog.h"
#include "monitor/model/ConfigPasswordLock.h"
#include "monitor/model/MonitorStartup.h"
#include "onlinedisk/types/OperationReport.h"
#include "service/ZVManagerMonitorData.h"
#include "support/ClosedPort.h"
#include "support/TestTimeScale.h"
#include "support/MonitorServiceLink.h"
#include "support/ZorvikTempFolder.h"
#include "support/RecordingEventSink.h"
#include "support/RunCommand.h"
#include "support/monitor/ManualTimerSource.h"
#include "support/monitor/FrameStartupHost.h"
#include "support/monitor/RecordingMainWindowHost.h"
#include "support/monitor/ScriptedPrompter.h"
#include "support/monitor/WxTestApp.h"

namespace {

using namespace service_peer;

// Once the start-up password prompt runs modally: types text into its
// field and presses Enter (what a person does), or without a text cancels
// it as a failure. A prompt that does not come by the deadline fails the
// test.
void MainWindowRoadAnswerPrompt(std::optional<std::string> text, std::chrono::steady_clock::time_point deadline) {
  wxTheApp->CallAfter([text, deadline] {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* prompt = dynamic_cast<PasswordPromptDialog*>(window);
      if (prompt == nullptr || !prompt->IsModal()) continue;
      EXPECT_EQ("Password required to start", prompt->GetTitle());
      if (!text.has_value()) {
        ADD_FAILURE() << "an unexpected password prompt";
        prompt->EndModal(wxID_CANCEL);
        return;
      }
      prompt->GetPasswordField()->ChangeValue(wxString::FromUTF8(text->c_str()));
      wxCommandEvent enter(wxEVT_TEXT_ENTER, prompt->GetPasswordField()->GetId());
      enter.SetEventObject(prompt->GetPasswordField());
      prompt->GetPasswordField()->GetEventHandler()->ProcessEvent(enter);
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no password prompt";
      return;
    }
    wxMilliSleep(25);
    MainWindowRoadAnswerPrompt(text, deadline);
  });
}

// The main window, shown, asking through prompter.
ZVMFrame* MainWindowRoadFrame(RecordingMainWindowHost& host, IUserPrompter& prompter, ManualTimerSource& clock) {
  auto* frame =
      new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(640, 480), "frame", false, nullptr, &host);
  ZVMFrameHooks hooks;
  hooks.prompter = &prompter;
  hooks.time = &clock;
  frame->SetHooks(hooks);
  frame->UpdateForConfig(nullptr);
  frame->Show();
  return frame;
}

// The start-up's windows: the real password prompt; any other window is a
// failure of the road (recorded, answered Exit without being shown).
class MainWindowRoadStartupWindows : public IStartupWindows {
 public:
  explicit MainWindowRoadStartupWindows(StartupWindows::Seams seams) : real_(std::move(seams)) {}
  int ShowStartupException(const StartupDialogContent& content) override {
    return Unexpected(std::string("startup error: ") + content.headline.c_str() + " / " + content.explanation.c_str());
  }
  int ShowBadSecretKey(const CStr&, int32_t) override { return Unexpected("secret key"); }
  int ShowBadUserAccount(const CStr&) override { return Unexpected("account"); }
  int ShowBadBucketPassword(int32_t) override { return Unexpected("disk password"); }
  int ShowBucketNotFound(const CStr&, std::optional<ChosenFoundDisk>&) override { return Unexpected("disk not found"); }
  int ShowPasswordChanged() override { return Unexpected("password changed"); }
  std::optional<CStr> ChooseCacheFolder(const CStr&) override {
    Unexpected("cache folder");
    return std::nullopt;
  }
  // The prompt opens for real; the next of typed is typed into it, and
  // without one it is a failure of the road and is cancelled.
  StartupPasswordAnswer AskStartupPassword() override {
    ++prompts;
    std::optional<std::string> text;
    if (!typed.empty()) {
      text = typed.front();
      typed.erase(typed.begin());
    }
    MainWindowRoadAnswerPrompt(text, std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(60)));
    return real_.AskStartupPassword();
  }
  std::optional<ShareCredentials> ChangeNetworkShare(char, const CStr&) override {
    Unexpected("network share");
    return std::nullopt;
  }
  SetupWizardOutcome RunFirstTimeSetupWizard() override {
    Unexpected("setup wizard");
    return SetupWizardOutcome();
  }

  int prompts = 0;
  std::vector<std::string> typed;  // what the person types at the next prompts
  std::vector<std::string> unexpected;

 private:
  int Unexpected(const std::string& what) {
    unexpected.push_back(what);
    return kStartupDialogExit;
  }
  StartupWindows real_;
};

class MainWindowRoadTest : public ServicePeerFixture {
 protected:
  MainWindowRoadTest() {
    accountPassword = "s3cret-road";
    securityFlags = kSecurityConfigurePassword;
  }

  // The configured service under the lock on a free port, once its
  // scheduled run (the service's clock is ahead) is logged; 0 on failure.
  int StartLockedService() {
    AddFiles("first ", 2, 20000);
    WriteEndpoints();
    WriteSettings();
    if (HasFatalFailure()) return 0;
    const int port = ClosedPort();
    if (!StartService({"--localEndpoint", "--servicePort=" + std::to_string(port)})) return 0;
    if (!ServiceProcess::WaitUntil(seconds(90), [&] { return !RunResults(BackupLog()).empty(); })) {
      ADD_FAILURE() << service.StandardError();
      return 0;
    }
    return port;
  }

  // An administrator's session (the password proved) shuts the manager
  // down, which leaves it without settings: the next monitor must have it
  // load them, which the lock keeps for a session that proved the password.
  void ShutDownManager(int port) {
    MonitorServiceLink admin(service.DataFolder(), port);
    ASSERT_TRUE(admin.ProveConfigurationPassword("s3cret-road", "u"));
    admin.Manager().Shutdown();
  }
};

// The program's own message boxes, each answered OK as a person does:
// once the box is all there is on the screen (the windows before it gone,
// which the toolkit deletes at an idle time while the box waits). The
// captions are kept.
class MainWindowRoadClickingPrompter : public IUserPrompter {
 public:
  PromptAnswer ShowMessage(const CStr& text, const CStr& caption, PromptButtons buttons, PromptIcon icon) override {
    captions.emplace_back(caption.c_str());
    const auto deadline = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(60));
    wxTimer look;
    look.Bind(wxEVT_TIMER, [&look, deadline](wxTimerEvent&) {
      ZVMMessageBox* box = nullptr;
      bool others = false;
      for (wxWindow* window : wxTopLevelWindows) {
        auto* found = dynamic_cast<ZVMMessageBox*>(window);
        if (found != nullptr && found->IsModal()) {
          box = found;
        } else {
          others = true;
        }
      }
      const bool late = std::chrono::steady_clock::now() > deadline;
      if (box == nullptr || (others && !late)) return;
      if (others) ADD_FAILURE() << "the windows before the message box stayed";
      look.Stop();
      box->EndModal(wxID_OK);
    });
    look.Start(20);
    return real_.ShowMessage(text, caption, buttons, icon);
  }
  std::optional<CStr> AskText(const CStr& message, const CStr&, const CStr&, bool) override {
    return Unexpected(message);
  }
  std::optional<CStr> ChooseFile(const CStr& message, const CStr&, const CStr&, bool) override {
    return Unexpected(message);
  }
  std::optional<CStr> ChooseFolder(const CStr& message, const CStr&) override { return Unexpected(message); }
  bool ShowWaitNotice(const CStr& text, const CStr&, const std::function<std::optional<CStr>()>&) override {
    Unexpected(text);
    return false;
  }

  std::vector<std::string> captions;

 private:
  std::optional<CStr> Unexpected(const CStr& what) {
    ADD_FAILURE() << "unexpected question: " << what.c_str();
    return std::nullopt;
  }
  WxUserPrompter real_{nullptr};
};

// A wrong password, then the right one, at "Password required to start",
// with the program's own windows inside the toolkit's main loop, as the
// program runs its start-up: the box saying the password was wrong goes
// while no other window is open, and the main window that the right
// password leads to stays, with the main loop still running after the
// start-up's windows are gone.
TEST_F(MainWindowRoadTest, AWrongThenTheRightPasswordAtTheStartPromptOpensTheMainWindowToStay) {
  ZORVIK_REQUIRE_WX_APP();
  const int port = StartLockedService();
  ASSERT_NE(0, port);
  ShutDownManager(port);
  if (HasFatalFailure()) return;
  RecordingEventSink sink;
  auto link = std::make_unique<MonitorServiceLink>(service.DataFolder(), port);
  ASSERT_FALSE(link->Manager().IsConfigured());
  SetMonitorManagerSource([&link]() -> IZVManager* { return &link->Manager(); });

  MainWindowRoadClickingPrompter prompter;
  ZVMFrame* frame = nullptr;
  FrameStartupHost startupHost(nullptr);
  StartupWindows::Seams seams;
  seams.mainWindow = [&frame]() -> wxWindow* { return frame; };
  MainWindowRoadStartupWindows startupWindows(seams);
  startupWindows.typed = {"wrong-road", "s3cret-road"};
  MonitorStartup startup(startupHost, startupWindows, prompter);
  RecordingMainWindowHost host;
  ManualTimerSource clock;

  // What happened, shared with the handlers (which may outlive this scope
  // in the queue when the loop ends early).
  struct Road {
    bool configured = false;
    bool started = false;
    bool done = false;
    bool stayed = false;
  };
  auto road = std::make_shared<Road>();
  // After the road, the loop must still run once the toolkit's main loop
  // had its turn: events posted meanwhile are handled in the same round as
  // the road and would not show a loop told to end. Timers come from the
  // main loop itself: the first lets the start-up's windows go (their
  // deletion at idle time), the second finds the loop still running.
  wxTimer windowsGone;
  wxTimer stillRunning;
  windowsGone.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxTheApp->ProcessIdle();
    stillRunning.StartOnce(1);
  });
  stillRunning.Bind(wxEVT_TIMER, [road](wxTimerEvent&) {
    road->stayed = true;
    wxTheApp->ExitMainLoop();
  });
  EndApplicationOnlyWhenTold(*wxTheApp);
  wxTheApp->CallAfter([&, road] {
    // As the connection does: the settings first, then the main window,
    // then the start-up.
    road->configured = startup.ConfigureUnconfiguredService();
    frame = MainWindowRoadFrame(host, prompter, clock);
    startupHost.SetFrame(frame);
    road->started = startup.StartupApp();
    road->done = true;
    windowsGone.StartOnce(1);
  });
  // A bound for a road that hangs, never waited for otherwise.
  wxTimer bound;
  bound.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
    ADD_FAILURE() << "the road did not end";
    wxTheApp->ExitMainLoop();
  });
  bound.StartOnce(static_cast<int>(ScaledLimit(std::chrono::milliseconds(240000)).count()));
  wxTheApp->OnRun();
  bound.Stop();
  windowsGone.Stop();
  stillRunning.Stop();
  EXPECT_TRUE(road->done);
  EXPECT_TRUE(road->stayed) << "the main loop ended by itself";
  PumpPending();

  EXPECT_TRUE(road->configured);
  EXPECT_TRUE(road->started) << service.StandardError();
  EXPECT_EQ(2, startupWindows.prompts);
  EXPECT_EQ((std::vector<std::string>{"Password incorrect"}), prompter.captions);
  EXPECT_TRUE(link->Manager().IsConfigured());
  EXPECT_EQ(ManagerState::msStarted, link->Manager().GetManagerState());
  EXPECT_TRUE(startupWindows.unexpected.empty()) << ::testing::PrintToString(startupWindows.unexpected);
  EXPECT_TRUE(startupHost.failures.empty()) << ::testing::PrintToString(startupHost.failures);
  EXPECT_FALSE(startupHost.shutDown);
  ASSERT_NE(nullptr, frame);
  EXPECT_TRUE(frame->IsShown());

  frame->Destroy();
  PumpPending();
  SetMonitorManagerSource(nullptr);
  link.reset();
  Stop();
}

TEST_F(MainWindowRoadTest, TheLockAsksTheServiceAndStartRunsTheJob) {
  ZORVIK_REQUIRE_WX_APP();
  const int port = StartLockedService();
  ASSERT_NE(0, port);

  RecordingEventSink sink;
  TraceLevelScope trace(5);
  auto link = std::make_unique<MonitorServiceLink>(service.DataFolder(), port);

  SetMonitorManagerSource([&link]() -> IZVManager* { return &link->Manager(); });
  RecordingMainWindowHost host;
  ScriptedPrompter prompter;
  ManualTimerSource clock;
  ZVMFrame* frame = MainWindowRoadFrame(host, prompter, clock);
  FrameStartupHost startupHost(frame);
  StartupWindows::Seams seams;
  seams.mainWindow = [frame]() -> wxWindow* { return frame; };
  MainWindowRoadStartupWindows startupWindows(seams);
  MonitorStartup startup(startupHost, startupWindows, prompter);
  struct RecordingCheck : IConfigPasswordCheck {
    bool IsRequired() override { return real.IsRequired(); }
    bool Verify(const CStr& typed, const CStr& userName) override {
      const bool right = real.Verify(typed, userName);
      seen.push_back(std::string(typed.c_str()) + "@" + userName.c_str() + (right ? " right" : " wrong"));
      return right;
    }
    ServiceConfigPasswordCheck real;
    std::vector<std::string> seen;
  } check;
  startup.SetLockCheck(&check);

  // The monitor's start-up on the running service: its start of the
  // manager changes nothing and is answered without the password.
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ(0, startupWindows.prompts);
  EXPECT_TRUE(prompter.asked.empty());

  // With the manager shut down the start-up prompt asks, a wrong password
  // is told and asked again, and the right one loads the settings; the
  // start then asks nothing more.
  link.reset();
  ShutDownManager(port);
  if (HasFatalFailure()) return;
  link = std::make_unique<MonitorServiceLink>(service.DataFolder(), port);
  ASSERT_FALSE(link->Manager().IsConfigured());
  prompter.messageAnswers = {PromptAnswer::Ok};
  startupWindows.typed = {"wrong-road", "s3cret-road"};
  // As the connection does it: the settings first, then the start-up.
  EXPECT_TRUE(startup.ConfigureUnconfiguredService()) << ::testing::PrintToString(check.seen);
  EXPECT_TRUE(link->Manager().IsConfigured());
  EXPECT_TRUE(startup.StartupApp()) << service.StandardError();
  EXPECT_EQ(2, startupWindows.prompts);
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Password incorrect", prompter.asked[0].caption);
  EXPECT_NE(std::string::npos, prompter.asked[0].text.find("Sorry, that password is incorrect"));
  EXPECT_EQ(ManagerState::msStarted, link->Manager().GetManagerState());
  EXPECT_TRUE(startupWindows.unexpected.empty()) << ::testing::PrintToString(startupWindows.unexpected);
  EXPECT_TRUE(startupHost.failures.empty()) << ::testing::PrintToString(startupHost.failures);
  EXPECT_FALSE(startupHost.shutDown);

  // The configuration dialog opens without asking again.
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
  EXPECT_EQ(1u, prompter.asked.size()) << "asked again: " << prompter.asked.back().caption;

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

  EXPECT_EQ(1u, prompter.asked.size()) << "Start asked again: " << prompter.asked.back().caption;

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

// The program as a person runs it: "zorvik --local -d" on the display, on a
// desktop of its own (runtime and settings folders; its trace file in a
// temporary folder of its own). Its windows are found by their titles and
// answered with xdotool: the focus given to the window, then keys typed.
class MainWindowRoadProgram {
 public:
  static constexpr const char* kXdotool = "/usr/bin/xdotool";

  // The ids of the monitor's shown windows whose title matches pattern (a
  // regular expression). Only the monitor's: a window this test program
  // destroyed may still be on the display (the request waits in the
  // connection's buffer while no events are handled).
  std::vector<std::string> Windows(const std::string& pattern) const {
    // (Without a match the answer is "exit <status>", no id.)
    std::istringstream lines(RunCommand({kXdotool, "search", "--all", "--onlyvisible", "--pid",
                                         std::to_string(monitor_.Pid()), "--name", pattern}));
    std::vector<std::string> ids;
    for (std::string id; std::getline(lines, id);) {
      if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) ids.push_back(id);
    }
    return ids;
  }

  // Starts the monitor on the service's data folder and waits for a window
  // titled first. On a loaded machine the X server now and then refuses a
  // new client, and the monitor then ends at once saying it has no display:
  // it is started again, three times at most.
  bool Start(const CStr& dataFolder, const std::string& first) {
    if (mkdir(desktop_.Join("runtime").c_str(), 0700) != 0) return false;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      if (!monitor_.Start({"--local", "-d", std::string("--datadir=") + dataFolder.c_str()},
                          {std::string("XDG_RUNTIME_DIR=") + desktop_.Join("runtime").c_str(),
                           std::string("XDG_CONFIG_HOME=") + desktop_.Join("config").c_str(),
                           std::string("TMPDIR=") + temp_.Path().c_str()},
                          false)) {
        return false;
      }
      if (!WaitForWindow(first).empty()) return true;
      if (monitor_.IsRunning() ||
          monitor_.StandardError().find("cannot open a window here") == std::string::npos) {
        return false;
      }
    }
    return false;
  }

  // A shown window titled title that is none of skipped, once there is one
  // ("" when none came while the monitor ran; bounded).
  std::string WaitForWindow(const std::string& title, const std::vector<std::string>& skipped = {}) {
    std::string found;
    ServiceProcess::WaitUntil(std::chrono::seconds(60), [&] {
      for (const std::string& id : Windows(title)) {
        if (std::find(skipped.begin(), skipped.end(), id) == skipped.end()) found = id;
      }
      return !found.empty() || !monitor_.IsRunning();
    });
    return found;
  }

  // Gives window the keyboard's focus, types text (if any) and presses
  // Return (a command of its own: typed right after the text in one xdotool
  // command, the key is lost). The toolkit takes no keys sent to a window
  // without the focus, so this case runs alone on the display: a window of
  // a test beside it could take the focus.
  static void Answer(const std::string& window, const std::string& text) {
    std::vector<std::string> focus{kXdotool, "windowfocus", "--sync", window};
    if (!text.empty()) focus.insert(focus.end(), {"type", "--delay", "1", text});
    RunCommand(focus);
    RunCommand({kXdotool, "key", "Return"});
  }
  static void Hide(const std::string& window) { RunCommand({kXdotool, "windowunmap", "--sync", window}); }

  bool TraceHas(const char* line) const {
    return ReadText(fs::path(temp_.Join("zorvikserver.log").c_str())).find(line) != std::string::npos;
  }

  // The knock of a second monitor on this desktop, held by the test: the
  // monitor shows its main window again on its next tick while it is held.
  bool HoldKnock() {
    return knock_.Open(desktop_.Join((std::string("runtime/") + ZorvikMonitorApp::kKnockLockName).c_str())) &&
           ServiceProcess::WaitUntil(std::chrono::seconds(10), [&] { return knock_.TryLock(true); });
  }
  void ReleaseKnock() { knock_.Unlock(); }

  ServiceProcess& Process() { return monitor_; }
  std::string Errors() const { return monitor_.StandardError(); }

 private:
  ZorvikTempFolder desktop_;
  ZorvikTempFolder temp_;
  ServiceProcess monitor_;
  ZLockFile knock_;
};

constexpr const char* kMainWindowRoadStartPrompt = "^Password required to start$";
// The main window's title names the computer after a dash.
constexpr const char* kMainWindowRoadTitle = "^Zorvik Server Dazived Activity Monitor( - .*)?$";

// The same road through the program itself, as a person takes it: a wrong
// password, "Password incorrect" answered OK, the right one. The main window
// opens and the program keeps running once its start-up is done: a test's
// knock (what a second monitor on the desktop does) brings the hidden main
// window back on a later tick of the program's main loop.
TEST_F(MainWindowRoadTest, TheProgramKeepsRunningAfterAWrongThenTheRightPasswordAtTheStartPrompt) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  const int port = StartLockedService();
  ASSERT_NE(0, port);
  ShutDownManager(port);
  if (HasFatalFailure()) return;

  MainWindowRoadProgram program;
  ASSERT_TRUE(program.Start(service.DataFolder(), kMainWindowRoadStartPrompt)) << program.Errors();
  const std::string first = program.WaitForWindow(kMainWindowRoadStartPrompt);
  ASSERT_FALSE(first.empty()) << program.Errors();
  program.Answer(first, "wrong-road");
  const std::string box = program.WaitForWindow("^Password incorrect$");
  ASSERT_FALSE(box.empty()) << program.Errors();
  program.Answer(box, "");
  const std::string second = program.WaitForWindow(kMainWindowRoadStartPrompt, {first});
  ASSERT_FALSE(second.empty()) << program.Errors();
  program.Answer(second, "s3cret-road");
  const std::string main = program.WaitForWindow(kMainWindowRoadTitle);
  ASSERT_FALSE(main.empty()) << program.Errors();
  // The start-up's end.
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(60), [&] {
    return program.TraceHas("Configuration Path:") || !program.Process().IsRunning();
  }));

  MainWindowRoadProgram::Hide(main);
  ASSERT_TRUE(program.HoldKnock());
  const bool back = ServiceProcess::WaitUntil(seconds(60), [&] {
    return !program.Windows(kMainWindowRoadTitle).empty() || !program.Process().IsRunning();
  });
  program.ReleaseKnock();
  EXPECT_TRUE(back);
  ASSERT_TRUE(program.Process().IsRunning()) << "the monitor ended by itself with "
                                             << program.Process().WaitForExit() << "\n" << program.Errors();
  EXPECT_EQ(std::vector<std::string>{main}, program.Windows(kMainWindowRoadTitle));

  EXPECT_TRUE(program.Process().Signal(SIGTERM));
  EXPECT_EQ(0, program.Process().WaitForExit()) << program.Errors();
  Stop();
}

}  // namespace
