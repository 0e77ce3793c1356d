// The normalising wrapper over a fake disk that records every call: names
// stored decomposed by another computer are used through their composed
// spelling, new names take their parent's form, and ASCII paths pass through
// without any extra look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "onlinedisk/InMemoryZorvikAPI.h"
#include "onlinedisk/ZorvikNorm.h"
#include "support/CaughtException.h"

namespace {

// "Café" and "Ünï" in both spellings.
const std::string kCafeComposed = "Caf\xc3\xa9";
const std::string kCafeDecomposed = "Cafe\xcc\x81";
const std::string kFolderComposed = "\xc3\x9cn\xc3\xaf";
const std::string kFolderDecomposed = "U\xcc\x88ni\xcc\x88";

class NormTest : public ::testing::Test {
 protected:
  int Count(const std::string& operation) {
    return static_cast<int>(std::count_if(disk.Calls().begin(), disk.Calls().end(), [&](const std::string& call) {
      return call.rfind(operation + " ", 0) == 0;
    }));
  }
  void Write(const std::string& path, const std::string& text) {
    TextWriteSource source{text};
    norm.WriteFile(CStr(path.c_str()), static_cast<int64_t>(text.size()), TextWriteSource::Get, &source, false, false,
                   nullptr, nullptr, nullptr, 0, nullptr);
  }

  InMemoryZorvikAPI disk;
  ZorvikNorm norm{&disk, ZorvikNorm::kComposed};
};

TEST_F(NormTest, DecomposedFileOfAnotherComputerIsFoundReadListedAndDeletedUnderItsComposedName) {
  disk.AddFile("/" + kCafeDecomposed, "menu");
  const CStr composed(("/" + kCafeComposed).c_str());

  const DirectoryEntryPtr entry(norm.GetDirectoryEntry(composed));
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ("/" + kCafeComposed, entry->fileName);
  EXPECT_EQ(4, entry->fileSize);

  std::string content;
  norm.ReadFile(composed, CollectRead, &content, false, false, 0);
  EXPECT_EQ("menu", content);

  bool exists = false;
  std::unique_ptr<DirectoryList> root(norm.GetDirectoryListing(CStr(), &exists));
  EXPECT_TRUE(exists);
  ASSERT_NE(nullptr, root->GetHead());
  EXPECT_EQ("/" + kCafeComposed, root->GetHead()->fileName);

  norm.Delete(composed, 0, nullptr);
  EXPECT_TRUE(disk.Nodes().empty());
}

TEST_F(NormTest, ListingOfAFolderStoredDecomposedIsFoundThroughItsComposedName) {
  disk.AddFolder("/" + kFolderDecomposed);
  disk.AddFile("/" + kFolderDecomposed + "/" + kCafeDecomposed, "x");
  bool exists = false;
  std::unique_ptr<DirectoryList> list(norm.GetDirectoryListing(CStr(("/" + kFolderComposed).c_str()), &exists));
  EXPECT_TRUE(exists);
  ASSERT_NE(nullptr, list->GetHead());
  // Names come back in the caller's form, whatever the disk holds.
  EXPECT_EQ("/" + kFolderComposed + "/" + kCafeComposed, list->GetHead()->fileName);

  std::unique_ptr<DirectoryList> missing(norm.GetDirectoryListing(CStr(("/" + kCafeComposed).c_str()), &exists));
  EXPECT_FALSE(exists);
}

TEST_F(NormTest, NewNameTakesTheFormItsParentHasOnTheDisk) {
  struct Case {
    std::string folderOnDisk;  // as stored
    std::string folderGiven;   // as the caller names it
    std::string stored;        // the new file's name as it must be stored
  };
  const std::vector<Case> cases = {
      {"/" + kFolderDecomposed, "/" + kFolderComposed, "/" + kFolderDecomposed + "/" + kCafeDecomposed},
      {"/" + kFolderComposed, "/" + kFolderComposed, "/" + kFolderComposed + "/" + kCafeComposed},
      {"/plain", "/plain", "/plain/" + kCafeComposed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    InMemoryZorvikAPI fresh;
    ZorvikNorm wrapper(&fresh, ZorvikNorm::kComposed);
    fresh.AddFolder(c.folderOnDisk);
    TextWriteSource source{"new"};
    wrapper.WriteFile(CStr((c.folderGiven + "/" + kCafeComposed).c_str()), 3, TextWriteSource::Get, &source, false,
                      false, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, fresh.Find(c.stored));
    EXPECT_EQ("new", fresh.Find(c.stored)->content);
  }
}

TEST_F(NormTest, AsciiPathsCostNoLookupAndOtherPathsAtMostFour) {
  disk.AddFolder("/a");
  Write("/a/b.txt", "ascii");
  EXPECT_EQ((std::vector<std::string>{"WriteFile /a/b.txt"}), disk.Calls());

  // A missing ASCII folder is "not found" after one listing call.
  disk.ClearCalls();
  bool exists = true;
  std::unique_ptr<DirectoryList> list(norm.GetDirectoryListing(CStr("/nothing"), &exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(1, static_cast<int>(disk.Calls().size()));

  // A new name under a non-ASCII parent that exists nowhere: as given, other
  // form, parent as given, parent in the other form.
  disk.ClearCalls();
  EXPECT_EQ(CStr(("/" + kFolderComposed + "/" + kCafeComposed).c_str()),
            norm.NormalizePathForDisk(CStr(("/" + kFolderComposed + "/" + kCafeComposed).c_str())));
  EXPECT_EQ(4, Count("GetDirectoryEntry"));
  EXPECT_EQ(4, static_cast<int>(disk.Calls().size()));
}

TEST_F(NormTest, MovesMapBothEndsAndCleanupUsesTheDiskSetting) {
  disk.AddFolder("/" + kFolderDecomposed);
  disk.AddFile("/" + kCafeDecomposed, "m");
  norm.CopyMovePath(CStr(("/" + kCafeComposed).c_str()), CStr(("/" + kFolderComposed + "/" + kCafeComposed).c_str()),
                    false, true, false, 0);
  EXPECT_NE(nullptr, disk.Find("/" + kFolderDecomposed + "/" + kCafeDecomposed));

  disk.ClearCalls();
  norm.StartArchiveCleanup(30);
  EXPECT_EQ((std::vector<std::string>{"StartArchiveCleanup -1"}), disk.Calls());

  EXPECT_EQ(89, CaughtFrom([] { ZorvikNorm none(nullptr, ZorvikNorm::kComposed); }).GetCode());
}

}  // namespace
