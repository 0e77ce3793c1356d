// The wx application of a window test program, and the ways tests drive it.
//
// One wxApp per test program, made on first use: listing the tests (CTest's
// discovery runs the program with --gtest_list_tests) needs no display, and
// a program whose tests never open a window never starts the toolkit.
// Tests run on the thread that made the application (the GUI thread).
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_WXTESTAPP_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_WXTESTAPP_H

#include <wx/string.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxTreeCtrl;
class wxTreeItemId;
class wxWindow;

class WxTestApp {
 public:
  // Starts the toolkit and the application the first time (a few attempts,
  // each on a fresh display connection); false (with the reason printed)
  // when there is no display to start on.
  static bool Start();
};

// Window tests begin with it: fails the test when the toolkit cannot start.
#define ZORVIK_REQUIRE_WX_APP() ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a"

// Handles pending events (posted events, idle handlers, what the X server
// sent) until predicate holds; true then. Nothing sleeps: each round waits
// for the display at most a few milliseconds. When limit (times the test
// time scale, tests/support/TestTimeScale.h) passes first, the test fails
// (the caller's line is named) and the answer is false.
bool PumpUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// Handles what is pending now, without waiting for anything.
void PumpPending();

// Presses the button with id inside window as a click does: the button's
// wxEVT_BUTTON goes through its handlers (the dialog's included).
void ClickButton(wxWindow* window, int id);

// Owns a top-level window a test made: destroyed at the end of its scope.
struct DestroyWindow {
  void operator()(wxWindow* window) const;
};
template <class T>
using WindowPtr = std::unique_ptr<T, DestroyWindow>;

// The labels and buttons of window and its children whose best size is
// larger than the size the layout gave them: texts a person cannot read in
// full. Each is named by its label. Hidden windows and what they hold are skipped.
std::vector<wxString> FindClippedLabels(wxWindow* window);

// The labels (UTF-8) of item's children in tree, in order.
std::vector<std::string> TreeChildLabels(wxTreeCtrl* tree, const wxTreeItemId& item);

// Saves what window shows on the screen as a PNG file; false when nothing
// could be read.
bool SaveWindowScreenshot(wxWindow* window, const wxString& path);
// The same for an area of the screen that window covers (the part of a
// framed window the display shows, say).
bool SaveWindowScreenshot(wxWindow* window, const wxRect& area, const wxString& path);

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_WXTESTAPP_H
