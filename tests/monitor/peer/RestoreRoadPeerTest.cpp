// Restoring from a vault the way a person does, against the real service on
// the object-storage peer: the service backs a tree up, the source dialog
// opens the vault's database, the restore dialog adds the tree's folder with
// a destination chosen in the remote chooser, and the list handed to
// StartBlockBackupRestore brings every file back byte for byte.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServicePeerFixture.h"
#include "config/GlobalConfig.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/RestoreSourceDialog.h"
#include "monitor/selection/ZVMBlockBackupRestoreDialog.h"
#include "monitor/selection/ZVMRemoteFolderChooserDialog.h"
#include "onlinedisk/types/OperationReport.h"
#include "support/ClosedPort.h"
#include "support/MonitorServiceLink.h"
#include "support/monitor/WxTestApp.h"
#include "support/TestTimeScale.h"

namespace {

using namespace service_peer;

// Answers the chooser: from the top, opens the folder of each name in turn
// and chooses the folder it stands in.
class ExpectChooserPath : public wxExpectModalBase<ZVMRemoteFolderChooserDialog> {
 public:
  explicit ExpectChooserPath(std::vector<std::string> names) : names_(std::move(names)) {}

 protected:
  int OnInvoked(ZVMRemoteFolderChooserDialog* chooser) const override {
    chooser->TransferDataToWindow();
    for (const std::string& name : names_) {
      wxListCtrl* list = chooser->FolderList();
      const long row = list->FindItem(-1, wxString::FromUTF8(name.c_str()));
      if (row < 0) return wxID_CANCEL;
      list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
      chooser->OnListActivate(activate);
    }
    chooser->TransferDataFromWindow();
    return wxID_OK;
  }

 private:
  std::vector<std::string> names_;
};

// The folders of an absolute path: "/a/b" gives a, b.
std::vector<std::string> Components(const fs::path& path) {
  std::vector<std::string> names;
  for (const fs::path& part : path.relative_path()) names.push_back(part.string());
  return names;
}

// Every regular file below root, relative to it.
std::vector<fs::path> FilesBelow(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root));
  }
  return files;
}

class RestoreRoadTest : public ServicePeerFixture {};

