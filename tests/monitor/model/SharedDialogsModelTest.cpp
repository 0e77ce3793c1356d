// The shared dialogs' rules without windows: which folders the online-disk
// browser shows and when it lists them, the storage-account dialog's checks
// and what it tells the service and the account service, and the backup
// scripts' paths.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/BackupJobConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/AmazonAccountModel.h"
#include "monitor/model/BackupScriptsModel.h"
#include "monitor/model/BucketBrowserModel.h"
#include "monitor/model/ErrorReport.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/DirectoryList.h"
#include "tests/support/CaughtException.h"
#include "tests/support/monitor/FakeManager.h"

namespace {

using Entries = std::vector<std::pair<std::string, bool>>;

// --- the folder browser ------------------------------------------------------------------

TEST(BucketBrowserFolders, OnlyTheListedFoldersOwnSubfoldersBecomeItems) {
  struct Case {
    const char* folder;
    Entries entries;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"",
       {{"/~VersionArchive", true}, {"/Docs", true}, {"/readme.txt", false}, {"/~Other", true}},
       {"/Docs", "/~Other"}},
      // Only the top folder's archive is hidden, and only with its exact name.
      {"/Docs", {{"/Docs/~VersionArchive", true}, {"/Docs/~versionarchive", true}},
       {"/Docs/~VersionArchive", "/Docs/~versionarchive"}},
      // Entries that are not one name below the folder are skipped.
      {"/Docs",
       {{"/Docs/a/b", true}, {"/Docsx/c", true}, {"/Docs/", true}, {"/Docs/..", true}, {"/Docs/.", true},
        {"/Other/d", true}, {"Docs/e", true}, {"/Docs/f\x01", true}, {"/Docs/g", true}},
       {"/Docs/g"}},
      {"", {{"/", true}, {"//x", true}, {"x", true}}, {}},
  };
  for (const Case& c : cases) {
    DirectoryList listing;
    for (const auto& [path, folder] : c.entries) listing.AddEntry(path.c_str(), folder, 0, 0, 0);
    std::vector<std::string> shown;
    for (const CStr& path : BucketBrowserFolders(listing, CStr(c.folder))) shown.emplace_back(path.c_str());
    EXPECT_EQ(shown, c.shown) << "folder \"" << c.folder << "\"";
  }
}

// A tree of the tests: items are nodes, deleted ones tell the model.
class TestTree : public IBucketBrowserTree {
 public:
  struct Node {
    std::string label;
    bool hasPath = false;
    CStr path;
    bool open = true;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
  };
  BucketBrowserModel* model = nullptr;  // told of deletions

  Item AddRoot(const CStr& label) override {
    root_ = std::make_unique<Node>();
    root_->label = label.c_str();
    return root_.get();
  }
  Item AppendFolder(Item parent, const CStr& label, const CStr& path) override {
    Node* node = Append(parent, label);
    node->hasPath = true;
    node->path = path;
    return node;
  }
  Item AppendPlaceholder(Item parent, const CStr& label) override { return Append(parent, label); }
  void DeleteChildren(Item item) override {
    Node* node = N(item);
    std::vector<std::unique_ptr<Node>> gone = std::move(node->children);
    node->children.clear();
    for (auto& child : gone) Forget(child.get());
  }
  void Collapse(Item item) override { N(item)->open = false; }
  Item GetRoot() override { return root_.get(); }
  Item GetFirstChild(Item item) override { return N(item)->children.empty() ? nullptr : N(item)->children[0].get(); }
  Item GetNextSibling(Item item) override {
    auto& siblings = N(item)->parent->children;
    for (size_t i = 0; i + 1 < siblings.size(); ++i) {
      if (siblings[i].get() == item) return siblings[i + 1].get();
    }
    return nullptr;
  }
  size_t GetChildCount(Item item) override { return N(item)->children.size(); }
  const CStr* GetPath(Item item) override { return N(item)->hasPath ? &N(item)->path : nullptr; }

