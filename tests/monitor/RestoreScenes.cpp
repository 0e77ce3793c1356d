// Gallery scenes of the restore windows, on a fake service with one vault.
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <memory>

#include "monitor/dialogs/RestoreSourceDialog.h"
#include "monitor/selection/ZVMBlockBackupRestoreDialog.h"
#include "tests/support/monitor/GalleryScenes.h"
#include "tests/support/monitor/VaultFakeManager.h"

namespace {

// The scenes' service: lives as long as the program, like the windows.
VaultFakeManager& VaultSceneManager() {
  static VaultFakeManager manager(FakeManager::MakeServiceConfiguration());
  static bool filled = false;
  if (!filled) {
    filled = true;
    for (int32_t id : {1, 2, 3}) {
      BackupInfo backup;
      backup.backupID = id;
      backup.startTime = 1765800000 + id * 86400;
      manager.backups.push_back(backup);
    }
    manager.listings[""] = {{"/home", true}, {"/srv", true}, {"/etc", true}};
    manager.listings["/home"] = {{"/home/anna", true},
                                 {"budget 2026.xlsx", false, 48213, 1765900000},
                                 {"holiday photo.jpg", false, 2483911, 1765910000},
                                 {"ARCHIVE1765950000-notes.txt", false, 1830, 1765920000},
                                 {"report.pdf", false, 912345, 1765930000}};
    manager.sizes["/srv"] = {1204, 734003200};
    manager.sizes["/etc"] = {311, 1843200};
  }
  return manager;
}

}  // namespace

ZORVIK_GALLERY_SCENE(restore_source, "restore-source") {
  auto vaults = std::make_unique<BackupVaultInfoList>();
  vaults->Append(new BackupVaultInfo(CStr("G1"), CStr("c"), CStr("m"), CStr("fileserver"), 1765800000));
  vaults->Append(new BackupVaultInfo(CStr("G2"), CStr("c"), CStr("m"), CStr("fileserver"), 1765886400));
  return new RestoreSourceDialog(nullptr, &VaultSceneManager(), 1, vaults.get(), true, CStr("G2"));
}

ZORVIK_GALLERY_SCENE(block_restore, "block-restore") {
  auto* dialog = new ZVMBlockBackupRestoreDialog(nullptr, wxID_ANY, "Restore files");
  dialog->vaultGUID = "GUID";
  dialog->SetMinSize(wxSize(864, 550));
  if (!dialog->Init(&VaultSceneManager(), 1)) return dialog;
  dialog->destinationText->SetValue("/var/restore");
  wxTreeCtrl* tree = dialog->folderTree;
  wxCommandEvent none;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree->GetFirstChild(tree->GetRootItem(), cookie); child.IsOk();
       child = tree->GetNextChild(tree->GetRootItem(), cookie)) {
    tree->UnselectAll();
    tree->SelectItem(child);
    if (tree->GetItemText(child) == "home") {
      dialog->fileList->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      dialog->OnRestoreFiles(none);
      dialog->fileList->SetItemState(1, 0, wxLIST_STATE_SELECTED);
    } else {
      dialog->OnRestoreFolder(none);
    }
  }
  tree->UnselectAll();
  tree->SelectItem(tree->GetFirstChild(tree->GetRootItem(), cookie));
  return dialog;
}
