// The read-only text window, the about box and the notification-area icon.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikTraceFile.h"
#include "monitor/ZVMTaskBarIcon.h"
#include "monitor/dialogs/ZVMAboutDialog.h"
#include "monitor/dialogs/ZVMDebugDialog.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/ZVMConfiguration.h"
#include "support/ScopedTempFolder.h"
#include "tests/support/monitor/RecordingUrlOpener.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

extern char** environ;

namespace {

void SetVerbose(ZVMDebugDialog* dialog, bool on) {
  dialog->GetVerboseCheckBox()->SetValue(on);
  wxCommandEvent toggled(wxEVT_CHECKBOX, kDebugVerboseLoggingId);
  toggled.SetEventObject(dialog->GetVerboseCheckBox());
  toggled.SetInt(on ? 1 : 0);
  dialog->GetEventHandler()->ProcessEvent(toggled);
}

// The trace file of this process, moved into a folder of the test.
class TraceFileInFolder {
 public:
  TraceFileInFolder() : oldTmp_(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "") {
    setenv("TMPDIR", folder_.Path().c_str(), 1);
    ResetTraceFilePath();
    std::ofstream(GetTraceFilePath().c_str()) << "12:00:00: a trace line\n";
  }
  ~TraceFileInFolder() {
    if (oldTmp_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
    ResetTraceFilePath();
  }
  bool Exists() const { return std::filesystem::exists(GetTraceFilePath().c_str()); }

 private:
  ScopedTempFolder folder_;
  std::string oldTmp_;
};

}  // namespace

TEST(DebugWindow, ClearAsksAndOnlyOkDeletesTheTraceFileAndText) {
  ZORVIK_REQUIRE_WX_APP();
  TraceFileInFolder trace;
  ScriptedPrompter prompter;
  auto* dialog = new ZVMDebugDialog(nullptr, "Zorvik Server Dazived Debug Log", wxSize(600, 400));
  dialog->Init();
  dialog->SetPrompter(&prompter);
  EXPECT_FALSE(dialog->GetClearButton()->IsShown());
  EXPECT_FALSE(dialog->GetVerboseCheckBox()->IsShown());
  dialog->AppendLogText("first line\n");

  prompter.messageAnswers.push_back(PromptAnswer::Cancel);
  ClickButton(dialog, kDebugClearId);
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("This will clear all debug log messages.", prompter.asked[0].text);
  EXPECT_EQ("Clear Debug Log", prompter.asked[0].caption);
  EXPECT_EQ("first line\n", dialog->GetText()->GetValue());
  EXPECT_TRUE(trace.Exists());

  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(dialog, kDebugClearId);
  EXPECT_EQ("", dialog->GetText()->GetValue());
  EXPECT_FALSE(trace.Exists());

  // Once more with the file already gone: no error, the text is cleared.
  dialog->AppendLogText("again\n");
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(dialog, kDebugClearId);
  EXPECT_EQ("", dialog->GetText()->GetValue());
  dialog->Destroy();
}

TEST(DebugWindow, VerboseSetsFiveAndThenThree) {
  ZORVIK_REQUIRE_WX_APP();
  auto* dialog = new ZVMDebugDialog(nullptr, "Zorvik Server Dazived Debug Log");
  dialog->Init();
  std::vector<int> levels;
  dialog->SetDebugLevelSetter([&](int level) { levels.push_back(level); });
  SetVerbose(dialog, true);
  SetVerbose(dialog, false);
  EXPECT_EQ((std::vector<int>{5, 3}), levels);
  dialog->Destroy();
}

TEST(DebugWindow, CloseHidesTheLogWindowAndDestroysOthers) {
  ZORVIK_REQUIRE_WX_APP();
  auto* log = new ZVMDebugDialog(nullptr, "Zorvik Server Dazived Debug Log", wxSize(600, 400));
  log->Init();
  log->AppendLogText("kept text\n");
  log->Show();
  PumpPending();  // the toolkit maps a new window at idle time
  log->Close();
  PumpPending();
  EXPECT_FALSE(log->IsShown());
  log->Show();
  EXPECT_EQ("kept text\n", log->GetText()->GetValue());
  log->Destroy();

  auto* details = new ZVMDebugDialog(nullptr, "Error Details");
  details->Init();
  details->destroyOnClose = true;
  wxWeakRef<wxWindow> alive(details);
  details->Show();
  details->Close();
  EXPECT_TRUE(PumpUntil([&] { return alive.get() == nullptr; }));
}

// A details window shows neither "Clear" nor "Verbose logging": "Close"
// stays at the right edge all the same.
TEST(DebugWindow, CloseStaysAtTheRightWithoutTheLogControls) {
  ZORVIK_REQUIRE_WX_APP();
  WindowPtr<ZVMDebugDialog> details(new ZVMDebugDialog(nullptr, "Connection Test Failed", wxSize(600, 400)));
  details->Init();
  details->Layout();
  wxWindow* close = details->FindWindow(wxID_OK);
  ASSERT_NE(nullptr, close);
  EXPECT_EQ(details->GetClientSize().GetWidth() - 10, close->GetRect().GetRight() + 1);
}

TEST(DebugWindow, CopyPutsTheWholeTextOnTheClipboard) {
  ZORVIK_REQUIRE_WX_APP();
  auto* dialog = new ZVMDebugDialog(nullptr, "Offline Mode");
  dialog->Init();
  const wxString text = wxString::FromUTF8("line one\nline two\n\u00e9t\u00e9\n");
  dialog->GetText()->AppendText(text);
  ClickButton(dialog, kDebugCopyToClipboardId);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject data;
  const bool got = wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  ASSERT_TRUE(got);
  EXPECT_EQ(text, data.GetText());
  dialog->Destroy();
}

TEST(DebugWindow, LogTextStaysWithinItsBound) {
  ZORVIK_REQUIRE_WX_APP();
  auto* dialog = new ZVMDebugDialog(nullptr, "Zorvik Server Dazived Debug Log");
  dialog->Init();
  const wxString line = wxString('x', 1023) + "\n";
  for (int i = 0; i < 1100; ++i) dialog->AppendLogText(line);
  const wxString last = "the newest line\n";
  dialog->AppendLogText(last);
  const wxString value = dialog->GetText()->GetValue();
  EXPECT_LE(value.length(), size_t{1} << 20);
  EXPECT_TRUE(value.EndsWith(last));
  EXPECT_TRUE(value.StartsWith(line)) << "only whole lines are dropped";
  dialog->Destroy();
}

TEST(AboutBox, ShowsTheVersionAndOpensTheSiteFromSettings) {
  ZORVIK_REQUIRE_WX_APP();
  ScopedTempFolder folder;
  ZVMConfiguration settings(CStr((folder / "p").c_str()), CStr((folder / "u").c_str()));
  EXPECT_STREQ("https://www.zorvik.com/", MakerWebSite(&settings).c_str());
  settings.SetString("makerWebSite", "https://example.test/about");
  RecordingOpener opener;
  auto* about = new ZVMAboutDialog(nullptr);
  about->Init(wxBitmap(32, 32), MakerWebSite(&settings), &opener);
  EXPECT_EQ("About Zorvik Server Dazived", about->GetTitle());
  EXPECT_NE(nullptr, about->FindWindow("staticBitmap"));
  bool versionShown = false;
  for (wxWindow* child : about->GetChildren()) {
    for (wxWindow* inner : child->GetChildren()) versionShown |= inner->GetLabel() == "Version: 3.23.0.0";
  }
  EXPECT_TRUE(versionShown);
  auto* link = dynamic_cast<wxHyperlinkCtrl*>(about->FindWindow("hyperlink"));
  ASSERT_NE(nullptr, link);
  EXPECT_EQ("https://example.test/about", link->GetURL());
  wxHyperlinkEvent clicked(link, link->GetId(), link->GetURL());
  link->GetEventHandler()->ProcessEvent(clicked);
  EXPECT_EQ((std::vector<std::string>{"https://example.test/about"}), opener.opened);
  about->Destroy();
}

namespace {

class RecordingTaskBarOwner : public ITaskBarOwner {
 public:
  wxTopLevelWindow* GetMainWindow() override { return frame; }
  void ShowConfiguration() override { ++configurations; }
  void RequestQuit() override { ++quits; }
  wxTopLevelWindow* frame = nullptr;
  int configurations = 0;
  int quits = 0;
};

void Menu(ZVMTaskBarIcon* icon, int id) {
  wxCommandEvent chosen(wxEVT_MENU, id);
  icon->ProcessEvent(chosen);
}

// The desktop's notification area: Debian's trayer on the test's display,
// ended with the test.
class Tray {
 public:
  Tray() {
    const char* path = "/usr/bin/trayer";
    char* argv[] = {const_cast<char*>(path), nullptr};
    if (posix_spawn(&pid_, path, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Tray() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace

TEST(TaskBarIcon, WithoutATrayThereIsNoIconAndNoError) {
  ZORVIK_REQUIRE_WX_APP();
  if (wxTaskBarIcon::IsAvailable()) GTEST_SKIP() << "a notification area runs on this display";
  RecordingTaskBarOwner owner;
  ZVMTaskBar bar(&owner);
  EXPECT_EQ(nullptr, bar.GetIcon());
  bar.SetState(3);
  bar.SetState(2);
  EXPECT_EQ(2, bar.GetState());
}

TEST(TaskBarIcon, InATrayShowsStatesAndAnswersItsMenu) {
  ZORVIK_REQUIRE_WX_APP();
  if (!std::filesystem::exists("/usr/bin/trayer")) GTEST_SKIP() << "trayer is not installed (scripts/deps.sh)";
  Tray tray;
  ASSERT_TRUE(tray.Started());
  ASSERT_TRUE(PumpUntil([] { return wxTaskBarIcon::IsAvailable(); }));
  RecordingTaskBarOwner owner;
  {
    ZVMTaskBar bar(&owner);
    ZVMTaskBarIcon* icon = bar.GetIcon();
    ASSERT_NE(nullptr, icon);
    EXPECT_TRUE(icon->IsIconInstalled());
    EXPECT_EQ("Zorvik Server Dazived Monitor", icon->GetTooltip());
    bar.SetState(3);
    EXPECT_EQ("Zorvik Server Dazived Monitor (active)", icon->GetTooltip());
    EXPECT_TRUE(icon->GetCurrentIcon().IsSameAs(bar.GetPicture(TaskBarPicture::ActiveFrame0)));
    bar.SetState(3);
    EXPECT_TRUE(icon->GetCurrentIcon().IsSameAs(bar.GetPicture(TaskBarPicture::ActiveFrame1)));
    bar.SetState(9);
    EXPECT_EQ("Zorvik Server Dazived Monitor", icon->GetTooltip());
    EXPECT_TRUE(icon->GetCurrentIcon().IsSameAs(bar.GetPicture(TaskBarPicture::Normal)));

    std::unique_ptr<wxMenu> menu(icon->CreatePopupMenu());
    ASSERT_NE(nullptr, menu);
    std::vector<wxString> labels;
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (!item->IsSeparator()) labels.push_back(item->GetItemLabel());
    }
    EXPECT_EQ((std::vector<wxString>{"&View Activity Monitor", "Configure", "Exit"}), labels);

    // Before the main window exists the window entries do nothing.
    Menu(icon, kTaskBarViewActivityMonitorId);
    Menu(icon, kTaskBarConfigureId);
    EXPECT_EQ(0, owner.configurations);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
    owner.frame = frame;
    Menu(icon, kTaskBarViewActivityMonitorId);
    EXPECT_TRUE(frame->IsShown());
    Menu(icon, kTaskBarConfigureId);
    EXPECT_EQ(1, owner.configurations);
    Menu(icon, kTaskBarExitId);
    EXPECT_EQ(1, owner.quits);
    owner.frame = nullptr;
    frame->Destroy();
  }
  PumpPending();
}
