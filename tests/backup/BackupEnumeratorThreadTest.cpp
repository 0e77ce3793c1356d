// Counting a folder on the enumerator's thread: counts and types through
// the "bjo." wire methods, and cancelling a running enumeration.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "backup/AsyncBackupEnumerator.h"
#include "backup/BackupJobOracle.h"
#include "backup/SelectionTestSupport.h"
#include "core/ZXRDispatcher.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "support/CStrText.h"
#include "support/TestTimeScale.h"

namespace {


// Waits (at most 10 s times the test time scale, in 1 ms steps) until done
// answers true.
template <class Done>
bool WaitUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(10));
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

struct TypeLine {
  int32_t count;
  int64_t size;
  int32_t checkState;
  std::string members;
  bool operator==(const TypeLine&) const = default;
};

std::map<std::string, TypeLine> TypesOf(AsyncBackupEnumerator& enumerator) {
  std::map<std::string, TypeLine> types;
  enumerator.ForEachType([&types](const FileTypeCounts& entry) {
    types[entry.name] = {entry.count, entry.totalSize, entry.checkState,
                         Str(const_cast<ZorvikStringArray&>(entry.extensions).Join(","))};
    return true;
  });
  return types;
}

class BackupEnumeratorTest : public ::testing::Test {
 protected:
  BackupEnumeratorTest() {
    root = temp.Path().string();
    std::filesystem::create_directories(root + "/sub");
    temp.WriteFile("a.JPG", std::string(10, 'x'));
    temp.WriteFile("b.jpg", std::string(20, 'x'));
    temp.WriteFile("c.txt", std::string(5, 'x'));
    temp.WriteFile("noext", std::string(7, 'x'));
    temp.WriteFile("sub/d.mp3", std::string(100, 'x'));
    temp.WriteFile("sub/skip.tmp", std::string(3, 'x'));
  }

  ScopedTempFolder temp;
  std::string root;
};

TEST_F(BackupEnumeratorTest, CountsAndTypesThroughTheWire) {
  ZXRDispatcher dispatcher;
  auto* job = new BackupJobConfig();
  BackupJobOracle oracle(job);
  const int32_t handle = dispatcher.RegisterCallable(&oracle);
  BackupJobConfig spare;
  const BackupDirectoryConfig* folder =
      AddFolder(spare, root.c_str(), allFiles, true, {.excludeFilesWildcard = {"*.tmp"}});
  dispatcher.HandleRequestXml(nullptr, BjoCallText("bjo.StartBackupEnumeration", handle, [&](ZXRMethodCall& call) {
                                         call.AddParam("configuration", FolderDocument(*folder).c_str());
                                         call.AddBoolParam("count", true);
                                       }).c_str());
  ASSERT_TRUE(WaitUntil([&] { return !oracle.BackupEnumerationActive(); }));
  const std::string counts =
      Str(dispatcher.HandleRequestXml(nullptr, BjoCallText("bjo.GetEnumerationCounts", handle).c_str()));
  EXPECT_NE(counts.find("<param name=\"count\"><value><int>5</int></value></param>"), std::string::npos) << counts;
  EXPECT_NE(counts.find("<param name=\"size\"><value><string>_i8:142</string></value></param>"), std::string::npos);

  AsyncBackupEnumerator* enumerator = oracle.GetEnumerator();
  ASSERT_NE(enumerator, nullptr);
  EXPECT_EQ(enumerator->GetSeenCount(), 6);
  EXPECT_EQ(enumerator->GetExcludedCount(), 1);
  EXPECT_EQ(enumerator->GetExcludedBytes(), 3);
  EXPECT_EQ(enumerator->GetFolder().backupJobConfig, job);
  // ".JPG" and ".jpg" in one entry; no "." counts under ""; the wildcard-
  // excluded ".tmp" not at all; groups 5 (pictures) and 2 (music) get
  // placeholders, group 13 (".txt") too, group 0 ("") none.
  EXPECT_EQ(TypesOf(*enumerator), (std::map<std::string, TypeLine>{
                                      {".jpg", {2, 30, 1, ""}},
                                      {"GROUP-5", {2, 30, 1, ".jpg"}},
                                      {".mp3", {1, 100, 1, ""}},
                                      {"GROUP-2", {1, 100, 1, ".mp3"}},
                                      {".txt", {1, 5, 1, ""}},
                                      {"GROUP-13", {1, 5, 1, ".txt"}},
                                      {"", {1, 7, 1, ""}},
                                  }));
  dispatcher.UnregisterCallable(&oracle);
}

