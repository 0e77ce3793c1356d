// The first setup pages in the wizard dialog over the fake service, driven
// through the flow as the Back and Next buttons drive it.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/WxText.h"
#include "monitor/model/ProxyTypeChoice.h"
#include "tests/monitor/SetupPagesFixture.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

int ChoiceIndex(const char* name) {
  for (size_t i = 0; i < kProxyTypeChoiceNames.size(); ++i) {
    if (std::string(kProxyTypeChoiceNames[i]) == name) return static_cast<int>(i);
  }
  return -1;
}

FoundBucketInfo* Found(const char* display, const char* file, int type) {
  auto* found = new FoundBucketInfo();
  found->displayName = display;
  found->fileName = file;
  found->type = type;
  found->accountType = 1;
  return found;
}

}  // namespace

TEST(SetupPages, TheNetworkTestLeadsThroughTheProxyPageUntilItPasses) {
  ZORVIK_REQUIRE_WX_APP();
  SetupPagesFixture f;
  f.network.answers = {false, false, true};
  f.flow.ShowPage(f.start);
  f.flow.BackOrNext(true);
  EXPECT_EQ(ProxyConfigurePage::kPageId, f.Shown());
  EXPECT_NE(std::string::npos, std::string(f.flow.networkTestError.c_str()).find("500 Internal Server Error"));
  EXPECT_EQ(0, f.network.progressShown);

  // A proxy with credentials: the URL, the online check and the service get
  // it; the failure text shown keeps no password.
  f.proxy->GetTypeChoice()->SetSelection(ChoiceIndex("SOCKS5 (send hostnames)"));
  f.proxy->GetServerText()->ChangeValue("h:8080");
  f.proxy->GetUserText()->ChangeValue("u");
  f.proxy->GetPasswordText()->ChangeValue("pr0xyPass");
  f.flow.BackOrNext(true);
  EXPECT_EQ(ProxyConfigurePage::kPageId, f.Shown());
  EXPECT_STREQ("socks5hn://u:pr0xyPass@h:8080", f.flow.proxyURL.c_str());
  EXPECT_EQ("socks5hn://u:pr0xyPass@h:8080", f.network.probedProxies.back());
  EXPECT_STREQ("socks5hn://u:pr0xyPass@h:8080", f.onlineCheck.GetProxyServer().c_str());
  std::unique_ptr<GlobalConfig> service(f.fake.GetActiveConfiguration());
  EXPECT_EQ(ptSOCKS5HN, service->proxyServer.proxyType.GetValue());
  wxHyperlinkEvent click(f.proxy, kShowErrorDetailsId, wxEmptyString);
  f.proxy->OnShowErrorDetails(click);
  ASSERT_NE(nullptr, f.proxy->GetDetailsWindow());
  const std::string details = WxToUtf8(f.proxy->GetDetailsWindow()->GetText()->GetValue()).c_str();
  EXPECT_NE(std::string::npos, details.find("Connection Test Failed"));
  EXPECT_EQ(std::string::npos, details.find("pr0xyPass")) << details;
  f.proxy->GetDetailsWindow()->Destroy();

  // Back runs no test; a stored type comes back by its name.
  const size_t probes = f.network.probedProxies.size();
  f.flow.BackOrNext(false);
  EXPECT_EQ(probes, f.network.probedProxies.size());
  f.flow.proxyURL = "socks4a://h:1080";
  f.proxy->TransferDataToWindow();
  EXPECT_EQ("SOCKS4A", f.proxy->GetTypeChoice()->GetStringSelection());
  f.proxy->GetTypeChoice()->SetSelection(ChoiceIndex("SOCKS5"));
  f.proxy->TransferDataFromWindow();
  EXPECT_STREQ("socks5://h:1080", f.flow.proxyURL.c_str());

  // An empty server: no proxy, here or at the service; the test passes and
  // the disk page, with nothing to list, passes itself by.
  f.flow.ShowPage(f.proxy);
  f.proxy->GetServerText()->ChangeValue("");
  f.flow.BackOrNext(true);
  EXPECT_STREQ("", f.flow.proxyURL.c_str());
  service.reset(f.fake.GetActiveConfiguration());
  EXPECT_FALSE(service->proxyServer.enabled.GetValue());
  EXPECT_TRUE(f.flow.networkTestPassed);
  EXPECT_TRUE(f.flow.createNewBucket);
  EXPECT_EQ(0, f.Shown());
}

