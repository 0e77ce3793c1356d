// Gallery scenes of the backup selection dialog and its parts.
#include <wx/frame.h>
#include <wx/sizer.h>

#include <memory>

#include "config/BackupJobConfig.h"
#include "core/ZorvikStringArray.h"
#include "monitor/selection/FileTypesList.h"
#include "monitor/selection/ZVMBackupAdvancedOptionsDialog.h"
#include "monitor/selection/ZVMBackupSelectionDialog.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/FakeSelectionController.h"
#include "tests/support/monitor/GalleryScenes.h"

// Every check state under a drive, then every folder type, and the special
// nodes of the tree's first level.
ZORVIK_GALLERY_SCENE(selection_tree_states, "selection-tree-states") {
  auto* dialog = new ZVMBackupSelectionDialog(nullptr, wxID_ANY, "Backup selection");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(dialog->CreateFolderTree(dialog), 1, wxEXPAND);
  dialog->SetSizer(sizer);
  dialog->AddFolderTreeNode(1, 0, 4, "All Folders", "", false, 0, 0, nullptr);
  dialog->AddFolderTreeNode(2, 1, 7, "States", "/states", false, 2, 1, nullptr);
  const char* states[] = {"0 no box",  "1 not backed up", "2 folders below", "3 chosen",   "4 own options",
                          "5 through parent", "6 restricted", "7 excluded", "8 rule", "9 excluded parent"};
  for (int32_t state = 0; state <= 9; ++state) {
    dialog->AddFolderTreeNode(10 + state, 2, 7, states[state], "", false, state, 2, nullptr);
  }
  dialog->AddFolderTreeNode(3, 1, 7, "Folder types", "/types", false, 5, 0, nullptr);
  const char* types[] = {"0 folder", "1 drive", "2 favourite", "3 pictures", "4 camera", "5 table",
                         "6 documents", "7 settings", "8 desktop", "9 music", "10 fonts"};
  for (int32_t type = 0; type <= 10; ++type) {
    dialog->AddFolderTreeNode(30 + type, 3, 7, types[type], "", true, 1 + type % 9, type, nullptr);
  }
  dialog->AddFolderTreeNode(4, 0, 1, "Favourites", "", false, 0, 0, nullptr);
  dialog->AddFolderTreeNode(5, 0, 2, "Other Users", "", true, 0, 0, nullptr);
  dialog->AddFolderTreeNode(6, 0, 3, "My Folders", "", false, 0, 0, nullptr);
  dialog->AddFolderTreeNode(7, 0, 6, "Network Shares", "", true, 0, 0, nullptr);
  dialog->SelectTreeNode(13);
  return dialog;
}

ZORVIK_GALLERY_SCENE(file_types_list, "file-types-list") {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "File types");
  auto* list = new FileTypesList(frame, wxDefaultSize);
  list->AppendColumn("File Type", wxLIST_FORMAT_LEFT, 100);
  list->AppendColumn("Count", wxLIST_FORMAT_LEFT, 75);
  list->AppendColumn("Total Size", wxLIST_FORMAT_LEFT, 75);
  list->AppendColumn("Extensions", wxLIST_FORMAT_LEFT, 125);
  ZorvikStringArray pictures;
  pictures.Add(".jpg");
  pictures.Add("");
  pictures.Add(".png");
  list->UpdateFileTypeCount("GROUP-5", 12, 7340032, &pictures);
  list->UpdateFileTypeCount(".jpg", 10, 6291456, nullptr);
  list->UpdateFileTypeCount(".png", 2, 1048576, nullptr);
  list->UpdateFileTypeCount(".xyz", 1, 12, nullptr);
  list->UpdateFileTypeCount(".txt", 40, 81920, nullptr);
  list->UpdateFileTypeChecked("GROUP-5", 0);
  list->UpdateFileTypeChecked(".txt", 0);
  list->ShowChanges();  // as its host does on its timer
  return frame;
}

namespace {

// The manager and the controller the dialog scenes stand on; they outlive
// every scene's window.
FakeManager& SceneManager() {
  static FakeManager* manager = new FakeManager();
  return *manager;
}

}  // namespace

// The dialog on a folder with its own options: the options panel, the file
// types to back up and the folder's files.
ZORVIK_GALLERY_SCENE(backup_selection, "backup-selection") {
  SelectionDialogSeams seams;
  seams.makeController = [] {
    return std::unique_ptr<IBackupSelectionController>(
        new FakeSelectionController(std::make_shared<FakeSelectionController::Log>()));
  };
  auto* dialog = new ZVMBackupSelectionDialog(nullptr, wxID_ANY, "Select Folders for Backup", wxDefaultPosition,
                                              wxSize(800, 600), ZVMBackupSelectionDialog::kStyle, "dialogBox",
                                              seams);
  BackupJobConfig job;
  dialog->Init(&SceneManager(), &job);
  dialog->AddFolderTreeNode(1, 0, 4, "All Folders", "", false, 0, 0, nullptr);
  dialog->AddFolderTreeNode(2, 1, 7, "Local Drive (/)", "/", false, 2, 1, nullptr);
  dialog->AddFolderTreeNode(3, 2, 7, "home", "/home", false, 2, 0, nullptr);
  dialog->AddFolderTreeNode(4, 3, 7, "projects", "/home/projects", true, 4, 0, nullptr);
  dialog->AddFolderTreeNode(5, 3, 7, "photos", "/home/photos", true, 3, 3, nullptr);
  dialog->AddFolderTreeNode(6, 2, 7, "srv", "/srv", true, 1, 0, nullptr);
  dialog->AddFolderTreeNode(7, 1, 6, "Network Shares", "", false, 0, 0, nullptr);
  dialog->SelectTreeNode(4);
  dialog->SetBackupView(1);
  dialog->SetBackupOptionsIncludeType(0, true);
  ZorvikStringArray documents;
  documents.Add(".doc");
  documents.Add(".odt");
  dialog->UpdateFileTypeCount("GROUP-13", 14, 3145728, &documents);
  dialog->UpdateFileTypeCount(".doc", 9, 2097152, nullptr);
  dialog->UpdateFileTypeCount(".odt", 5, 1048576, nullptr);
  dialog->UpdateFileTypeCount(".txt", 3, 4096, nullptr);
  dialog->UpdateFileTypeChecked("GROUP-13", 0);
  dialog->AddFile("plan.odt", 524288, 0);
  dialog->AddFile("notes.txt", 2048, 1);
  dialog->AddFile("budget.doc", 1048576, 0);
  dialog->FileTypes()->ShowChanges();  // as the dialog's timer does, before the picture
  return dialog;
}

// "Advanced Options" of a folder of a file-level job, filled.
ZORVIK_GALLERY_SCENE(advanced_options, "advanced-options") {
  auto* dialog = new ZVMBackupAdvancedOptionsDialog(nullptr, wxID_ANY, "Advanced Options", wxDefaultPosition,
                                                    wxSize(400, 500));
  dialog->Init(&SceneManager(), 1, ZVMBackupAdvancedOptionsDialog::kFileBackupFolder);
  dialog->Layout();
  dialog->SetRemotePath("/backups/2018/");
  ZorvikStringArray folders;
  folders.Add("temp");
  folders.Add("cache*");
  dialog->SetFolderWildcards(folders);
  ZorvikStringArray files;
  files.Add("*.tmp");
  dialog->SetFileWildcards(files);
  return dialog;
}