// Types left out by the type list are counted too (they can be checked);
// an extension whose group placeholder is in the list is checked through it.
TEST_F(BackupEnumeratorTest, TypeListFolderCountsTypesAndGroupStates) {
  BackupJobOracle oracle(new BackupJobConfig());
  BackupJobConfig spare;
  const BackupDirectoryConfig* folder =
      AddFolder(spare, root.c_str(), onlyFileTypes, false, {.fileList = {"GROUP-5", ".txt"}});
  oracle.StartBackupEnumeration(*folder, true);
  ASSERT_TRUE(WaitUntil([&] { return !oracle.BackupEnumerationActive(); }));
  int32_t count = 0;
  int64_t size = 0;
  oracle.GetEnumerationCounts(count, size);
  EXPECT_EQ(count, 3);  // a.JPG, b.jpg, c.txt; not below (no subfolders)
  EXPECT_EQ(size, 35);
  const auto types = TypesOf(*oracle.GetEnumerator());
  EXPECT_EQ(types.at(".jpg").checkState, 2);
  EXPECT_EQ(types.at(".txt").checkState, 1);
  EXPECT_EQ(types.at("").count, 1);  // excluded by its type, still counted
  EXPECT_EQ(types.count(".mp3"), 0u);

  // Without countTypes no types; a share path counts nothing.
  oracle.StartBackupEnumeration(*folder, false);
  ASSERT_TRUE(WaitUntil([&] { return !oracle.BackupEnumerationActive(); }));
  EXPECT_EQ(oracle.GetEnumerator()->GetTypeCount(), 0);
  EXPECT_EQ(oracle.GetEnumerator()->GetIncludedCount(), 3);
  const BackupDirectoryConfig* share = AddFolder(spare, "\\\\nas\\share");
  oracle.StartBackupEnumeration(*share, true);
  ASSERT_TRUE(WaitUntil([&] { return !oracle.BackupEnumerationActive(); }));
  EXPECT_EQ(oracle.GetEnumerator()->GetSeenCount(), 0);
}

// The request thread reads the counters and walks the type set while the
// enumeration counts (the selection dialog's progress): counts only grow,
// and every entry read is whole.
TEST_F(BackupEnumeratorTest, ReadersSeeGrowingCountsWhileTheWalkRuns) {
  const char* extensions[] = {".a", ".jpg", ".mp3", ".TXT"};
  for (int i = 0; i < 1000; ++i) temp.WriteFile("sub/m" + std::to_string(i) + extensions[i % 4], "12");
  BackupJobConfig spare;
  const BackupDirectoryConfig* folder = AddFolder(spare, root.c_str());
  BackupJobOracle oracle(new BackupJobConfig());
  oracle.StartBackupEnumeration(*folder, true);
  int32_t lastCount = 0;
  int64_t lastBytes = 0;
  bool grew = true;
  int passes = 0;
  while (oracle.BackupEnumerationActive() && passes < 100000) {
    ++passes;
    int32_t count = 0;
    int64_t bytes = 0;
    oracle.GetEnumerationCounts(count, bytes);
    grew = grew && count >= lastCount && bytes >= lastBytes;
    lastCount = count;
    lastBytes = bytes;
    int64_t typedFiles = 0;
    oracle.GetEnumerator()->ForEachType([&typedFiles](const FileTypeCounts& entry) {
      if (entry.name[0] != 'G') typedFiles += entry.count;  // not the group placeholders
      return true;
    });
    grew = grew && typedFiles <= oracle.GetEnumerator()->GetSeenCount();
  }
  EXPECT_TRUE(grew);
  EXPECT_FALSE(oracle.BackupEnumerationActive());
  int32_t count = 0;
  int64_t bytes = 0;
  oracle.GetEnumerationCounts(count, bytes);
  EXPECT_EQ(count, 1006);
  EXPECT_EQ(bytes, 145 + 2000);  // every file of the fixture, and 1000 of 2 bytes
  EXPECT_EQ(TypesOf(*oracle.GetEnumerator()).at(".txt").count, 251);  // c.txt and 250 ".TXT"
}

// Holds its first file until the thread is asked to exit, so the test
// cancels a walk that is certainly in progress.
class HeldEnumerator : public AsyncBackupEnumerator {
 public:
  using AsyncBackupEnumerator::AsyncBackupEnumerator;
  ~HeldEnumerator() override { Stop(); }

  void OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason, bool& abort) override {
    if (!held.exchange(true)) {
      WaitUntil([this] { return IsExitRequested(); });
    }
    AsyncBackupEnumerator::OnFile(folder, file, reason, abort);
  }

  std::atomic<bool> held{false};
};

TEST_F(BackupEnumeratorTest, CancelStopsTheWalkAtTheNextEntryAndJoins) {
  for (int i = 0; i < 200; ++i) temp.WriteFile("sub/f" + std::to_string(i), "z");
  BackupJobConfig spare;
  const BackupDirectoryConfig* folder = AddFolder(spare, root.c_str());
  HeldEnumerator enumerator(new BackupDirectoryConfig(*folder, false), true);
  ASSERT_TRUE(enumerator.Start(false));
  ASSERT_TRUE(WaitUntil([&] { return enumerator.held.load(); }));
  enumerator.Stop();
  EXPECT_FALSE(enumerator.IsRunning());
  EXPECT_EQ(enumerator.GetSeenCount(), 0);  // stopped at the held entry
  EXPECT_EQ(enumerator.GetTypeCount(), 0);

  // Through the oracle: cancel joins, and nothing is counted afterwards.
  BackupJobOracle oracle(new BackupJobConfig());
  oracle.StartBackupEnumeration(*folder, true);
  oracle.CancelBackupEnumeration();
  EXPECT_FALSE(oracle.BackupEnumerationActive());
  EXPECT_EQ(oracle.GetEnumerator(), nullptr);
  int32_t count = -1;
  int64_t size = -1;
  oracle.GetEnumerationCounts(count, size);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(size, 0);
  // A new enumeration replaces a running one; deleting the oracle joins it.
  oracle.StartBackupEnumeration(*folder, true);
  oracle.StartBackupEnumeration(*folder, true);
}

}  // namespace
