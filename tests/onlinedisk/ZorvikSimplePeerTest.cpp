// The legacy and compat layouts against the object-storage peer: listings of
// trees boto3 wrote, the objects each file operation leaves behind, and the
// consistency check's repairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SimpleDiskPeerSupport.h"
#include "core/ZVException.h"
#include "net/ZorvikServerRequest.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "onlinedisk/ZorvikCompat.h"
#include "onlinedisk/ZorvikConverter.h"
#include "onlinedisk/ZorvikLegacy.h"
#include "support/CaughtException.h"
#include "support/CStrText.h"

namespace {


template <class Layout>
class SimplePeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    prefix = Key("disk");
    settings = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + prefix);
    objects = std::make_unique<AdvDiskObjects>(peer, peer.Value("BUCKET"), prefix + "/");
    // The object sets below leave the version archive out.
    settings->bucket->archiveConfig.archiveUpdated.SetValue(false);
    settings->bucket->archiveConfig.archiveDeleted.SetValue(false);
  }
  void TearDown() override {
    disk.reset();
    S3PeerTest::TearDown();
  }
  Layout& Disk() {
    if (disk == nullptr) {
      disk = std::make_unique<Layout>();
      disk->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
      disk->SetInitialConfiguration(settings->bucket, nullptr, nullptr);
    }
    return *disk;
  }
  std::vector<std::string> Names(const char* path) {
    bool exists = false;
    std::unique_ptr<DirectoryList> list(Disk().GetDirectoryListing(CStr(path), &exists));
    std::vector<std::string> names;
    for (DirectoryEntry* e = list->GetHead(); e != nullptr; e = e->next) {
      names.push_back(std::string(e->isDirectory ? "d " : "- ") + e->fileName);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::set<std::string> Stored() {
    const std::vector<std::string> names = objects->List();
    return std::set<std::string>(names.begin(), names.end());
  }

  std::string prefix;
  std::unique_ptr<AdvDiskSettings> settings;
  std::unique_ptr<AdvDiskObjects> objects;
  std::unique_ptr<Layout> disk;
};

using LegacyPeer = SimplePeerTest<ZorvikLegacy>;
using CompatPeer = SimplePeerTest<ZorvikCompat>;

TEST_F(LegacyPeer, ListsTheDecodedTreeAndKeepsOnlyTheLaterAttributeObject) {
  const auto files = SeedSimpleDisk(peer, prefix + "/", "legacy");
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(Names(""), (std::vector<std::string>{"- /r\xE8", "- /r\xE9", "- /x_y.z", "- /\xC3\x84", "d /a", "d /docs"}));
  DirectoryEntryPtr docs(Disk().GetDirectoryEntry(CStr("/docs")));
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(Str(docs->attributes), std::string("color\0red\0", 10));

  DirectoryEntryPtr file(Disk().GetDirectoryEntry(CStr("/docs/a.txt")));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Str(file->attributes), std::string("mtime\0" "9\0", 8));
  const std::set<std::string> stored = Stored();
  EXPECT_EQ(stored.count("2.docs.a_-txt.file.mtime_009.attr"), 1u);
  EXPECT_EQ(stored.count("2.docs.a_-txt.file.mtime_005.attr"), 0u);  // the earlier one, deleted

  // "/a/../b" is neither listed nor deleted.
  EXPECT_EQ(Names("/a"), std::vector<std::string>{"- /a/ok"});
  EXPECT_EQ(Disk().SkippedObjects(), 1);
  EXPECT_EQ(stored.count("2.a._-_-.b.file"), 1u);
  EXPECT_EQ(ReadWhole(Disk(), "/x_y.z"), "underscore and dot");
}

TEST_F(LegacyPeer, FileOperationsLeaveTheLayoutsObjects) {
  EXPECT_TRUE(Names("").empty());  // the first listing makes the root
  Disk().CreateDirectoryW(CStr("/d"), 0);
  const CStr attributes(std::string_view("mtime\0" "1\0", 8));
  WriteWhole(Disk(), "/d/f.txt", "content", &attributes);
  EXPECT_EQ(Stored(), (std::set<std::string>{"0.dir", "1.d.dir", "2.d.f_-txt.file", "2.d.f_-txt.file.mtime_001.attr"}));

  Disk().SetFileAttributesW(CStr("/d/f.txt"), CStr(std::string_view("mtime\0" "2\0", 8)), 0);
  Disk().CopyMovePath(CStr("/d/f.txt"), CStr("/d/g.txt"), false, false, false, 0);
  EXPECT_EQ(Stored(), (std::set<std::string>{"0.dir", "1.d.dir", "2.d.f_-txt.file", "2.d.f_-txt.file.mtime_002.attr",
                                             "2.d.g_-txt.file", "2.d.g_-txt.file.mtime_002.attr"}));
  EXPECT_EQ(ReadWhole(Disk(), "/d/g.txt"), "content");

  Disk().CopyMovePath(CStr("/d/g.txt"), CStr("/h"), false, true, false, 0);
  Disk().Delete(CStr("/d"), 0, nullptr);
  EXPECT_EQ(Stored(), (std::set<std::string>{"0.dir", "1.h.file", "1.h.file.mtime_002.attr"}));

  // A file never replaces a directory.
  Disk().CreateDirectoryW(CStr("/e"), 0);
  EXPECT_EQ(CaughtFrom([&] { WriteWhole(Disk(), "/e", "x"); }).GetCode(), ZVCode::xFileExists);
  EXPECT_EQ(Stored().count("1.e.dir"), 1u);
  EXPECT_EQ(Stored().count("1.e.file"), 0u);
}

