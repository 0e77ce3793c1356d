// The main window's refresh texts and its error list, without a display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikLogRecords.h"
#include "monitor/model/MainWindowText.h"
#include "monitor/model/ZVMExceptionList.h"
#include "onlinedisk/types/OperationReport.h"

namespace {

std::string S(const CStr& text) { return text.c_str(); }

// A list of lines that counts its writes.
class Lines : public ITextLines {
 public:
  explicit Lines(std::vector<std::string> start = {}) : lines(std::move(start)) {}
  int32_t GetCount() const override { return static_cast<int32_t>(lines.size()); }
  CStr GetLine(int32_t index) const override { return CStr(lines[index].c_str()); }
  void Delete(int32_t index) override {
    lines.erase(lines.begin() + index);
    ++writes;
  }
  void Append(const CStr& line) override {
    lines.push_back(line.c_str());
    ++writes;
  }
  std::vector<std::string> lines;
  int writes = 0;
};

std::vector<CStr> Wanted(const std::vector<std::string>& lines) {
  std::vector<CStr> wanted;
  for (const auto& line : lines) wanted.emplace_back(line.c_str());
  return wanted;
}

ZVException WithActivity(int32_t code, int32_t activity, const char* details = "") {
  ZVException e(code, "Test", 1, "Test", "xTest");
  e.SetActivityID(activity);
  e.SetErrorDetails(details);
  return e;
}

}  // namespace

