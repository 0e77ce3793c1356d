// Gallery scene of the wizard dialog: the first page of a three-page wizard.
#include <wx/dialog.h>

#include "tests/monitor/WizardFrameFixture.h"
#include "tests/support/monitor/GalleryScenes.h"

ZORVIK_GALLERY_SCENE(wizard_frame, "wizard-frame") {
  auto* fixture = new WizardFrameFixture();
  ZVMWizard* dialog = fixture->dialog;
  // The fixture (flow and pages' state) lives as long as the dialog.
  dialog->Bind(wxEVT_DESTROY, [fixture, dialog](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == dialog) {
      fixture->dialog = nullptr;
      delete fixture;
    }
    event.Skip();
  });
  dialog->SetBackEnabled(false);
  dialog->SetNextIsFinish(false);
  dialog->PresentPage(nullptr, fixture->pages[0]);
  dialog->FitToScreen(GallerySceneScreenArea());
  return dialog;
}
