// The advanced layout's file operations on the object-storage peer: moves at
// the cost of one entry write and one delete, uploads that replace and
// archive, attributes, and the failures of uploads and folders. Every
// request of the disk is seen through a recording signer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "LayerTestSupport.h"
#include "SwiftPeer.h"
#include "core/MD5Digest.h"
#include "core/ZVException.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/CaughtException.h"

namespace {

class AdvFilesPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    SetUpDisk("files");
  }

  DirectoryEntryPtr Entry(const std::string& path) {
    return DirectoryEntryPtr(disk->GetDirectoryEntry(CStr(path.c_str())));
  }
  // Entry-object writes and deletes since the last Clear (data objects lie
  // under "FILES/").
  int EntryWrites() { return signer->Count("PUT", "/" + prefix + "/") - signer->Count("PUT", "/FILES/"); }
  int EntryDeletes() { return signer->Count("DELETE", "/" + prefix + "/") - signer->Count("DELETE", "/FILES/"); }
  std::vector<std::string> Stored(const std::string& start) {
    std::vector<std::string> names = objects->List(start);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AdvFilesPeerTest, MovingAFolderCostsOneEntryWriteAndOneDeleteAndAMoveOntoAFolderMerges) {
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  disk->CreateDirectoryW(CStr("/a"), 0);
  disk->CreateDirectoryW(CStr("/a/sub"), 0);
  Put("/a/big.bin", big);
  Put("/a/sub/s.txt", "sub");
  const std::vector<std::string> data = Stored("FILES/");

  signer->Clear();
  disk->CopyMovePath(CStr("/a"), CStr("/b"), false, true, false, 0);
  EXPECT_EQ(1, EntryWrites());
  EXPECT_EQ(1, EntryDeletes());
  EXPECT_EQ(0, signer->Count("PUT", "/FILES/") + signer->Count("DELETE", "/FILES/"));
  EXPECT_EQ(data, Stored("FILES/"));
  EXPECT_EQ(nullptr, Entry("/a"));
  EXPECT_EQ(MD5Of(big), MD5Of(Get("/b/big.bin")));
  EXPECT_EQ("sub", Get("/b/sub/s.txt"));

  // Onto an existing folder: merged entry by entry; a file of the same name
  // is replaced.
  disk->CreateDirectoryW(CStr("/c"), 0);
  Put("/c/keep.txt", "keep");
  Put("/c/big.bin", "old");
  disk->CopyMovePath(CStr("/b"), CStr("/c"), true, true, false, 0);
  EXPECT_EQ(nullptr, Entry("/b"));
  EXPECT_EQ("keep", Get("/c/keep.txt"));
  EXPECT_EQ("sub", Get("/c/sub/s.txt"));
  EXPECT_EQ(MD5Of(big), MD5Of(Get("/c/big.bin")));

  // A fresh disk on the same bucket sees the same tree.
  ZorvikAdvS3 other;
  other.GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
  AdvDiskSettings s(peer, std::string(kBucket) + "/" + prefix);
  s.bucket->accountType.SetValue(atAmazonShared);
  PeerRequestSigner otherSigner(peer);
  other.SetInitialConfiguration(s.bucket, &otherSigner, nullptr);
  std::unique_ptr<DirectoryList> c(other.GetDirectoryListing(CStr("/c"), nullptr));
  std::vector<std::string> names;
  for (DirectoryEntry* e = c->GetHead(); e != nullptr; e = e->next) names.push_back(e->fileName);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"/c/big.bin", "/c/keep.txt", "/c/sub"}), names);
}

TEST_F(AdvFilesPeerTest, ReplacingAFileArchivesTheOldVersionAndSetsMD5) {
  CStr attributes;
  attributes.SetAttribute("mtime", "5");
  Put("/r.txt", "first version", &attributes);
  const DirectoryEntryPtr first = Entry("/r.txt");
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ(MD5Of("first version").c_str(), first->attributes.GetAttribute("md5"));
  const std::string oldMarker = first->marker;

  Put("/r.txt", "second");  // no attributes: the old ones stay, "md5" replaced
  const DirectoryEntryPtr second = Entry("/r.txt");
  ASSERT_NE(nullptr, second);
  EXPECT_NE(oldMarker, second->marker);
  EXPECT_STREQ("5", second->attributes.GetAttribute("mtime"));
  EXPECT_STREQ(MD5Of("second").c_str(), second->attributes.GetAttribute("md5"));
  EXPECT_EQ("second", Get("/r.txt"));

  // The old data stays and an archive entry points at it.
  const std::vector<std::string> data = Stored("FILES/");
  EXPECT_NE(data.end(), std::find(data.begin(), data.end(), "FILES/" + oldMarker + "/0"));
  std::unique_ptr<DirectoryList> archive(disk->GetDirectoryListing(CStr("/~VersionArchive"), nullptr));
  ASSERT_EQ(1, archive->GetCount());
  const DirectoryEntry* kept = archive->GetHead();
  EXPECT_EQ(oldMarker, kept->marker);
  EXPECT_EQ(0u, std::string(kept->fileName).rfind("/~VersionArchive/ARCHIVE", 0)) << kept->fileName;
  EXPECT_STREQ(std::to_string(first->modifiedTime).c_str(), kept->attributes.GetAttribute("btime"));
  // Exactly one entry object of r.txt is left under the root.
  int entries = 0;
  for (const std::string& name : Stored("ROOT/")) entries += name.find("/file/r.txt/") != std::string::npos ? 1 : 0;
  EXPECT_EQ(1, entries);

  // Replacing an empty file never archives it; its data object goes.
  Put("/empty.txt", "");
  const size_t stored = Stored("FILES/").size();
  Put("/empty.txt", "now");
  archive.reset(disk->GetDirectoryListing(CStr("/~VersionArchive"), nullptr));
  EXPECT_EQ(1, archive->GetCount());
  EXPECT_EQ(stored, Stored("FILES/").size());
}

