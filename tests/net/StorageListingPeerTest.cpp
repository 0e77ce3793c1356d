// CFRequest through the peer's Swift API, and the S3 listings and bucket
// operations through its S3 API, on one account: authentication, objects
// with ETag checks, paged listings, container and bucket management, and
// objects written through one protocol read through the other.
//
// One container of 2,500 one-byte keys ("a/" 499, "b/" 500, "c/" 501, "d/"
// 1000) is filled once per program by the independent client and serves
// every listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "SwiftPeer.h"
#include "core/ZFoundContainer.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "net/CFRequest.h"
#include "net/S3Request.h"
#include "support/CaughtException.h"

namespace {

// Request lines of the HTTP client's trace, caught while a test asks.
struct TraceCapture {
  static std::mutex lock;
  static std::vector<std::string> lines;
  static void Write(const CStr& text) {
    std::lock_guard<std::mutex> hold(lock);
    lines.emplace_back(text.c_str());
  }
  TraceCapture() {
    lines.clear();
    saved_ = zorvikDebugLevel.load();
    zorvikDebugLevel.store(5);
    SetTraceFileWriter(Write);
  }
  ~TraceCapture() {
    SetTraceFileWriter(nullptr);
    zorvikDebugLevel.store(saved_);
  }
  // The request lines that hold text.
  std::vector<std::string> Requests(const std::string& text) const {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (line.find("HTTP OUT: GET ") != std::string::npos && line.find(text) != std::string::npos) {
        found.push_back(line.substr(line.find("GET ")));
      }
    }
    return found;
  }
  std::string All() const {
    std::lock_guard<std::mutex> hold(lock);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
  int32_t saved_ = 0;
};
std::mutex TraceCapture::lock;
std::vector<std::string> TraceCapture::lines;

const char* kListing = "zorvik-listing";

struct Names {
  std::vector<std::string> names;
  std::vector<std::string> prefixes;
  int32_t stopAfter = 0;
};

bool Collect(int32_t isPrefix, const char* name, int64_t, int64_t, const char*, void* data) {
  auto& names = *static_cast<Names*>(data);
  (isPrefix ? names.prefixes : names.names).emplace_back(name);
  return names.stopAfter == 0 || static_cast<int32_t>(names.names.size()) < names.stopAfter;
}

std::string KeyName(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%sk%05d", prefix, i);
  return text;
}

class StoragePeer : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    ConfigureCF(cf);
    FillListingOnce();
  }
  void FillListingOnce() {
    // Each test runs in a process of its own, several at once: the first to
    // take the lock fills the container, the others wait for it and find it
    // filled (closing the file releases the lock).
    static bool filled = false;
    if (filled) return;
    const std::string lockPath = (std::filesystem::path(peer.CAFile()).parent_path() / "listing.lock").string();
    const int lock = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0) << lockPath;
    struct Unlock {
      int fd;
      ~Unlock() { close(fd); }
    } unlock{lock};
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    CFRequest maker;
    ConfigureCF(maker);
    S3Request probe;
    Configure(probe, kListing);
    if (maker.CheckBucketExists(kListing) && probe.CheckObjectExists("filled")) {
      filled = true;
      return;
    }
    maker.CreateAndSetBucket(kListing, nullptr);
    const std::string answer =
        peer.RunClient("fill", {kListing, "a/:499", "b/:500", "c/:501", "d/:1000"});
    ASSERT_NE(answer.find("2500"), std::string::npos) << answer;
    Write(probe, "filled", "");
    filled = true;
  }
  void CreateTwiceAndDelete();

  CFRequest cf;
};

TEST_F(StoragePeer, CFAuthenticationGivesHostPathAndServiceNetHost) {
  EXPECT_STREQ(cf.GetStorageHost().c_str(), peer.Endpoint().c_str());
  EXPECT_STREQ(cf.GetStoragePath().c_str(), ("/v1/" + peer.Value("SWIFT_ACCOUNT")).c_str());
  EXPECT_TRUE(cf.GetUseSSL());
  cf.SetUseSSL(false);
  EXPECT_TRUE(cf.GetUseSSL());

  CFRequest snet;
  snet.SetAuthentication("storage.example:8443", "t", true);
  snet.SetBucket("box", true);
  EXPECT_STREQ(snet.GetStorageHost().c_str(), "snet-storage.example:8443");
  EXPECT_STREQ(snet.GetObjectURL("a b/c", true).c_str(), "https://snet-storage.example:8443//box/a%20b/c");

  const CStr headers = cf.GetHeaders("Content-Type: text/plain\r\n");
  EXPECT_EQ(std::string(headers.c_str()).find("application/octet-stream"), std::string::npos);
  EXPECT_NE(std::string(cf.GetHeaders(nullptr).c_str()).find("Content-Type: application/octet-stream\r\n"),
            std::string::npos);

  CFRequest refused;
  const ZVException e = CaughtFrom([&] { refused.Authenticate("test:tester", "wrong-key", false); });
  EXPECT_EQ(e.GetCode(), ZVCode::xHTTPBadResult);
  EXPECT_EQ(e.GetResultCode(), 401);
  EXPECT_EQ(std::string(ZVException::GetDescription(2, &e, "").c_str()).find("wrong-key"), std::string::npos);
}

