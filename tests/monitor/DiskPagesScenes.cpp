// Gallery scenes of an online disk's pages in the configuration dialog on a
// fake service (its settings, the drive mapping of this system's service and
// of a Windows one, previous versions) and of the two exclusion dialogs.
#include <memory>

#include "config/GlobalConfig.h"
#include "core/ZorvikStringArray.h"
#include "monitor/WxTimerSource.h"
#include "monitor/configure/PrevVerIgnoreFoldersDialog.h"
#include "monitor/configure/PrevVerIgnoreTypesDialog.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BucketBrowserTreeCtrl.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// The fake service on a chosen platform, with free drive letters.
class DiskScenesManager : public FakeManager {
 public:
  DiskScenesManager(int32_t platform, GlobalConfig* config) : FakeManager(config), platform_(platform) {}
  int32_t GetPlatform() override { return platform_; }
  int32_t GetAvailableDrives() override { return 0x03FFFFF8 & ~(1 << ('M' - 'A')); }

 private:
  int32_t platform_;
};

// The scenes' services and settings live as long as the program, like the windows.
DiskScenesManager& DiskSceneManager(int32_t platform) {
  static DiskScenesManager* managers[3] = {nullptr, nullptr, nullptr};
  DiskScenesManager*& manager = managers[platform];
  if (manager == nullptr) {
    GlobalConfig* config = FakeManager::MakeServiceConfiguration();
    BucketConfig* disk = config->buckets.GetHead();
    disk->networkDrive.mountPath.SetValue(CStr("/mnt/fixture_disk"));
    disk->networkDrive.mapDrive.SetValue(CStr("M"));
    ZorvikStringArray types;
    types.Add("*.bak");
    types.Add("~*.tmp");
    disk->archiveConfig.archiveExcludeTypes.SetValues(types);
    ZorvikStringArray folders;
    folders.Add("/Projects/Build");
    disk->archiveConfig.archiveExcludeFolders.SetValues(folders);
    disk->archiveConfig.enableExcludeTypes.SetValue(true);
    manager = new DiskScenesManager(platform, config);
    manager->SetDirectoryListing("", {{"/~VersionArchive", true}, {"/Documents", true}, {"/Photos", true},
                                      {"/Projects", true}});
    manager->SetDirectoryListing("/Projects", {{"/Projects/Build", true}, {"/Projects/Sources", true}});
  }
  return *manager;
}

wxTopLevelWindow* OpenDiskPage(int32_t pageKind, int32_t platform) {
  ZVMConfigureDialogServices services;
  services.time = &WxTimerSource::Instance();
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&DiskSceneManager(platform));
  dialog->SelectPanel(pageKind, 1);
  return dialog;
}

// The disk of the scenes' working copy (the dialogs point into it).
BucketConfig* DiskSceneBucket() {
  static std::unique_ptr<GlobalConfig> copy(DiskSceneManager(2).GetActiveConfiguration());
  return copy->buckets.GetHead();
}

}  // namespace

ZORVIK_GALLERY_SCENE(disk_settings, "disk-settings") { return OpenDiskPage(pkBucketSettings, 2); }

ZORVIK_GALLERY_SCENE(drive_mapping, "drive-mapping") { return OpenDiskPage(pkDriveMapping, 2); }

ZORVIK_GALLERY_SCENE(drive_mapping_windows, "drive-mapping-windows") { return OpenDiskPage(pkDriveMapping, 0); }

ZORVIK_GALLERY_SCENE(previous_versions, "previous-versions") { return OpenDiskPage(pkPreviousVersions, 2); }

ZORVIK_GALLERY_SCENE(prevver_types, "prevver-types") {
  auto* dialog = new PrevVerIgnoreTypesDialog(nullptr);
  dialog->Init(&DiskSceneManager(2), DiskSceneBucket());
  return dialog;
}

ZORVIK_GALLERY_SCENE(prevver_folders, "prevver-folders") {
  auto* dialog = new PrevVerIgnoreFoldersDialog(nullptr);
  dialog->Init(&DiskSceneManager(2), DiskSceneBucket());
  // Listed now (showing the dialog lists again), so that the excluded
  // folder shows opened.
  dialog->TransferDataToWindow();
  BucketBrowserTreeCtrl* tree = dialog->GetTree();
  tree->Expand(tree->SearchForPath(tree->GetRootItem(), "/Projects"));
  return dialog;
}
