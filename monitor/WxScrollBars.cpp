#include "monitor/WxScrollBars.h"

#include <dlfcn.h>

#include <wx/window.h>

namespace {

// The two calls of the GTK library the toolkit already has loaded (the
// program builds against the toolkit's headers only, not GTK's). Found once;
// null on a toolkit that is not GTK 3.16 or later.
using SetOverlayScrolling = void (*)(void* scrolledWindow, int overlay);
using GetOverlayScrolling = int (*)(void* scrolledWindow);

template <typename Function>
Function FindGtkCall(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// The pane's GtkScrolledWindow: the toolkit makes one as the outer widget
// of a window with scroll bars.
void* ScrolledWidgetOf(const wxWindow* pane) {
  if (pane == nullptr || !pane->HasFlag(wxHSCROLL | wxVSCROLL)) return nullptr;
  return pane->GetHandle();
}

}  // namespace

void UseClassicScrollBars(wxWindow* pane) {
  static const auto set = FindGtkCall<SetOverlayScrolling>("gtk_scrolled_window_set_overlay_scrolling");
  void* widget = ScrolledWidgetOf(pane);
  if (set != nullptr && widget != nullptr) set(widget, 0);
}

bool HasClassicScrollBars(const wxWindow* pane) {
  static const auto get = FindGtkCall<GetOverlayScrolling>("gtk_scrolled_window_get_overlay_scrolling");
  void* widget = ScrolledWidgetOf(pane);
  return get != nullptr && widget != nullptr && get(widget) == 0;
}
