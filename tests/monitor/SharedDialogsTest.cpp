// The shared dialogs as windows: the online-disk folder tree lists on its
// worker and shows the result, the password panel's two sets of fields, the
// storage-account dialog's fields, and the scripts dialog's OK and Cancel
// (the rules themselves are tested in model/SharedDialogsModelTest.cpp).
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "config/BackupJobConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "monitor/dialogs/AddModifyAmazonAccountDialog.h"
#include "monitor/dialogs/BackupScriptsDialog.h"
#include "monitor/dialogs/BucketBrowserDialog.h"
#include "monitor/dialogs/BucketPasswordPanel.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

wxTreeItemId ChildLabelled(wxTreeCtrl* tree, const wxTreeItemId& item, const char* label) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk(); child = tree->GetNextChild(item, cookie)) {
    if (tree->GetItemText(child) == label) return child;
  }
  return wxTreeItemId();
}

// Whether a label of window or its children reads text (wrapping aside).
bool ShowsText(wxWindow* window, const char* text) {
  wxString label = window->GetLabel();
  label.Replace("\n", " ");
  if (label == wxString::FromUTF8(text)) return true;
  for (wxWindow* child : window->GetChildren()) {
    if (ShowsText(child, text)) return true;
  }
  return false;
}

class BrowserManager : public FakeManager {
 public:
  BrowserManager() : FakeManager(FakeManager::MakeServiceConfiguration()) {
    SetDirectoryListing("", {{"/~VersionArchive", true}, {"/Docs", true}, {"/readme.txt", false}});
    SetDirectoryListing("/Docs", {{"/Docs/Letters", true}});
  }
};

}  // namespace

TEST(SharedDialogWindows, TheFolderTreeListsOnItsWorkerAndShowsTheResult) {
  ZORVIK_REQUIRE_WX_APP();
  BrowserManager manager;
  int reports = 0;
  WindowPtr<BucketBrowserDialog> dialog(new BucketBrowserDialog(
      nullptr, "Choose Folder", "Choose the folder to synchronise with.", "dialogBox",
      [&](int, const ZVException&, const char*) { ++reports; }));
  BucketBrowserTreeCtrl* tree = dialog->GetTree();
  EXPECT_EQ(tree->GetId(), 10100);
  EXPECT_EQ(tree->GetName(), "treeCtrl");
  tree->Init(&manager, 1);
  dialog->Show();
  ASSERT_TRUE(PumpUntil([&] { return tree->PendingListings() == 0; }));
  EXPECT_EQ(TreeChildLabels(tree, tree->GetRootItem()), std::vector<std::string>{"Docs"});
  EXPECT_EQ(dialog->GetSelectedPath(), "");

  const wxTreeItemId docs = ChildLabelled(tree, tree->GetRootItem(), "Docs");
  tree->Expand(docs);
  EXPECT_EQ(TreeChildLabels(tree, docs), std::vector<std::string>{"Loading..."});
  ASSERT_TRUE(PumpUntil([&] { return tree->PendingListings() == 0; }));
  EXPECT_EQ(TreeChildLabels(tree, docs), std::vector<std::string>{"Letters"});
  EXPECT_TRUE(tree->IsExpanded(docs));
  tree->SelectItem(ChildLabelled(tree, docs, "Letters"));
  EXPECT_EQ(dialog->GetSelectedPath(), "/Docs/Letters");
  EXPECT_EQ(manager.CallsOf("GetDirectoryListing").size(), 2u);

  // A failure on the worker reaches the reporter on this thread.
  manager.FailMethod("GetDirectoryListing", 109);
  const wxTreeItemId letters = ChildLabelled(tree, docs, "Letters");
  tree->Expand(letters);
  ASSERT_TRUE(PumpUntil([&] { return tree->PendingListings() == 0; }));
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(TreeChildLabels(tree, letters), std::vector<std::string>{""});
  EXPECT_FALSE(tree->IsExpanded(letters));
}

TEST(SharedDialogWindows, ClosingTheTreeWhileAListingRunsWaitsForItsWorker) {
  ZORVIK_REQUIRE_WX_APP();
  BrowserManager manager;
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  manager.SetOnCall([&](const char*) {
    inside = true;
    for (int i = 0; i < 500 && !release; ++i) wxMilliSleep(2);
  });
  {
    WindowPtr<BucketBrowserDialog> dialog(new BucketBrowserDialog(nullptr, "Choose", "Choose.", "dialogBox"));
    dialog->GetTree()->Init(&manager, 1);
    ASSERT_TRUE(PumpUntil([&] { return inside.load(); }));
    release = true;
  }  // joins the worker; its result is dropped
  PumpPending();
  EXPECT_EQ(manager.CallsOf("GetDirectoryListing").size(), 1u);
}