  // The labels of item's children.
  std::vector<std::string> Labels(Item item) {
    std::vector<std::string> labels;
    for (const auto& child : N(item)->children) labels.push_back(child->label);
    return labels;
  }
  // The child of item with that label.
  Node* Child(Item item, const std::string& label) {
    for (const auto& child : N(item)->children) {
      if (child->label == label) return child.get();
    }
    return nullptr;
  }
  // Takes item out of its parent, as a window's owner deleting it would.
  void Delete(Node* node) {
    auto& siblings = node->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (it->get() == node) {
        std::unique_ptr<Node> gone = std::move(*it);
        siblings.erase(it);
        Forget(gone.get());
        return;
      }
    }
  }

 private:
  static Node* N(Item item) { return static_cast<Node*>(item); }
  Node* Append(Item parent, const CStr& label) {
    auto node = std::make_unique<Node>();
    node->label = label.c_str();
    node->parent = N(parent);
    N(parent)->children.push_back(std::move(node));
    return N(parent)->children.back().get();
  }
  void Forget(Node* node) {
    for (auto& child : node->children) Forget(child.get());
    if (model != nullptr) model->OnItemDeleted(node);
  }

  std::unique_ptr<Node> root_;
};

class BucketBrowserTest : public ::testing::Test {
 protected:
  BucketBrowserTest()
      : model(tree, [this](int, const ZVException& e, const char* text) { reports.push_back(ComposeErrorReport(2, e, text)); },
              [this](uint64_t request, IZVManager* m, int32_t bucket, const CStr& path) {
                started.push_back({request, m, bucket, path});
              }) {
    tree.model = &model;
    manager.SetDirectoryListing("", {{"/~VersionArchive", true}, {"/Docs", true}, {"/~Other", true},
                                     {"/readme.txt", false}});
    manager.SetDirectoryListing("/Docs", {{"/Docs/~VersionArchive", true}, {"/Docs/Letters", true}});
  }

  struct Started {
    uint64_t request;
    IZVManager* manager;
    int32_t bucket;
    CStr path;
  };

  // Runs the oldest started listing as the worker does and hands its result back.
  void Finish() {
    ASSERT_FALSE(started.empty());
    const Started next = started.front();
    started.erase(started.begin());
    BucketBrowserListingResult result;
    result.request = next.request;
    try {
      result.listing.reset(next.manager->GetDirectoryListing(next.bucket, next.path.c_str()));
    } catch (ZVException& e) {
      result.failure = std::make_unique<ZVException>(e);
    }
    model.OnListingDone(std::move(result));
  }

  int Listings(const char* path) const {
    int count = 0;
    for (const FakeManager::Call& call : manager.CallsOf("GetDirectoryListing")) count += call.arguments[1] == path;
    return count;
  }

  FakeManager manager{FakeManager::MakeServiceConfiguration()};
  TestTree tree;
  std::vector<ErrorReport> reports;
  std::vector<Started> started;
  BucketBrowserModel model;
};

TEST_F(BucketBrowserTest, FoldersAreListedOnceWhenFirstOpenedAndShowLoadingMeanwhile) {
  model.Init(&manager, 1);
  void* root = tree.GetRoot();
  EXPECT_EQ(tree.Labels(root), std::vector<std::string>{"Loading..."});
  Finish();
  EXPECT_EQ(tree.Labels(root), (std::vector<std::string>{"Docs", "~Other"}));
  EXPECT_EQ(manager.CallsOf("GetDirectoryListing")[0].arguments, (std::vector<std::string>{"1", ""}));

  TestTree::Node* docs = tree.Child(root, "Docs");
  EXPECT_EQ(tree.Labels(docs), std::vector<std::string>{""});  // not listed yet
  model.OnItemExpanding(docs);
  model.OnItemExpanding(docs);  // a second opening while it loads starts nothing
  EXPECT_EQ(started.size(), 1u);
  Finish();
  EXPECT_EQ(tree.Labels(docs), (std::vector<std::string>{"~VersionArchive", "Letters"}));
  model.OnItemExpanding(docs);  // closed and opened again
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(Listings("/Docs"), 1);
  EXPECT_EQ(model.GetSelectedPath(tree.Child(docs, "Letters")).View(), "/Docs/Letters");
  EXPECT_EQ(model.GetSelectedPath(root).View(), "/");
  EXPECT_EQ(model.GetSelectedPath(nullptr).View(), "");
  EXPECT_TRUE(reports.empty());
}

