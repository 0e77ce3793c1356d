// Gallery scenes of the sync-folder windows, on a fake service: the mini
// panel with a configured, a joined and a not-yet-joined folder, and the
// options dialog of a folder syncing certain types.
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "config/GlobalConfig.h"
#include "monitor/dialogs/SyncFoldersMiniPanel.h"
#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"
#include "monitor/selection/ZVMSyncFolderOptionsDialog.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

FakeManager& SyncSceneManager() {
  static FakeManager manager(FakeManager::MakeServiceConfiguration());
  return manager;
}

BackupDirectoryConfig* SyncSceneFolder(const char* basePath, const char* local) {
  auto* folder = new BackupDirectoryConfig();
  folder->basePath.SetValue(CStr(basePath));
  folder->directoryName.SetValue(CStr(local));
  return folder;
}

}  // namespace

ZORVIK_GALLERY_SCENE(sync_folders_panel, "sync-folders-panel") {
  FakeManager& manager = SyncSceneManager();
  manager.SetDirectoryListing("/sync", {{"/sync/Documents", true}, {"/sync/Photos", true}, {"/sync/Shared", true}});
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Sync folders");
  auto* panel = new SyncFoldersMiniPanel(frame);
  static ConfigList<BackupDirectoryConfig> configured("syncConfig");
  configured.RemoveAll();
  configured.Append(SyncSceneFolder("/sync/Documents", "C:\\Users\\ann\\Documents"));
  configured.Append(SyncSceneFolder("/sync/Photos", "D:\\Photos"));
  panel->SetSyncFolders(&manager, 1, configured);
  panel->GetList()->Select(0);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(panel, 1, wxEXPAND | wxALL, 10);
  frame->SetSizerAndFit(sizer);
  return frame;
}

ZORVIK_GALLERY_SCENE(sync_folder_options, "sync-folder-options") {
  static BackupDirectoryConfig folder;
  folder.includeType.SetValue(onlyFileTypes);
  folder.directoryName.SetValue(CStr("C:\\Users\\ann\\Projects"));
  folder.basePath.SetValue(CStr("/sync/Projects"));
  ZorvikStringArray groups;
  groups.Add("GROUP-5");
  groups.Add("GROUP-13");
  folder.excludeDirectories.SetValues(groups);
  auto* dialog = new ZVMSyncFolderOptionsDialog(nullptr, wxID_ANY, "Sync Folder Configuration");
  dialog->Init(&SyncSceneManager(), &folder, nullptr, 1, true);
  return dialog;
}