TEST(MainWindowText, TimeSpans) {
  struct Case {
    int64_t seconds;
    bool showSeconds;
    const char* text;
  };
  const Case cases[] = {
      {90061, false, "1 day 1 hour"},      {86400 + 5 * 3600, false, "1 day 5 hours"},
      {86400, true, "1 day"},              {3 * 86400, false, "3 days"},
      {3661, false, "1 hour 1 minute"},    {7320, false, "2 hours 2 minutes"},
      {125, true, "2 minutes 5 seconds"},  {61, false, "1 minute"},
      {20, true, "20 seconds"},            {1, true, "1 second"},
      {21, false, "Less than a minute"},   {0, true, ""},
      {-5, false, "Less than a minute"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, S(FormatTimeSpan(c.seconds, c.showSeconds))) << c.seconds;
}

TEST(MainWindowText, OperationProgress) {
  struct Case {
    int32_t elapsed;
    int64_t done, total;
    int32_t flags;
    const char* text;
    int32_t percent;
  };
  const int64_t gib = 1073741824;
  const Case cases[] = {
      // Done beyond the total counts as the total; secs 0 reads 00:00.
      {10, 150, 100, 1, "100/100 (100%) 00:00 remaining", 100},
      // Negative done: 0 and no remaining time.
      {10, -7, 100, 1, "0/100 (0%) ", 0},
      // The unit follows the total; exactly 1 GiB is still MB.
      {1, gib, gib, 2, "1024.00/1024.00 MB (100%) ", 100},
      {1, gib + 1, gib + 1, 2, "1.0000/1.0 GB (100%) ", 100},
      {1, 512, 2048, 2, "0/2 KB (25%) ", 25},
      {1, 10, 1000, 2, "10/1000  (1%) ", 1},
      // The rate: kilobytes per second times 8.
      {8, 1048576, 2097152, 6, "1.00/2.00 MB (50%) transferred at 1024 kbps 00:08 remaining", 50},
      // Three days or more: only the days.
      {5, 1, 51841, 1, "1/51841 (0%) 3 days remaining", 0},
      {5, 1, 17281, 1, "1/17281 (0%) 1 day 00:00 remaining", 0},
      {5, 1, 746, 1, "1/746 (0%) 1:02:05 remaining", 0},
      // No total: the elapsed time, then the amount.
      {121, 0, 0, 1, "2 minutes elapsed", 0},
      {120, 0, 0, 1, "120 seconds elapsed", 0},
      {1, 0, 0, 1, "", 0},
      {30, 1234567, 0, 1, "30 seconds elapsed (1,234,567)", 0},
  };
  for (const Case& c : cases) {
    const OperationProgress progress = ComputeOperationProgress(c.elapsed, c.done, c.total, false, c.flags, false);
    EXPECT_EQ(c.text, S(progress.text)) << c.done << "/" << c.total;
    EXPECT_EQ(c.total <= 0, progress.pulse);
    EXPECT_EQ(c.percent, progress.percent);
  }
}

TEST(MainWindowText, TimeLinkOnlyForLongBackupsAndCacheWrites) {
  // 5 s for 1 of 10001 bytes: 50000 s (13.9 hours) remaining.
  EXPECT_TRUE(ComputeOperationProgress(5, 1, 10001, false, 6, true).showTimeLink);
  EXPECT_FALSE(ComputeOperationProgress(5, 1, 10001, false, 6, false).showTimeLink);
  EXPECT_TRUE(ComputeOperationProgress(5, 1, 10001, true, 6, false).showTimeLink);
  // 2 hours: enough for a cache write, not for a backup.
  EXPECT_TRUE(ComputeOperationProgress(5, 1, 1441, true, 6, false).showTimeLink);
  EXPECT_FALSE(ComputeOperationProgress(5, 1, 1441, false, 6, true).showTimeLink);
}

TEST(MainWindowText, CancelNamesAreReadStrictly) {
  struct Case {
    const char* name;
    bool names;
    int32_t disk, operation;
  };
  const Case cases[] = {
      {"3 17", true, 3, 17}, {"0 5", true, 0, 5}, {"317", false, 0, 0},  {"3 0", false, 0, 0},
      {"3  17", false, 0, 0}, {"3 17x", false, 0, 0}, {" 3 17", false, 0, 0}, {"-3 17", false, 0, 0},
      {"3 -17", false, 0, 0}, {"", false, 0, 0},     {"3 ", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCancelName(c.name);
    ASSERT_EQ(c.names, parsed.has_value()) << "'" << c.name << "'";
    if (parsed) {
      EXPECT_EQ(std::make_pair(c.disk, c.operation), *parsed);
    }
  }
  EXPECT_EQ("3 17", S(MakeCancelName(3, 17)));
  EXPECT_FALSE(ParseCancelName(nullptr).has_value());
}

TEST(MainWindowText, PendingLinesEndWithOneAdditionalLine) {
  OperationReport report;
  report.AddEntry(1, 0, "/docs/a.txt", 2097152, 0, 0);
  report.AddEntry(2, 0, "/docs/b.txt", 0, 0, 0);
  report.AddEntry(4, 0, "", 0, 0, 0);
  report.extraOperations = 5;
  report.extraSize = 2097152;
  EXPECT_EQ((std::vector<std::string>{"Upload /docs/a.txt (2 MB)", "Delete File /docs/b.txt", "Create Directory",
                                      "Additional Pending Activity: 5 operations  (2 MB)"}),
            [&] {
              std::vector<std::string> out;
              for (const CStr& line : PendingLines(&report)) out.push_back(S(line));
              return out;
            }());
  report.extraSize = 1048576;
  EXPECT_EQ("Additional Pending Activity: 5 operations  (1024 KB)", S(PendingLines(&report).back()));
  report.extraSize = 0;
  EXPECT_EQ("Additional Pending Activity: 5 operations ", S(PendingLines(&report).back()));

  // A right-to-left path keeps its size apart with a paragraph separator.
  OperationReport rtl;
  rtl.AddEntry(1, 0, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 2048, 0, 0);
  EXPECT_EQ("Upload \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\xA9 (2 KB)", S(PendingLines(&rtl).front()));

  OperationReport empty;
  empty.extraOperations = 3;
  EXPECT_TRUE(PendingLines(&empty).empty());
  EXPECT_TRUE(PendingLines(nullptr).empty());
}

TEST(MainWindowText, SyncedLinesLeaveNoStaleLineAndRewriteTheCounts) {
  Lines list({"A", "B", "C", "Additional Pending Activity: 5 operations "});
  // Unchanged: nothing is written.
  SyncTextLines(list, Wanted(list.lines));
  EXPECT_EQ(0, list.writes);
  // The first entry finished and the counts changed.
  SyncTextLines(list, Wanted({"B", "C", "Additional Pending Activity: 6 operations "}));
  EXPECT_EQ((std::vector<std::string>{"B", "C", "Additional Pending Activity: 6 operations "}), list.lines);
  // A shorter list: nothing stays behind.
  SyncTextLines(list, Wanted({"B"}));
  EXPECT_EQ((std::vector<std::string>{"B"}), list.lines);
  SyncTextLines(list, {});
  EXPECT_TRUE(list.lines.empty());
}

TEST(MainWindowText, BackupLines) {
  const CStr job("Nightly");
  EXPECT_EQ("Next scheduled backup: 20 seconds (Nightly)", S(NextBackupLabel(true, 1020, 1000, job)));
  EXPECT_EQ("Next scheduled backup: Less than a minute (Nightly)", S(NextBackupLabel(true, 1021, 1000, job)));
  EXPECT_EQ("Next scheduled backup: Now (Nightly)", S(NextBackupLabel(true, 1000, 1000, job)));
  EXPECT_EQ("Next scheduled backup: None scheduled", S(NextBackupLabel(false, 1020, 1000, job)));

  _BackupLog entry;
  entry.startTime = 1000000;
  entry.duration = 600;
  _BackupLog::SetText(entry.result, sizeof entry.result, "COMPLETE", 64);
  const int64_t server = 1000600 + 90061;
  LastBackupLine line = LastBackupLabel(false, &entry, server);
  EXPECT_EQ("Last backup: 1 day 1 hour ago (Complete)", S(line.label));
  EXPECT_FALSE(line.resetLoggerTime);
  entry.errorCount = 3;
  EXPECT_EQ("Last backup: 1 day 1 hour ago (3 errors)", S(LastBackupLabel(false, &entry, server).label));
  entry.errorCount = 0;
  _BackupLog::SetText(entry.result, sizeof entry.result, "CANCELED", 64);
  // A clock behind the backup's end reads as just now.
  EXPECT_EQ("Last backup: Less than a minute ago (Canceled)", S(LastBackupLabel(false, &entry, 5).label));
  _BackupLog::SetText(entry.result, sizeof entry.result, "TIME LIMIT EXCEEDED", 64);
  EXPECT_EQ("Last backup: Less than a minute ago (TIME LIMIT EXCEEDED)", S(LastBackupLabel(false, &entry, 5).label));
  line = LastBackupLabel(true, &entry, server);
  EXPECT_EQ("Last backup: Unknown (Logging disabled)", S(line.label));
  EXPECT_TRUE(line.resetLoggerTime);
  line = LastBackupLabel(false, nullptr, server);
  EXPECT_EQ("Last backup: None", S(line.label));
  EXPECT_TRUE(line.resetLoggerTime);
}

TEST(MainWindowText, StatusRowsFollowTheConnection) {
  MainWindowConnectionState state;
  state.connected = state.everConnected = state.managerRetained = state.polling = true;
  state.lastPollTime = 1000;
  state.lastWaitMs = 5000;
  // Polled within the last wait plus 10 s: the backup lines only.
  MainWindowRows rows = ComputeMainWindowRows(state, 1015);
  EXPECT_TRUE(rows.info);
  EXPECT_FALSE(rows.noUpdates || rows.connecting || rows.disabled);
  rows = ComputeMainWindowRows(state, 1016);
  EXPECT_TRUE(rows.noUpdates);
  // Displaced by another monitor.
  state.managerRetained = false;
  state.displaced = true;
  rows = ComputeMainWindowRows(state, 1001);
  EXPECT_TRUE(rows.disabled);
  EXPECT_FALSE(rows.connecting || rows.info);
  // Not yet holding the manager.
  state.displaced = false;
  state.polling = false;
  rows = ComputeMainWindowRows(state, 5000);
  EXPECT_TRUE(rows.connecting);
  EXPECT_FALSE(rows.disabled || rows.noUpdates);
}

TEST(ErrorList, OneEntryPerPositiveActivityAndClearsByActivity) {
  ZVMExceptionList list;
  EXPECT_TRUE(list.Add(std::make_unique<ZVMExceptionData>(1, WithActivity(2, 7), "first")));
  // The event is still pending: no second one.
  EXPECT_FALSE(list.Add(std::make_unique<ZVMExceptionData>(2, WithActivity(2, 7), "second")));
  EXPECT_EQ(1u, list.TakeChange());
  list.WithEntry(0, [](const ZVMExceptionData& entry) { EXPECT_EQ("second", S(entry.text)); });
  EXPECT_TRUE(list.TakeAdded());

  EXPECT_TRUE(list.Add(std::make_unique<ZVMExceptionData>(0, WithActivity(2, 0), "zero")));
  list.Add(std::make_unique<ZVMExceptionData>(0, WithActivity(2, 0), "zero again"));
  EXPECT_EQ(3u, list.TakeChange());

  // An unknown activity changes nothing and asks for no event.
  EXPECT_FALSE(list.Clear(99));
  EXPECT_TRUE(list.TakeAdded());
  EXPECT_TRUE(list.Clear(0));
  EXPECT_FALSE(list.TakeAdded());
  EXPECT_EQ(2u, list.TakeChange());
  list.WithEntry(0, [](const ZVMExceptionData& entry) { EXPECT_EQ("zero", S(entry.text)); });
  EXPECT_FALSE(list.WithEntry(2, [](const ZVMExceptionData&) { ADD_FAILURE(); }));
}

TEST(ErrorList, SecondLineAndCopies) {
  EXPECT_EQ("", S(ExceptionSecondLine(ZVException(2, "Test", 1, "Test", ""))));
  EXPECT_EQ("xTest - lost", S(ExceptionSecondLine(WithActivity(2, 0, "lost"))));
  EXPECT_EQ("3 files differ", S(ExceptionSecondLine(WithActivity(ZVCode::xConsistencyCheck, 0, "3 files differ"))));

  ZVMExceptionList list;
  EXPECT_EQ("", S(list.Describe(-1)));
  list.Add(std::make_unique<ZVMExceptionData>(2, WithActivity(2, 0, "older"), "one"));
  list.Add(std::make_unique<ZVMExceptionData>(1, WithActivity(2, 0, "newer"), "two"));
  const std::string all = S(list.Describe(-1));
  const std::string first = S(list.Describe(0));
  EXPECT_NE(std::string::npos, first.find("two"));
  EXPECT_EQ(first.size() + S(list.Describe(1)).size(), all.size());
  EXPECT_EQ("\r\n", all.substr(all.size() - 2));
  EXPECT_EQ("", S(list.Describe(2)));
}

TEST(ErrorList, HoldsAtMostTenThousandEntriesDroppingTheOldest) {
  ZVMExceptionList list;
  for (size_t i = 0; i <= ZVMExceptionList::kMaxEntries; ++i) {
    list.Add(std::make_unique<ZVMExceptionData>(0, WithActivity(2, 0), CStrFormat("%d", static_cast<int32_t>(i))));
  }
  EXPECT_EQ(ZVMExceptionList::kMaxEntries, list.Count());
  list.WithEntry(0, [](const ZVMExceptionData& entry) { EXPECT_EQ("10000", S(entry.text)); });
  list.WithEntry(ZVMExceptionList::kMaxEntries - 1, [](const ZVMExceptionData& entry) { EXPECT_EQ("1", S(entry.text)); });
  list.ClearAll();
  EXPECT_EQ(0u, list.Count());
}
