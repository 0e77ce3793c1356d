// Scenes of the window gallery (tests/tools/zvm_gallery.cpp): each opens one
// window on fixture data so that a person can look at a screenshot of it.
// Scenes are registered next to the window tests, in files compiled into the
// gallery and the window test program:
//
//   ZORVIK_GALLERY_SCENE(empty_frame, "empty-frame") {
//     return new wxFrame(nullptr, wxID_ANY, "Empty");
//   }
//
// The function runs on the GUI thread and returns a top-level window that
// is not shown yet; the caller shows, sizes and destroys it.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_GALLERYSCENES_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_GALLERYSCENES_H

#include <wx/gdicmn.h>

#include <functional>
#include <string>
#include <vector>

class wxTopLevelWindow;

struct GalleryScene {
  std::string name;
  std::function<wxTopLevelWindow*()> open;
};

// Every registered scene, sorted by name.
std::vector<GalleryScene> GalleryScenes();
// The scene of that name; null when there is none.
const GalleryScene* FindGalleryScene(const std::string& name);
bool RegisterGalleryScene(const char* name, std::function<wxTopLevelWindow*()> open);
// The size the gallery will give the scene's window (0 x 0: its own), for
// scenes of windows that fit themselves to the display: they take it as the
// display's size.
void SetGallerySceneSize(int width, int height);
void GetGallerySceneSize(int& width, int& height);
// The work area of the screen a scene's window fits itself to: the size the
// gallery gives the scene, else the first display's.
wxRect GallerySceneScreenArea();

#define ZORVIK_GALLERY_SCENE(id, name)                                                       \
  static wxTopLevelWindow* GalleryScene_##id();                                             \
  [[maybe_unused]] static const bool galleryRegistered_##id = RegisterGalleryScene(name, GalleryScene_##id); \
  static wxTopLevelWindow* GalleryScene_##id()

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_GALLERYSCENES_H