TEST(SetupPages, AFailedTestThroughTheProxyBringsThePageBackSayingWhyWithRoomForIt) {
  ZORVIK_REQUIRE_WX_APP();
  SetupPagesFixture f;
  f.network.answers = {false, false};
  wxStaticText* failure = f.proxy->GetFailureText();
  f.dialog->CallAfter([&] {
    f.dialog->PressBackOrNext(true);  // the direct test fails: the page explains it already
    EXPECT_EQ(ProxyConfigurePage::kPageId, f.Shown());
    EXPECT_FALSE(failure->IsShown());
    f.proxy->GetServerText()->ChangeValue("proxy.example.com:3128");
    f.proxy->GetUserText()->ChangeValue("u");
    f.proxy->GetPasswordText()->ChangeValue("pr0xyPass");
    f.dialog->PressBackOrNext(true);  // through the proxy: fails too
    EXPECT_EQ(ProxyConfigurePage::kPageId, f.Shown());
    EXPECT_TRUE(failure->IsShown());
    const std::string text = WxToUtf8(failure->GetLabelText()).c_str();
    EXPECT_EQ(0u, text.find("Connection Test Failed: 500 Internal Server Error through")) << text;
    EXPECT_EQ(std::string::npos, text.find("pr0xyPass")) << text;
    // The line made the page taller: the dialog grew to give it all the
    // room its controls need, without scrolling.
    EXPECT_GE(f.proxy->GetClientSize().GetHeight(), f.proxy->GetBestSize().GetHeight());
    int width = 0;
    int height = 0;
    f.dialog->GetPageArea()->GetVirtualSize(&width, &height);
    EXPECT_LE(height, f.dialog->GetPageArea()->GetClientSize().GetHeight());
    // Leaving the page takes the line away.
    f.dialog->PressBackOrNext(false);
    EXPECT_FALSE(failure->IsShown());
    f.dialog->EndModalLoop(wxID_CANCEL);
  });
  EXPECT_FALSE(f.dialog->RunWizard());
}

TEST(SetupPages, AccountPagesShowTheirFailuresInTheirErrorAreas) {
  ZORVIK_REQUIRE_WX_APP();
  SetupPagesFixture f;
  f.flow.awsAccounts = std::make_unique<FoundAwsAccountInfoList>();
  for (const char* key : {"AKIAONE", "AKIATWO"}) {
    auto* info = new FoundAwsAccountInfo();
    info->nickname = "Work";
    info->accessKey = key;
    f.flow.awsAccounts->Append(info);
  }
  f.flow.ShowPage(f.amazon);
  ASSERT_EQ(2u, f.amazon->GetKeyCombo()->GetCount());
  EXPECT_EQ("Work: AKIAONE", f.amazon->GetKeyCombo()->GetValue());
  EXPECT_FALSE(f.amazon->IsErrorShown());

  // Keys stored, then the search fails: the page stays and says why.
  f.amazon->GetKeyCombo()->SetSelection(1);
  f.amazon->GetSecretText()->ChangeValue("secret");
  f.flow.loggedIn = true;
  f.fake.searchFails = true;
  f.flow.BackOrNext(true);
  EXPECT_EQ(AmazonAccountPage::kPageId, f.Shown());
  EXPECT_STREQ("AKIATWO", f.amazon->GetAccount().accessKey.GetValue().c_str());
  EXPECT_TRUE(f.amazon->IsErrorShown());
  EXPECT_NE(std::string::npos, std::string(WxToUtf8(f.amazon->GetErrorText()->GetLabel()).c_str()).find("Amazon S3 returned an error"));
  // Coming back shows the mask, which keeps the secret.
  f.amazon->TransferDataToWindow();
  EXPECT_EQ("***************", f.amazon->GetSecretText()->GetValue());
  EXPECT_EQ("Work: AKIATWO", f.amazon->GetKeyCombo()->GetValue());

  // A refused login without a billing address: no contact sentence.
  f.fake.searchFails = false;
  ASSERT_TRUE(f.flow.ShowPage(f.account));
  f.account->GetEmailText()->ChangeValue(" me@example.com ");
  f.account->GetPasswordText()->ChangeValue("pw");
  f.fake.FailMethod("Login", ZVCode::xAccountLoginFailed);
  f.flow.BackOrNext(true);
  EXPECT_EQ(ZorvikAccountPage::kPageId, f.Shown());
  const std::string text = WxToUtf8(f.account->GetErrorText()->GetLabel()).c_str();
  EXPECT_NE(std::string::npos, text.find("Reset Password link")) << text;
  EXPECT_EQ(std::string::npos, text.find("contact")) << text;
  EXPECT_TRUE(f.account->GetResetLink()->IsShown());
  std::unique_ptr<GlobalConfig> service(f.fake.GetActiveConfiguration());
  EXPECT_STREQ("me@example.com", service->loginAccount.userName.GetValue().c_str());
}

