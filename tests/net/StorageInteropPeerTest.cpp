// What another client stores must read back through our requests, and what
// we store must read back through another client: S3Request against the
// peer's S3 API with boto3 as the other side, CFRequest against its Swift API
// with python-swiftclient (and boto3 for names Swift's own client rewrites).
// Awkward names (dot segments, blanks, "+", "%", NFC and NFD forms),
// online-disk prefixes that need encoding, x-amz- headers in any order,
// 1,024-byte names, and objects stored in segments.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "SwiftPeer.h"
#include "core/MD5Digest.h"
#include "core/ZVException.h"
#include "net/CFRequest.h"
#include "net/S3Request.h"
#include "support/CaughtException.h"

namespace {

using StorageInterop = S3PeerTest;

const char* const kS3 = "S3_CLIENT";        // boto3
const char* const kSwift = "SWIFT_CLIENT";  // python-swiftclient

// Names relative to the test's own folder; "./" at the start goes in front
// of the folder, so that the name itself starts with a dot segment.
const char* const kAwkwardNames[] = {
    "a/./b",   "a/../b", "./x", "dir/..", "x/..", ".", "a//b", "folder with blanks/a b.txt",
    "plus+and%percent&more=.txt", "caf\xc3\xa9 nfc", "cafe\xcc\x81 nfd", "trailing blank "};

bool HasDotSegment(const std::string& name) {
  const std::string wrapped = "/" + name + "/";
  return wrapped.find("/./") != std::string::npos || wrapped.find("/../") != std::string::npos;
}

// The full key of a name of kAwkwardNames.
std::string AwkwardKey(const std::string& folder, const std::string& name) {
  return name.rfind("./", 0) == 0 ? "./" + folder + name.substr(2) : folder + name;
}

struct NamedRequest {
  const char* name;
  BaseStorageRequest* request;
};

// "<md5> <size>" as the clients' get answers.
std::string Answer(const std::string& content) { return MD5Of(content) + " " + std::to_string(content.size()); }

std::vector<std::string> HexKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> hex;
  for (const std::string& key : keys) hex.push_back(HexText(key));
  return hex;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

TEST_F(StorageInterop, S3KeysReadBackUnderTheirExactNameBothWays) {
  const std::string bucket = peer.Value("BUCKET");
  const std::string folder = Key("");
  std::vector<std::string> keys;
  std::vector<std::string> ours;
  std::vector<std::string> theirs;
  std::vector<std::string> ops;
  uint32_t seed = 1;
  for (const char* name : kAwkwardNames) {
    const std::string key = AwkwardKey(folder, name);
    keys.push_back(key);
    ours.push_back(Content(100 + seed, seed));
    theirs.push_back("stored by boto3 as " + key);
    ++seed;
    SCOPED_TRACE(key);
    EXPECT_EQ(Write(request, key + "#ours", ours.back()), MD5Of(ours.back()));
    ops.push_back("get:" + bucket + ":" + HexText(key + "#ours"));
    ops.push_back("put:" + bucket + ":" + HexText(key) + ":" + HexText(theirs.back()));
  }
  const std::vector<std::string> answers = peer.RunOps(kS3, ops);
  ASSERT_EQ(answers.size(), ops.size()) << Joined(answers);
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(answers[2 * i], Answer(ours[i]));
    EXPECT_EQ(Read(request, keys[i]).data, theirs[i]);
    EXPECT_TRUE(request.CheckObjectExists(keys[i].c_str()));
  }
  // Nothing landed under another name; every one of them can be deleted.
  std::vector<std::string> expected;
  for (const std::string& key : keys) {
    expected.push_back(key);
    expected.push_back(key + "#ours");
  }
  std::vector<std::string> listed = peer.RunOps(kS3, {"list:" + bucket + ":" + HexText(folder),
                                                              "list:" + bucket + ":" + HexText("./" + folder)});
  ASSERT_EQ(listed.size(), 2u) << Joined(listed);
  std::vector<std::string> all = HexKeys(expected);
  std::sort(all.begin(), all.end());
  std::string seen = listed[0] + (listed[1].empty() ? "" : " " + listed[1]);
  std::vector<std::string> seenKeys;
  for (size_t start = 0; start < seen.size();) {
    const size_t end = seen.find(' ', start);
    seenKeys.push_back(seen.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? seen.size() : end + 1;
  }
  std::sort(seenKeys.begin(), seenKeys.end());
  EXPECT_EQ(seenKeys, all);
  for (const std::string& key : expected) request.DeleteFileW(key.c_str());
  listed = peer.RunOps(kS3, {"list:" + bucket + ":" + HexText(folder)});
  EXPECT_EQ(listed, std::vector<std::string>{""});
  EXPECT_EQ(waits.Count(), 0u);
}

TEST_F(StorageInterop, CloudFilesNamesReachExactlyTheNamedObject) {
  CFRequest cf;
  ConfigureCF(cf);
  const std::string container = peer.Value("BUCKET");
  const std::string folder = Key("");
  struct Entry {
    std::string key;
    std::string ours;
    std::string theirs;
    const char* client;  // the other side: Swift's own client rewrites dot segments
  };
  std::vector<Entry> entries;
  uint32_t seed = 50;
  for (const char* name : kAwkwardNames) {
    Entry e;
    e.key = AwkwardKey(folder, name);
    e.ours = Content(200 + seed, seed);
    e.theirs = "stored by another client as " + e.key;
    e.client = HasDotSegment(name) ? kS3 : kSwift;
    ++seed;
    SCOPED_TRACE(e.key);
    EXPECT_EQ(WriteCF(cf, e.key + "#ours", e.ours), MD5Of(e.ours));
    entries.push_back(e);
  }
  // One run of each client: the odd entries of an answer are the gets.
  std::vector<std::string> ops[2];
  for (const Entry& e : entries) {
    ops[e.client == kS3 ? 0 : 1].push_back("get:" + container + ":" + HexText(e.key + "#ours"));
    ops[e.client == kS3 ? 0 : 1].push_back("put:" + container + ":" + HexText(e.key) + ":" + HexText(e.theirs));
  }
  const std::vector<std::string> answers[2] = {peer.RunOps(kS3, ops[0]), peer.RunOps(kSwift, ops[1])};
  ASSERT_EQ(answers[0].size(), ops[0].size()) << Joined(answers[0]);
  ASSERT_EQ(answers[1].size(), ops[1].size()) << Joined(answers[1]);
  size_t next[2] = {0, 0};
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.key);
    const int side = e.client == kS3 ? 0 : 1;
    EXPECT_EQ(answers[side][next[side]], Answer(e.ours));
    next[side] += 2;
    CollectedRead read;
    cf.ReadFile(e.key.c_str(), CollectReadData, nullptr, &read, 0);
    EXPECT_EQ(read.data, e.theirs);
  }
  EXPECT_EQ(waits.Count(), 0u);

  // A dot-segment name of an object that does not exist is no other object.
  const std::string plain = folder + "only/b";
  WriteCF(cf, plain, "the plain name");
  for (const std::string& other : {folder + "only/./b", folder + "only/x/../b"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(cf.CheckObjectExists(other.c_str()));
    EXPECT_EQ(CaughtFrom([&] { cf.ReadFile(other.c_str(), nullptr, nullptr, nullptr, 0); }).GetResultCode(), 404);
    cf.DeleteFileW(other.c_str());
  }
  EXPECT_TRUE(cf.CheckObjectExists(plain.c_str()));
  cf.DeleteFileW(plain.c_str());
  for (const Entry& e : entries) {
    cf.DeleteFileW(e.key.c_str());
    cf.DeleteFileW((e.key + "#ours").c_str());
  }
  const std::vector<std::string> left =
      peer.RunOps(kS3, {"list:" + container + ":" + HexText(folder),
                                "list:" + container + ":" + HexText("./" + folder)});
  EXPECT_EQ(left, (std::vector<std::string>{"", ""}));

  // Deleting "x/.." in an empty container leaves the container alone.
  const std::string empty = "zorvik-empty-" + std::to_string(getpid());
  cf.CreateAndSetBucket(empty.c_str(), nullptr);
  cf.DeleteFileW("x/..");
  EXPECT_TRUE(cf.CheckBucketExists(empty.c_str()));
  cf.DeleteEmptyBucket();
}

