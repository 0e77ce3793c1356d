// Gallery scenes of the new online disk: the create page with its name field
// open, the location dialog on Europe, and the account chooser.

#include <memory>

#include "monitor/wizard/AccountTypeLocationSelectionDialog.h"
#include "monitor/wizard/AmazonAccountDialog.h"
#include "net/ZVWebServices.h"
#include "tests/monitor/CreateDiskWizardFixture.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// What a scene's window works on; it lives as long as the window.
struct NewDiskScene {
  SetupFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  std::unique_ptr<CreateDiskWizardFixture> wizard;
};

// Deletes scene with window.
void TieToWindow(wxWindow* window, NewDiskScene* scene) {
  window->Bind(wxEVT_DESTROY, [scene, window](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == window) {
      if (scene->wizard != nullptr) scene->wizard->dialog = nullptr;
      delete scene;
    }
    event.Skip();
  });
}

}  // namespace

ZORVIK_GALLERY_SCENE(create_disk_page, "create-disk-page") {
  auto* scene = new NewDiskScene();
  auto found = std::make_unique<FoundBucketInfoList>();
  auto* disk = new FoundBucketInfo();
  disk->displayName = "mailserver1";
  found->Append(disk);
  scene->fake.QueueBucketList(std::move(found));
  scene->wizard = std::make_unique<CreateDiskWizardFixture>(scene->fake, scene->prompter, scene->feedback);
  ZVMWizard* dialog = scene->wizard->dialog;
  TieToWindow(dialog, scene);
  scene->wizard->flow.ShowPage(scene->wizard->create);
  dialog->SetBackEnabled(false);
  dialog->SetNextIsFinish(false);
  dialog->PresentPage(nullptr, scene->wizard->create);
  dialog->FitToScreen(GallerySceneScreenArea());
  return dialog;
}

ZORVIK_GALLERY_SCENE(storage_location_europe, "storage-location-europe") {
  return new AccountTypeLocationSelectionDialog(nullptr, "Select Location", 1, true, 2, false);
}

ZORVIK_GALLERY_SCENE(account_chooser, "account-chooser") {
  auto* scene = new NewDiskScene();
  auto* dialog = new AmazonAccountDialog(nullptr, "Select Amazon Account", "fixture", &scene->fake);
  TieToWindow(dialog, scene);
  return dialog;
}
