// The three-way file decision over every equality class of (L, D, R), the
// folder tables, and the same-content short-circuit.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/ScopedTempFolder.h"
#include "sync/SyncLogic.h"

namespace {

// The decision table as the design writes it: a condition per row and the
// action of each direction (both ways, remote matches local, local matches
// remote).
struct Row {
  int number;
  std::function<bool(int64_t, int64_t, int64_t)> matches;
  int bothWays;
  int remoteMatchesLocal;
  int localMatchesRemote;
};

const Row kRows[] = {
    {1, [](int64_t l, int64_t d, int64_t r) { return !l && !d && !r; }, 0, 0, 0},
    {2, [](int64_t l, int64_t d, int64_t r) { return l && d == l && r == l; }, 0, 0, 0},
    {3, [](int64_t l, int64_t d, int64_t r) { return !l && !d && r; }, 1, 4, 1},
    {4, [](int64_t l, int64_t d, int64_t r) { return !l && d && !r; }, 6, 6, 6},
    {5, [](int64_t l, int64_t d, int64_t r) { return !l && d && r == d; }, 4, 4, 1},
    {6, [](int64_t l, int64_t d, int64_t r) { return !l && d && r && r != d; }, 1, 4, 1},
    {7, [](int64_t l, int64_t d, int64_t r) { return l && !d && !r; }, 2, 2, 3},
    {8, [](int64_t l, int64_t d, int64_t r) { return l && !d && r == l; }, 5, 5, 5},
    {9, [](int64_t l, int64_t d, int64_t r) { return l && !d && r && r != l; }, 7, 2, 1},
    {10, [](int64_t l, int64_t d, int64_t r) { return l && d == l && !r; }, 3, 2, 3},
    {11, [](int64_t l, int64_t d, int64_t r) { return l && d && d != l && !r; }, 2, 2, 3},
    {12, [](int64_t l, int64_t d, int64_t r) { return l && d == l && r && r != l; }, 1, 2, 1},
    {13, [](int64_t l, int64_t d, int64_t r) { return l && d && d != l && r == l; }, 5, 5, 5},
    {14, [](int64_t l, int64_t d, int64_t r) { return l && d && d != l && r == d; }, 2, 2, 1},
    {15, [](int64_t l, int64_t d, int64_t r) { return l && d && r && l != d && d != r && l != r; }, 7, 2, 1},
};

TEST(SyncLogicTest, FileDecisionFollowsTheTableForEveryEqualityClass) {
  // Values 0 (absent) and three distinct times cover every equality class,
  // and negative and large times check that only equality matters.
  const int64_t values[] = {0, 7, 1700000000, -3, int64_t{1} << 40};
  int checked = 0;
  for (int64_t l : values) {
    for (int64_t d : values) {
      for (int64_t r : values) {
        const Row* found = nullptr;
        for (const Row& row : kRows) {
          if (!row.matches(l, d, r)) continue;
          ASSERT_EQ(found, nullptr) << "two rows for " << l << "," << d << "," << r;
          found = &row;
        }
        ASSERT_NE(found, nullptr) << "no row for " << l << "," << d << "," << r;
        SCOPED_TRACE("row " + std::to_string(found->number));
        EXPECT_EQ(SyncLogic::GetSyncFileLogicActionBothWays(l, d, r), found->bothWays);
        EXPECT_EQ(SyncLogic::GetSyncFileLogicActionRemoteMatchesLocal(l, d, r), found->remoteMatchesLocal);
        EXPECT_EQ(SyncLogic::GetSyncFileLogicActionLocalMatchesRemote(l, d, r), found->localMatchesRemote);
        EXPECT_EQ(SyncLogic::GetSyncFileLogicAction(0, l, d, r), found->bothWays);
        EXPECT_EQ(SyncLogic::GetSyncFileLogicAction(1, l, d, r), found->remoteMatchesLocal);
        EXPECT_EQ(SyncLogic::GetSyncFileLogicAction(2, l, d, r), found->localMatchesRemote);
        EXPECT_EQ(SyncLogic::GetSyncFileLogicAction(9, l, d, r), found->bothWays);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 125);
}

TEST(SyncLogicTest, FolderTablesPerDirection) {
  // index: local, row, remote; expected: both ways, direction 1, direction 2.
  const int expected[8][3] = {{0, 0, 0}, {1, 4, 1}, {6, 6, 6}, {4, 4, 1},
                              {2, 2, 3}, {5, 5, 5}, {3, 2, 3}, {0, 0, 0}};
  for (int index = 0; index < 8; ++index) {
    const bool local = (index & 4) != 0;
    const bool row = (index & 2) != 0;
    const bool remote = (index & 1) != 0;
    SCOPED_TRACE(index);
    EXPECT_EQ(SyncLogic::FolderIndex(local, row, remote), index);
    EXPECT_EQ(SyncLogic::GetSyncFolderLogicAction(0, local, row, remote), expected[index][0]);
    EXPECT_EQ(SyncLogic::GetSyncFolderLogicAction(1, local, row, remote), expected[index][1]);
    EXPECT_EQ(SyncLogic::GetSyncFolderLogicAction(2, local, row, remote), expected[index][2]);
  }
}

TEST(SyncLogicTest, ShortCircuitNeedsEqualSizeAndMatchingMd5) {
  ScopedTempFolder folder;
  const CStr path(folder.WriteFile("a.txt", "hello").c_str());
  const CStr remote("/R/a.txt");
  const char* md5 = "5d41402abc4b2a76b9719d911017c592";  // of "hello"
  const char* md5Upper = "5D41402ABC4B2A76B9719D911017C592";
  struct Case {
    SyncFileLogicAction action;
    int64_t remoteSize;
    const char* remoteMd5;
    SyncFileLogicAction expected;
  } cases[] = {
      {sfilaDownload, 5, md5, sfilaShortCircuit},
      {sfilaUpload, 5, md5Upper, sfilaShortCircuit},
      {sfilaConflict, 5, md5, sfilaShortCircuit},
      {sfilaDownload, 6, md5, sfilaDownload},           // sizes differ
      {sfilaUpload, 5, nullptr, sfilaUpload},           // no "md5"
      {sfilaUpload, 5, "", sfilaUpload},
      {sfilaConflict, 5, "00000000000000000000000000000000", sfilaConflict},
      {sfilaUpdateDb, 5, md5, sfilaUpdateDb},           // not a transfer
      {sfilaDeleteLocal, 5, md5, sfilaDeleteLocal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SyncLogic::ApplyShortCircuit(c.action, path, 5, remote, c.remoteSize, c.remoteMd5), c.expected)
        << c.action << " " << c.remoteSize;
  }
  // A local file that cannot be read is transferred.
  EXPECT_EQ(SyncLogic::ApplyShortCircuit(sfilaUpload, CStr((folder / "gone").c_str()), 5, remote, 5, md5),
            sfilaUpload);
}

}  // namespace
