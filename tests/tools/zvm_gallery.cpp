// The monitor's window gallery: opens registered scenes and saves a
// screenshot of each, for a person to look at. Built with the tests, never
// installed; run under a display (xvfb-run -a).
//
//   zvm_gallery --list
//   zvm_gallery --scene NAME --out FILE.png [--size WxH|own|min]
//   zvm_gallery --batch FILE     (lines "NAME SIZE FILE.png [loose]": one
//                                 process for all, the way the tests take them)
//
// SIZE is WxH, "own" (the size the window gives itself) or "min" (the
// smallest size the window allows: its minimum size, else its best size).
// It is the outer size, frame included: every window gets the frame extents
// a decorating window manager gives it (kFrameExtents; the gallery's display
// has none), so the shot and its check see the client area a user gets.
// A WxH size is handed to the scene as the screen's (GallerySceneScreenArea)
// and given to the window once framed; a size below the window's minimum,
// or another than its own for a window that does not resize, is no scene
// and fails. The shot waits until the display shows the window at the size
// the toolkit gives it (the X server's own size of the window), and fails
// when it never does or when the screen's background shows along the
// shot's right or bottom edge: the window must fill its shot.
// Every shot is checked once shown and laid out (WindowGeometry.h): a
// control cut by its parent, a list column narrower than its texts or a tree
// label cut without a sideways bar fails the shot. The problems are printed
// under a line "zvm_gallery: scene NAME SIZE: N layout problem(s) ..."
// (tests/tools/check_png.py reads it). A
// "loose" shot prints them but does not fail, for windows whose fix is on
// its way.
//
// Exit codes: 0 done, 1 a scene failed, its screenshot was not written or
// its layout check failed, 2 bad arguments or an unknown scene.
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/monitor/GalleryScenes.h"
#include "tests/support/monitor/ScreenPixels.h"
#include "tests/support/monitor/WindowGeometry.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// Left, right, top and bottom: a title bar and thin borders, as common
// window managers draw them (their title bars take 21 to 25 pixels).
struct FrameExtents {
  int left, right, top, bottom;
};
constexpr FrameExtents kFrameExtents{2, 2, 23, 2};

int Usage() {
  std::fprintf(stderr, "usage: zvm_gallery --list | --scene NAME --out FILE.png [--size WxH|own|min] | --batch FILE\n");
  return 2;
}

