// The start-up's own windows: the password prompt, the multi-line text
// dialog, the start-up error dialog and the two password repair dialogs,
// each driven through its controls without a modal loop.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/dialogs/BadBucketPasswordDialog.h"
#include "monitor/dialogs/BadUserAccountDialog.h"
#include "monitor/dialogs/PasswordPromptDialog.h"
#include "monitor/dialogs/StartupExceptionDialog.h"
#include "monitor/dialogs/ZVMDebugDialog.h"
#include "monitor/dialogs/ZVMMultilineTextDialog.h"
#include "tests/support/CaughtException.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/RecordingUrlOpener.h"
#include "tests/support/monitor/ScriptedDialogs.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

void PressEnterIn(wxTextCtrl* field) {
  wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetId());
  enter.SetEventObject(field);
  field->GetEventHandler()->ProcessEvent(enter);
}

void ClickStartupLink(wxHyperlinkCtrl* link) {
  wxHyperlinkEvent click(link, link->GetId(), link->GetURL());
  link->GetEventHandler()->ProcessEvent(click);
}

std::vector<wxHyperlinkCtrl*> StartupLinksOf(wxWindow* window) {
  std::vector<wxHyperlinkCtrl*> links;
  for (wxWindow* child : window->GetChildren()) {
    if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(child)) links.push_back(link);
  }
  return links;
}

// Whether window or a window inside it shows text (a label or a field).
bool StartupWindowShows(wxWindow* window, const wxString& text) {
  if (window->GetLabel().Contains(text)) return true;
  if (auto* field = dynamic_cast<wxTextCtrl*>(window); field != nullptr && field->GetValue().Contains(text)) {
    return true;
  }
  for (wxWindow* child : window->GetChildren()) {
    if (StartupWindowShows(child, text)) return true;
  }
  return false;
}

// The fake service accepting one disk password, keeping what it was handed.
class DiskPasswordService : public FakeManager {
 public:
  DiskPasswordService() : FakeManager(FakeManager::MakeServiceConfiguration()) {}
  std::vector<std::string> checked;
  std::unique_ptr<GlobalConfig> handedOver;  // flags kept
  bool CheckBucketPassword(BucketConfig* bucket, const char* password) override {
    FakeManager::CheckBucketPassword(bucket, password);
    checked.emplace_back(password);
    return checked.back() == "right";
  }
  void SetConfig(GlobalConfig* configuration) override {
    handedOver = std::make_unique<GlobalConfig>(*configuration, true);
    FakeManager::SetConfig(configuration);
  }
};

}  // namespace

TEST(StartupDialogs, PasswordPromptEndsWithOkOrClearAndKeepsTheTextOtherwise) {
  ZORVIK_REQUIRE_WX_APP();
  ScriptedPrompter prompter;
  const auto open = [&] {
    WindowPtr<PasswordPromptDialog> dialog(new PasswordPromptDialog(nullptr, "Password required to start",
                                                                    wxDefaultPosition, wxSize(430, 250), "dialogBox",
                                                                    &prompter));
    dialog->Show();
    return dialog;
  };
  {
    WindowPtr<PasswordPromptDialog> dialog = open();
    EXPECT_EQ("dialogBox", dialog->GetName());
    PressEnterIn(dialog->GetPasswordField());
    EXPECT_EQ(wxID_OK, dialog->GetReturnCode());
    EXPECT_TRUE(dialog->password.empty());
  }
  {
    WindowPtr<PasswordPromptDialog> dialog = open();
    dialog->GetPasswordField()->ChangeValue("typed");
    PressEnterIn(dialog->GetPasswordField());
    EXPECT_EQ("typed", dialog->password);
  }
  {
    WindowPtr<PasswordPromptDialog> dialog = open();
    dialog->GetPasswordField()->ChangeValue("typed");
    prompter.messageAnswers.push_back(PromptAnswer::Cancel);
    ClickButton(dialog.get(), wxID_CLEAR);
    EXPECT_EQ("Clear Settings", prompter.asked.back().caption);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ("typed", dialog->GetPasswordField()->GetValue());

    dialog->TransferDataFromWindow();
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    ClickButton(dialog.get(), wxID_CLEAR);
    EXPECT_EQ(wxID_CLEAR, dialog->GetReturnCode());
    EXPECT_TRUE(dialog->password.empty());
  }
}

