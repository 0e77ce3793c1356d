// Advanced online disks against the object-storage peer: configuration of
// both bindings, listings of objects another client (boto3) wrote, the
// repairs a listing makes, and the locking request on real storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "SwiftPeer.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "net/RemoteRequestSigner.h"
#include "onlinedisk/ZorvikAdvCF.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/RunCommand.h"
#include "support/ThreadWaits.h"

namespace {

// Every trace line and report of a scope at trace level 5.
class VerboseTrace {
 public:
  VerboseTrace() : saved_(zorvikDebugLevel.load()) { zorvikDebugLevel.store(5); }
  ~VerboseTrace() { zorvikDebugLevel.store(saved_); }
  // Lines, report messages and report details, one text each.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts = sink_.lines();
    for (const auto& report : sink_.Reports()) {
      texts.push_back(report.message);
      texts.push_back(report.details);
    }
    return texts;
  }

 private:
  int32_t saved_;
  RecordingEventSink sink_;
};

void ExpectSecretNowhere(const std::vector<std::string>& texts, const std::string& secret, const ZVException& e) {
  ASSERT_GE(secret.size(), 6u);
  for (const std::string& text : texts) EXPECT_EQ(std::string::npos, text.find(secret)) << text;
  for (const ZVException* x = &e; x != nullptr; x = x->GetNestedException()) {
    EXPECT_EQ(std::string::npos, std::string(x->GetErrorDetails().c_str()).find(secret));
  }
}

const std::string kM1 = "00000001aaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kM2 = "00000002bbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kM3 = "00000003cccccccccccccccccccccccc";

class AdvS3PeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    prefix = Key("disk");
    settings = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + prefix);
    objects = std::make_unique<AdvDiskObjects>(peer, peer.Value("BUCKET"), prefix + "/");
  }
  void TearDown() override {
    disk.reset();
    S3PeerTest::TearDown();
  }

  ZorvikAdvS3& Disk() {
    if (disk == nullptr) {
      disk = std::make_unique<ZorvikAdvS3>();
      disk->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
      disk->SetInitialConfiguration(settings->bucket, nullptr, nullptr);
    }
    return *disk;
  }
  std::vector<std::string> Names(DirectoryList* list) {
    std::vector<std::string> names;
    for (DirectoryEntry* e = list->GetHead(); e != nullptr; e = e->next) names.push_back(e->fileName);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string prefix;
  std::unique_ptr<AdvDiskSettings> settings;
  std::unique_ptr<AdvDiskObjects> objects;
  std::unique_ptr<ZorvikAdvS3> disk;
};

