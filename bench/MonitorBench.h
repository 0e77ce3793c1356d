// Measurements of the monitor's windows under a display (xvfb-run -a): how
// long a window takes until its first paint was handled, and how much the
// process's resident memory grew meanwhile. A window benchmark gives its
// figures beside bench_gui_baseline's plain toolkit controls, measured in the
// same run.
#pragma once

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/window.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bench/BenchMemory.h"

namespace bench {

class BenchApplication : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// Starts the toolkit once; false without a display.
inline bool StartWx() {
  static const bool started = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
      std::fprintf(stderr, "no DISPLAY: run under xvfb-run -a\n");
      return false;
    }
    wxApp::SetInstance(new BenchApplication);
    static int argc = 1;
    static char name[] = "zorvik-bench";
    static char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return false;
    wxEventLoopBase::SetActive(new wxGUIEventLoop);
    return true;
  }();
  return started;
}

struct FirstPaint {
  double seconds = -1;  // build, show and first paint; -1 when it never painted
  double rssGrowthMiB = 0;
};

// Calls every window below window (and window) with the handler of a paint
// event, which passes the event on.
inline void BindPaintEverywhere(wxWindow* window, std::atomic<bool>& painted) {
  window->Bind(wxEVT_PAINT, [&painted](wxPaintEvent& event) {
    painted = true;
    event.Skip();
  });
  for (wxWindow* child : window->GetChildren()) BindPaintEverywhere(child, painted);
}

// Builds a frame of 800 x 600 pixels, fills it with build (which makes its
// contents), shows it and handles events until a paint event of the frame
// or a window in it was handled (at most 60 s after the show). The frame is destroyed
// afterwards.
inline FirstPaint MeasureFirstPaint(const std::function<void(wxFrame*)>& build) {
  FirstPaint result;
  if (!StartWx()) return result;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  const long rssBefore = StatusKiB("VmRSS:");
  const auto started = std::chrono::steady_clock::now();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(800, 600));
  build(frame);
  std::atomic<bool> painted{false};
  BindPaintEverywhere(frame, painted);
  frame->Show();
  // The limit is for painting: a long build (a plain list of many rows in a
  // sanitizer build) still gets its paint.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!painted && std::chrono::steady_clock::now() < limit) {
    wxTheApp->ProcessPendingEvents();
    while (loop->Pending()) loop->Dispatch();
    if (!painted) loop->DispatchTimeout(5);
  }
  if (painted) result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.rssGrowthMiB = (StatusKiB("VmRSS:") - rssBefore) / 1024.0;
  frame->Destroy();
  // Destroy only schedules the deletion for idle time: the frame (whose
  // paint handlers point at this call's flag) must be gone before the next
  // measurement's events are handled.
  wxTheApp->ProcessIdle();
  wxTheApp->ProcessPendingEvents();
  while (loop->Pending()) loop->Dispatch();
  return result;
}

// The benchmark's time is the time to first paint; the counter "rss_MiB" the
// growth of resident memory. A window that never painted fails the run.
inline void ReportFirstPaint(benchmark::State& state, const FirstPaint& paint) {
  if (paint.seconds < 0) {
    state.SkipWithError("no first paint");
    return;
  }
  state.SetIterationTime(paint.seconds);
  state.counters["rss_MiB"] = paint.rssGrowthMiB;
}

// ReportFirstPaint of ours, and beside it the plain control's time
// ("plain_s") and memory ("plain_rss_MiB") with the ratios ("time_ratio",
// "rss_ratio"). False when either never painted.
inline bool ReportAgainstPlain(benchmark::State& state, const FirstPaint& ours, const FirstPaint& plain) {
  ReportFirstPaint(state, ours);
  if (ours.seconds < 0 || plain.seconds <= 0) return false;
  state.counters["plain_s"] = plain.seconds;
  state.counters["time_ratio"] = ours.seconds / plain.seconds;
  state.counters["plain_rss_MiB"] = plain.rssGrowthMiB;
  state.counters["rss_ratio"] = plain.rssGrowthMiB > 0 ? ours.rssGrowthMiB / plain.rssGrowthMiB : 0;
  return true;
}

}  // namespace bench
