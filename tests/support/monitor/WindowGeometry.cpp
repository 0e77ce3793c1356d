#include "tests/support/monitor/WindowGeometry.h"

#include <wx/frame.h>
#include <wx/toplevel.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/monitor/ScreenPixels.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// Announces the extents until the toolkit took them, within limit.
bool AnnounceFrameExtents(wxTopLevelWindow* window, int left, int right, int top, int bottom,
                          std::chrono::milliseconds limit) {
  const std::string title(window->GetTitle().utf8_str());
  const wxSize decoration(left + right, top + bottom);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    SetOwnTopLevelFrameExtents(title, left, right, top, bottom);
    PumpPending();
    if (window->GetSize() - window->GetClientSize() == decoration) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    wxMilliSleep(10);
  }
}

// The toolkit first asks for the frame extents of a new window and takes
// extents announced later only for windows made once that question went
// unanswered (there is no window manager). Shows windows until one takes
// them; at most a few seconds, once per process.
bool WaitUntilExtentsAreTaken() {
  static bool taken = false;
  if (taken) return true;
  WindowPtr<wxFrame> first(new wxFrame(nullptr, wxID_ANY, "Frame extents: first"));
  first->Show();
  if (!PumpUntil([&] { return first->IsShownOnScreen(); })) return false;
  for (int attempt = 0; attempt < 40 && !taken; ++attempt) {
    WindowPtr<wxFrame> probe(new wxFrame(nullptr, wxID_ANY, "Frame extents: probe"));
    probe->Show();
    if (!PumpUntil([&] { return probe->IsShownOnScreen(); })) return false;
    taken = AnnounceFrameExtents(probe.get(), 1, 1, 1, 1, std::chrono::milliseconds(250));
  }
  return taken;
}

}  // namespace

bool FrameLikeAWindowManager(wxTopLevelWindow* window, int left, int right, int top, int bottom) {
  return AnnounceFrameExtents(window, left, right, top, bottom, std::chrono::milliseconds(3000));
}

bool PrepareWindowManagerFrames() { return WaitUntilExtentsAreTaken(); }