TEST_F(StoragePeer, CFObjectsRoundTripWithETagAndMissingObjectsAnswerAfterFiveTries) {
  const char* names[] = {"plain.txt", "folder with blanks/a b.txt",
                         "\xc3\x9cn\xc3\xaf\x63\xc3\xb8\x64\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt"};
  uint32_t seed = 1;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string key = Key(name);
    const std::string content = Content(2000 + seed, seed);
    ++seed;
    EXPECT_EQ(WriteCF(cf, key, content), MD5Of(content));
    int64_t size = 0;
    CStr etag;
    const int64_t modified = cf.GetLastModifiedTime(key.c_str(), &size, &etag);
    EXPECT_GT(modified, 0);
    EXPECT_EQ(size, static_cast<int64_t>(content.size()));
    EXPECT_STREQ(etag.c_str(), MD5Of(content).c_str());
    EXPECT_STREQ(cf.GetObjectEtag(key.c_str(), nullptr).c_str(), MD5Of(content).c_str());
    EXPECT_TRUE(cf.CheckObjectExists(key.c_str()));
    CollectedRead read;
    EXPECT_EQ(cf.ReadFile(key.c_str(), CollectReadData, CollectReadHeaders, &read, 0), modified);
    EXPECT_EQ(read.data, content);
    CollectedRead tail;
    cf.ReadFile(key.c_str(), CollectReadData, nullptr, &tail, 100);
    EXPECT_EQ(tail.data, content.substr(100));
    // The same account through S3.
    EXPECT_EQ(Read(request, key).data, content);
    cf.DeleteFileW(key.c_str());
  }
  EXPECT_EQ(waits.Count(), 0u);

  const std::string missing = Key("missing");
  int64_t size = 7;
  EXPECT_EQ(cf.GetLastModifiedTime(missing.c_str(), &size, nullptr), -1);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(waits.Count(), 4u);
  EXPECT_TRUE(cf.GetObjectEtag(missing.c_str(), nullptr).IsEmpty());
  EXPECT_FALSE(cf.CheckObjectExists(missing.c_str()));
  cf.DeleteFileW(missing.c_str());
  const ZVException e = CaughtFrom([&] { cf.ReadFile(missing.c_str(), nullptr, nullptr, nullptr, 0); });
  EXPECT_EQ(e.GetCode(), ZVCode::xHTTPBadResult);
  EXPECT_EQ(e.GetResultCode(), 404);
  EXPECT_EQ(waits.Count(), 20u);

  // Written through S3, read through Cloud Files.
  const std::string key = Key("from s3/x.bin");
  const std::string content = Content(3333, 9);
  Write(request, key, content);
  CollectedRead read;
  cf.ReadFile(key.c_str(), CollectReadData, nullptr, &read, 0);
  EXPECT_EQ(read.data, content);
  cf.DeleteFileW(key.c_str());
}