TEST(SetupPages, TheDiskPageListsReportsAFailedSearchAndPassesByWithoutDisks) {
  ZORVIK_REQUIRE_WX_APP();
  SetupPagesFixture f;
  f.flow.loggedIn = true;
  f.fake.searchFails = true;
  f.flow.ShowPage(f.disks);
  EXPECT_EQ(ExistingBucketsPage::kPageId, f.Shown());
  EXPECT_EQ(std::vector<std::string>{"Unable to search for your existing online disks"}, f.feedback.reports);
  EXPECT_TRUE(f.disks->GetNewRadio()->GetValue());
  EXPECT_FALSE(f.disks->GetBucketChoice()->IsEnabled());

  // Found disks: sorted, the current disk preselected; a disk that needs a
  // password leads to its password row.
  f.fake.searchFails = false;
  auto list = std::make_unique<FoundBucketInfoList>();
  list->Append(Found("Photos", "photos", 2));
  list->Append(Found("archive", "archive", 2));
  f.fake.QueueBucketList(std::move(list));
  f.flow.currentBucket->bucketName = "photos";
  f.flow.createNewBucket = false;
  f.disks->TransferDataToWindow();
  ASSERT_EQ(2u, f.disks->GetBucketChoice()->GetCount());
  EXPECT_EQ("Photos (Zorvik 2.0)", f.disks->GetBucketChoice()->GetStringSelection());
  EXPECT_TRUE(f.disks->GetExistingRadio()->GetValue());
  f.fake.passwords["photos"] = "right";
  f.flow.BackOrNext(true);
  ASSERT_EQ(ExistingPassword2Page::kPageId, f.Shown());
  wxTextCtrl* field = f.passwords->GetPasswordField("photos");
  ASSERT_NE(nullptr, field);
  field->ChangeValue("wrong");
  f.prompter.messageAnswers = {PromptAnswer::Ok};
  f.flow.BackOrNext(true);
  EXPECT_EQ(ExistingPassword2Page::kPageId, f.Shown());
  EXPECT_EQ("Incorrect Online Disk Password", f.prompter.asked.back().caption);
  EXPECT_EQ("", field->GetValue());
  field->ChangeValue("right");
  f.flow.BackOrNext(true);
  // Added; the usage page offers only the backup, ticked, and passes by.
  EXPECT_NE(0, f.flow.currentBucket->bucketID);
  EXPECT_EQ(0, f.Shown());
  EXPECT_NE(nullptr, f.flow.currentBucket->backupJobConfig);
}

TEST(SetupPages, TheLegacyKeyPageRefusesMoreThanTwentyKeys) {
  ZORVIK_REQUIRE_WX_APP();
  SetupPagesFixture f;
  f.flow.currentBucket->password = "key";
  f.flow.ShowPage(f.legacyKey);
  EXPECT_TRUE(f.legacyKey->GetKeyRadio()->GetValue());
  EXPECT_TRUE(f.legacyKey->GetKeyText()->IsEnabled());
  wxString keys;
  for (int i = 1; i <= 21; ++i) keys << "k" << i << "\n";
  f.legacyKey->GetKeysText()->ChangeValue(keys);
  f.prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_FALSE(f.legacyKey->TransferDataFromWindow());
  EXPECT_EQ("At most 20 additional decryption keys can be entered.", f.prompter.asked.back().text);
  f.legacyKey->GetKeysText()->ChangeValue("k1\n\nk2\n");
  ASSERT_TRUE(f.legacyKey->TransferDataFromWindow());
  EXPECT_EQ(2, f.flow.currentBucket->legacyKeys.GetCount());
  EXPECT_STREQ("key", f.flow.currentBucket->password.c_str());
}
