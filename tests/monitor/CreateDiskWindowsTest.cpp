// The windows that make a new online disk: the location dialog, the account
// chooser and the create and password pages, on the fake service. Modal
// dialogs the pages open are answered by ScriptedDialogs.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "monitor/dialogs/AddModifyAmazonAccountDialog.h"
#include "monitor/dialogs/BucketPasswordPanel.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/wizard/AccountTypeLocationSelectionDialog.h"
#include "monitor/wizard/AmazonAccountDialog.h"
#include "net/ZVWebServices.h"
#include "tests/monitor/CreateDiskWizardFixture.h"
#include "tests/support/monitor/RecordingUrlOpener.h"
#include "tests/support/monitor/ScriptedDialogs.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// Chooses entry index of combo as a person does.
void Choose(wxComboBox* combo, int index) {
  combo->SetSelection(index);
  wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
  event.SetEventObject(combo);
  event.SetInt(index);
  combo->GetEventHandler()->ProcessEvent(event);
}

void ClickLink(wxHyperlinkCtrl* link) {
  wxHyperlinkEvent event(link, link->GetId(), link->GetURL());
  link->GetEventHandler()->ProcessEvent(event);
}

std::unique_ptr<FoundBucketInfoList> Disks(std::initializer_list<const char*> names) {
  auto list = std::make_unique<FoundBucketInfoList>();
  for (const char* name : names) {
    auto* found = new FoundBucketInfo();
    found->displayName = name;
    list->Append(found);
  }
  return list;
}

}  // namespace

TEST(CreateDiskWindows, LocationDialogShowsTheChosenNotesAndGivesTheResult) {
  ZORVIK_REQUIRE_WX_APP();
  RecordingOpener opener;
  WindowPtr<AccountTypeLocationSelectionDialog> dialog(
      new AccountTypeLocationSelectionDialog(nullptr, "Select Location", 1, true, 2, false, &opener));
  EXPECT_EQ("Europe", dialog->GetLocationChoice()->GetStringSelection());
  EXPECT_EQ(StorageNotes::AmazonEurope, dialog->GetShownNotes());
  EXPECT_TRUE(dialog->GetFlag()->IsShown());
  StorageLocationResult result = dialog->GetResult();
  EXPECT_EQ(1, result.accountType);
  EXPECT_EQ(1, result.location);
  EXPECT_EQ(2, result.bucketType);

  Choose(dialog->GetProviderChoice(), 1);
  EXPECT_EQ("Rackspace Cloud Files", dialog->GetProviderChoice()->GetStringSelection());
  EXPECT_FALSE(dialog->GetLocationChoice()->IsShown());
  EXPECT_FALSE(dialog->GetFlag()->IsShown());
  EXPECT_EQ(StorageNotes::CloudFiles, dialog->GetShownNotes());
  result = dialog->GetResult();
  EXPECT_EQ(2, result.accountType);
  EXPECT_EQ(0, result.location);
  EXPECT_EQ(3, result.bucketType);

  ClickLink(dialog->GetPricingLink());
  ASSERT_EQ(1u, opener.opened.size());
  EXPECT_EQ("https://" + std::string(ZVWebServices::GetAccountServiceHost().c_str()) +
                "/redir.ashx?urlindex=awspricing",
            opener.opened[0]);

  WindowPtr<AccountTypeLocationSelectionDialog> withoutCloudFiles(
      new AccountTypeLocationSelectionDialog(nullptr, "Select Location", 0, false, 3, true, &opener));
  EXPECT_EQ(1u, withoutCloudFiles->GetProviderChoice()->GetCount());
  EXPECT_EQ(StorageNotes::AmazonUnitedStates, withoutCloudFiles->GetShownNotes());
  EXPECT_EQ(2, withoutCloudFiles->GetResult().bucketType);
}