TEST_F(StoragePeer, CFListingsPageByFiveHundredAndDeliverEveryNameOnce) {
  cf.SetBucket(kListing, true);
  struct Case {
    const char* prefix;
    int count;
    size_t requests;
  } cases[] = {{"a/", 499, 1}, {"b/", 500, 2}, {"c/", 501, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    Names names;
    TraceCapture trace;
    cf.GetObjectListCB(c.prefix, Collect, &names, nullptr, 0, "/");
    const std::vector<std::string> requests = trace.Requests("format=xml");
    ASSERT_EQ(requests.size(), c.requests) << trace.All();
    EXPECT_NE(requests[0].find("limit=500&marker=&prefix=" + std::string(1, c.prefix[0]) + "%2f"),
              std::string::npos)
        << requests[0];
    if (c.requests == 2) {
      EXPECT_NE(requests[1].find("marker=" + std::string(c.prefix, 1) + "%2fk00499"), std::string::npos)
          << requests[1];
    }
    EXPECT_EQ(trace.All().find(peer.Value("SWIFT_KEY") + "\n"), std::string::npos);
    ASSERT_EQ(names.names.size(), static_cast<size_t>(c.count));
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(names.names[i], KeyName(c.prefix, i));
    EXPECT_TRUE(names.prefixes.empty());
  }
  // A maximum under 500 still gets the whole first page.
  FoundFileList* list = cf.GetObjectList("d/", nullptr, 10, nullptr);
  EXPECT_EQ(list->GetCount(), 500);
  EXPECT_EQ(list->GetHead()->fileSize, 1);
  DeleteFoundFileList(list);

  FoundFileList* containers = cf.GetBucketList();
  bool found = false;
  for (ZFoundFile* entry = containers->GetHead(); entry != nullptr; entry = FoundFileList::Next(entry)) {
    if (std::string(entry->fileName) != kListing) continue;
    // The account's statistics follow the container's later.
    found = dynamic_cast<ZFoundContainer*>(entry) != nullptr;
  }
  EXPECT_TRUE(found);
  DeleteFoundFileList(containers);
  EXPECT_TRUE(cf.CheckBucketExists(kListing));
  EXPECT_FALSE(cf.CheckBucketExists("ZORVIK-LISTING"));
}

TEST_F(StoragePeer, S3ListingsPageByMarkerStopAtTheMaximumAndGroupByDelimiter) {
  request.SetBucket(kListing, true);
  Names all;
  CStr marker;
  {
    TraceCapture trace;
    request.GetObjectListCB("", Collect, &all, &marker, 0, nullptr);
    const std::vector<std::string> requests = trace.Requests("?prefix=");
    ASSERT_EQ(requests.size(), 3u) << trace.All();
    EXPECT_NE(requests[1].find("&marker=" + std::string("c%2fk00000")), std::string::npos) << requests[1];
  }
  EXPECT_TRUE(marker.IsEmpty());
  ASSERT_EQ(all.names.size(), 2501u);  // with "filled"
  EXPECT_EQ(std::set<std::string>(all.names.begin(), all.names.end()).size(), 2501u);

  Names some;
  CStr resume("");
  request.GetObjectListCB("", Collect, &some, &resume, 1500, nullptr);
  EXPECT_EQ(some.names.size(), 2000u);
  EXPECT_STREQ(resume.c_str(), all.names[1999].c_str());
  Names rest;
  request.GetObjectListCB("", Collect, &rest, &resume, 0, nullptr);
  EXPECT_EQ(rest.names.size(), 501u);
  EXPECT_EQ(rest.names.front(), all.names[2000]);

  Names stopped;
  stopped.stopAfter = 10;
  CStr stop("");
  request.GetObjectListCB("", Collect, &stopped, &stop, 0, nullptr);
  EXPECT_EQ(stopped.names.size(), 10u);
  EXPECT_STREQ(stop.c_str(), all.names[9].c_str());

  Names folders;
  request.GetObjectListCB("", Collect, &folders, nullptr, 0, "/");
  EXPECT_EQ(folders.prefixes, (std::vector<std::string>{"a/", "b/", "c/", "d/"}));
  EXPECT_EQ(folders.names, (std::vector<std::string>{"filled"}));

  // A bucket with a prefix lists below it, names relative to it.
  request.SetBucket((std::string(kListing) + "/b").c_str(), true);
  FoundFileList* list = request.GetObjectList("k0049", nullptr, 0, nullptr);
  ASSERT_EQ(list->GetCount(), 10);
  EXPECT_STREQ(list->GetHead()->fileName, "k00490");
  DeleteFoundFileList(list);
  request.SetBucket(kListing, true);
  FoundFileList* subs = request.GetSubBuckets();
  std::vector<std::string> subNames;
  for (ZFoundFile* e = subs->GetHead(); e != nullptr; e = FoundFileList::Next(e)) subNames.emplace_back(e->fileName);
  EXPECT_EQ(subNames, (std::vector<std::string>{"a", "b", "c", "d"}));
  DeleteFoundFileList(subs);
}

TEST_F(StoragePeer, BucketsAreCreatedTwiceListedAndDeletedWithTheirContents) {
  try {
    CreateTwiceAndDelete();
  } catch (ZVException& e) {
    FAIL() << ZVException::GetDescription(2, &e, "").c_str();
  }
}

void StoragePeer::CreateTwiceAndDelete() {
  const std::string name = "zorvik-made-" + std::to_string(getpid());
  // S3: create twice, fill, delete with contents.
  request.CreateAndSetBucket(name.c_str(), nullptr);
  request.CreateAndSetBucket(name.c_str(), nullptr);
  EXPECT_TRUE(request.CheckBucketExists((name + "/inner").c_str()));
  EXPECT_FALSE(request.CheckBucketExists(("Z" + name.substr(1)).c_str()));
  EXPECT_TRUE(request.IsBucketUS(name.c_str()));
  for (int i = 0; i < 3; ++i) Write(request, KeyName("x/", i), "content");
  EXPECT_THROW(request.DeleteEmptyBucket(), ZVException);
  request.DeleteBucketAndContents(name.c_str());
  EXPECT_FALSE(request.CheckBucketExists(name.c_str()));
  request.DeleteBucketAndContents(name.c_str());

  // Cloud Files: the same.
  const std::string container = name + " cf";
  cf.CreateAndSetBucket(container.c_str(), nullptr);
  cf.CreateAndSetBucket(container.c_str(), nullptr);
  for (int i = 0; i < 3; ++i) WriteCF(cf, KeyName("y/", i), "content");
  cf.SetBucket(peer.Value("BUCKET").c_str(), true);
  cf.DeleteBucketAndContents(container.c_str());
  EXPECT_STREQ(cf.GetContainer().c_str(), container.c_str());
  EXPECT_FALSE(cf.CheckBucketExists(container.c_str()));
  cf.SetBucket(peer.Value("BUCKET").c_str(), true);
  cf.DeleteBucketAndContents(container.c_str());
  EXPECT_STREQ(cf.GetContainer().c_str(), peer.Value("BUCKET").c_str());
  cf.SetBucket(container.c_str(), true);
  cf.DeleteEmptyBucket();
}

}  // namespace