// Digests a read without keeping it.
struct DigestedRead {
  MD5Digest md5;
  int64_t size = 0;
  std::string Answer() {
    CStr hex;
    md5.Finish(hex);
    return std::string(hex.c_str()) + " " + std::to_string(size);
  }
};

void DigestReadData(const char* data, uint32_t count, const TransferInfo& info) {
  auto& read = *static_cast<DigestedRead*>(info.userData);
  read.md5.Update(data, count);
  read.size += count;
}

// 60 MiB move through the peer twice: about two seconds.
TEST_F(StorageInterop, ObjectsStoredInSegmentsReadBackWhole) {
  CFRequest cf;
  ConfigureCF(cf);
  const std::string container = peer.Value("BUCKET");
  const std::string slo = Key("static large object");
  const std::string multipart = Key("multipart upload");
  const std::vector<std::string> stored = peer.RunOps(
      kSwift, {"slo:" + container + ":" + HexText(slo) + ":" + std::to_string(60 << 20) + ":" +
                           std::to_string(8 << 20)});
  ASSERT_EQ(stored.size(), 1u);
  const std::vector<std::string> uploaded = peer.RunOps(
      kS3, {"multipart:" + container + ":" + HexText(multipart) + ":" + std::to_string(5 << 20) + ":2"});
  ASSERT_EQ(uploaded.size(), 1u);

  DigestedRead whole;
  cf.ReadFile(slo.c_str(), DigestReadData, nullptr, &whole, 0);
  EXPECT_EQ(whole.Answer(), stored[0]);
  const NamedRequest readers[] = {{"Cloud Files", &cf}, {"S3", &request}};
  for (const NamedRequest& c : readers) {
    SCOPED_TRACE(c.name);
    DigestedRead parts;
    c.request->ReadFile(multipart.c_str(), DigestReadData, nullptr, &parts, 0);
    EXPECT_EQ(parts.Answer(), uploaded[0]);
  }
  // S3's ETag of the parts stays whole: no MD5 of the content.
  const CStr etag = request.GetObjectEtag(multipart.c_str(), nullptr);
  EXPECT_EQ(std::string(etag.c_str()).substr(32), "-2") << etag.c_str();
  EXPECT_EQ(peer.RunOps(kSwift, {"delete-slo:" + container + ":" + HexText(slo),
                                         "delete-slo:" + container + ":" + HexText(multipart)}),
            (std::vector<std::string>{"ok", "ok"}));
}

