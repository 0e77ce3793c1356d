// Gallery scenes of the assembled setup wizard: the backup schedule with
// common folders, the network drives of two disks, the existing backups of
// an account, and the last page of the first-time and add-disk wizards.

#include "tests/monitor/SetupWizardsFixture.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// The fixture lives as long as its dialog; the dialog shows page.
ZVMWizard* ShowWizardsPage(SetupWizardsFixture* fixture, ZVMWizardPage* page) {
  ZVMWizard* dialog = fixture->pages.dialog;
  dialog->Bind(wxEVT_DESTROY, [fixture, dialog](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == dialog) {
      fixture->pages.dialog = nullptr;
      delete fixture;
    }
    event.Skip();
  });
  fixture->wizard->ShowPage(page);
  dialog->PresentPage(nullptr, page);
  dialog->FitToScreen(GallerySceneScreenArea());
  return dialog;
}

WizardBucket* SceneDisk(SetupWizardsFixture& f, int id, const char* name) { return f.Disk(id, name); }

}  // namespace

ZORVIK_GALLERY_SCENE(setup_schedule, "setup-schedule") {
  auto* f = new SetupWizardsFixture();
  SceneDisk(*f, 1, "photos")->SetBackupJob(true);
  f->commonFolders = {{0, CStr("/home/admin"), CStr("Home")}, {0, CStr("/srv/www"), CStr("Web sites")}};
  f->fake.existingFolders = {"/home/admin", "/srv/www"};
  return ShowWizardsPage(f, f->pages.schedule);
}

ZORVIK_GALLERY_SCENE(setup_drives, "setup-drives") {
  auto* f = new SetupWizardsFixture();
  SceneDisk(*f, 1, "photos")->useAsNetworkDrive = true;
  SceneDisk(*f, 2, "music")->useAsNetworkDrive = true;
  return ShowWizardsPage(f, f->pages.drives);
}

ZORVIK_GALLERY_SCENE(setup_backups, "setup-backups") {
  auto* f = new SetupWizardsFixture();
  WizardBucket* disk = SceneDisk(*f, 1, "photos");
  disk->SetBackupJob(true);
  disk->backupVaults = std::make_unique<BackupVaultInfoList>();
  disk->backupVaults->Append(new BackupVaultInfo(CStr("G1"), CStr("C1"), CStr("M1"), CStr("SERVER1"), 1700000000));
  disk->backupVaults->Append(new BackupVaultInfo(CStr("G2"), CStr("C2"), CStr("M2"), CStr("SERVER2"), 1710000000));
  f->wizard->computerName = "SERVER2";
  return ShowWizardsPage(f, f->pages.backups);
}

ZORVIK_GALLERY_SCENE(setup_complete, "setup-complete") {
  auto* f = new SetupWizardsFixture();
  ZVMWizard* dialog = ShowWizardsPage(f, f->pages.complete);
  dialog->SetNextIsFinish(true);  // the last page, as the flow shows it
  return dialog;
}

ZORVIK_GALLERY_SCENE(setup_disk_created, "setup-disk-created") {
  auto* f = new SetupWizardsFixture();
  // The add-disk variant of the last page, in the same dialog.
  auto* page = new CompletePage(f->pages.dialog, f->wizard.get(), &f->fake, true);
  page->CreateControls();
  f->pages.dialog->AddPage(page);
  ZVMWizard* dialog = ShowWizardsPage(f, page);
  dialog->SetNextIsFinish(true);
  return dialog;
}
