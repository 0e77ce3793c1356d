// The monitor's window gallery: opens registered scenes and saves a
// screenshot of each, for a person to look at. Built with the tests, never
// installed; run under a display (xvfb-run -a).
//
//   zvm_gallery --list
//   zvm_gallery --scene NAME --out FILE.png [--size WxH]
//   zvm_gallery --batch FILE     (lines "NAME WxH FILE.png": one process for
//                                 all, the way the tests take them)
//
// Exit codes: 0 done, 1 a scene failed or a screenshot was not written,
// 2 bad arguments or an unknown scene.
#include <wx/toplevel.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/monitor/GalleryScenes.h"
#include "tests/support/monitor/ScreenPixels.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zvm_gallery --list | --scene NAME --out FILE.png [--size WxH] | --batch FILE\n");
  return 2;
}

bool ParseSize(const char* text, int& width, int& height) {
  return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

// Opens one scene at a size (0: its own), saves its screenshot and closes it.
int Shoot(const std::string& scene, int width, int height, const std::string& out) {
  const GalleryScene* found = FindGalleryScene(scene);
  if (found == nullptr) {
    std::fprintf(stderr, "zvm_gallery: no scene \"%s\"\n", scene.c_str());
    return 2;
  }
  SetGallerySceneSize(width, height);
  wxTopLevelWindow* window = found->open();
  if (window == nullptr) return 1;
  window->SetPosition(wxPoint(0, 0));
  if (width > 0) window->SetSize(width, height);
  window->Show();
  window->Raise();
  const bool shown = PumpUntil([window] { return window->IsShownOnScreen(); });
  window->Refresh();
  window->Update();
  PumpPending();
  const bool saved = shown && SaveWindowScreenshot(window, wxString::FromUTF8(out.c_str()));
  window->Destroy();
  PumpPending();
  if (!saved) {
    std::fprintf(stderr, "zvm_gallery: no screenshot of \"%s\"\n", scene.c_str());
    return 1;
  }
  return 0;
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
    std::string scene, size, out;
    int width = 0, height = 0;
    if (!(fields >> scene >> size >> out) || !ParseSize(size.c_str(), width, height)) {
      std::fprintf(stderr, "zvm_gallery: bad batch line \"%s\"\n", line.c_str());
      worst = 2;
      continue;
    }
    const int result = Shoot(scene, width, height, out);
    if (result > worst) worst = result;
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scene, out, batch;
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
      if (!ParseSize(argv[++i], width, height)) return Usage();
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
  if (!batch.empty()) return WxTestApp::Start() ? ShootBatch(batch) : 1;
  if (scene.empty() || out.empty()) return Usage();
  if (FindGalleryScene(scene) == nullptr) {
    std::fprintf(stderr, "zvm_gallery: no scene \"%s\"\n", scene.c_str());
    return 2;
  }
  if (!WxTestApp::Start()) return 1;
  return Shoot(scene, width, height, out);
}
