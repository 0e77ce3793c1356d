// Gallery scenes of the error dialog.
#include <wx/collpane.h>
#include <wx/dialog.h>

#include "core/ZVException.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "tests/support/monitor/GalleryScenes.h"

// The dialog of a lost service connection, details open.
ZORVIK_GALLERY_SCENE(error_109, "error-109") {
  ZVException e(ZVCode::xServiceTransport, "monitor/ZVManagerProxy.cpp", 120, "ZVManagerProxy::RunBackup",
                "xServiceTransport", nullptr, CStr("No answer from the service within 60 seconds"));
  e.AddStackFrame("monitor/ZVMFrame.cpp", 300, "ZVMFrame::OnMenuBackupNow");
  wxDialog* dialog = MakeErrorDetailsDialog(
      nullptr, "Zorvik Server Dazived Error",
      "Zorvik Server Dazived is unable to communicate with the service.  Please ensure that the service is running.",
      "xServiceTransport - No answer from the service within 60 seconds",
      ZVException::GetDescription(2, &e, "xServiceTransport - No answer from the service within 60 seconds").c_str(),
      2);
  for (wxWindow* child : dialog->GetChildren()) {
    for (wxWindow* inner : child->GetChildren()) {
      if (auto* pane = dynamic_cast<wxCollapsiblePane*>(inner)) pane->Expand();
    }
  }
  dialog->Fit();
  return dialog;
}