TEST_F(LegacyPeer, CheckCreatesMissingDirectoriesAndRepairsOnlySeventyByteAppleDoubleFiles) {
  ASSERT_FALSE(SeedSimpleDisk(peer, prefix + "/", "legacy-check").empty());
  int32_t issues = -1, fixed = -1, files = -1, directories = -1;
  Disk().RunConsistencyCheck(issues, fixed, files, directories);
  EXPECT_EQ(files, 3);
  EXPECT_EQ(directories, 3);  // the root, /orphan, /orphan/deep, all created
  EXPECT_EQ(fixed, 4);
  EXPECT_EQ(issues, 0);
  const std::set<std::string> stored = Stored();
  for (const char* name : {"0.dir", "1.orphan.dir", "2.orphan.deep.dir"}) EXPECT_EQ(stored.count(name), 1u) << name;

  std::string expected(82, '\0');
  expected.replace(0, 8, "\x00\x05\x16\x07\x00\x02\x00\x00", 8);
  expected[25] = 2;
  expected[29] = 9;
  expected[33] = 50;
  expected[37] = 32;
  expected.replace(38, 12, "\0\0\0\x02\0\0\0\x52\0\0\0\0", 12);
  expected.replace(50, 32, std::string(32, 'A'));
  EXPECT_EQ(ReadWhole(Disk(), "/._x"), expected);
  EXPECT_EQ(ReadWhole(Disk(), "/._y"), std::string(71, 'y'));
}

TEST_F(LegacyPeer, CheckCountsNamesThatDoNotDecodeOrEscapeBadly) {
  objects->Put({{"0.dir", "0123456789abcdef"}, {"1.bad_3A.file", "x"}, {"1.nosuffix", "x"}, {"1._-_-.file", "x"}});
  int32_t issues = -1, fixed = -1, files = -1, directories = -1;
  Disk().RunConsistencyCheck(issues, fixed, files, directories);
  // The upper-case escape is still a file; "/.." and the undecodable name
  // are counted and left alone.
  EXPECT_EQ(issues, 3);
  EXPECT_EQ(files, 1);
  EXPECT_EQ(fixed, 0);
  EXPECT_EQ(Stored().count("1._-_-.file"), 1u);
}

TEST_F(CompatPeer, ListsWritesAndChecksNamesAsGiven) {
  ASSERT_FALSE(SeedSimpleDisk(peer, prefix + "/", "compat").empty());
  EXPECT_EQ(Names(""), (std::vector<std::string>{"- /top.txt", "d /docs"}));
  EXPECT_EQ(Names("/docs"), std::vector<std::string>{"- /docs/b c.txt"});
  EXPECT_EQ(ReadWhole(Disk(), "/docs/b c.txt"), "compat file");
  EXPECT_FALSE(Disk().SupportsAttributes());

  Disk().CreateDirectoryW(CStr("/e"), 0);
  WriteWhole(Disk(), "/e/n.txt", "new");
  EXPECT_EQ(Stored(), (std::set<std::string>{"0.dir", "docs/", "docs/b c.txt", "top.txt", "e/", "e/n.txt"}));

  int32_t issues = -1, fixed = -1, files = -1, directories = -1;
  Disk().RunConsistencyCheck(issues, fixed, files, directories);
  EXPECT_EQ(files, 3);
  EXPECT_EQ(directories, 3);
  EXPECT_EQ(issues + fixed, 0);
}

// Which managed-storage server operations the writes of a disk start; each
// fails as an unreachable server would, so the write falls back to a whole
// upload.
struct ServerCalls {
  std::vector<std::string> names;
  void Install(ZorvikBulk& disk) {
    ZorvikServerRequest* server = disk.GetServerRequest();
    server->SetSleep([](uint32_t) {});
    server->SetTryHook([this](const char* operation, int32_t attempt) {
      if (attempt == 0) names.push_back(operation);
      ZV_THROW(xConnectFailed, "%s", "managed storage unreachable");
    });
  }
};

