#include "tests/support/monitor/WxTestApp.h"

#include <gtest/gtest.h>
#include <wx/anybutton.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/treectrl.h>
#include <wx/utils.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "monitor/ToolkitLeakSuppressions.h"
#include "tests/support/TestTimeScale.h"
#include "tests/support/monitor/ScreenPixels.h"

extern "C" const char* __lsan_default_suppressions() { return kToolkitLeakSuppressions; }

extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

class TestApplication : public wxApp {
 public:
  bool OnInit() override { return true; }
};

wxGUIEventLoop* testLoop = nullptr;

// A failed toolkit assertion fails the running test instead of opening a
// dialog that nobody answers.
void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "wx assertion in " << function.utf8_str().data() << ": " << condition.utf8_str().data() << " "
      << message.utf8_str().data();
}

// The toolkit's start, tried a few times: on a loaded machine the X server
// now and then fails a new client (its connection refused or dropped while
// the toolkit sets up), and a moment later takes one again. Each attempt
// opens a fresh connection; a failed start leaves no application behind, so
// the next attempt makes its own.
bool StartOnce() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) {
    std::fprintf(stderr, "WxTestApp: DISPLAY is not set\n");
    return false;
  }
  wxSetAssertHandler(FailOnAssert);
  static int argc = 1;
  static char name[] = "zorvik-window-test";
  static char* argv[] = {name, nullptr};
  // Messages of the start go to standard error: a failed attempt leaves
  // one ("Unable to initialize GTK+"), and the log target the toolkit makes
  // for an application would show it in a message box at the end of the
  // next attempt, which nobody answers. A start that succeeds replaces this
  // target with the toolkit's own.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  constexpr int kAttempts = 5;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(ScaledLimit(std::chrono::milliseconds(500) * attempt));
    if (!DisplayAcceptsClient()) {
      std::fprintf(stderr, "WxTestApp: no connection to the display %s (attempt %d of %d)\n", display, attempt,
                   kAttempts);
      continue;
    }
    wxApp::SetInstance(new TestApplication);
    if (wxEntryStart(argc, argv)) {
      if (wxTheApp->CallOnInit()) {
        wxInitAllImageHandlers();
        // Tests are not inside a main loop: one loop of their own stays
        // active, so posted events, idle handling and yields work as in
        // the program.
        testLoop = new wxGUIEventLoop;
        wxEventLoopBase::SetActive(testLoop);
        return true;
      }
      wxEntryCleanup();
    }
    std::fprintf(stderr, "WxTestApp: the toolkit did not start on %s (attempt %d of %d)\n", display, attempt,
                 kAttempts);
  }
  return false;
}

}  // namespace

bool WxTestApp::Start() {
  static const bool started = StartOnce();
  return started;
}

void ClickButton(wxWindow* window, int id) {
  wxWindow* button = window->FindWindow(id);
  ASSERT_NE(nullptr, button) << "no button " << id;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

void DestroyWindow::operator()(wxWindow* window) const { window->Destroy(); }

void PumpPending() {
  if (!WxTestApp::Start()) return;
  for (int round = 0; round < 100; ++round) {
    wxTheApp->ProcessPendingEvents();
    bool any = false;
    while (testLoop->Pending()) {
      testLoop->Dispatch();
      any = true;
    }
    wxTheApp->ProcessIdle();
    if (!any && !wxTheApp->HasPendingEvents()) return;
  }
}

bool PumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
  if (!WxTestApp::Start()) {
    ADD_FAILURE() << "PumpUntil without a display";
    return false;
  }
  const std::chrono::milliseconds scaled = ScaledLimit(limit);
  const auto deadline = std::chrono::steady_clock::now() + scaled;
  for (;;) {
    PumpPending();
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "PumpUntil: the condition did not hold within " << scaled.count() << " ms";
      return false;
    }
    // Wait for the display's next message, briefly.
    testLoop->DispatchTimeout(5);
  }
}

std::vector<wxString> FindClippedLabels(wxWindow* window) {
  std::vector<wxString> clipped;
  if (window == nullptr) return clipped;
  // IsKindOf rather than wxDynamicCast: the cast's compile-time check is a
  // downcast the undefined-behaviour sanitizer refuses.
  const bool isLabel = window->IsKindOf(wxCLASSINFO(wxStaticTextBase)) ||
                       window->IsKindOf(wxCLASSINFO(wxAnyButton)) || window->IsKindOf(wxCLASSINFO(wxCheckBox)) ||
                       window->IsKindOf(wxCLASSINFO(wxRadioButton));
  if (isLabel && window->IsShown()) {
    const wxSize best = window->GetBestSize();
    const wxSize laid = window->GetSize();
    if (best.x > laid.x || best.y > laid.y) clipped.push_back(window->GetLabel());
  }
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;  // a dialog of its own
    if (!child->IsShown()) continue;    // nobody sees what it holds
    const std::vector<wxString> below = FindClippedLabels(child);
    clipped.insert(clipped.end(), below.begin(), below.end());
  }
  return clipped;
}

namespace {

bool IsOneColour(const wxImage& image) {
  const unsigned char* data = image.GetData();
  const size_t bytes = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3;
  for (size_t i = 3; i < bytes; ++i) {
    if (data[i] != data[i % 3]) return false;
  }
  return true;
}

// The screen's pixels in an area, read from the X server itself: the
// toolkit's screen device context keeps the picture it took first, so a
// process taking several screenshots got its first one again and again.
bool CaptureScreenArea(const wxRect& area, wxImage& image) {
  std::vector<unsigned char> rgb;
  if (!ReadScreenPixels(area.x, area.y, area.width, area.height, rgb)) return false;
  image.Create(area.width, area.height, false);
  std::copy(rgb.begin(), rgb.end(), image.GetData());
  return true;
}

}  // namespace

bool SaveWindowScreenshot(wxWindow* window, const wxString& path) {
  return SaveWindowScreenshot(window, window->GetScreenRect(), path);
}

bool SaveWindowScreenshot(wxWindow* window, const wxRect& area, const wxString& path) {
  if (area.width <= 0 || area.height <= 0) return false;
  // On a busy machine the X server may not have drawn the window yet when
  // it is first shown: capture again (bounded) while the picture is still
  // one flat colour.
  wxImage image;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (!CaptureScreenArea(area, image)) return false;
    if (!IsOneColour(image)) break;
    window->Refresh();
    window->Update();
    PumpPending();
    wxMilliSleep(20);
  }
  return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

std::vector<std::string> TreeChildLabels(wxTreeCtrl* tree, const wxTreeItemId& item) {
  std::vector<std::string> labels;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk(); child = tree->GetNextChild(item, cookie)) {
    labels.emplace_back(tree->GetItemText(child).utf8_str());
  }
  return labels;
}