TEST_F(BucketBrowserTest, SearchForPathListsTheFoldersOnTheWayOnce) {
  model.Init(&manager, 1);
  Finish();
  void* root = tree.GetRoot();
  void* letters = model.SearchForPath(root, "/Docs/Letters");
  ASSERT_NE(letters, nullptr);
  EXPECT_EQ(tree.GetPath(letters)->View(), "/Docs/Letters");
  EXPECT_EQ(model.SearchForPath(root, "/Docs/Letters"), letters);
  EXPECT_EQ(Listings("/Docs"), 1);
  EXPECT_EQ(model.SearchForPath(root, "/Doc"), nullptr);
  EXPECT_EQ(model.SearchForPath(root, "/Docs/Letters/Old"), nullptr);  // Letters is empty
  EXPECT_EQ(Listings("/Docs/Letters"), 1);
  EXPECT_EQ(CaughtFrom([&] { model.SearchForPath(root, nullptr); }).GetCode(), 89);
  EXPECT_EQ(CaughtFrom([&] { BucketBrowserModel(tree, nullptr, nullptr).Init(nullptr, 1); }).GetCode(), 89);
}

TEST_F(BucketBrowserTest, ALateListingOfAFolderListedOrDeletedMeanwhileIsDropped) {
  model.Init(&manager, 1);
  // The search lists the top itself, before the worker's answer comes.
  void* docs = model.SearchForPath(tree.GetRoot(), "/Docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(model.PendingListings(), 0u);
  Finish();
  EXPECT_EQ(tree.Labels(tree.GetRoot()), (std::vector<std::string>{"Docs", "~Other"}));

  TestTree::Node* other = tree.Child(tree.GetRoot(), "~Other");
  model.OnItemExpanding(other);
  tree.Delete(other);
  EXPECT_EQ(model.PendingListings(), 0u);
  Finish();  // dropped: nothing to show it in
  EXPECT_EQ(tree.Labels(tree.GetRoot()), std::vector<std::string>{"Docs"});
}

TEST_F(BucketBrowserTest, AFailedListingIsReportedAndTheFolderCanBeOpenedAgain) {
  model.Init(&manager, 1);
  Finish();
  TestTree::Node* docs = tree.Child(tree.GetRoot(), "Docs");
  manager.FailMethod("GetDirectoryListing", 109);
  model.OnItemExpanding(docs);
  Finish();
  ASSERT_EQ(reports.size(), 1u);
  // The link's own headline, not the browser's.
  EXPECT_NE(reports[0].headline.View(), kBucketBrowserListingError);
  EXPECT_EQ(reports[0].headline.View(),
            ComposeErrorReport(2, ZVException(ZVCode::xServiceTransport), "x").headline.View());
  EXPECT_EQ(tree.Labels(docs), std::vector<std::string>{""});
  EXPECT_FALSE(docs->open);

  // A search meets the same failure: not found, the folder still unlisted.
  EXPECT_EQ(model.SearchForPath(tree.GetRoot(), "/Docs/Letters"), nullptr);
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(tree.Labels(docs), std::vector<std::string>{""});

  manager.ClearFailures();
  model.OnItemExpanding(docs);
  Finish();
  EXPECT_EQ(tree.Labels(docs), (std::vector<std::string>{"~VersionArchive", "Letters"}));
  EXPECT_EQ(Listings("/Docs"), 3);
}

// --- the storage-account dialog ---------------------------------------------------------

// The account service of the tests: answers its list, records every put.
class RecordingAwsService : public IAwsAccountWebService {
 public:
  struct Put {
    std::string ticket, nickname, accessKey;
    std::optional<std::string> secretKey;
  };
  std::vector<FoundAwsAccountInfo> accounts;
  std::vector<Put> puts;
  int gets = 0;
  int failWith = 0;

  std::unique_ptr<FoundAwsAccountInfoList> GetAwsAccounts(const CStr& ticket, const CStr&) override {
    ++gets;
    EXPECT_EQ(ticket.View(), "T-1");
    if (failWith != 0) throw ZVException(failWith);
    auto list = std::make_unique<FoundAwsAccountInfoList>();
    for (const FoundAwsAccountInfo& account : accounts) {
      auto* copy = new FoundAwsAccountInfo();
      copy->nickname = account.nickname;
      copy->accessKey = account.accessKey;
      copy->hasSecretKey = account.hasSecretKey;
      list->Append(copy);
    }
    return list;
  }
  void AddUpdateAwsAccount(const CStr& ticket, const CStr& nickname, const CStr& accessKey, const CStr* secretKey,
                           const CStr&) override {
    puts.push_back({ticket.c_str(), nickname.c_str(), accessKey.c_str(),
                    secretKey != nullptr ? std::optional<std::string>(secretKey->c_str()) : std::nullopt});
    if (failWith != 0) throw ZVException(failWith);
  }
};

class AmazonAccountTest : public ::testing::Test {
 protected:
  AmazonAccountTest() {
    // The service's second account, beside the fixture's "fixture" / AKIAFIXTURE.
    std::unique_ptr<GlobalConfig> configuration(FakeManager::MakeServiceConfiguration());
    configuration->amazonAccounts.Append(ConfigAmazonAccount::Create("Work", "AKIAWORK", ""));
    manager = std::make_unique<FakeManager>(configuration.release());
  }

  AmazonAccountModel Model(ConfigAmazonAccount* account, const char* ticket = "T-1") {
    AmazonAccountWebAccess web;
    web.loginTicket = ticket;
    web.service = &web_;
    return AmazonAccountModel(*manager, account, web, [this](int, const ZVException&, const char* text) {
      reported.emplace_back(text);
    });
  }

  static AmazonAccountForm Form(const char* nickname, const char* accessKey, const char* secretKey, bool web) {
    AmazonAccountForm form;
    form.nickname = nickname;
    form.accessKey = accessKey;
    form.secretKey = secretKey;
    form.webAccess = web;
    return form;
  }

  std::unique_ptr<FakeManager> manager;
  RecordingAwsService web_;
  std::vector<std::string> reported;
};

TEST_F(AmazonAccountTest, AddModeStoresACheckedNewAccountAndTellsTheAccountService) {
  struct Case {
    bool web;
    std::optional<std::string> sentSecret;
  };
  for (const Case& c : {Case{true, "s3cret"}, Case{false, ""}}) {
    web_.puts.clear();
    AmazonAccountModel model = Model(nullptr);
    bool webAccess = true;
    EXPECT_TRUE(model.Load(webAccess));
    EXPECT_FALSE(webAccess);
    CStr error;
    ASSERT_TRUE(model.Store(Form("", "AKIANEW", "s3cret", c.web), error)) << error.c_str();
    std::unique_ptr<ConfigAmazonAccount> account(model.TakeAccount());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->nickname.GetValue().View(), kDefaultAmazonNickname);
    EXPECT_EQ(account->accessKey.GetValue().View(), "AKIANEW");
    EXPECT_EQ(account->secretKey.GetValue().View(), "s3cret");
    EXPECT_TRUE(account->nickname.IsModified() && account->accessKey.IsModified() && account->secretKey.IsModified());
    ASSERT_EQ(web_.puts.size(), 1u);
    EXPECT_EQ(web_.puts[0].nickname, kDefaultAmazonNickname);
    EXPECT_EQ(web_.puts[0].accessKey, "AKIANEW");
    EXPECT_EQ(web_.puts[0].secretKey, c.sentSecret);
  }
  EXPECT_EQ(web_.gets, 0);
  EXPECT_EQ(manager->CallsOf("CheckAmazonS3Credentials").size(), 2u);
}

