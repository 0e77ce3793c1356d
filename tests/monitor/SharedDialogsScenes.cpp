// Gallery scenes of the shared dialogs, on a fake service.
#include <wx/textctrl.h>

#include <memory>

#include "config/BackupJobConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "monitor/dialogs/AddModifyAmazonAccountDialog.h"
#include "monitor/dialogs/BackupScriptsDialog.h"
#include "monitor/dialogs/BucketBrowserDialog.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// The scenes' service and settings: they live as long as the program, like the windows.
FakeManager& SharedSceneManager() {
  static FakeManager manager(FakeManager::MakeServiceConfiguration());
  return manager;
}

}  // namespace

ZORVIK_GALLERY_SCENE(bucket_browser, "bucket-browser") {
  FakeManager& manager = SharedSceneManager();
  manager.SetDirectoryListing("", {{"/~VersionArchive", true}, {"/Documents", true}, {"/Photos", true},
                                   {"/Projects", true}, {"/readme.txt", false}});
  manager.SetDirectoryListing("/Documents", {{"/Documents/Letters", true}, {"/Documents/Invoices 2026", true}});
  auto* dialog = new BucketBrowserDialog(nullptr, "Choose Online Disk Folder",
                                         "Choose the folder of the online disk to synchronise with this folder.",
                                         "dialogBox");
  BucketBrowserTreeCtrl* tree = dialog->GetTree();
  tree->Init(&manager, 1);
  // The search lists on the way, so the scene shows an opened folder at once.
  const wxTreeItemId letters = tree->SearchForPath(tree->GetRootItem(), "/Documents/Letters");
  tree->Expand(tree->GetItemParent(letters));
  tree->SelectItem(letters);
  dialog->SetSize(360, 420);
  return dialog;
}

ZORVIK_GALLERY_SCENE(amazon_account_add, "amazon-account-add") {
  AmazonAccountWebAccess web;
  web.loginTicket = "gallery-ticket";
  auto* dialog = new AddModifyAmazonAccountDialog(nullptr, nullptr, &SharedSceneManager(), web);
  dialog->GetNicknameField()->ChangeValue("Office backups");
  dialog->GetAccessKeyField()->ChangeValue("AKIAIOSFODNN7EXAMPLE");
  dialog->GetSecretKeyField()->ChangeValue("wJalrXUtnFEMI/K7MDENG");
  return dialog;
}

ZORVIK_GALLERY_SCENE(amazon_account_change, "amazon-account-change") {
  static std::unique_ptr<GlobalConfig> copy(SharedSceneManager().GetActiveConfiguration());
  // A direct link: no ticket, so web access cannot be changed.
  return new AddModifyAmazonAccountDialog(nullptr, copy->amazonAccounts.GetHead(), &SharedSceneManager());
}

ZORVIK_GALLERY_SCENE(backup_scripts, "backup-scripts") {
  static BackupJobConfig job;
  job.preBackupScript.SetValue("/usr/local/bin/stop-database.sh");
  job.postBackupScript.SetValue("/usr/local/bin/start-database.sh");
  return new BackupScriptsDialog(nullptr, &job);
}