TEST_F(AdvFilesPeerTest, AttributesChangeOnlyWhenDifferentAndAFailedWriteKeepsTheOldEntry) {
  Put("/t.txt", "text");
  DirectoryEntryPtr entry = Entry("/t.txt");
  ASSERT_NE(nullptr, entry);
  const CStr before = entry->attributes;

  signer->Clear();
  disk->SetFileAttributesW(CStr("/t.txt"), before, 0);
  EXPECT_TRUE(signer->Signed().empty());

  CStr changed = before;
  changed.SetAttribute("wattr", "32");
  disk->SetFileAttributesW(CStr("/t.txt"), changed, 0);
  EXPECT_EQ(1, EntryWrites());
  EXPECT_EQ(1, EntryDeletes());
  EXPECT_STREQ("32", Entry("/t.txt")->attributes.GetAttribute("wattr"));

  // An entry name over the storage's key limit: the write fails and the
  // entry stays listed as it was.
  CStr tooLong = changed;
  tooLong.SetAttribute("note", std::string(1100, 'n').c_str());
  EXPECT_NE(0, CaughtOrNone([&] { disk->SetFileAttributesW(CStr("/t.txt"), tooLong, 0); }).GetCode());
  disk->ClearDirectoryCache();
  entry = Entry("/t.txt");
  ASSERT_NE(nullptr, entry);
  EXPECT_STREQ("32", entry->attributes.GetAttribute("wattr"));
  EXPECT_EQ(nullptr, entry->attributes.GetAttribute("note"));
  EXPECT_EQ("text", Get("/t.txt"));

  EXPECT_EQ(19, CaughtFrom([&] { disk->SetFileAttributesW(CStr("/none"), changed, 0); }).GetCode());
  disk->SetFileAttributesW(CStr(), changed, 0);  // the root: nothing happens
}

TEST_F(AdvFilesPeerTest, FoldersFilesAndTheirConflicts) {
  struct Case {
    const char* what;
    std::function<void()> run;
    int32_t code;
  };
  disk->CreateDirectoryW(CStr("/d"), 0);
  Put("/f", "file");
  signer->Clear();
  disk->CreateDirectoryW(CStr("/d"), 0);  // exists: nothing happens
  EXPECT_EQ(0, EntryWrites());
  const std::vector<Case> cases = {
      {"file onto a folder", [&] { Put("/d", "x"); }, 18},
      {"folder over a file", [&] { disk->CreateDirectoryW(CStr("/f"), 0); }, 18},
      {"folder moved onto a file", [&] { disk->CopyMovePath(CStr("/d"), CStr("/f"), true, true, false, 0); }, 18},
      {"file moved onto a folder", [&] { disk->CopyMovePath(CStr("/f"), CStr("/d"), true, true, false, 0); }, 18},
      {"empty folder path", [&] { disk->CreateDirectoryW(CStr(), 0); }, 89},
      {"folder without parent", [&] { disk->CreateDirectoryW(CStr("/no/such"), 0); }, 84},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, CaughtOrNone(c.run).GetCode()) << c.what;
  EXPECT_EQ("file", Get("/f"));

  // A server-side copy gets a marker of its own; the source stays.
  disk->CopyMovePath(CStr("/f"), CStr("/d/copy"), false, false, false, 0);
  EXPECT_EQ("file", Get("/d/copy"));
  EXPECT_STRNE(Entry("/f")->marker, Entry("/d/copy")->marker);
  disk->CopyMovePath(CStr("/f"), CStr("/d/moved"), false, true, false, 0);
  EXPECT_EQ(nullptr, Entry("/f"));
  EXPECT_EQ("file", Get("/d/moved"));
  disk->Delete(CStr("/d"), 0, nullptr);
  EXPECT_EQ(nullptr, Entry("/d"));
}

}  // namespace