TEST_F(AmazonAccountTest, RefusalsKeepTheDialogOpenAndStoreNothing) {
  struct Case {
    const char* nickname;
    const char* accessKey;
    bool keysValid;
    const char* error;
  };
  const Case cases[] = {
      {"Mine", "AKIANEW", false, "Invalid credentials."},
      {"Work", "AKIANEW", true, "There is already an account with that nickname."},
      {"Other", "AKIAWORK", true, "The account with that access key is already configured."},
      // Exact comparisons: another case is another name and key.
      {"work", "akiawork", true, ""},
  };
  for (const Case& c : cases) {
    manager->SetCredentialsAnswer(c.keysValid);
    web_.puts.clear();
    AmazonAccountModel model = Model(nullptr);
    CStr error;
    EXPECT_EQ(model.Store(Form(c.nickname, c.accessKey, "k", false), error), *c.error == 0) << c.nickname;
    EXPECT_EQ(error.View(), c.error);
    EXPECT_EQ(model.GetAccount() != nullptr, *c.error == 0);
    EXPECT_EQ(web_.puts.size(), *c.error == 0 ? 1u : 0u);
  }
  EXPECT_TRUE(reported.empty());

  // A failing check is reported, not put on the line.
  manager->FailMethod("CheckAmazonS3Credentials", 109);
  AmazonAccountModel model = Model(nullptr);
  CStr error;
  EXPECT_FALSE(model.Store(Form("Mine", "AKIANEW", "k", false), error));
  EXPECT_EQ(reported, std::vector<std::string>{"Error while verifying Amazon S3 keys."});
}