TEST(CreateDiskWindows, AccountChooserAddsAnAccountOnTheSpotAndSendsNothingItself) {
  ZORVIK_REQUIRE_WX_APP();
  FakeManager fake(FakeManager::MakeServiceConfiguration());
  ScriptedDialogs dialogs;
  WindowPtr<AmazonAccountDialog> chooser(new AmazonAccountDialog(nullptr, "Select Amazon Account", "FIXTURE", &fake));
  wxComboBox* choice = chooser->GetAccountChoice();
  ASSERT_EQ(3u, choice->GetCount());
  EXPECT_EQ(1, choice->GetSelection());
  EXPECT_STREQ("fixture", chooser->GetChosenAccount()->nickname.GetValue().c_str());

  // A cancelled add goes back to the managed account.
  dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
  Choose(choice, 2);
  EXPECT_EQ(0, choice->GetSelection());
  EXPECT_EQ(nullptr, chooser->GetChosenAccount());

  dialogs.steps.push_back([](wxDialog* dialog) {
    auto* add = static_cast<AddModifyAmazonAccountDialog*>(dialog);
    add->GetNicknameField()->ChangeValue("Photos");
    add->GetAccessKeyField()->ChangeValue("AKIAPHOTOS");
    add->GetSecretKeyField()->ChangeValue("photo-secret");
    return add->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
  });
  Choose(choice, 2);
  EXPECT_EQ((std::vector<std::string>{"Add Amazon Account", "Add Amazon Account"}), dialogs.titles);
  ASSERT_EQ(4u, choice->GetCount());
  EXPECT_EQ("Photos", choice->GetStringSelection());
  EXPECT_EQ("Add an S3 Account...", choice->GetString(3));
  EXPECT_TRUE(chooser->FindWindow(wxID_OK)->IsEnabled());
  chooser.reset();  // closed without OK: the added account goes with it
  EXPECT_TRUE(fake.CallsOf("Reconfigure").empty());

  WindowPtr<AmazonAccountDialog> unknown(new AmazonAccountDialog(nullptr, "Select Amazon Account", "nobody", &fake));
  EXPECT_EQ(wxNOT_FOUND, unknown->GetAccountChoice()->GetSelection());
  EXPECT_FALSE(unknown->FindWindow(wxID_OK)->IsEnabled());
}

TEST(CreateDiskWindows, CreatePageProposesChangesAndCreatesAStandardDisk) {
  ZORVIK_REQUIRE_WX_APP();
  SetupFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  ScriptedDialogs dialogs;
  CreateDiskWizardFixture f(fake, prompter, feedback);
  CreateBucketPage* page = f.create;
  fake.QueueBucketList(Disks({"mailserver1", "MAILSERVER2"}));
  ASSERT_TRUE(f.flow.ShowPage(page));
  EXPECT_EQ("mailserver3", page->GetNameField()->GetValue());
  EXPECT_TRUE(page->GetNameField()->IsEnabled());
  EXPECT_FALSE(page->GetNameLink()->IsShown());
  EXPECT_TRUE(page->GetNameHint()->IsShown());
  EXPECT_EQ("Amazon S3 in the United States", page->GetLocationLabel()->GetLabel());
  EXPECT_EQ("fixture", page->GetAccountLabel()->GetLabel());
  EXPECT_TRUE(page->GetStandardButton()->GetValue());
  EXPECT_TRUE(page->GetHighButton()->IsEnabled());
  for (wxHyperlinkCtrl* link : {page->GetLocationLink(), page->GetAccountLink()}) {
    EXPECT_TRUE(link->AcceptsFocusFromKeyboard());
  }

  // Europe through the location dialog; a cancelled dialog changes nothing.
  dialogs.steps.push_back([](wxDialog* dialog) {
    auto* location = static_cast<AccountTypeLocationSelectionDialog*>(dialog);
    EXPECT_EQ(0, location->GetResult().accountType);  // the page has an own account
    Choose(location->GetLocationChoice(), 1);
    return wxID_OK;
  });
  ClickLink(page->GetLocationLink());
  EXPECT_EQ("Amazon S3 in Europe", page->GetLocationLabel()->GetLabel());
  dialogs.steps.push_back([](wxDialog* dialog) {
    Choose(static_cast<AccountTypeLocationSelectionDialog*>(dialog)->GetProviderChoice(), 1);
    return wxID_CANCEL;
  });
  ClickLink(page->GetLocationLink());
  EXPECT_EQ("Amazon S3 in Europe", page->GetLocationLabel()->GetLabel());
  EXPECT_TRUE(page->GetAccountRow()->IsShown());

  // A cancelled account chooser sends nothing to the service.
  dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
  ClickLink(page->GetAccountLink());
  EXPECT_EQ((std::vector<std::string>{"Select Location", "Select Location", "Select Amazon Account"}), dialogs.titles);
  EXPECT_TRUE(fake.CallsOf("Reconfigure").empty());

  page->GetNameField()->ChangeValue("photos");
  prompter.messageAnswers = {PromptAnswer::Yes};
  f.flow.BackOrNext(true);
  EXPECT_EQ(12, f.Shown());
  EXPECT_EQ((std::vector<std::string>{"CreateBucket", "AddBucket"}),
            fake.Methods({"CreateBucket", "AddBucket", "ChangeBucketPassword"}));
  EXPECT_EQ((std::vector<std::string>{"2", "0", "photos", "1", "AKIAFIXTURE"}),
            fake.CallsOf("CreateBucket")[0].arguments);
}

