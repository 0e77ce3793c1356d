// Gallery scenes of the network-drive restore (its three modes, each with
// rows in the restore list) and of the backup preview and cleanup dialogs,
// on a fake service.
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "monitor/selection/ZVMBackupCleanupDialog.h"
#include "monitor/selection/ZVMBackupPreviewDialog.h"
#include "monitor/selection/ZVMNetworkDriveRestoreDialog.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// A folder as deep as users' get: its path has 188 characters, with
// non-ASCII letters; it holds 300 files whose names have 50 to 60.
const char* const kDeepFolderLevels[] = {"/Projekte", "Kundenprojekte Ålesund und München 2026",
                                         "Verträge und Rechnungen der Niederlassung Nord",
                                         "unterschriebene Originale für das Finanzamt",
                                         "Quartal 3 – Reisekosten, Bewirtungen und Spesen"};
constexpr int kDeepFolderFiles = 300;

std::string DeepFolderPath() {
  std::string path;
  for (const char* level : kDeepFolderLevels) path += path.empty() ? level : std::string("/") + level;
  return path;
}

// Lists the deep folder's levels below /Projekte and its files.
void ListDeepFolder(FakeManager& manager) {
  std::string parent = kDeepFolderLevels[0];
  for (size_t level = 1; level < std::size(kDeepFolderLevels); ++level) {
    const std::string child = parent + "/" + kDeepFolderLevels[level];
    if (level > 1) manager.SetDirectoryListing(parent, {{child, true}});
    parent = child;
  }
  std::vector<std::pair<std::string, bool>> files;
  for (int i = 0; i < kDeepFolderFiles; ++i) {
    char name[160];
    std::snprintf(name, sizeof name, "/Besprechungsprotokoll Müller & Söhne – Änderung %04d%s", i,
                  i % 3 == 0 ? " (überarbeitet).docx" : ".docx");
    files.emplace_back(parent + name, false);
  }
  manager.SetDirectoryListing(parent, std::move(files));
}

// The scenes' service: lives as long as the program, like the windows.
FakeManager& DiskSceneManager() {
  static FakeManager manager(FakeManager::MakeServiceConfiguration());
  static bool filled = false;
  if (!filled) {
    filled = true;
    manager.SetPlatform(2);
    manager.SetDirectoryListing("", {{"/Projekte", true},
                                     {"/Fotos Ålesund", true},
                                     {"/~VersionArchive", true},
                                     {"/Jahresbericht 2026.docx", false},
                                     {"/budget.xlsx", false}});
    manager.SetDirectoryListing("/Projekte", {{"/Projekte/" + std::string(kDeepFolderLevels[1]), true},
                                              {"/Projekte/Angebot Müller.pdf", false},
                                              {"/Projekte/plan.txt", false}});
    ListDeepFolder(manager);
    manager.SetDirectoryListing("/Fotos Ålesund", {{"/Fotos Ålesund/Hafen.jpg", false}});
    manager.SetDirectoryListing("/~VersionArchive", {{"/~VersionArchive/Projekte", true},
                                                     {"/~VersionArchive/ARCHIVE1765900000-budget.xlsx", false},
                                                     {"/~VersionArchive/ARCHIVE1765986400-budget.xlsx", false},
                                                     {"/~VersionArchive/ARCHIVE1765950000-alte Notizen.txt", false}});
  }
  return manager;
}

class QuietPulse : public IFolderAddProgress {
 public:
  bool Pulse(const CStr&) override { return true; }
};

ZVMNetworkDriveRestoreDialog* OpenDiskScene(const char* formattedEight) {
  auto* dialog = new ZVMNetworkDriveRestoreDialog(nullptr, wxID_ANY, "Restore files");
  dialog->SetMinSize(wxSize(864, 550));
  const std::string eight = formattedEight;
  dialog->timeFormatter = [eight](int, int, int, bool) { return CStr(eight.c_str()); };
  dialog->clock = [] { return int64_t{1765987200}; };
  dialog->makeProgress = [] { return std::make_unique<QuietPulse>(); };
  if (!dialog->Init(&DiskSceneManager(), 1)) return dialog;
  dialog->destinationText->SetValue("/srv/restore");
  return dialog;
}

void SelectRow(wxListCtrl* list, long row) { list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); }

}  // namespace

