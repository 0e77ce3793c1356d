#include "tests/support/monitor/ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
