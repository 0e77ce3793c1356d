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
constexpr const char* kSharedBucket = "zv2-72727272727272727272727272727272-us";
constexpr const char* kTicket = "T-72";

class SharedDialogsOnTheService : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    REQUIRE_MAKER_SERVERS();
    ZORVIK_REQUIRE_WX_APP();
    EnsureBucket(kSharedBucket);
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
      disk->bucketName.SetValue(CStr((std::string(kSharedBucket) + "/" + Key("disk")).c_str()));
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
    EXPECT_EQ(TreeChildLabels(tree, tree->GetRootItem()), (std::vector<std::string>{"Docs", "~Other"}));
    const wxTreeItemId docs = tree->SearchForPath(tree->GetRootItem(), "/Docs/~VersionArchive");
    ASSERT_TRUE(docs.IsOk());
    EXPECT_EQ(TreeChildLabels(tree, tree->GetItemParent(docs)), std::vector<std::string>{"~VersionArchive"});
    EXPECT_EQ(reports, 0);
  }
  EXPECT_TRUE(service->Stop());
}

// The account dialog's road on one service: a new account is added (the
// storage judges its keys, the account stand-in hears of web access) and
// handed to the service as the configuration pages do; then it is refused a
// second time and changed without a new key.
TEST_F(SharedDialogsOnTheService, AccountsAreCheckedByTheStorageAndWebAccessGetsTheSecretOnlyWhenTicked) {
  service->WriteSettings(*Settings(false, "cache/", false));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  std::unique_ptr<MonitorServiceLink> link = service->Link();
  IZVManager& manager = link->Manager();
  int reports = 0;
  auto reporter = [&](int, const ZVException& e, const char* text) {
    ADD_FAILURE() << text << ": " << ZVException::GetDescription(2, &e, "").c_str();
    ++reports;
  };
  AmazonAccountWebAccess web;
  web.loginTicket = kTicket;
  // A dialog for account (null: a new one), shown and filled.
  auto open = [&](ConfigAmazonAccount* account, const AmazonAccountWebAccess& access) {
    WindowPtr<AddModifyAmazonAccountDialog> dialog(
        new AddModifyAmazonAccountDialog(nullptr, account, &manager, access, reporter));
    dialog->Show();
    dialog->TransferDataToWindow();
    return dialog;
  };

  // Add mode: the wrong secret first, with web access ticked.
  WindowPtr<AddModifyAmazonAccountDialog> add = open(nullptr, web);
  add->GetAccessKeyField()->ChangeValue(AccessKey());
  add->GetSecretKeyField()->ChangeValue("not the secret");
  add->GetWebAccessBox()->SetValue(true);
  ClickButton(add.get(), wxID_OK);
  EXPECT_TRUE(add->IsShown());
  EXPECT_EQ(add->GetErrorLine()->GetLabel(), "Invalid credentials.");
  EXPECT_EQ(add->GetSecretKeyField()->GetValue(), "not the secret");
  EXPECT_TRUE(Puts().empty());
  // The right one: stored under the default nickname; the stand-in got the secret.
  add->GetSecretKeyField()->ChangeValue(SecretKey());
  ClickButton(add.get(), wxID_OK);
  ASSERT_FALSE(add->IsShown()) << add->GetErrorLine()->GetLabel();
  std::unique_ptr<ConfigAmazonAccount> added(add->TakeAccount());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->nickname.GetValue().View(), "My Amazon S3 Account");
  ASSERT_EQ(Puts().size(), 1u);
  EXPECT_EQ(Puts()[0].Param("loginticket"), kTicket);
  EXPECT_EQ(Puts()[0].Param("nickname"), "My Amazon S3 Account");
  EXPECT_EQ(Puts()[0].Param("accesskey"), AccessKey());
  EXPECT_EQ(Puts()[0].Param("secretkey"), SecretKey());
  {
    std::unique_ptr<GlobalConfig> copy(manager.GetActiveConfiguration());
    copy->amazonAccounts.Append(added.release());
    manager.SetConfig(copy.release());
    manager.SaveConfig(2);
  }

  // The same access key again: refused once the service has it.
  WindowPtr<AddModifyAmazonAccountDialog> again = open(nullptr, web);
  again->GetNicknameField()->ChangeValue("Second");
  again->GetAccessKeyField()->ChangeValue(AccessKey());
  again->GetSecretKeyField()->ChangeValue(SecretKey());
  ClickButton(again.get(), wxID_OK);
  EXPECT_TRUE(again->IsShown());
  wxString refusal = again->GetErrorLine()->GetLabel();
  refusal.Replace("\n", " ");
  EXPECT_EQ(refusal, "The account with that access key is already configured.");
  EXPECT_EQ(Puts().size(), 1u);

  // Change mode without a new key: the account service keeps the key, the
  // nickname is the account's own; unticked, it is told to forget the key,
  // and its failure still ends the dialog with OK.
  std::unique_ptr<GlobalConfig> copy(manager.GetActiveConfiguration());
  ConfigAmazonAccount* account = copy->amazonAccounts.GetHead();
  ASSERT_NE(account, nullptr);
  ASSERT_TRUE(account->secretKey.GetValue().IsEmpty());  // the service keeps it
  WindowPtr<AddModifyAmazonAccountDialog> change = open(account, web);
  EXPECT_TRUE(change->GetWebAccessBox()->GetValue());
  EXPECT_EQ(change->GetNicknameField()->GetValue(), "My Amazon S3 Account");
  change->GetWebAccessBox()->SetValue(false);
  standIns->account.AddFaults(R"([{"status": 500, "body": "down"}])");
  ClickButton(change.get(), wxID_OK);
  EXPECT_FALSE(change->IsShown());
  ASSERT_EQ(Puts().size(), 2u);
  EXPECT_TRUE(Puts()[1].HasParam("secretkey"));
  EXPECT_EQ(Puts()[1].Param("secretkey"), "");
  EXPECT_FALSE(account->secretKey.IsModified());
  manager.SetConfig(copy.release());
  manager.SaveConfig(2);
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->GetAmazonSecretKey(CStr(AccessKey().c_str())).View(), SecretKey());

  // No ticket (a direct link): the box is disabled and nothing is called.
  const size_t calls = AccountServiceCalls();
  std::unique_ptr<GlobalConfig> latest(manager.GetActiveConfiguration());
  WindowPtr<AddModifyAmazonAccountDialog> direct = open(latest->amazonAccounts.GetHead(), AmazonAccountWebAccess());
  EXPECT_FALSE(direct->GetWebAccessBox()->IsEnabled());
  ClickButton(direct.get(), wxID_OK);
  EXPECT_FALSE(direct->IsShown());
  EXPECT_EQ(AccountServiceCalls(), calls);
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(service->Stop());
}

}  // namespace