class LegacyUploadPeer : public LegacyPeer {
 protected:
  void SetUp() override {
    LegacyPeer::SetUp();
    if (IsSkipped()) return;
    settings->global.loginTicket.SetValue(CStr("ticket"));
    settings->bucket->plusFallback.SetValue(true);
  }
};

TEST_F(LegacyUploadPeer, ResumeFromFiveMebibytesAndDeltaUpdatesOfExistingPlainFiles) {
  ServerCalls calls;
  calls.Install(Disk());
  WriteWhole(Disk(), "/four", Content(4 * 1048576, 1));
  EXPECT_TRUE(calls.names.empty());
  WriteWhole(Disk(), "/five", Content(5 * 1048576, 2));
  EXPECT_EQ(calls.names, std::vector<std::string>{"startresume"});
  calls.names.clear();
  const std::string update = Content(1048576, 3);
  WriteWhole(Disk(), "/four", update);
  EXPECT_EQ(calls.names, std::vector<std::string>{"startupdate"});
  EXPECT_EQ(MD5Of(ReadWhole(Disk(), "/four")), MD5Of(update));  // the whole upload after the fallback
}

TEST_F(LegacyUploadPeer, EncryptedFilesAreNeverUpdatedByBlocksAndEachVersionGetsItsOwnSalt) {
  settings->bucket->encryptionKey.SetValue(CStr("legacy disk key"));
  ServerCalls calls;
  calls.Install(Disk());
  const auto salt = [&] {
    const std::string described = peer.RunClient("get", {peer.Value("BUCKET"), prefix + "/1.f.file"});
    const size_t at = described.find("\"crypt-salt\": \"");
    return at == std::string::npos ? std::string() : described.substr(at + 15, 32);
  };
  WriteWhole(Disk(), "/f", Content(1048576, 4));
  const std::string first = salt();
  const std::string second = Content(1048576, 5);
  WriteWhole(Disk(), "/f", second);
  EXPECT_TRUE(calls.names.empty());
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(salt().size(), 32u);
  EXPECT_NE(salt(), first);
  EXPECT_EQ(MD5Of(ReadWhole(Disk(), "/f")), MD5Of(second));
}

// A legacy source whose object disappears between the listing and the copy.
class VanishingSource : public IConverterSource {
 public:
  VanishingSource(ZorvikLegacy& legacy, const AdvDiskObjects& objects, std::string victim)
      : legacy_(legacy), objects_(objects), victim_(std::move(victim)) {}
  DirectoryList* GetDirectoryListing(const CStr& path, int32_t& skipped) override {
    return legacy_.GetDirectoryListing(path, skipped);
  }
  CStr GetObjectNameForPath(const CStr& path, int32_t kind) override {
    const CStr name = legacy_.GetObjectNameForPath(path, kind);
    if (Str(name) == victim_) objects_.Delete(victim_);
    return name;
  }
  BaseStorageRequest* GetStorageRequest() override { return legacy_.GetStorageRequest(); }
  void RunConsistencyCheck(int32_t& a, int32_t& b, int32_t& c, int32_t& d) override {
    legacy_.RunConsistencyCheck(a, b, c, d);
  }
  void CancelOperation(int32_t id) override { legacy_.CancelOperation(id); }

 private:
  ZorvikLegacy& legacy_;
  const AdvDiskObjects& objects_;
  std::string victim_;
};

TEST_F(LegacyPeer, ConversionCountsASourceDeletedBeforeItsCopyAndFinishes) {
  objects->Put({{"0.dir", "0123456789abcdef"}, {"1.gone.file", "soon gone"}, {"1.kept.file", "kept"}});
  AdvDiskSettings advSettings(peer, peer.Value("BUCKET") + "/" + Key("adv"));
  ZorvikAdvS3 destination;
  destination.GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
  destination.SetInitialConfiguration(advSettings.bucket, nullptr, nullptr);
  VanishingSource source(Disk(), *objects, "1.gone.file");
  ZorvikConverter converter(&source, &destination);
  std::vector<uint32_t> pauses;
  ZorvikConverterTiming timing;
  timing.isOnline = [] { return true; };
  timing.sleepMs = [&](uint32_t ms) { pauses.push_back(ms); };
  converter.SetTiming(timing);
  converter.Convert(2);
  EXPECT_TRUE(converter.finished.load());
  EXPECT_EQ(converter.filesDone.load(), 2);
  EXPECT_EQ(converter.filesFailed.load(), 1);
  EXPECT_TRUE(pauses.empty());  // a 404 is not retried
  EXPECT_EQ(ReadWhole(destination, "/kept"), "kept");
  EXPECT_FALSE(destination.PathExists(CStr("/gone")));
}

}  // namespace