TEST_F(AdvS3PeerTest, ConfigurationChecksAndFailures) {
  const std::string bucket = peer.Value("BUCKET");
  struct Case {
    const char* what;
    std::function<void(AdvDiskSettings&)> change;
    int32_t code;
    std::string details;
  };
  const std::string longName = bucket + "/" + prefix + std::string(222 - bucket.size() - 1 - prefix.size(), 'n');
  ASSERT_EQ(222u, longName.size());
  const std::vector<Case> cases = {
      {"222-byte name", [&](AdvDiskSettings& s) { s.bucket->bucketName.SetValue(CStr(longName.c_str())); }, 0, ""},
      {"223-byte name", [&](AdvDiskSettings& s) { s.bucket->bucketName.SetValue(CStr((longName + "n").c_str())); },
       29, "Online disk name too long"},
      {"no access key", [](AdvDiskSettings& s) { s.bucket->accessKey.SetValue(CStr()); }, 29, "Missing access key"},
      {"no secret key", [](AdvDiskSettings& s) { s.global.amazonAccounts.GetHead()->secretKey.SetValue(CStr()); }, 29,
       "Missing secret key"},
      {"long access key",
       [](AdvDiskSettings& s) {
         const CStr key(std::string(101, 'a').c_str());
         s.bucket->accessKey.SetValue(key);
         s.global.amazonAccounts.GetHead()->accessKey.SetValue(key);
       },
       29, "Access key too long"},
      {"long secret key",
       [](AdvDiskSettings& s) { s.global.amazonAccounts.GetHead()->secretKey.SetValue(CStr(std::string(101, 's').c_str())); },
       29, "Secret key too long"},
      {"no cache folder", [](AdvDiskSettings& s) { s.global.cacheDirectory.SetValue(CStr()); }, 93,
       "Invalid cache directory in configuration."},
      {"missing bucket", [](AdvDiskSettings& s) { s.bucket->bucketName.SetValue(CStr("no-such-bucket-zv/d")); }, 90,
       "no-such-bucket-zv/d"},
  };
  for (const Case& c : cases) {
    AdvDiskSettings s(peer, bucket + "/" + prefix);
    c.change(s);
    ZorvikAdvS3 layer;
    layer.GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
    ZVException e = CaughtOrNone([&] { layer.SetInitialConfiguration(s.bucket, nullptr, nullptr); });
    EXPECT_EQ(c.code, e.GetCode()) << c.what << ": " << e.GetErrorDetails().c_str();
    if (c.code != 0) {
      EXPECT_EQ(c.details, e.GetErrorDetails().c_str()) << c.what;
      EXPECT_EQ(nullptr, layer.GetConfiguration()) << c.what;
    } else {
      EXPECT_EQ(33, CaughtFrom([&] { layer.SetInitialConfiguration(s.bucket, nullptr, nullptr); }).GetCode());
      EXPECT_TRUE(std::filesystem::is_directory(s.bucket->GetCacheDirectory().c_str()));
      EXPECT_EQ(0700, static_cast<int>(std::filesystem::status(s.bucket->GetCacheDirectory().c_str()).permissions()) & 0777);
    }
  }
}

TEST_F(AdvS3PeerTest, UnreadableKeyFileFailsWithTheKeyFailureNested) {
  objects->Put({{"0.key", "this is not a key file"}});
  ZorvikAdvS3 layer;
  layer.GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
  ZVException e = CaughtFrom([&] { layer.SetInitialConfiguration(settings->bucket, nullptr, nullptr); });
  EXPECT_EQ(90, e.GetCode());
  EXPECT_EQ(settings->bucket->bucketName.GetValue(), e.GetErrorDetails());
  ASSERT_NE(nullptr, e.GetNestedException());
  EXPECT_EQ(10, e.GetNestedException()->GetCode());
  EXPECT_EQ(nullptr, layer.GetConfiguration());
}

TEST_F(AdvS3PeerTest, SecretKeyAppearsInNoTraceOrException) {
  VerboseTrace trace;
  ZorvikAdvS3 layer;
  layer.GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
  layer.SetInitialConfiguration(settings->bucket, nullptr, nullptr);
  AdvDiskSettings missing(peer, "no-such-bucket-zv/d");
  ZorvikAdvS3 other;
  const ZVException e = CaughtFrom([&] { other.SetInitialConfiguration(missing.bucket, nullptr, nullptr); });
  EXPECT_FALSE(trace.Texts().empty());
  ExpectSecretNowhere(trace.Texts(), peer.Value("S3_SECRET_KEY"), e);
}

TEST_F(AdvS3PeerTest, WithASignerNoBucketRequestIsMadeAndNoSecretKeyIsNeeded) {
  // A managed disk's name carries its location; its bucket exists on the peer.
  const std::string bucket = "zv2-" + std::string("0123456789abcdef0123456789abcdef") + "-us";
  S3Request maker;
  Configure(maker, bucket);
  try {
    maker.CreateAndSetBucket(bucket.c_str(), nullptr);
  } catch (const ZVException&) {
    // made by an earlier test of this peer
  }
  AdvDiskSettings s(peer, bucket + "/" + prefix);
  s.global.amazonAccounts.GetHead()->secretKey.SetValue(CStr());
  s.bucket->accountType.SetValue(atAmazonShared);
  PeerRequestSigner signer(peer);
  ZorvikAdvS3 layer;
  layer.GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
  layer.SetInitialConfiguration(s.bucket, &signer, nullptr);
  const std::vector<std::string> requests = signer.Signed();
  ASSERT_FALSE(requests.empty());  // the key file was looked for
  for (const std::string& request : requests) {
    EXPECT_NE("\n/", request.substr(request.size() - 2)) << request;  // no listing of the account's buckets
    EXPECT_NE(std::string::npos, request.find("/" + bucket + "/")) << request;
  }
}