TEST(CreateDiskWindows, PasswordPageCreatesTheHighSecurityDiskOnceConfirmed) {
  ZORVIK_REQUIRE_WX_APP();
  SetupFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  CreateDiskWizardFixture f(fake, prompter, feedback);
  ASSERT_TRUE(f.flow.ShowPage(f.create));
  f.create->GetHighButton()->SetValue(true);
  prompter.messageAnswers = {PromptAnswer::Yes};
  f.flow.BackOrNext(true);
  ASSERT_EQ(11, f.Shown());
  EXPECT_TRUE(fake.CallsOf("CreateBucket").empty());

  BucketPasswordPanel* panel = f.password->GetPasswordPanel();
  EXPECT_TRUE(panel->GetPasswordField()->HasFlag(wxTE_PASSWORD));
  EXPECT_TRUE(panel->GetConfirmationField()->HasFlag(wxTE_PASSWORD));
  panel->GetPasswordField()->ChangeValue("s3cret pass");
  panel->GetConfirmationField()->ChangeValue("s3cret pas");
  prompter.messageAnswers = {PromptAnswer::Ok};
  f.flow.BackOrNext(true);
  EXPECT_EQ(11, f.Shown());
  EXPECT_EQ("Password mismatch", prompter.asked.back().caption);

  panel->GetConfirmationField()->ChangeValue("s3cret pass");
  f.flow.BackOrNext(true);
  EXPECT_EQ(12, f.Shown());
  EXPECT_EQ((std::vector<std::string>{"CreateBucket", "AddBucket", "ChangeBucketPassword"}),
            fake.Methods({"CreateBucket", "AddBucket", "ChangeBucketPassword"}));
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"s3cret pass", "s3cret pass"}}), fake.passwordsSet);

  // Back: the password is there, its confirmation is asked for again.
  f.flow.BackOrNext(false);
  ASSERT_EQ(11, f.Shown());
  EXPECT_EQ("s3cret pass", panel->GetPasswordField()->GetValue());
  EXPECT_TRUE(panel->GetConfirmationField()->GetValue().empty());
  prompter.messageAnswers = {PromptAnswer::Ok};
  f.flow.BackOrNext(true);
  EXPECT_EQ(11, f.Shown());
  EXPECT_EQ("Password mismatch", prompter.asked.back().caption);
  EXPECT_EQ(1u, fake.CallsOf("CreateBucket").size());
}
