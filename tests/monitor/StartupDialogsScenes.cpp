// Gallery scenes of the start-up's dialogs: the general start-up error, the
// account re-entry on a fake service, and the message box of a wrong
// password.
#include "core/ZVException.h"
#include <wx/msgdlg.h>

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/BadUserAccountDialog.h"
#include "monitor/dialogs/StartupExceptionDialog.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// The scenes' service: lives as long as the program, like the windows.
FakeManager& StartupSceneManager() {
  static FakeManager manager(FakeManager::MakeServiceConfiguration());
  return manager;
}

}  // namespace

ZORVIK_GALLERY_SCENE(startup_error, "startup-error") {
  static const ZVException failure(ZVCode::xDatabaseCorrupt, __FILE__, __LINE__, "ZorvikManager::Startup",
                                   "xDatabaseCorrupt", nullptr, CStr("database disk image is malformed"));
  return new StartupExceptionDialog(nullptr, "An error occurred during startup",
                                    "xDatabaseCorrupt - database disk image is malformed\nPlease contact support with "
                                    "the detailed error information below",
                                    true, &failure, "https://www.example.com/status", "Service status", true, true);
}

ZORVIK_GALLERY_SCENE(bad_account, "bad-account") {
  auto* dialog = new BadUserAccountDialog(
      nullptr,
      CStr("Your e-mail address or password could not be verified.  Please check them carefully and try again.  If "
           "you recently changed your password, please enter the new one below."),
      &StartupSceneManager());
  dialog->Init();
  return dialog;
}

ZORVIK_GALLERY_SCENE(password_incorrect, "password-incorrect") {
  return CreateMessageBox(nullptr,
                          CStr("Sorry, that password is incorrect.  Please try again.\n\nNote: If you have lost your "
                               "password it cannot be retrieved."),
                          CStr("Password incorrect"), PromptButtons::Ok, PromptIcon::Error);
}