TEST(StartupDialogs, MultilineTextRewrapsItsPromptAndAsksForLegacyKeys) {
  ZORVIK_REQUIRE_WX_APP();
  const wxString prompt =
      "Enter legacy encryption keys below, one per line.  These keys will be used to decrypt files encrypted with an "
      "older encryption key.";
  WindowPtr<ZVMMultilineTextDialog> dialog(new ZVMMultilineTextDialog(nullptr, "Keys", prompt, "one", wxDefaultPosition,
                                                                      wxSize(300, 300), "dialogBox"));
  dialog->Show();
  const auto lines = [&] { return dialog->GetPrompt()->GetLabel().Freq('\n'); };
  const int narrow = lines();
  EXPECT_GT(narrow, 0);
  wxSizeEvent widened(wxSize(900, 300), dialog->GetId());
  widened.SetEventObject(dialog.get());
  dialog->GetEventHandler()->ProcessEvent(widened);
  EXPECT_LT(lines(), narrow);
  EXPECT_EQ("one", dialog->GetText());

  ScriptedDialogs dialogs;
  dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
  dialogs.steps.push_back([](wxDialog* shown) {
    static_cast<ZVMMultilineTextDialog*>(shown)->GetTextField()->ChangeValue("k1\nk2\nk3");
    return wxID_OK;
  });
  EXPECT_EQ("", AskLegacyEncryptionKeys(nullptr, wxDefaultPosition, wxSize(300, 300)));
  EXPECT_EQ("k1\nk2\nk3", AskLegacyEncryptionKeys(nullptr, wxDefaultPosition, wxSize(300, 300)));
  EXPECT_EQ(std::vector<std::string>(2, "Add Legacy Encryption Keys"), dialogs.titles);
}

TEST(StartupDialogs, StartupErrorOffersFailureLinksOnlyWithAFailure) {
  ZORVIK_REQUIRE_WX_APP();
  RecordingOpener opener;
  WindowPtr<StartupExceptionDialog> plain(new StartupExceptionDialog(
      nullptr, "A software update is required", "You can download the update from:", false, nullptr,
      "https://example.test/download", nullptr, false, true, &opener));
  EXPECT_EQ("Error during Zorvik Server Dazived startup", plain->GetTitle());
  std::vector<wxHyperlinkCtrl*> links = StartupLinksOf(plain.get());
  ASSERT_EQ(1u, links.size()) << "the extra link only";
  EXPECT_EQ("https://example.test/download", links[0]->GetLabel());
  ClickStartupLink(links[0]);
  EXPECT_EQ(std::vector<std::string>{"https://example.test/download"}, opener.opened);
  EXPECT_EQ(nullptr, plain->FindWindow(wxID_RETRY));
  EXPECT_EQ(nullptr, plain->FindWindow(wxID_OK));

  ZVException failure(ZVCode::xAssertFailed, __FILE__, __LINE__, "ZorvikManager::Startup", "xAssertFailed", nullptr,
                      CStr("the failure's details"));
  WindowPtr<StartupExceptionDialog> dialog(new StartupExceptionDialog(
      nullptr, "An error occurred during startup", "xAssertFailed - the failure's details", true, &failure, nullptr,
      nullptr, true, true, &opener));
  dialog->Show();
  links = StartupLinksOf(dialog.get());
  ASSERT_EQ(2u, links.size());
  EXPECT_TRUE(links[0]->GetURL().EndsWith("/redir.ashx?urlindex=xAssertFailed"));
  EXPECT_EQ(StartupExceptionDialog::kDetailsLinkId, links[1]->GetId());

  // Each click opens another details window.
  const auto detailWindows = [&] {
    std::vector<ZVMDebugDialog*> found;
    for (wxWindow* child : dialog->GetChildren()) {
      if (auto* details = dynamic_cast<ZVMDebugDialog*>(child)) found.push_back(details);
    }
    return found;
  };
  ClickStartupLink(links[1]);
  ClickStartupLink(links[1]);
  const std::vector<ZVMDebugDialog*> details = detailWindows();
  ASSERT_EQ(2u, details.size());
  EXPECT_EQ("Error Details", details[0]->GetTitle());
  EXPECT_TRUE(details[0]->IsShown());
  EXPECT_TRUE(details[0]->GetText()->GetValue().Contains("Startup error details"));
  EXPECT_TRUE(details[0]->GetText()->GetValue().Contains("the failure's details"));

  failure.SetServerFields(CStr("No Such/Key"), CStr("m"), CStr());
  EXPECT_TRUE(StartupExceptionDialog::HelpAddressFor(failure).View().ends_with("urlindex=No%20Such%2fKey"));

  ClickButton(dialog.get(), wxID_RETRY);
  EXPECT_EQ(wxID_RETRY, dialog->GetReturnCode());
}

