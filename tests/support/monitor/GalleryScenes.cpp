#include "tests/support/monitor/GalleryScenes.h"

#include <wx/display.h>

#include <algorithm>

namespace {

int sceneWidth = 0;
int sceneHeight = 0;

std::vector<GalleryScene>& Registry() {
  static std::vector<GalleryScene> scenes;
  return scenes;
}

}  // namespace

bool RegisterGalleryScene(const char* name, std::function<wxTopLevelWindow*()> open) {
  Registry().push_back({name, std::move(open)});
  return true;
}

std::vector<GalleryScene> GalleryScenes() {
  std::vector<GalleryScene> scenes = Registry();
  std::sort(scenes.begin(), scenes.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return scenes;
}

const GalleryScene* FindGalleryScene(const std::string& name) {
  for (const GalleryScene& scene : Registry()) {
    if (scene.name == name) return &scene;
  }
  return nullptr;
}

void SetGallerySceneSize(int width, int height) {
  sceneWidth = width;
  sceneHeight = height;
}

void GetGallerySceneSize(int& width, int& height) {
  width = sceneWidth;
  height = sceneHeight;
}

wxRect GallerySceneScreenArea() {
  if (sceneWidth > 0 && sceneHeight > 0) return wxRect(0, 0, sceneWidth, sceneHeight);
  return wxDisplay(0u).GetClientArea();
}