TEST(SharedDialogWindows, PasswordPanelCarriesTheTextsAcrossItsTwoSets) {
  ZORVIK_REQUIRE_WX_APP();
  WindowPtr<wxFrame> frame(new wxFrame(nullptr, wxID_ANY, "Password"));
  auto* panel = new BucketPasswordPanel(frame.get());
  frame->SetClientSize(panel->GetBestSize());
  frame->Show();
  CStr password("stale");
  EXPECT_TRUE(panel->GetPassword(password));
  EXPECT_EQ(password.View(), "");

  // A new panel shows the text in the clear.
  EXPECT_TRUE(panel->GetShowBox()->GetValue());
  EXPECT_FALSE(panel->GetPasswordField()->HasFlag(wxTE_PASSWORD));
  panel->GetPasswordField()->ChangeValue(wxString::FromUTF8("Grüße 1"));
  panel->GetConfirmationField()->ChangeValue(wxString::FromUTF8("Grüße 1"));
  panel->GetShowBox()->SetValue(false);
  wxCommandEvent click(wxEVT_CHECKBOX, BucketPasswordPanel::kShowPasswordId);
  panel->OnShowPassword(click);
  EXPECT_TRUE(panel->GetPasswordField()->HasFlag(wxTE_PASSWORD));
  EXPECT_TRUE(panel->GetPasswordField()->IsShown());
  EXPECT_EQ(panel->GetConfirmationField()->GetValue(), wxString::FromUTF8("Grüße 1"));
  EXPECT_TRUE(panel->GetPassword(password));
  EXPECT_EQ(password.View(), "Grüße 1");

  // A differing confirmation: false, the password stored all the same; a
  // long one whole.
  const std::string longText(1500, 'p');
  panel->GetPasswordField()->ChangeValue(longText);
  EXPECT_FALSE(panel->GetPassword(password));
  EXPECT_EQ(password.View(), longText);

  panel->SetPassword("preset");
  EXPECT_EQ(panel->GetConfirmationField()->GetValue(), "");
  EXPECT_FALSE(panel->GetPassword(password));
  EXPECT_EQ(password.View(), "preset");
}

TEST(SharedDialogWindows, AccountDialogMasksTheKeyAndOffersWebAccessOnlyWithATicket) {
  ZORVIK_REQUIRE_WX_APP();
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  std::unique_ptr<GlobalConfig> copy(manager.GetActiveConfiguration());
  ConfigAmazonAccount* account = copy->amazonAccounts.GetHead();
  WindowPtr<AddModifyAmazonAccountDialog> change(new AddModifyAmazonAccountDialog(nullptr, account, &manager));
  EXPECT_EQ(change->GetTitle(), "Change Amazon Account");
  EXPECT_TRUE(change->GetSecretKeyField()->HasFlag(wxTE_PASSWORD));
  EXPECT_FALSE(change->GetWebAccessBox()->IsEnabled());
  EXPECT_TRUE(ShowsText(change.get(), kWebAccessNeedsSignIn));
  change->Show();
  change->TransferDataToWindow();
  EXPECT_FALSE(change->GetSecretKeyField()->IsShown());
  wxHyperlinkEvent link(change->GetChangeLink(), AddModifyAmazonAccountDialog::kChangeLinkId, "");
  change->OnChangeSecretKey(link);
  EXPECT_TRUE(change->GetSecretKeyField()->IsShown());
  EXPECT_FALSE(change->GetChangeLink()->IsShown());

  // Add mode with a ticket; refused keys keep the dialog open with the texts.
  AmazonAccountWebAccess web;
  web.loginTicket = "T-1";
  int reports = 0;
  WindowPtr<AddModifyAmazonAccountDialog> add(new AddModifyAmazonAccountDialog(
      nullptr, nullptr, &manager, web, [&](int, const ZVException&, const char*) { ++reports; }));
  EXPECT_EQ(add->GetTitle(), "Add Amazon Account");
  EXPECT_TRUE(add->GetWebAccessBox()->IsEnabled());
  add->Show();
  add->GetNicknameField()->ChangeValue("Mine");
  add->GetAccessKeyField()->ChangeValue("AKIANEW");
  add->GetSecretKeyField()->ChangeValue("wrong");
  manager.SetCredentialsAnswer(false);
  ClickButton(add.get(), wxID_OK);
  EXPECT_TRUE(add->IsShown());
  EXPECT_EQ(add->GetErrorLine()->GetLabel(), "Invalid credentials.");
  EXPECT_EQ(add->GetErrorLine()->GetForegroundColour(), *wxRED);
  EXPECT_EQ(add->GetSecretKeyField()->GetValue(), "wrong");
  EXPECT_EQ(add->GetAccount(), nullptr);
  EXPECT_EQ(reports, 0);
}

TEST(SharedDialogWindows, ScriptsDialogStoresOnOkOnlyAndRefusesAPartialPath) {
  ZORVIK_REQUIRE_WX_APP();
  BackupJobConfig job;
  job.preBackupScript.SetValue("/pre.sh");
  job.ClearModified();
  {
    WindowPtr<BackupScriptsDialog> dialog(new BackupScriptsDialog(nullptr, &job));
    EXPECT_EQ(dialog->GetTitle(), "Backup Script Configuration");
    dialog->Show();
    dialog->TransferDataToWindow();
    EXPECT_EQ(dialog->GetPreBackupField()->GetValue(), "/pre.sh");
    dialog->GetPreBackupField()->ChangeValue("/other.sh");
    ClickButton(dialog.get(), wxID_CANCEL);
    EXPECT_FALSE(dialog->IsShown());
  }
  EXPECT_EQ(job.preBackupScript.GetValue().View(), "/pre.sh");
  EXPECT_FALSE(job.IsModified());

  WindowPtr<BackupScriptsDialog> dialog(new BackupScriptsDialog(nullptr, &job));
  dialog->Show();
  dialog->TransferDataToWindow();
  dialog->GetPostBackupField()->ChangeValue("run.sh");
  ClickButton(dialog.get(), wxID_OK);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_EQ(dialog->GetErrorLine()->GetLabel(), "Please enter the full path of the script.");
  dialog->GetPreBackupField()->ChangeValue("");
  dialog->GetPostBackupField()->ChangeValue("");
  ClickButton(dialog.get(), wxID_OK);
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_TRUE(job.preBackupScript.GetValue().IsEmpty());
  EXPECT_TRUE(job.preBackupScript.IsModified());
  EXPECT_FALSE(job.postBackupScript.IsModified());
}