TEST(StartupDialogs, BadBucketPasswordStoresOnlyAPasswordTheServiceAccepts) {
  ZORVIK_REQUIRE_WX_APP();
  DiskPasswordService service;
  ScriptedPrompter prompter;
  const size_t windowsBefore = wxTopLevelWindows.size();
  EXPECT_EQ(ZVCode::xInvalidSettingsData, CaughtFrom([&] {
                                            WindowPtr<BadBucketPasswordDialog> none(
                                                new BadBucketPasswordDialog(nullptr, &service, 42, &prompter));
                                          }).GetCode());
  EXPECT_EQ(windowsBefore, wxTopLevelWindows.size()) << "no window for a disk the service does not have";

  WindowPtr<BadBucketPasswordDialog> dialog(new BadBucketPasswordDialog(nullptr, &service, 1, &prompter));
  EXPECT_EQ("Incorrect online disk password", dialog->GetTitle());
  EXPECT_TRUE(StartupWindowShows(dialog.get(), "online disk \"fixture-disk\" is incorrect"));
  dialog->Show();
  dialog->GetPasswordField()->ChangeValue("right ");
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(dialog.get(), BadBucketPasswordDialog::kVerifyId);
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Password incorrect", prompter.asked[0].caption);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_TRUE(service.handedOver == nullptr) << "the blank is part of the password";

  dialog->GetPasswordField()->ChangeValue("right");
  ClickButton(dialog.get(), BadBucketPasswordDialog::kVerifyId);
  EXPECT_EQ(wxID_OK, dialog->GetReturnCode());
  EXPECT_EQ((std::vector<std::string>{"right ", "right"}), service.checked);
  ASSERT_TRUE(service.handedOver != nullptr);
  const BucketConfig* disk = service.handedOver->buckets.GetHead();
  EXPECT_STREQ("right", disk->encryptionKey.GetValue().c_str());
  EXPECT_TRUE(disk->encryptionKey.IsModified());
  ASSERT_EQ(1u, service.CallsOf("SaveConfig").size());
  EXPECT_EQ("2", service.CallsOf("SaveConfig")[0].arguments[0]);

  WindowPtr<BadBucketPasswordDialog> restart(new BadBucketPasswordDialog(nullptr, &service, 1, &prompter));
  restart->Show();
  ClickButton(restart.get(), wxID_SETUP);
  EXPECT_EQ(wxID_SETUP, restart->GetReturnCode());
}

TEST(StartupDialogs, BadUserAccountSavesOnlyALoginThatSucceeded) {
  ZORVIK_REQUIRE_WX_APP();
  FakeManager service(FakeManager::MakeServiceConfiguration());
  ScriptedPrompter prompter;
  RecordingOpener opener;
  std::vector<std::string> tried;
  AccountLoginFunction login = [&tried](const CStr&, const CStr& user, const CStr& password) {
    tried.push_back(std::string(user.c_str()) + "/" + password.c_str());
    AccountLoginAttempt attempt;
    if (password == "right") {
      attempt.ticket = "T-1";
      attempt.subAccount = true;
    } else {
      attempt.errorMessage = "Wrong, says the account service.";
    }
    return attempt;
  };
  WindowPtr<BadUserAccountDialog> dialog(new BadUserAccountDialog(
      nullptr, CStr("Your e-mail address or password could not be verified."), &service, CStr(), login, &prompter,
      &opener));
  dialog->Init();
  dialog->Show();
  EXPECT_EQ("Incorrect username/password", dialog->GetTitle());
  EXPECT_EQ("dialog", dialog->GetName());
  const std::vector<wxHyperlinkCtrl*> links = StartupLinksOf(dialog.get());
  ASSERT_EQ(2u, links.size());
  EXPECT_TRUE(links[0]->GetURL().EndsWith("/redir.ashx?urlindex=buydesktop"));
  EXPECT_TRUE(links[1]->GetURL().EndsWith("/redir.ashx?urlindex=passwordreset"));

  dialog->GetEmailField()->ChangeValue(" u@example.test ");
  dialog->GetPasswordField()->ChangeValue("   ");
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_FALSE(dialog->TransferDataFromWindow());
  EXPECT_EQ("Missing Information", prompter.asked.back().caption);
  EXPECT_TRUE(tried.empty());

  ScriptedDialogs dialogs;
  bool messageShown = false;
  dialogs.steps.push_back([&](wxDialog* shown) {
    messageShown = StartupWindowShows(shown, "Wrong, says the account service.");
    return wxID_OK;
  });
  dialog->GetPasswordField()->ChangeValue("wrong");
  EXPECT_FALSE(dialog->TransferDataFromWindow());
  EXPECT_EQ(std::vector<std::string>{"Login Error"}, dialogs.titles);
  EXPECT_TRUE(messageShown);
  EXPECT_TRUE(service.CallsOf("SetConfig").empty());

  dialog->GetPasswordField()->ChangeValue(" right ");
  EXPECT_TRUE(dialog->TransferDataFromWindow());
  EXPECT_EQ((std::vector<std::string>{"u@example.test/wrong", "u@example.test/right"}), tried);
  EXPECT_EQ(1u, service.CallsOf("SetConfig").size());
  EXPECT_EQ(1u, service.CallsOf("SaveConfig").size());
  std::unique_ptr<GlobalConfig> saved(service.GetActiveConfiguration());
  EXPECT_STREQ("u@example.test", saved->loginAccount.userName.GetValue().c_str());
  EXPECT_TRUE(saved->subAccountFlag.GetValue());
}