TEST_F(RestoreRoadTest, AFolderRestoredThroughTheWindowsMatchesItsOriginalByteForByte) {
  ZORVIK_REQUIRE_WX_APP();
  WriteText(Tree() / "My Documents" / "naïve résumé.txt", "Grüße aus dem Backup\n");
  WriteText(Tree() / "Fotos Ü" / "Blick über Ålesund.bin", std::string(70000, '\x5a') + "end");
  AddFiles("loose file ", 2, 30000);
  WriteEndpoints();
  WriteSettings();
  if (HasFatalFailure()) return;
  const int port = ClosedPort();
  ASSERT_TRUE(StartService({"--localEndpoint", "--servicePort=" + std::to_string(port)}));
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(90), [&] { return !RunResults(BackupLog()).empty(); }))
      << service.StandardError();
  ASSERT_EQ(RunResults(BackupLog()), std::vector<std::string>{"COMPLETE"});

  MonitorServiceLink link(service.DataFolder(), port);
  IZVManager& manager = link.Manager();
  std::unique_ptr<GlobalConfig> configuration(manager.GetActiveConfiguration());
  ASSERT_NE(configuration->buckets.GetHead(), nullptr);
  const int32_t bucketID = configuration->buckets.GetHead()->bucketID.GetValue();
  // No further scheduled run while the windows browse the vault (the job is
  // due every five minutes): its database upload would close the database
  // under the listings.
  manager.EnableAllBackups(false);
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(90), [&] {
    std::unique_ptr<OperationReport> report(manager.GetActiveOperationReport(bucketID));
    return report == nullptr || report->GetCount() == 0;
  }));
  std::unique_ptr<BackupVaultInfoList> vaults(manager.GetBackupVaultList(bucketID));
  ASSERT_GT(vaults->GetCount(), 0);

  // The source: the vault, its database opened (polled until ready).
  WindowPtr<RestoreSourceDialog> source(
      new RestoreSourceDialog(nullptr, &manager, bucketID, vaults.get(), false, CStr(vaultGUID.c_str())));
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  source->OnOK(ok);
  const int ticks = static_cast<int>(240 * TestTimeScale());  // a minute, times the scale
  for (int tick = 0; tick < ticks && source->Timer().IsRunning(); ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the service downloads meanwhile
    wxTimerEvent event(source->Timer());
    source->OnTimer(event);
  }
  ASSERT_EQ(source->GetReturnCode(), wxID_OK);
  const CStr guid = source->GetSelectedBackupGuid();
  ASSERT_EQ(guid.View(), vaultGUID);

  // The restore dialog: walk the tree down to the backed-up folder.
  WindowPtr<ZVMBlockBackupRestoreDialog> dialog(new ZVMBlockBackupRestoreDialog(nullptr, wxID_ANY, "Restore files"));
  dialog->vaultGUID = guid;
  try {
    ASSERT_TRUE(dialog->Init(&manager, bucketID));
  } catch (const ZVException& e) {
    FAIL() << ZVException::GetDescription(2, &e, "restore dialog").c_str();
  }
  const std::string treePath = Tree().string();
  wxTreeCtrl* tree = dialog->folderTree;
  wxTreeItemId item = tree->GetRootItem();
  for (int depth = 0; depth < 32 && std::string(dialog->ItemPath(item).View()) != treePath; ++depth) {
    tree->Expand(item);
    wxTreeItemIdValue cookie;
    wxTreeItemId next;
    for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk(); child = tree->GetNextChild(item, cookie)) {
      const std::string path(dialog->ItemPath(child).View());
      if (!path.empty() && (treePath == path || treePath.rfind(path + (path.back() == '/' ? "" : "/"), 0) == 0)) {
        next = child;
        break;
      }
    }
    ASSERT_TRUE(next.IsOk()) << "no folder on the way to " << treePath << " below \""
                             << dialog->ItemPath(item).c_str() << "\" of "
                             << tree->GetChildrenCount(item, false) << " folders";
    item = next;
  }
  ASSERT_EQ(std::string(dialog->ItemPath(item).View()), treePath);
  tree->UnselectAll();
  tree->SelectItem(item);
  // A folder with an original place and no destination yet: the dialog
  // offers that place, and its text and "Browse..." wait for the other radio.
  ASSERT_TRUE(dialog->restoreToOriginalRadio->GetValue());
  ASSERT_FALSE(dialog->BrowseButton()->IsEnabled());

  // "This remote folder:" clicked, then filled through the chooser with an
  // empty folder.
  dialog->restoreToFolderRadio->SetValue(true);
  wxCommandEvent click(wxEVT_RADIOBUTTON, dialog->restoreToFolderRadio->GetId());
  click.SetEventObject(dialog->restoreToFolderRadio);
  dialog->restoreToFolderRadio->GetEventHandler()->ProcessEvent(click);
  ASSERT_FALSE(dialog->restoreToOriginalRadio->GetValue());
  ASSERT_TRUE(dialog->BrowseButton()->IsEnabled());
  const fs::path target = Own("restored");
  fs::create_directories(target);
  {
    wxTEST_DIALOG(
        {
          wxCommandEvent browse(wxEVT_BUTTON, ZVMRestoreDialog::kBrowseId);
          dialog->OnBrowse(browse);
        },
        ExpectChooserPath(Components(target)));
  }
  ASSERT_EQ(std::string(WxToUtf8(dialog->destinationText->GetValue()).View()), target.string());
  wxCommandEvent none;
  dialog->OnRestoreFolder(none);
  ASSERT_EQ(dialog->restoreList->GetItemCount(), 1);
  const fs::path restored = target / "tree";
  // The row's target (the list may show it shortened to its column).
  ASSERT_EQ(dialog->restoreRows.Rows().size(), 1u);
  ASSERT_EQ(std::string(dialog->restoreRows.Rows()[0].target.View()), restored.string());
  ASSERT_TRUE(dialog->startRestoreButton->IsEnabled());

  manager.StartBlockBackupRestore(bucketID, guid.c_str(), dialog->TakeRestoreFileList().release());
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(90), [&] { return !RestoreResults(BackupLog()).empty(); }))
      << service.StandardError();
  EXPECT_EQ(RestoreResults(BackupLog()), std::vector<std::string>{"RESTORE COMPLETE"});
  const std::vector<fs::path> originals = FilesBelow(Tree());
  ASSERT_EQ(originals.size(), 4u);
  for (const fs::path& file : originals) {
    ASSERT_TRUE(fs::exists(restored / file)) << file;
    EXPECT_EQ(ReadText(restored / file), ReadText(Tree() / file)) << file;
  }
  Stop();
}

}  // namespace
