// Gallery scene of the main window once connected to a service of two
// online disks.
#include "monitor/ZVMFrame.h"
#include "tests/monitor/MainWindowFixture.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

ZORVIK_GALLERY_SCENE(main_window_connected, "main-window-connected") {
  static FakeManager manager(MakeTwoDiskConfiguration());
  SetMonitorManagerSource([] { return static_cast<IZVManager*>(&manager); });
  auto* frame = new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(600, 400), "frame", false, nullptr);
  frame->UpdateForConfig(nullptr);
  return frame;
}