TEST_F(AdvS3PeerTest, ListingsShowWhatAnotherClientWrote) {
  objects->Put({{"ROOT/" + kM1 + "/dir/Docs", "0123456789abcdef"},
                {kM1 + "/" + kM2 + "/file/a.txt/5/0/mtime-5", "0123456789abcdef"},
                {"FILES/" + kM2 + "/0", "hello"},
                {kM1 + "/" + kM3 + "/file/bad\x7fname/1/0", "0123456789abcdef"},
                {kM1 + "/" + kM3 + "/file/../1/0", "0123456789abcdef"},
                {kM1 + "/" + kM3 + "/file/nosize", "0123456789abcdef"}});
  ZorvikAdvS3& layer = Disk();
  std::unique_ptr<DirectoryList> root(layer.GetDirectoryListing(CStr(), nullptr));
  ASSERT_EQ(std::vector<std::string>{"/Docs"}, Names(root.get()));
  EXPECT_TRUE(root->GetHead()->isDirectory);
  std::unique_ptr<DirectoryList> docs(layer.GetDirectoryListing(CStr("/Docs"), nullptr));
  ASSERT_EQ(std::vector<std::string>{"/Docs/a.txt"}, Names(docs.get()));  // the three bad names are skipped
  const DirectoryEntry* file = docs->GetHead();
  EXPECT_EQ(5, file->fileSize);
  EXPECT_STREQ("5", file->attributes.GetAttribute("mtime"));
  EXPECT_GT(file->modifiedTime, 1600000000);
  EXPECT_EQ(kM2, file->marker);

  std::string content;
  layer.ReadFile(CStr("/Docs/a.txt"),
                 [](const char* data, uint32_t length, const ZorvikReadProgress& progress) {
                   static_cast<std::string*>(progress.context)->append(data, length);
                 },
                 &content, false, false, 0);
  EXPECT_EQ("hello", content);

  // "0.dir" was made by the first listing of the root.
  const std::vector<std::string> stored = objects->List("0.");
  EXPECT_NE(stored.end(), std::find(stored.begin(), stored.end(), "0.dir"));
  // Change detection: the file's version is its marker; the root's its ETag.
  CStr version(kM2.c_str());
  EXPECT_FALSE(layer.CheckPathModified(CStr("/Docs/a.txt"), false, version, nullptr));
  CStr rootEtag;
  EXPECT_TRUE(layer.CheckPathModified(CStr(), true, rootEtag, nullptr));
  EXPECT_FALSE(layer.CheckPathModified(CStr(), true, rootEtag, nullptr));
  layer.FlushDirtyDirectory(CStr(), version);
  EXPECT_TRUE(layer.CheckPathModified(CStr(), true, rootEtag, nullptr));
  EXPECT_TRUE(layer.CheckPathModified(CStr("/Gone"), true, rootEtag, nullptr));
}

TEST_F(AdvS3PeerTest, MissingEntryObjectIsRewrittenOnTheSecondPass) {
  // Written by a client that escaped in upper case: our name for the entry
  // ("n-a_2fb") is not the stored one, so its object counts as missing.
  objects->Put({{"ROOT/" + kM1 + "/dir/Docs/n-a_2Fb", "0123456789abcdef"}});
  ZorvikAdvS3& layer = Disk();
  std::unique_ptr<DirectoryList> root(layer.GetDirectoryListing(CStr(), nullptr));
  ASSERT_EQ(std::vector<std::string>{"/Docs"}, Names(root.get()));
  CStr etag;
  bool dirty = false;
  std::unique_ptr<DirectoryList> docs(layer.GetNetworkDirectoryListing(CStr("/Docs"), etag, dirty));
  ASSERT_NE(nullptr, docs);
  EXPECT_TRUE(dirty);
  EXPECT_FALSE(etag.IsEmpty());
  const std::vector<std::string> stored = objects->List("ROOT/");
  EXPECT_NE(stored.end(), std::find(stored.begin(), stored.end(), "ROOT/" + kM1 + "/dir/Docs/n-a_2fb"));
}

