// The shared dialogs against the real program as a configured service (its
// local endpoint, the stand-ins of the maker's services, an online disk on
// the storage peer): the folder browser lists the disk through the service,
// and the storage-account dialog has its keys checked by the storage itself
// and tells the account stand-in about secure web access.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/manager/QuietBucketHooks.h"
#include "tests/net/MakerTestServers.h"
#include "tests/net/SwiftPeer.h"
#include "tests/onlinedisk/TransferTestSupport.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "manager/BucketManager.h"
#include "manager/ZorvikManager.h"
#include "monitor/dialogs/AddModifyAmazonAccountDialog.h"
#include "monitor/dialogs/BucketBrowserDialog.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/ConfiguredService.h"
#include "support/monitor/WxTestApp.h"

namespace {

// A bucket of these tests' own on the peer; each test's disk is a folder in it.
constexpr const char* kBucket = "zv2-72727272727272727272727272727272-us";
constexpr const char* kTicket = "T-72";

class SharedDialogsOnTheService : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    REQUIRE_MAKER_SERVERS();
    ZORVIK_REQUIRE_WX_APP();
    EnsureBucket(kBucket);
    standIns = std::make_unique<ServiceStandIns>(
        std::string(R"({"accounts": [{"domain": "", "username": "u", "password": "p", "ticket": ")") + kTicket +
            R"(", "userId": "72"}]})",
        kTicket);
    service = std::make_unique<ConfiguredService>("S3Endpoint=" + std::string(peer.Endpoint().c_str()) +
                                                  "\nCAFile=" + peer.CAFile() + "\n" + standIns->EndpointLines());
    savedAccountHost = ZVWebServices::GetAccountServiceHost();
    ZVWebServices::SetAccountServiceHost(standIns->account.Host());
  }

  void TearDown() override {
    if (service != nullptr) ZVWebServices::SetAccountServiceHost(savedAccountHost);
    S3PeerTest::TearDown();
  }

  std::string AccessKey() const { return peer.Value("S3_ACCESS_KEY"); }
  std::string SecretKey() const { return peer.Value("S3_SECRET_KEY"); }

  // The account "u", the peer's keys as the account "peer" and, with a disk,
  // one advanced online disk of the test on the peer.
  std::unique_ptr<GlobalConfig> Settings(bool withDisk, const char* cacheFolder = "cache/",
                                         bool withAccount = true) const {
    auto settings = std::make_unique<GlobalConfig>();
    settings->cacheDirectory.SetValue(service->Join(cacheFolder));
    settings->enableUpdateCheck.SetValue(false);
    settings->loginAccount.userName.SetValue(CStr("u"));
    settings->loginAccount.password.SetValue(CStr("p"));
    if (withAccount) {
      settings->amazonAccounts.Append(
          ConfigAmazonAccount::Create(CStr("peer"), CStr(AccessKey().c_str()), CStr(SecretKey().c_str())));
    }
    if (withDisk) {
      auto* disk = new BucketConfig();
      disk->bucketName.SetValue(CStr((std::string(kBucket) + "/" + Key("disk")).c_str()));
      disk->accessKey.SetValue(CStr(AccessKey().c_str()));
      disk->accountType.SetValue(atAmazonPersonal);
      settings->AddBucket(disk);
    }
    return settings;
  }

  // The puts the account stand-in received: their query parameters.
  std::vector<RecordedRequest> Puts() const {
    std::vector<RecordedRequest> puts;
    for (const RecordedRequest& request : standIns->account.Requests()) {
      if (request.Resource() == "/manageawsaccount.ashx" && request.Param("request") == "put") puts.push_back(request);
    }
    return puts;
  }
  size_t AccountServiceCalls() const {
    size_t calls = 0;
    for (const RecordedRequest& request : standIns->account.Requests()) {
      calls += request.Resource() == "/manageawsaccount.ashx";
    }
    return calls;
  }

  CStr savedAccountHost;
  std::unique_ptr<ServiceStandIns> standIns;
  std::unique_ptr<ConfiguredService> service;
};

// The labels of item's children.
std::vector<std::string> Labels(wxTreeCtrl* tree, const wxTreeItemId& item) {
  std::vector<std::string> labels;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk(); child = tree->GetNextChild(item, cookie)) {
    labels.emplace_back(tree->GetItemText(child).utf8_str());
  }
  return labels;
}