TEST_F(StorageInterop, DiskPrefixesAreEncodedLikeKeys) {
  const std::string bucket = peer.Value("BUCKET");
  const char* prefixes[] = {"pre fix", "caf\xc3\xa9", "a+b", "x&y=z"};
  const std::vector<std::string> names = {"k1", "sub dir/k+2"};
  std::vector<std::string> ops;
  std::vector<std::string> expected;
  for (const char* prefix : prefixes) {
    SCOPED_TRACE(prefix);
    const std::string diskPrefix = Key(prefix);
    S3Request disk;
    Configure(disk, bucket + "/" + diskPrefix);
    for (const std::string& name : names) Write(disk, name, "in " + name);
    FoundFileList* list = disk.GetObjectList("", nullptr, 0, nullptr);
    std::vector<std::string> listed;
    for (ZFoundFile* e = list->GetHead(); e != nullptr; e = FoundFileList::Next(e)) listed.emplace_back(e->fileName);
    DeleteFoundFileList(list);
    EXPECT_EQ(listed, names);
    for (const std::string& name : names) EXPECT_EQ(Read(disk, name).data, "in " + name);
    ops.push_back("list:" + bucket + ":" + HexText(diskPrefix + "/"));
    expected.push_back(Joined(HexKeys({diskPrefix + "/" + names[0], diskPrefix + "/" + names[1]})));
  }
  // boto3 finds the same keys under each prefix.
  EXPECT_EQ(peer.RunOps(kS3, ops), expected);
  for (const char* prefix : prefixes) {
    S3Request disk;
    Configure(disk, bucket + "/" + Key(prefix));
    for (const std::string& name : names) disk.DeleteFileW(name.c_str());
  }
  EXPECT_EQ(waits.Count(), 0u);
}

TEST_F(StorageInterop, AmzHeadersInAnyOrderAreSignedAsSent) {
  const std::string key = Key("headers.txt");
  Write(request, key, "metadata", "x-amz-meta-zeta: last \r\nContent-Type: text/plain\r\nx-amz-meta-alpha: first\r\n");
  const CStr headers = request.GetFileHeaders(key.c_str());
  EXPECT_NE(strcasestr(headers.c_str(), "x-amz-meta-zeta: last"), nullptr) << headers.c_str();
  EXPECT_NE(strcasestr(headers.c_str(), "x-amz-meta-alpha: first"), nullptr) << headers.c_str();
  // The copy adds its metadata directive after the caller's lines.
  request.CopyFileW(key.c_str(), (key + ".copy").c_str(), "x-amz-storage-class: STANDARD\r\nx-amz-meta-b: 1\r\n",
                    nullptr, nullptr, nullptr);
  EXPECT_EQ(Read(request, key + ".copy").data, "metadata");
  request.DeleteFileW(key.c_str());
  request.DeleteFileW((key + ".copy").c_str());
  EXPECT_EQ(waits.Count(), 0u);
}

TEST_F(StorageInterop, NamesOf1024BytesAreListedWhole) {
  CFRequest cf;
  ConfigureCF(cf);
  const std::string folder = Key("");
  const std::string key = folder + std::string(1024 - folder.size(), 'n');
  Write(request, key, "long");
  const NamedRequest listers[] = {{"S3", &request}, {"Cloud Files", &cf}};
  for (const NamedRequest& c : listers) {
    SCOPED_TRACE(c.name);
    FoundFileList* list = c.request->GetObjectList(folder.c_str(), nullptr, 0, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(std::string(list->GetHead()->fileName), key);
    DeleteFoundFileList(list);
  }
  request.DeleteFileW(key.c_str());

  // A name the entry cannot hold is refused, not cut.
  FoundFileList list;
  const std::string tooLong(ZFoundFile::kFileNameSize, 'n');
  EXPECT_EQ(CaughtFrom([&] { BaseStorageRequest::AppendFoundObject(0, tooLong.c_str(), 1, 0, "", &list); }).GetCode(),
            ZVCode::xInvalidFilename);
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
