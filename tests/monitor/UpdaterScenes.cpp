// The update dialog as a person sees it, for the gallery.
#include "monitor/ZVMUpdateDialog.h"
#include "tests/support/monitor/GalleryScenes.h"

ZORVIK_GALLERY_SCENE(update_available, "update-available") {
  UpdateOffer offer;
  offer.version = 98;
  offer.title = "Zorvik Server Dazived 3.24";
  offer.installerPath = "/home/admin/.cache/zorvik/updates/ZorvikSetup.exe";
  auto* dialog = new ZVMUpdateDialog(nullptr, offer);
  dialog->Init();
  return dialog;
}
