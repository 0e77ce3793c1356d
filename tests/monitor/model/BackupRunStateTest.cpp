// The toolbar's backup state from a sequence of refreshes' operation lists.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "monitor/model/BackupRunState.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

struct RunOp {
  int32_t disk;
  int32_t type;
  const char* path;
};

struct RunCase {
  const char* name;
  // One list per refresh, and the first tool's text after it.
  std::vector<std::pair<std::vector<RunOp>, std::string>> refreshes;
};

const RunCase kRunCases[] = {
    {"a vault run seen at every step",
     {{{{1, otBackupSearch, ""}}, "Stop Search"},
      {{{1, otBlockBackup, "(Documents)"}, {1, otBlockBackupUpload, ""}}, "Stop Backup"},
      {{{1, otVerifyDB, "(Documents)"}}, "Stop Backup"},
      {{{1, otCompressBackupDB, "(Documents)"}}, "Stop Backup"},
      {{{1, otUploadBackupDB, "(Documents)"}}, "Stop Backup"},
      {{{1, otBackupCleanup, "(Documents)"}}, "Stop Backup"},
      {{}, "Start Backup"}}},
    {"a run with few changes: no refresh saw its backup step",
     {{{}, "Start Backup"},
      {{{2, otVerifyDB, "(Mail)"}}, "Stop Backup"},
      {{{2, otUploadBackupDB, "(Mail)"}}, "Stop Backup"},
      {{{2, otBackupCleanup, "(Mail)"}}, "Stop Backup"},
      {{}, "Start Backup"}}},
    {"a search, then only the database upload",
     {{{{1, otBackupSearch, ""}}, "Stop Search"}, {{{1, otUploadBackupDB, "(Documents)"}}, "Stop Backup"}}},
    {"a simple backup",
     {{{{1, otBackupSearch, ""}}, "Stop Search"}, {{{1, otBackup, ""}}, "Stop Backup"}, {{}, "Start Backup"}}},
    {"a cleanup, an optimisation and a validation on their own are no backup",
     {{{{1, otBackupCleanup, ""}}, "Start Backup"},
      {{{1, otBackupOptimization, ""}}, "Start Backup"},
      {{{1, otUploadBackupDB, ""}, {1, otVerifyDB, ""}}, "Start Backup"},
      {{{1, otCleanupChunkValidate, ""}, {1, otCompressBackupDB, ""}}, "Start Backup"}}},
    {"right after a backup, a cleanup's database upload is no backup",
     {{{{1, otBlockBackup, "(Documents)"}}, "Stop Backup"}, {{{1, otUploadBackupDB, ""}}, "Start Backup"}}},
    {"one disk's run among another disk's work",
     {{{{1, otRead, "/a"}, {2, otCompressBackupDB, "(Pictures)"}}, "Stop Backup"},
      {{{1, otWrite, "/b"}}, "Start Backup"}}},
};

TEST(BackupRunState, TheToolFollowsTheWholeRunFromTheOperationLists) {
  for (const RunCase& c : kRunCases) {
    SCOPED_TRACE(c.name);
    BackupRunState state;
    int refresh = 0;
    for (const auto& [ops, tool] : c.refreshes) {
      SCOPED_TRACE(refresh++);
      OperationReport report;
      state.Begin();
      int32_t id = 100;
      for (const RunOp& op : ops) state.See(op.disk, *report.AddEntry(op.type, ++id, op.path, 0, 0, 0));
      state.End();
      EXPECT_EQ(tool, StartStopToolLabel(state.Running(), state.Type()));
      EXPECT_EQ(state.Running(), !state.Disks().empty());
    }
  }
}

TEST(BackupRunState, TheDisksAreThoseWhoseRunIsSeen) {
  BackupRunState state;
  OperationReport report;
  state.Begin();
  state.See(4, *report.AddEntry(otUploadBackupDB, 1, "(Pictures)", 0, 0, 0));
  state.See(5, *report.AddEntry(otBackupCleanup, 2, "", 0, 0, 0));
  state.See(6, *report.AddEntry(otBackup, 3, "", 0, 0, 0));
  state.End();
  EXPECT_EQ((std::set<int32_t>{4, 6}), state.Disks());
  EXPECT_EQ(otBackup, state.Type());
}

}  // namespace