TEST_F(AdvS3PeerTest, DuplicateNamesAreRenamedOrMerged) {
  const std::string body = "0123456789abcdef";
  objects->Put({{"ROOT/" + kM1 + "/dir/d", body}});
  objects->Put({{kM1 + "/" + kM2 + "/file/a.txt/1/0", body}});  // older (or equal time, smaller marker)
  objects->Put({{kM1 + "/" + kM3 + "/file/a.txt/2/0", body},
                {kM1 + "/" + kM3 + "/file/b.txt/2/0", body},
                {kM1 + "/" + kM3 + "/file/b.txt/3/0/x-1", body}});  // one entry left twice
  ZorvikAdvS3& layer = Disk();
  std::unique_ptr<DirectoryList> root(layer.GetDirectoryListing(CStr(), nullptr));
  CStr etag;
  bool dirty = false;
  std::unique_ptr<DirectoryList> d(layer.GetNetworkDirectoryListing(CStr("/d"), etag, dirty));
  ASSERT_NE(nullptr, d);
  EXPECT_TRUE(dirty);
  EXPECT_EQ((std::vector<std::string>{"/d/a-" + kM2 + ".txt", "/d/a.txt", "/d/b.txt"}), Names(d.get()));
  std::vector<std::string> stored = objects->List(kM1 + "/");
  std::sort(stored.begin(), stored.end());
  ASSERT_EQ(3u, stored.size());
  EXPECT_EQ(kM1 + "/" + kM2 + "/file/a-" + kM2 + ".txt/1/0", stored[0]);
  EXPECT_EQ(kM1 + "/" + kM3 + "/file/a.txt/2/0", stored[1]);
  EXPECT_EQ(0u, stored[2].rfind(kM1 + "/" + kM3 + "/file/b.txt/", 0));  // one object of b.txt is left
}

// Reads a disk's text through a source that waits until the test let it go.
struct HeldSource {
  Gate gate;
  std::string text = "held upload";
  bool first = true;
};
bool HeldData(char* buffer, uint32_t& count, uint32_t maximum, void* data) {
  auto& source = *static_cast<HeldSource*>(data);
  if (source.first) {
    source.first = false;
    source.gate.Pass();
  }
  if (source.text.empty()) return false;
  count = std::min<uint32_t>(maximum, static_cast<uint32_t>(source.text.size()));
  memcpy(buffer, source.text.data(), count);
  source.text.erase(0, count);
  return true;
}

TEST_F(AdvS3PeerTest, DeleteDuringAnUploadLeavesNoObject) {
  LockingStorageRequest<S3Request> storage;
  Configure(storage, peer.Value("BUCKET"));
  const std::string key = Key("held");
  HeldSource source;
  std::thread upload([&] {
    storage.WriteFile(key.c_str(), static_cast<int64_t>(source.text.size()), HeldData, &source, false, nullptr,
                      nullptr);
  });
  ASSERT_TRUE(WaitFor([&] { return source.gate.arrived.load() == 1; }));
  storage.DeleteFileW(key.c_str());  // does not wait for the upload
  source.gate.open = true;
  upload.join();
  EXPECT_FALSE(storage.CheckObjectExists(key.c_str()));
  EXPECT_EQ(0, storage.GetLockedCount());
}

// --- Cloud Files ----------------------------------------------------------------------------

class AdvCFPeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    // A container of the test's own.
    CFRequest maker;
    ConfigureCF(maker);
    container = "cfzv2-us-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    maker.CreateAndSetBucket(container.c_str(), nullptr);
    settings = std::make_unique<AdvDiskSettings>(peer, container);
    const CFLogin login = LoginCF(peer);
    ASSERT_FALSE(login.token.empty());
    settings->bucket->accessKey.SetValue(CStr(login.storage.c_str()));
    settings->global.loginTicket.SetValue(CStr(login.token.c_str()));
  }

  std::string container;
  std::unique_ptr<AdvDiskSettings> settings;
};