// The size of a shot: WxH, or "own" and "min" (width and height 0, and
// -1 for "min").
bool ParseSize(const char* text, int& width, int& height) {
  if (std::strcmp(text, "own") == 0 || std::strcmp(text, "min") == 0) {
    width = height = text[0] == 'm' ? -1 : 0;
    return true;
  }
  return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

// Checks the shown window's layout and prints the problems; true when there
// are none or the shot is loose.
bool CheckLayout(wxTopLevelWindow* window, const std::string& scene, const std::string& size, bool loose,
                 const std::string& sizeProblem) {
  std::vector<std::string> problems = FindLayoutProblems(window);
  if (!sizeProblem.empty()) problems.insert(problems.begin(), sizeProblem);
  if (problems.empty()) return true;
  const wxSize actual = window->GetSize();
  std::printf("zvm_gallery: scene %s %s: %zu layout problem(s) at %dx%d%s\n", scene.c_str(), size.c_str(),
              problems.size(), actual.x, actual.y, loose ? " (loose: not failing)" : "");
  for (const std::string& problem : problems) std::printf("  %s\n", problem.c_str());
  std::fflush(stdout);
  return loose;
}

// The part of a framed window the display shows: the window less the frame
// a window manager would draw around it (the frame's own place on the screen
// is the toolkit's guess), found from the client area, which lies in it
// after the window's bars.
wxRect ShownArea(wxTopLevelWindow* window) {
  const wxSize outer = window->GetSize();
  const wxSize inner(outer.x - kFrameExtents.left - kFrameExtents.right,
                     outer.y - kFrameExtents.top - kFrameExtents.bottom);
  const wxPoint client = window->ClientToScreen(wxPoint(0, 0));
  const wxSize clientSize = window->GetClientSize();
  return wxRect(client.x - (inner.x - clientSize.x), client.y - (inner.y - clientSize.y), inner.x, inner.y);
}

// The size the display gives the window, inside the frame (false: the
// window is not there).
bool DisplayedSize(wxTopLevelWindow* window, wxSize& size) {
  return GetOwnTopLevelSize(std::string(window->GetTitle().utf8_str()), size.x, size.y);
}

// The window's outer size less the frame: what the display should show.
wxSize InsideFrame(wxTopLevelWindow* window) {
  return window->GetSize() - wxSize(kFrameExtents.left + kFrameExtents.right, kFrameExtents.top + kFrameExtents.bottom);
}

std::string SizeText(const wxSize& size) { return std::to_string(size.x) + "x" + std::to_string(size.y); }

// Gives the shown, framed window its listed size (width > 0), or its
// smallest (width < 0), and waits until the display shows it at that size.
// A listed size the window cannot take is no scene: one below its minimum,
// or any other than its own for a window of fixed size (it fits its
// content: list it as "own"). Empty when the window has its size, else why not.
std::string SizeWindow(wxTopLevelWindow* window, int width, int height) {
  const bool resizable = window->HasFlag(wxRESIZE_BORDER);
  wxSize wanted;
  if (width > 0) {
    wanted = wxSize(width, height);
    if (!resizable && window->GetSize() != wanted) {
      return "the window does not resize and is " + SizeText(window->GetSize()) + ", not " + SizeText(wanted) +
             " (list it as own)";
    }
    const wxSize least = window->GetMinSize();
    if (least.x > wanted.x || least.y > wanted.y) {
      return "the listed size " + SizeText(wanted) + " is below the window's minimum " + SizeText(least);
    }
  } else {
    wanted = resizable ? window->GetEffectiveMinSize() : window->GetSize();
    wanted.IncTo(window->GetMinSize());  // no smaller than the window allows
  }
  window->SetSize(wanted);
  // The display resizes the window some time after the toolkit asked.
  wxSize shown;
  const bool taken = PumpUntil([&] {
    return window->GetSize() == wanted && DisplayedSize(window, shown) && shown == InsideFrame(window);
  });
  window->Layout();
  PumpPending();
  if (taken) return std::string();
  return "the window did not take the size " + SizeText(wanted) + " (it is " + SizeText(window->GetSize()) +
         ", the display shows " + SizeText(shown) + " inside the frame)";
}

// Whether the screen's own background (black, SetSolidScreenBackground)
// fills the shot's last column or last row: the window ends before the
// shot does there.
std::string ScreenShowingThrough(const wxRect& area) {
  const auto black = [](int x, int y, int width, int height) {
    std::vector<unsigned char> rgb;
    return ReadScreenPixels(x, y, width, height, rgb) &&
           std::all_of(rgb.begin(), rgb.end(), [](unsigned char value) { return value == 0; });
  };
  std::string where;
  if (black(area.GetRight(), area.y, 1, area.height)) where = "right";
  if (black(area.x, area.GetBottom(), area.width, 1)) where += where.empty() ? "bottom" : " and bottom";
  if (where.empty()) return where;
  return "the window does not fill its shot: the screen shows at its " + where + " edge";
}

// Opens one scene at a size (0: its own, -1: its smallest; written as size),
// saves its screenshot, checks its layout and closes it.
int Shoot(const std::string& scene, const std::string& size, const std::string& out, bool loose) {
  int width = 0;
  int height = 0;
  if (!ParseSize(size.c_str(), width, height)) return 2;
  const GalleryScene* found = FindGalleryScene(scene);
  if (found == nullptr) {
    std::fprintf(stderr, "zvm_gallery: no scene \"%s\"\n", scene.c_str());
    return 2;
  }
  SetGallerySceneSize(std::max(width, 0), std::max(height, 0));
  wxTopLevelWindow* window = found->open();
  if (window == nullptr) return 1;
  window->SetPosition(wxPoint(0, 0));
  window->Show();
  window->Raise();
  bool shown = PumpUntil([window] { return window->IsShownOnScreen(); });
  // Framed first: the sizes below are outer sizes, the frame within them.
  if (shown && !FrameLikeAWindowManager(window, kFrameExtents.left, kFrameExtents.right, kFrameExtents.top,
                                        kFrameExtents.bottom)) {
    std::fprintf(stderr, "zvm_gallery: \"%s\" got no frame\n", scene.c_str());
    shown = false;
  }
  std::string unsized;
  if (shown && width != 0) unsized = SizeWindow(window, width, height);
  window->Refresh();
  window->Update();
  PumpPending();
  // The shot is the window: the display shows it at the size the toolkit
  // gives it, or the picture has the screen's background in it.
  wxSize displayed;
  if (shown && unsized.empty() && (!DisplayedSize(window, displayed) || displayed != InsideFrame(window))) {
    unsized = "the display shows the window at " + SizeText(displayed) + ", the toolkit has " +
              SizeText(InsideFrame(window)) + " inside the frame";
  }
  const wxRect area = ShownArea(window);
  const bool saved = shown && SaveWindowScreenshot(window, area, wxString::FromUTF8(out.c_str()));
  if (saved && unsized.empty()) unsized = ScreenShowingThrough(area);
  const bool laidOut = !saved || CheckLayout(window, scene, size, loose, unsized);
  window->Destroy();
  PumpPending();
  if (!saved) {
    std::fprintf(stderr, "zvm_gallery: no screenshot of \"%s\"\n", scene.c_str());
    return 1;
  }
  return laidOut ? 0 : 1;
}

// Every line of the batch file, one after another; the worst exit code.
int ShootBatch(const std::string& path) {
  std::ifstream in(path);
  if (!in) return Usage();
  int worst = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string scene, size, out, mark;
    int width = 0, height = 0;
    if (!(fields >> scene >> size >> out) || !ParseSize(size.c_str(), width, height) ||
        ((fields >> mark) && mark != "loose")) {
      std::fprintf(stderr, "zvm_gallery: bad batch line \"%s\"\n", line.c_str());
      worst = 2;
      continue;
    }
    const int result = Shoot(scene, size, out, mark == "loose");
    if (result > worst) worst = result;
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scene, out, batch, size = "own";
  int width = 0, height = 0;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg == "--scene" && i + 1 < argc) {
      scene = argv[++i];
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--size" && i + 1 < argc) {
      size = argv[++i];
      if (!ParseSize(size.c_str(), width, height)) return Usage();
    } else if (arg == "--batch" && i + 1 < argc) {
      batch = argv[++i];
    } else {
      return Usage();
    }
  }
  if (list) {
    for (const GalleryScene& each : GalleryScenes()) std::printf("%s\n", each.name.c_str());
    return 0;
  }
  // Without a solid background on the screen the X server leaves a closed
  // window's pixels where it stood, and the next scene, until it is drawn,
  // would be captured over the last one's picture.
  SetSolidScreenBackground();
  const auto start = [] {
    if (!WxTestApp::Start()) return false;
    if (PrepareWindowManagerFrames()) return true;
    std::fprintf(stderr, "zvm_gallery: the toolkit takes no frame extents\n");
    return false;
  };
  if (!batch.empty()) return start() ? ShootBatch(batch) : 1;
  if (scene.empty() || out.empty()) return Usage();
  if (FindGalleryScene(scene) == nullptr) {
    std::fprintf(stderr, "zvm_gallery: no scene \"%s\"\n", scene.c_str());
    return 2;
  }
  if (!start()) return 1;
  return Shoot(scene, size, out, false);
}
