// The window-free parts of the log viewer, the debug-log bound and the
// task-bar icon's states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/model/DebugLogText.h"
#include "monitor/model/LogViewerCells.h"
#include "monitor/model/OperationRows.h"
#include "monitor/model/TaskBarStates.h"
#include "support/CStrText.h"

namespace {

_OperationInfo Operation(int32_t opType, int64_t fileSize, int64_t transferred) {
  _OperationInfo record;
  record.opType = opType;
  record.fileSize = fileSize;
  record.amountTransferred = transferred;
  return record;
}


}  // namespace

TEST(LogViewerCells, DurationsAndSizesFollowTheTable) {
  EXPECT_EQ("01:02:05", Str(FormatDuration(3725)));
  EXPECT_EQ("100:00:00", Str(FormatDuration(360000)));
  EXPECT_EQ("00:00:00", Str(FormatDuration(0)));

  struct Case {
    _OperationInfo record;
    const char* size;
  };
  const Case cases[] = {
      {Operation(1, 1048577, 2048), "1 MB (2 KB)"},   // a Write cut short shows what went
      {Operation(1, 1048577, 1048577), "1 MB"},       // a whole Write only its size
      {Operation(5, 1048577, 2048), "1 MB"},          // other operations never the amount
      {Operation(1, 4096, 0), "4 KB (0 bytes)"},      // nothing sent is said, not left blank
      {Operation(2, 0, 0), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.size, Str(OperationCellText(c.record, 3))) << c.record.opType << " " << c.record.fileSize;
  }
}

TEST(LogViewerCells, OutsideValuesGetTextsOfTheirOwn) {
  _OperationInfo record = Operation(32, 0, 0);
  record.duration = 61;
  record.remotePath = "/a/b";
  record.result = "Success";
  EXPECT_EQ("CleanupChunkValidate", Str(OperationCellText(record, 1)));
  EXPECT_EQ("/a/b", Str(OperationCellText(record, 2)));
  EXPECT_EQ("00:01:01", Str(OperationCellText(record, 4)));
  EXPECT_EQ("Success", Str(OperationCellText(record, 5)));
  EXPECT_EQ("", Str(OperationCellText(record, 6)));
  EXPECT_EQ("Unknown col", Str(OperationCellText(record, 7)));
  EXPECT_EQ("Unknown col", Str(OperationCellText(record, -1)));
  record.opType = 33;
  EXPECT_EQ("Unknown (33)", Str(OperationCellText(record, 1)));
  record.opType = -4;
  EXPECT_EQ("Unknown (-4)", Str(OperationCellText(record, 1)));
  EXPECT_EQ("CopyFile", Str(OperationTypeShortName(0)));
  EXPECT_EQ("VerifyDB", Str(OperationTypeShortName(30)));

  _BackupLog backup;
  backup.duration = 3725;
  backup.totalFileCount = 12;
  backup.backupFileCount = 3;
  backup.errorCount = 1;
  _BackupLog::SetText(backup.result, sizeof backup.result, "Success", 64);
  _BackupLog::SetText(backup.jobName, sizeof backup.jobName, "Nightly", 64);
  const std::vector<std::string> expected = {"01:02:05", "12", "", "3", "", "1", "Success", "Nightly", "Unknown col"};
  for (int column = 1; column <= kBackupListColumnCount; ++column) {
    EXPECT_EQ(expected[column - 1], Str(BackupCellText(backup, column))) << column;
  }
  backup.totalBackupSize = 2048;
  backup.backupFileSize = 1048576 * 3;
  EXPECT_EQ("2 KB", Str(BackupCellText(backup, 3)));
  EXPECT_EQ("3 MB", Str(BackupCellText(backup, 5)));
}

