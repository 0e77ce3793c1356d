// The monitor's window gallery: opens one registered scene and saves a
// screenshot of it, for a person to look at. Built with the tests, never
// installed; run under a display (xvfb-run -a).
//
//   zvm_gallery --list
//   zvm_gallery --scene NAME --out FILE.png [--size WxH]
//
// Exit codes: 0 done, 1 the scene failed or no screenshot was written,
// 2 bad arguments or an unknown scene.
#include <wx/toplevel.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/monitor/GalleryScenes.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zvm_gallery --list | --scene NAME --out FILE.png [--size WxH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scene, out;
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
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return Usage();
    } else {
      return Usage();
    }
  }
  if (list) {
    for (const GalleryScene& each : GalleryScenes()) std::printf("%s\n", each.name.c_str());
    return 0;
  }
  if (scene.empty() || out.empty()) return Usage();
  const GalleryScene* found = FindGalleryScene(scene);
  if (found == nullptr) {
    std::fprintf(stderr, "zvm_gallery: no scene \"%s\"\n", scene.c_str());
    return 2;
  }
  if (!WxTestApp::Start()) return 1;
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