TEST_F(SharedDialogsOnTheService, TheBrowserShowsTheDisksFoldersButNotItsFilesOrVersionArchive) {
  {
    // The disk's contents, written in-process before the service starts.
    ZorvikManager manager(nullptr);
    manager.SetConfig(Settings(true, "setup-cache/").release());
    BucketManager disk(manager.GetConfiguration()->buckets.GetHead(), &manager, QuietBucketHooks());
    disk.StartBucket(false, nullptr, nullptr, nullptr, nullptr);
    ZorvikBase* layer = disk.GetDisk();
    for (const char* folder : {"/~VersionArchive", "/Docs", "/Docs/~VersionArchive", "/~Other"}) {
      layer->CreateDirectoryW(CStr(folder), 0);
    }
    TextWriteSource source{"read me"};
    layer->WriteFile(CStr("/readme.txt"), 7, TextWriteSource::Get, &source, true, true, nullptr, nullptr, nullptr, 0,
                     nullptr);
    layer->GetDirectoryCache().FlushDirtyDirectories();
    disk.Shutdown();
  }
  service->WriteSettings(*Settings(true));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    std::unique_ptr<GlobalConfig> active(link->Manager().GetActiveConfiguration());
    ASSERT_NE(active->buckets.GetHead(), nullptr);
    int reports = 0;
    WindowPtr<BucketBrowserDialog> dialog(new BucketBrowserDialog(
        nullptr, "Choose", "Choose a folder.", "dialogBox", [&](int, const ZVException& e, const char* text) {
          ADD_FAILURE() << text << ": " << ZVException::GetDescription(2, &e, "").c_str();
          ++reports;
        }));
    BucketBrowserTreeCtrl* tree = dialog->GetTree();
    tree->Init(&link->Manager(), active->buckets.GetHead()->bucketID.GetValue());
    dialog->Show();
    ASSERT_TRUE(PumpUntil([&] { return tree->PendingListings() == 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(Labels(tree, tree->GetRootItem()), (std::vector<std::string>{"Docs", "~Other"}));
    const wxTreeItemId docs = tree->SearchForPath(tree->GetRootItem(), "/Docs/~VersionArchive");
    ASSERT_TRUE(docs.IsOk());
    EXPECT_EQ(Labels(tree, tree->GetItemParent(docs)), std::vector<std::string>{"~VersionArchive"});
    EXPECT_EQ(reports, 0);
  }
  EXPECT_TRUE(service->Stop());
}

TEST_F(SharedDialogsOnTheService, AddingAnAccountChecksTheKeysWithTheStorageAndRefusesItTwice) {
  service->WriteSettings(*Settings(false));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  std::unique_ptr<MonitorServiceLink> link = service->Link();
  AmazonAccountWebAccess web;
  web.loginTicket = kTicket;
  int reports = 0;
  auto reporter = [&](int, const ZVException& e, const char* text) {
    ADD_FAILURE() << text << ": " << ZVException::GetDescription(2, &e, "").c_str();
    ++reports;
  };

  // A second account with the peer's keys: the wrong secret first.
  WindowPtr<AddModifyAmazonAccountDialog> dialog(
      new AddModifyAmazonAccountDialog(nullptr, nullptr, &link->Manager(), web, reporter));
  dialog->Show();
  dialog->TransferDataToWindow();
  dialog->GetAccessKeyField()->ChangeValue(AccessKey());
  dialog->GetSecretKeyField()->ChangeValue("not the secret");
  dialog->GetWebAccessBox()->SetValue(true);
  ClickButton(dialog.get(), wxID_OK);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_EQ(dialog->GetErrorLine()->GetLabel(), "Invalid credentials.");
  EXPECT_EQ(dialog->GetSecretKeyField()->GetValue(), "not the secret");
  EXPECT_TRUE(Puts().empty());

  // The right one: the storage accepts it, but the service has that account.
  dialog->GetSecretKeyField()->ChangeValue(SecretKey());
  ClickButton(dialog.get(), wxID_OK);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_EQ(dialog->GetErrorLine()->GetLabel(), "The account with that access key is already configured.");
  EXPECT_EQ(dialog->GetAccount(), nullptr);
  EXPECT_TRUE(Puts().empty());
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(service->Stop());
}

TEST_F(SharedDialogsOnTheService, WebAccessSendsTheSecretOnlyWhenTickedAndOnlyWithATicket) {
  // No account yet at the service: each dialog adds a new one.
  service->WriteSettings(*Settings(false, "cache/", false));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  std::unique_ptr<MonitorServiceLink> link = service->Link();
  int reports = 0;
  auto reporter = [&](int, const ZVException&, const char*) { ++reports; };
  // Fills a new add dialog with the peer's keys, presses OK and answers the
  // new account (null when the dialog stayed open).
  auto add = [&](const AmazonAccountWebAccess& web, bool webAccess) {
    WindowPtr<AddModifyAmazonAccountDialog> dialog(
        new AddModifyAmazonAccountDialog(nullptr, nullptr, &link->Manager(), web, reporter));
    dialog->Show();
    dialog->TransferDataToWindow();
    dialog->GetAccessKeyField()->ChangeValue(AccessKey());
    dialog->GetSecretKeyField()->ChangeValue(SecretKey());
    dialog->GetWebAccessBox()->SetValue(webAccess);
    ClickButton(dialog.get(), wxID_OK);
    // OK closes the dialog only when the account was stored.
    return std::unique_ptr<ConfigAmazonAccount>(dialog->IsShown() ? nullptr : dialog->TakeAccount());
  };
  AmazonAccountWebAccess web;
  web.loginTicket = kTicket;

  std::unique_ptr<ConfigAmazonAccount> account = add(web, true);
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->nickname.GetValue().View(), "My Amazon S3 Account");
  ASSERT_EQ(Puts().size(), 1u);
  EXPECT_EQ(Puts()[0].Param("loginticket"), kTicket);
  EXPECT_EQ(Puts()[0].Param("nickname"), "My Amazon S3 Account");
  EXPECT_EQ(Puts()[0].Param("accesskey"), AccessKey());
  EXPECT_EQ(Puts()[0].Param("secretkey"), SecretKey());

  ASSERT_NE(add(web, false), nullptr);
  ASSERT_EQ(Puts().size(), 2u);
  EXPECT_TRUE(Puts()[1].HasParam("secretkey"));
  EXPECT_EQ(Puts()[1].Param("secretkey"), "");

  // The account service fails: the dialog still ends with OK.
  standIns->account.AddFaults(R"([{"status": 500, "body": "down"}])");
  EXPECT_NE(add(web, true), nullptr);
  EXPECT_EQ(Puts().size(), 3u);
  EXPECT_EQ(reports, 0);

  // No ticket (a direct link): the box is disabled and nothing is called.
  const size_t before = AccountServiceCalls();
  EXPECT_NE(add(AmazonAccountWebAccess(), true), nullptr);
  EXPECT_EQ(AccountServiceCalls(), before);
  EXPECT_TRUE(service->Stop());
}

TEST_F(SharedDialogsOnTheService, ChangingWithoutANewKeySendsNoSecretAnywhere) {
  service->WriteSettings(*Settings(false));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  std::unique_ptr<MonitorServiceLink> link = service->Link();
  std::unique_ptr<GlobalConfig> copy(link->Manager().GetActiveConfiguration());
  ConfigAmazonAccount* account = copy->amazonAccounts.GetHead();
  ASSERT_NE(account, nullptr);
  ASSERT_TRUE(account->secretKey.GetValue().IsEmpty());  // the service keeps it
  AmazonAccountWebAccess web;
  web.loginTicket = kTicket;
  int reports = 0;
  WindowPtr<AddModifyAmazonAccountDialog> dialog(new AddModifyAmazonAccountDialog(
      nullptr, account, &link->Manager(), web, [&](int, const ZVException&, const char*) { ++reports; }));
  dialog->Show();
  dialog->TransferDataToWindow();
  EXPECT_FALSE(dialog->GetWebAccessBox()->GetValue());  // the stand-in keeps no key of it
  EXPECT_EQ(dialog->GetNicknameField()->GetValue(), "peer");
  ClickButton(dialog.get(), wxID_OK);  // its own nickname, unchanged
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_EQ(reports, 0);
  EXPECT_FALSE(account->secretKey.IsModified());
  ASSERT_EQ(Puts().size(), 1u);
  EXPECT_EQ(Puts()[0].Param("secretkey"), "");

  // The copy goes back: the service still opens the account with its key.
  link->Manager().SetConfig(copy.release());
  link->Manager().SaveConfig(2);
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->GetAmazonSecretKey(CStr(AccessKey().c_str())).View(), SecretKey());
  EXPECT_TRUE(service->Stop());
}

}  // namespace