TEST_F(AmazonAccountTest, ChangeModeWithoutANewKeyKeepsTheStoredOneUnchecked) {
  std::unique_ptr<GlobalConfig> copy(manager->GetActiveConfiguration());
  ConfigAmazonAccount* account = copy->amazonAccounts.GetHead();  // "fixture", secret blank as sent
  ASSERT_EQ(account->accessKey.GetValue().View(), "AKIAFIXTURE");
  web_.accounts.push_back({true, CStr("fixture"), CStr("AKIAFIXTURE")});

  {
    // Web access kept, nickname unchanged: nothing to tell anyone.
    AmazonAccountModel model = Model(account);
    bool webAccess = false;
    ASSERT_TRUE(model.Load(webAccess));
    EXPECT_TRUE(webAccess);
    CStr error;
    ASSERT_TRUE(model.Store(Form("fixture", "", "", true), error)) << error.c_str();
    EXPECT_TRUE(web_.puts.empty());
  }
  {
    // Renamed with web access: the account service would need the key.
    AmazonAccountModel model = Model(account);
    bool webAccess = false;
    ASSERT_TRUE(model.Load(webAccess));
    CStr error;
    EXPECT_FALSE(model.Store(Form("Renamed", "", "", true), error));
    EXPECT_EQ(error.View(), "Enter the secret key to enable secure web access.");
    // Without web access: the rename goes through, the secret stays out.
    ASSERT_TRUE(model.Store(Form("Renamed", "", "", false), error)) << error.c_str();
    ASSERT_EQ(web_.puts.size(), 1u);
    EXPECT_EQ(web_.puts[0].nickname, "Renamed");
    EXPECT_EQ(web_.puts[0].secretKey, std::optional<std::string>(""));
  }
  EXPECT_TRUE(manager->CallsOf("CheckAmazonS3Credentials").empty());
  EXPECT_EQ(account->nickname.GetValue().View(), "Renamed");
  EXPECT_TRUE(account->nickname.IsModified());
  EXPECT_TRUE(account->secretKey.GetValue().IsEmpty());
  EXPECT_FALSE(account->secretKey.IsModified());

  // Another account's nickname is refused; a new key is checked and stored.
  AmazonAccountModel model = Model(account);
  CStr error;
  EXPECT_FALSE(model.Store(Form("Work", "", "", false), error));
  EXPECT_EQ(error.View(), "There is already an account with that nickname.");
  web_.puts.clear();
  ASSERT_TRUE(model.Store(Form("fixture", "", "n3w", true), error));
  EXPECT_EQ(manager->CallsOf("CheckAmazonS3Credentials").size(), 1u);
  EXPECT_EQ(account->secretKey.GetValue().View(), "n3w");
  ASSERT_EQ(web_.puts.size(), 1u);
  EXPECT_EQ(web_.puts[0].secretKey, std::optional<std::string>("n3w"));
}