ZORVIK_GALLERY_SCENE(nd_restore_current, "nd-restore-current") {
  ZVMNetworkDriveRestoreDialog* dialog = OpenDiskScene("20:00");
  if (dialog->folderTree == nullptr) return dialog;
  wxTreeCtrl* tree = dialog->folderTree;
  wxCommandEvent none;
  wxTreeItemIdValue cookie;
  const wxTreeItemId first = tree->GetFirstChild(tree->GetRootItem(), cookie);
  tree->UnselectAll();
  tree->SelectItem(first);
  dialog->OnRestoreFolder(none);
  tree->UnselectAll();
  tree->SelectItem(tree->GetRootItem());
  SelectRow(dialog->fileList, 0);
  dialog->OnRestoreFiles(none);
  // The deep folder added too, and shown with its files.
  // (A walk down the tree opens one folder more each time.)
  for (size_t level = 0; level < std::size(kDeepFolderLevels); ++level) {
    dialog->SelectTreePath(CStr(DeepFolderPath().c_str()), false);
  }
  dialog->OnRestoreFolder(none);
  return dialog;
}

ZORVIK_GALLERY_SCENE(nd_restore_asof, "nd-restore-asof") {
  ZVMNetworkDriveRestoreDialog* dialog = OpenDiskScene("8:00 PM");
  if (dialog->folderTree == nullptr) return dialog;
  dialog->SetRestoreType(kRestoreAsOf);
  wxTreeCtrl* tree = dialog->folderTree;
  wxCommandEvent none;
  tree->UnselectAll();
  tree->SelectItem(tree->GetRootItem());
  dialog->OnRestoreFolder(none);
  return dialog;
}

ZORVIK_GALLERY_SCENE(nd_restore_versions, "nd-restore-versions") {
  ZVMNetworkDriveRestoreDialog* dialog = OpenDiskScene("20:00");
  if (dialog->folderTree == nullptr) return dialog;
  dialog->SetRestoreType(kRestoreVersions);
  wxCommandEvent none;
  SelectRow(dialog->fileList, 0);
  SelectRow(dialog->fileList, 2);
  dialog->OnRestoreFiles(none);
  return dialog;
}

ZORVIK_GALLERY_SCENE(backup_preview, "backup-preview") {
  static BackupThreadSearchData search(0, nullptr);
  static DeletedFileList deleted;
  if (search.GetFileCount() == 0) {
    search.AddFile("/srv/daten", "/backups/srv/srv/daten", "Angebot Müller.pdf", 482133, 0, 2, false);
    search.AddFile("/srv/daten", "/backups/srv/srv/daten", "Kundenliste.xlsx", 91230, 0, 3, false);
    search.AddFile("/srv/daten", "/backups/srv/srv/daten", "logo.png", 20411, 0, 4, false);
    search.AddFile("/srv/daten/alt", "/backups/srv/srv/daten/alt", "notizen.txt", 812, 0, 1, false);
    deleted.AddFile("/backups/srv/srv/daten/entwurf.docx", false);
    deleted.AddFile("/backups/srv/srv/daten/tmp", true);
  }
  auto* dialog = new ZVMBackupPreviewDialog(nullptr, wxID_ANY, "Backup Preview");
  dialog->Init(&search, &deleted);
  // Every status on screen: the unchanged file too.
  dialog->HideUnchangedBox()->SetValue(false);
  wxCommandEvent click(wxEVT_CHECKBOX, dialog->HideUnchangedBox()->GetId());
  dialog->OnHideUnchanged(click);
  return dialog;
}

ZORVIK_GALLERY_SCENE(backup_cleanup, "backup-cleanup") {
  static DeletedFileList deleted;
  if (deleted.GetCount() == 0) {
    deleted.AddFile("/backups/srv/srv/daten/entwurf.docx", false);
    deleted.AddFile("/backups/srv/srv/daten/Übersicht alt.pdf", false);
    deleted.AddFile("/backups/srv/srv/daten/tmp", true);
  }
  auto* dialog = new ZVMBackupCleanupDialog(nullptr, wxID_ANY, "Backup Cleanup Confirmation");
  dialog->Init(&deleted);
  dialog->PreviewBox()->SetValue(true);
  wxCommandEvent click(wxEVT_CHECKBOX, dialog->PreviewBox()->GetId());
  dialog->OnPreviewCheck(click);
  return dialog;
}
