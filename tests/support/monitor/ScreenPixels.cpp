#include "tests/support/monitor/ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace {

// One colour channel of a pixel value: where its mask starts and how wide
// it is, giving the channel's 8-bit value.
struct ScreenChannel {
  explicit ScreenChannel(unsigned long channelMask) : mask(channelMask) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    top = mask >> shift;
  }
  unsigned char operator()(unsigned long value) const {
    return mask == 0 ? 0 : static_cast<unsigned char>(((value & mask) >> shift) * 255 / top);
  }
  unsigned long mask;
  int shift = 0;
  unsigned long top = 1;
};

}  // namespace

bool ReadScreenPixels(int x, int y, int width, int height, std::vector<unsigned char>& rgb) {
  if (width <= 0 || height <= 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XImage* pixels = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (pixels != nullptr) {
    rgb.resize(static_cast<size_t>(width) * height * 3);
    unsigned char* out = rgb.data();
    const ScreenChannel red(pixels->red_mask), green(pixels->green_mask), blue(pixels->blue_mask);
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const unsigned long value = XGetPixel(pixels, column, row);
        *out++ = red(value);
        *out++ = green(value);
        *out++ = blue(value);
      }
    }
    XDestroyImage(pixels);
  }
  XCloseDisplay(display);
  return pixels != nullptr;
}

void SetSolidScreenBackground() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const int screen = DefaultScreen(display);
  XSetWindowBackground(display, RootWindow(display, screen), BlackPixel(display, screen));
  XClearWindow(display, RootWindow(display, screen));
  XSync(display, False);
  XCloseDisplay(display);
}

namespace {

// The window's _NET_WM_PID, or -1.
long ScreenWindowPid(Display* display, Window window) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == 0) return -1;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && format == 32 && count == 1) {
    pid = *reinterpret_cast<long*>(data);
  }
  if (data != nullptr) XFree(data);
  return pid;
}

}  // namespace

namespace {

// The top-level window of this process with this title (0: none), passed to
// use while the display is open.
template <class Use>
bool WithOwnTopLevel(const std::string& title, Use use) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool result = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
      const bool named = title == name;
      XFree(name);
      if (!named || ScreenWindowPid(display, children[i]) != static_cast<long>(::getpid())) continue;
      result = use(display, children[i]);
      if (result) break;
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return result;
}

}  // namespace

bool IsOwnTopLevelViewable(const std::string& title) {
  return WithOwnTopLevel(title, [](Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
  });
}

bool GetOwnTopLevelSize(const std::string& title, int& width, int& height) {
  return WithOwnTopLevel(title, [&](Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
  });
}

bool SetOwnTopLevelFrameExtents(const std::string& title, long left, long right, long top, long bottom) {
  return WithOwnTopLevel(title, [&](Display* display, Window window) {
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    long values[4] = {left, right, top, bottom};
    XChangeProperty(display, window, extents, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values), 4);
    XSync(display, False);
    return true;
  });
}

bool DisplayAcceptsClient() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}
