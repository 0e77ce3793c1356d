// Gallery scenes of the log viewer, the debug-log window and the about box,
// on fixture logs read by the service's own log reader.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <memory>

#include "core/ZorvikLogger.h"
#include "monitor/ZVMLogViewerDialog.h"
#include "monitor/dialogs/ZVMAboutDialog.h"
#include "monitor/dialogs/ZVMDebugDialog.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "support/ScopedTempFolder.h"
#include "tests/support/monitor/GalleryScenes.h"
#include "tests/support/monitor/LogFixture.h"

namespace {

// The fixture logs with job names and paths as long as users' are, written
// once into a folder of this run.
std::shared_ptr<IZVLogger> SceneLogger() {
  static const ScopedTempFolder logs;
  static const CStr folder = [] {
    const CStr path(logs.Path().c_str());
    WriteLogFixture(path, LogFixtureTexts::RealSized);
    return path;
  }();
  auto logger = std::make_shared<ZorvikLogger>(0);
  logger->SetLogDirectory(folder);
  return logger;
}

}  // namespace

ZORVIK_GALLERY_SCENE(log_viewer_history, "log-viewer-history") {
  auto* dialog = new ZVMLogViewerDialog(nullptr, true, nullptr, SceneLogger);
  dialog->Init();
  dialog->GetBackupList()->Select(0);
  return dialog;
}

ZORVIK_GALLERY_SCENE(log_viewer_activity, "log-viewer-activity") {
  auto* dialog = new ZVMLogViewerDialog(nullptr, false, nullptr, SceneLogger);
  dialog->Init();
  wxComboBox* days = dialog->GetDateChoice();
  days->SetSelection(0);
  wxCommandEvent chosen(wxEVT_COMBOBOX, days->GetId());
  chosen.SetEventObject(days);
  days->GetEventHandler()->ProcessEvent(chosen);
  return dialog;
}

ZORVIK_GALLERY_SCENE(debug_log, "debug-log") {
  auto* dialog = new ZVMDebugDialog(nullptr, "Zorvik Server Dazived Debug Log", wxSize(600, 400));
  dialog->Init();
  dialog->GetClearButton()->Show();
  dialog->GetVerboseCheckBox()->Show();
  dialog->Layout();
  for (const char* line : {"09:14:02: Connected to the service at 127.0.0.1\n",
                           "09:14:03: Backup \"Nightly\" started: 1,204 files to check\n",
                           "09:15:47: Upload of /photos/2018/beach.jpg finished (2 MB)\n",
                           "09:16:10: Backup \"Nightly\" finished with 0 errors\n"}) {
    dialog->AppendLogText(line);
  }
  return dialog;
}

ZORVIK_GALLERY_SCENE(about, "about") {
  auto* dialog = new ZVMAboutDialog(nullptr);
  dialog->Init(wxBitmap(ImageFromZpm(ZVImages::logo_zpm)), MakerWebSite(nullptr));
  return dialog;
}