TEST_F(AmazonAccountTest, TheAccountServiceIsOptional) {
  std::unique_ptr<GlobalConfig> copy(manager->GetActiveConfiguration());
  ConfigAmazonAccount* account = copy->amazonAccounts.GetHead();
  {
    // No ticket: no call at all, and the box stays as it is.
    AmazonAccountModel model = Model(account, "");
    EXPECT_FALSE(model.CanChangeWebAccess());
    bool webAccess = true;
    EXPECT_TRUE(model.Load(webAccess));
    EXPECT_FALSE(webAccess);
    CStr error;
    EXPECT_TRUE(model.Store(Form("fixture", "", "", true), error));
    EXPECT_EQ(web_.gets + web_.puts.size(), 0u);
  }
  web_.failWith = 2;
  {
    // Its failures: reading is reported; the update only traced.
    AmazonAccountModel model = Model(account);
    bool webAccess = true;
    EXPECT_FALSE(model.Load(webAccess));
    EXPECT_EQ(reported, std::vector<std::string>{"Error retrieving account information"});
    AmazonAccountModel adding = Model(nullptr);
    CStr error;
    EXPECT_TRUE(adding.Store(Form("Mine", "AKIANEW", "k", true), error));
    EXPECT_EQ(web_.puts.size(), 1u);
    EXPECT_EQ(reported.size(), 1u);
  }
  EXPECT_EQ(WebServicesPageUrl(kAmazonKeysPagePath).View(),
            "https://" + std::string(ZVWebServices::GetAccountServiceHost().c_str()) + "/redir.ashx?urlindex=2");
}

// --- the backup scripts -----------------------------------------------------------------

TEST(BackupScripts, OnlyFullPathsAreStoredAndOnlyChangesAreMarked) {
  const std::pair<const char*, bool> paths[] = {
      {"", true},          {"/usr/local/bin/pre.sh", true}, {"/opt/my scripts/ä.sh", true},
      {"run.sh", false},   {"./run.sh", false},             {"~/run.sh", false},
      {"/bin/x\n", false}, {"/bin/\x7f", false},            {"\\\\server\\s.bat", false},
  };
  for (const auto& [path, accepted] : paths) EXPECT_EQ(IsAcceptableScriptPath(CStr(path)), accepted) << path;

  BackupJobConfig job;
  job.preBackupScript.SetValue("/pre.sh");
  job.postBackupScript.SetValue("/post.sh");
  job.ClearModified();
  CStr message;
  ASSERT_TRUE(StoreBackupScripts(&job, LoadBackupScripts(job), message));
  EXPECT_FALSE(job.IsModified());

  EXPECT_FALSE(StoreBackupScripts(&job, {CStr(""), CStr("run.sh"), CStr("/fail.sh")}, message));
  EXPECT_EQ(message.View(), kScriptPathRefused);
  EXPECT_FALSE(job.IsModified());  // nothing stored

  ASSERT_TRUE(StoreBackupScripts(&job, {CStr(""), CStr("/post.sh"), CStr("/fail.sh")}, message));
  EXPECT_TRUE(job.preBackupScript.GetValue().IsEmpty());
  EXPECT_TRUE(job.preBackupScript.IsModified());
  EXPECT_FALSE(job.postBackupScript.IsModified());
  EXPECT_TRUE(job.failureBackupScript.IsModified());
  EXPECT_FALSE(job.scriptsEnabled.IsModified());
  EXPECT_FALSE(StoreBackupScripts(nullptr, {}, message));
}

}  // namespace