TEST_F(AdvCFPeerTest, ConfiguresThroughTempauthAndMakesTheRootObject) {
  ZorvikAdvCF layer;
  layer.GetCFRequest().GetHTTP().SetRetrySleep(waits.Sleeper());
  layer.SetInitialConfiguration(settings->bucket, nullptr, nullptr);
  std::unique_ptr<DirectoryList> root(layer.GetDirectoryListing(CStr(), nullptr));
  EXPECT_EQ(0, root->GetCount());
  const std::vector<std::string> listed = peer.RunOps("SWIFT_CLIENT", {"list:" + container + ":"});
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ(HexText("0.dir"), listed[0]);
  EXPECT_EQ(33, CaughtFrom([&] { layer.SetInitialConfiguration(settings->bucket, nullptr, nullptr); }).GetCode());
}

TEST_F(AdvCFPeerTest, TokenAppearsInNoTraceOrException) {
  VerboseTrace trace;
  ZorvikAdvCF layer;
  layer.GetCFRequest().GetHTTP().SetRetrySleep(waits.Sleeper());
  layer.SetInitialConfiguration(settings->bucket, nullptr, nullptr);
  layer.UpdateLoginTicket();
  std::unique_ptr<DirectoryList> root(layer.GetDirectoryListing(CStr(), nullptr));
  AdvDiskSettings missing(peer, "cfzv2-us-no-such-container");
  missing.bucket->accessKey.SetValue(settings->bucket->accessKey.GetValue());
  missing.global.loginTicket.SetValue(settings->global.loginTicket.GetValue());
  ZorvikAdvCF other;
  other.GetCFRequest().GetHTTP().SetRetrySleep(waits.Sleeper());
  const ZVException e = CaughtFrom([&] { other.SetInitialConfiguration(missing.bucket, nullptr, nullptr); });
  EXPECT_EQ(90, e.GetCode());
  ExpectSecretNowhere(trace.Texts(), settings->global.loginTicket.GetValue().c_str(), e);
}

TEST_F(AdvCFPeerTest, ChecksAndServiceNet) {
  {
    AdvDiskSettings s(peer, container);
    ZorvikAdvCF layer;
    ZVException e = CaughtFrom([&] { layer.SetInitialConfiguration(s.bucket, nullptr, nullptr); });
    EXPECT_EQ(29, e.GetCode());
    EXPECT_EQ(e.GetErrorDetails(), "Missing Login Ticket");
    s.bucket->accessKey.SetValue(CStr());
    EXPECT_EQ(CaughtFrom([&] { layer.SetInitialConfiguration(s.bucket, nullptr, nullptr); }).GetErrorDetails(),
              "Missing Access Key");
  }
  ZorvikAdvCF layer;
  layer.GetCFRequest().GetHTTP().SetRetrySleep(waits.Sleeper());
  layer.SetInitialConfiguration(settings->bucket, nullptr, nullptr);
  BucketConfig& bucket = *settings->bucket;
  bucket.uploadResume.SetValue(true);
  bucket.deltaUpdates.SetValue(true);
  ASSERT_FALSE(bucket.uploadResume.IsModified());
  layer.Reconfigure(&bucket);  // ServiceNet not changed: nothing happens
  EXPECT_TRUE(bucket.uploadResume.GetValue());
  EXPECT_FALSE(bucket.uploadResume.IsModified());
  settings->global.useServiceNet.SetValue(true);
  layer.Reconfigure(&bucket);
  EXPECT_FALSE(bucket.uploadResume.GetValue());
  EXPECT_FALSE(bucket.deltaUpdates.GetValue());
  EXPECT_TRUE(bucket.uploadResume.IsModified());
  EXPECT_TRUE(bucket.deltaUpdates.IsModified());
  EXPECT_EQ(0u, layer.GetCFRequest().GetStorageHost().View().find("snet-"));
}

}  // namespace