TEST(LogViewerCells, TheDetailsViewShowsEveryCellWhole) {
  _OperationInfo record = Operation(1, 1048577, 2048);
  const std::string path = "/srv/share/" + std::string(180, 'x') + "/Änderungen 00042.pdf";
  record.remotePath = path.c_str();
  record.duration = 61;
  record.result = "Failed";
  record.details = "Connection reset by the storage";
  const std::string text = Str(OperationDetailsText(record));
  EXPECT_NE(text.find("\nOperation: Write\nPath: " + path + "\nSize: 1 MB (2 KB)\nDuration: 00:01:01\nResult: Failed\n"
                      "Details: Connection reset by the storage"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.rfind("Time: ", 0), 0u) << text;
}

TEST(LogViewerRows, LastLoggedComesFirstAndRowsOutsideAreEmpty) {
  OperationRows rows;
  EXPECT_EQ(0, rows.GetCount());
  EXPECT_EQ("", Str(rows.GetCellText(0, 2)));
  auto* list = new OperationInfoList();
  list->AddOperation(1, "b", "/first", 10, 10, 1, 1, "Success", nullptr);
  list->AddOperation(5, "b", "/second", 10, 10, 2, 1, "Success", nullptr);
  list->AddOperation(2, "b", "/third", 10, 10, 3, 1, "Failed", "gone");
  rows.Set(list);
  ASSERT_EQ(3, rows.GetCount());
  EXPECT_EQ("/third", Str(rows.GetCellText(0, 2)));
  EXPECT_EQ("gone", Str(rows.GetCellText(0, 6)));
  EXPECT_EQ("/first", Str(rows.GetCellText(2, 2)));
  EXPECT_EQ("", Str(rows.GetCellText(3, 2)));
  EXPECT_EQ("", Str(rows.GetCellText(-1, 2)));
  rows.Set(new OperationInfoList());  // the list before is freed (the leak checker holds it)
  EXPECT_EQ(0, rows.GetCount());
  rows.Clear();
  EXPECT_EQ(nullptr, rows.GetRecord(0));
}

TEST(LogViewerDays, OnlyValidDailyNamesBecomeEntriesNewestFirst) {
  const std::vector<CStr> names = {"daily-20180215.csv", "daily-20180216.csv", "daily-notadate.csv",
                                   "daily-20180230.csv", "daily-2018021.csv",  "daily-20180217.csv.bak",
                                   "../daily-20180218.csv", "daily-20000229.csv", "daily-19000229.csv"};
  std::vector<std::string> entries;
  for (const CStr& entry : DayEntries(names)) entries.push_back(Str(entry));
  EXPECT_EQ((std::vector<std::string>{"2000-02-29", "2018-02-16", "2018-02-15"}), entries);

  struct Case {
    const char* text;
    const char* fileName;  // null: no day
  };
  const Case cases[] = {
      {"2018-02-17", "daily-20180217.csv"},
      {"0018-02-17", "daily-20180217.csv"},  // a year below 2000 has 2000 added
      {"2018-13-01", nullptr},
      {"2018-02-17/../x", nullptr},
      {"", nullptr},
      {"abcd-ef-gh", nullptr},
  };
  for (const Case& c : cases) {
    const auto day = ParseDayText(c.text);
    if (c.fileName == nullptr) {
      EXPECT_FALSE(day) << c.text;
    } else {
      ASSERT_TRUE(day) << c.text;
      EXPECT_EQ(c.fileName, Str(DailyLogName(*day)));
    }
  }
}

TEST(DebugLogBound, DropsOldestWholeLinesOnlyPastTheCap) {
  EXPECT_EQ(0u, DebugLogExcess(L"a\nb\n", 4));
  // 10 lines of 10 characters, cap 80: keep at most 70, cut after a newline.
  std::wstring text;
  for (int i = 0; i < 10; ++i) text += L"line-" + std::to_wstring(1000 + i) + L"\n";
  const size_t drop = DebugLogExcess(text, 80);
  EXPECT_EQ(30u, drop);
  EXPECT_EQ(L"line-1003\n", text.substr(drop, 10));
  // One line longer than the bound: cut inside it rather than dropping all.
  const std::wstring longLine(200, L'x');
  EXPECT_EQ(200u - 70u, DebugLogExcess(longLine, 80));
  EXPECT_EQ(201u - 70u, DebugLogExcess(longLine + L"\n", 80));
}

// Lines on their way to the debug-log window: after the time, with single
// line breaks, taken once; the same bound, never cutting a character.
TEST(DebugLogBound, PendingTextTakesLinesOnceAndKeepsItsBound) {
  PendingDebugText pending;
  pending.Append(CStr("10:20:30"), CStr("first\r\nsecond\r\n"));
  pending.Append(CStr("10:20:31"), CStr("lone \r stays\n"));
  EXPECT_EQ("10:20:30: first\nsecond\n10:20:31: lone \r stays\n", pending.Take());
  EXPECT_EQ("", pending.Take());

  // A run of two-byte characters past the bound: whole characters dropped.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "\xc3\xa9";
  const size_t drop = DebugLogExcess(std::string_view(text), 81);
  EXPECT_EQ(0u, drop % 2);
  EXPECT_LE(text.size() - drop, 81u);
  const std::string big(kDebugLogCapChars, 'x');
  pending.Append(CStr("t"), CStr(big.c_str()));
  pending.Append(CStr("t"), CStr("newest\n"));
  const std::string kept = pending.Take();
  EXPECT_LE(kept.size(), kDebugLogCapChars);
  EXPECT_EQ("t: newest\n", kept.substr(kept.size() - 10));
}

TEST(TaskBarStates, StatesPicturesAndAnimation) {
  TaskBarStateMachine states;
  EXPECT_EQ(TaskBarPicture::Connecting, InitialTaskBarLook().picture);
  EXPECT_EQ("Zorvik Server Dazived Monitor", Str(InitialTaskBarLook().tooltip));

  auto look = states.SetState(1);
  ASSERT_TRUE(look);
  EXPECT_EQ(TaskBarPicture::Normal, look->picture);
  EXPECT_FALSE(states.SetState(1)) << "the same state twice changes nothing";

  look = states.SetState(3);
  ASSERT_TRUE(look);
  EXPECT_EQ(TaskBarPicture::ActiveFrame0, look->picture);
  EXPECT_EQ("Zorvik Server Dazived Monitor (active)", Str(look->tooltip));
  look = states.SetState(3);
  ASSERT_TRUE(look);
  EXPECT_EQ(TaskBarPicture::ActiveFrame1, look->picture);
  EXPECT_EQ(TaskBarPicture::ActiveFrame0, states.SetState(3)->picture);

  struct Case {
    int state;
    TaskBarPicture picture;
    const char* tooltip;
  };
  const Case cases[] = {
      {2, TaskBarPicture::Error, "Zorvik Server Dazived Monitor (error pending)"},
      {4, TaskBarPicture::Offline, "Zorvik Server Dazived Monitor (offline)"},
      {5, TaskBarPicture::Connecting, "Zorvik Server Dazived Monitor (connecting)"},
      {9, TaskBarPicture::Normal, "Zorvik Server Dazived Monitor"},
      {0, TaskBarPicture::Normal, "Zorvik Server Dazived Monitor"},
  };
  for (const Case& c : cases) {
    look = states.SetState(c.state);
    ASSERT_TRUE(look) << c.state;
    EXPECT_EQ(c.picture, look->picture) << c.state;
    EXPECT_EQ(c.tooltip, Str(look->tooltip)) << c.state;
    EXPECT_EQ(c.state, states.GetState());
  }
}
