#include "core/ZorvikLogger.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/ZFoundFile.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/ZXRTestSupport.h"
#include "support/ZorvikTempFolder.h"

namespace {

constexpr int64_t kDay = ZorvikLogger::kSecondsPerDay;
// 2024-03-15 12:00:00 UTC.
constexpr int64_t kNow = 1710504000;

// Local dates are read in UTC for the life of a test, so day boundaries are
// known.
class UtcZone {
 public:
  UtcZone() : tz_("TZ", "UTC") { tzset(); }
  ~UtcZone() { tzset(); }

 private:
  ScopedEnvironment tz_;
};

// "daily-%04d%02d%02d.csv" of the UTC date of t.
std::string DailyName(int64_t t) {
  const time_t time = static_cast<time_t>(t);
  struct tm date = {};
  gmtime_r(&time, &date);
  char name[64];
  std::snprintf(name, sizeof name, "daily-%04d%02d%02d.csv", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
  return name;
}

std::string BackupName(int64_t id) { return "backup-" + std::to_string(id) + ".csv"; }

template <class List>
std::vector<typename List::Element*> Elements(List& list) {
  std::vector<typename List::Element*> out;
  for (auto* e = list.GetHead(); e != nullptr; e = list.Next(e)) out.push_back(e);
  return out;
}

class ZorvikLoggerTest : public testing::Test {
 protected:
  ZorvikLoggerTest() {
    logger.SetLogDirectory(folder.Join("logs"));
  }

  CStr LogFile(const std::string& name) const { return folder.Join(("logs/" + name).c_str()); }
  std::string Content(const std::string& name) const { return ReadWholeFile(LogFile(name)); }
  void Write(const std::string& name, const std::string& content) const {
    folder.WriteFile(("logs/" + name).c_str(), content);
  }

  std::unique_ptr<OperationInfoList> Operations(const char* name) {
    return std::unique_ptr<OperationInfoList>(logger.LoadOperationLog(name));
  }
  std::unique_ptr<BackupLogList> Backups() { return std::unique_ptr<BackupLogList>(logger.LoadBackupLog()); }

  // A summary line as FinishBackupLog writes it, for a backup started at t.
  static std::string SummaryLine(int64_t t, const char* job) {
    return std::to_string(t) + "," + std::to_string(t) + ",60,bkt,1,2,3,4,0,COMPLETE," + job + ",\n";
  }

  UtcZone zone;
  ZorvikTempFolder folder;
  int64_t now = kNow;
  ZorvikLogger logger{30, [this] { return now; }};
};

// --- writing and reading back ----------------------------------------------------------

TEST_F(ZorvikLoggerTest, OperationLinesRoundTripWithCommasAndEmptyColumns) {
  logger.LogOperation(0, 3, "bkt", "/data/a,b/c,d.txt", 1234, 1000, kNow - 5, 2, "OK", "");
  logger.LogOperation(0, 4, "", "", -1, 0, kNow, 0, "Upload failed, retried", "Timeout, 3 tries");
  logger.LogOperation(0, 18, "bkt", "Overall backup", 9876543210LL, 5, kNow, 7, "OK", nullptr);
  logger.Flush();

  const std::string daily = DailyName(kNow);
  EXPECT_EQ(Content(daily).substr(0, Content(daily).find('\n') + 1),
            "3,bkt,/data/a&comma;b/c&comma;d.txt,1234,1000,1710503995,2,OK, ,\n");

  auto ops = Operations(daily.c_str());
  const auto list = Elements(*ops);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->opType, 3);
  EXPECT_STREQ(list[0]->bucket, "bkt");
  EXPECT_STREQ(list[0]->remotePath, "/data/a,b/c,d.txt");
  EXPECT_EQ(list[0]->fileSize, 1234);
  EXPECT_EQ(list[0]->amountTransferred, 1000);
  EXPECT_EQ(list[0]->startTime, kNow - 5);
  EXPECT_EQ(list[0]->duration, 2);
  EXPECT_STREQ(list[0]->result, "OK");
  EXPECT_STREQ(list[0]->details, " ");  // an empty details is a single blank
  // Empty bucket and path are kept as a blank, commas in result and details survive.
  EXPECT_STREQ(list[1]->bucket, " ");
  EXPECT_STREQ(list[1]->remotePath, " ");
  EXPECT_EQ(list[1]->fileSize, -1);
  EXPECT_STREQ(list[1]->result, "Upload failed, retried");
  EXPECT_STREQ(list[1]->details, "Timeout, 3 tries");
  EXPECT_EQ(list[2]->fileSize, 9876543210LL);
  EXPECT_STREQ(list[2]->remotePath, "Overall backup");
}

// A writer killed while it logs leaves whole lines only (one write per line
// on a descriptor opened for appending), and the next writer's lines start
// lines of their own, also after a last line cut by a crash of the system
// (planted here): every line parses with its ten columns but the cut one.
TEST_F(ZorvikLoggerTest, AKilledWriterLeavesWholeLinesAndTheNextProcessStartsItsOwn) {
  const std::string daily = DailyName(kNow);
  Write(daily, "7,bkt,/cut in the mid");
  const CStr logs = folder.Join("logs");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      ZorvikLogger writer(30, [] { return kNow; });
      writer.SetLogDirectory(logs);
      for (int i = 0;; ++i) {
        // 84 bytes a line: no buffer of a power of two ends at a line end.
        writer.LogOperation(0, 7, "bkt", "/a/file/of/some/length.txt", 123456, 123456, kNow, 2, "OK",
                            "details of the line");
        if (i == 300 + round * 37) {
          const char note = 'w';
          if (write(ready[1], &note, 1) != 1) _exit(3);
        }
      }
    }
    close(ready[1]);
    char note = 0;
    // The child is inside its loop of writes; it dies wherever it is.
    EXPECT_EQ(1, read(ready[0], &note, 1));
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
  }
  logger.LogOperation(0, 8, "bkt", "/next", 1, 1, kNow, 0, "OK", "");

  const std::string content = Content(daily);
  size_t lines = 0;
  size_t start = 0;
  for (size_t end = content.find('\n'); end != std::string::npos; start = end + 1, end = content.find('\n', start)) {
    const std::string line = content.substr(start, end - start);
    ++lines;
    if (lines == 1) {
      EXPECT_EQ("7,bkt,/cut in the mid", line);
      continue;
    }
    EXPECT_EQ(9, std::count(line.begin(), line.end(), ',')) << "line " << lines << ": " << line;
  }
  EXPECT_EQ(start, content.size()) << "the file ends inside a line";
  EXPECT_GT(lines, 900u);
  const auto operations = Operations(daily.c_str());
  EXPECT_EQ(lines - 1, operations->GetCount());
  EXPECT_EQ(8, operations->GetTail()->opType);
}

TEST_F(ZorvikLoggerTest, LineBreaksInNamesCannotForgeLines) {
  logger.LogOperation(0, 3, "bkt", "/data/evil\n9,bkt,/forged,1,1,1,1,OK,d,\r\nx", 1, 1, kNow, 1, "OK", "a\nb");
  logger.Flush();
  auto ops = Operations(DailyName(kNow).c_str());
  const auto list = Elements(*ops);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0]->remotePath, "/data/evil 9,bkt,/forged,1,1,1,1,OK,d,  x");
  EXPECT_STREQ(list[0]->details, "a b");
}

TEST_F(ZorvikLoggerTest, OperationLinesThatDoNotParseAreSkipped) {
  const std::string longPath(3000, 'p');
  Write("daily-20240101.csv",
        "1,b,p,1,1,1,1,OK,d,\n"
        "garbage\n"
        "2,b,p,x,1,1,1,OK,d,\n"          // a text where a number belongs
        "3,b,p,1,1,1,1,OK,no-final-comma\n"
        "4,b,,1,1,1,1,OK,d,\n"           // an empty column
        "5,b," + longPath + ",1,1,1,1,OK,d,\n"
        "6,b,p,1,1,1,1,OK,d,");          // last line without line feed
  auto ops = Operations("daily-20240101.csv");
  const auto list = Elements(*ops);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->opType, 1);
  EXPECT_EQ(list[1]->opType, 5);
  EXPECT_EQ(std::strlen(list[1]->remotePath), longPath.size());
  EXPECT_EQ(list[2]->opType, 6);
}

TEST_F(ZorvikLoggerTest, SummaryLinesRoundTripLatestFirst) {
  const uint32_t first = logger.StartBackupLog();
  logger.FinishBackupLog(first, 1710500000u, 61, "bkt", 10, 1000, 2, 200, 0, "COMPLETE", "");
  now += 10;
  const uint32_t second = logger.StartBackupLog();
  logger.FinishBackupLog(second, 1710500100u, 62, "", 11, 5000000000LL, 3, 300, 1, "ERRORS", "Daily, full");
  // Written by an older version: no job name column.
  std::string content = Content("backuplog.csv");
  content += "7,1700000200,63,bkt,12,3,4,5,0,COMPLETE\n";
  content += "not,a,summary\n";
  Write("backuplog.csv", content);

  EXPECT_EQ(content.substr(0, content.find('\n') + 1),
            std::to_string(first) + ",1710500000,61,bkt,10,1000,2,200,0,COMPLETE,*,\n");

  RecordingEventSink sink;
  TraceLevelScope level(4);
  auto backups = Backups();
  ASSERT_NE(backups, nullptr);
  const auto list = Elements(*backups);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->backupID, 7);
  EXPECT_STREQ(list[0]->jobName, "");
  EXPECT_STREQ(list[0]->result, "COMPLETE");

  EXPECT_EQ(list[1]->backupID, static_cast<int32_t>(second));
  EXPECT_EQ(list[1]->startTime, 1710500100u);
  EXPECT_EQ(list[1]->duration, 62);
  EXPECT_STREQ(list[1]->bucket, "*");  // an empty bucket reads back as "*"
  EXPECT_EQ(list[1]->totalFileCount, 11);
  EXPECT_EQ(list[1]->totalBackupSize, 5000000000LL);
  EXPECT_EQ(list[1]->backupFileCount, 3);
  EXPECT_EQ(list[1]->backupFileSize, 300);
  EXPECT_EQ(list[1]->errorCount, 1);
  EXPECT_STREQ(list[1]->result, "ERRORS");
  EXPECT_STREQ(list[1]->jobName, "Daily, full");

  EXPECT_EQ(list[2]->backupID, static_cast<int32_t>(first));
  EXPECT_STREQ(list[2]->jobName, "");  // written as "*"

  const std::vector<std::string> lines = sink.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Rejected line: not,a,summary\n");
}

TEST_F(ZorvikLoggerTest, BackupRunHasItsOwnFileUntilItFinishes) {
  const uint32_t id = logger.StartBackupLog();
  ASSERT_NE(id, 0xFFFFFFFFu);
  EXPECT_EQ(id, static_cast<uint32_t>(kNow));
  logger.LogOperation(id, 1, "bkt", "one", 1, 1, kNow, 1, "OK", "");
  logger.LogOperation(id + 1, 1, "bkt", "not open", 1, 1, kNow, 1, "OK", "");
  logger.FinishBackupLog(id, 0, 0, "bkt", 0, 0, 0, 0, 0, "COMPLETE", "job");
  logger.LogOperation(id, 1, "bkt", "after finish", 1, 1, kNow, 1, "OK", "");

  auto ops = std::unique_ptr<OperationInfoList>(logger.LoadBackupOperationLog(static_cast<int32_t>(id)));
  const auto list = Elements(*ops);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0]->remotePath, "one");
  EXPECT_FALSE(PathExists(LogFile(BackupName(id + 1))));
  EXPECT_FALSE(PathExists(LogFile(DailyName(kNow))));
}

TEST_F(ZorvikLoggerTest, BackupIdsAreUniqueAndIncreasingWhenTheClockStandsStillOrGoesBack) {
  const uint32_t a = logger.StartBackupLog();
  const uint32_t b = logger.StartBackupLog();
  now -= 100;
  const uint32_t c = logger.StartBackupLog();
  now += 1000;
  const uint32_t d = logger.StartBackupLog();
  EXPECT_EQ(a, static_cast<uint32_t>(kNow));
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, b + 1);
  EXPECT_EQ(d, static_cast<uint32_t>(kNow + 900));
}

TEST_F(ZorvikLoggerTest, RetentionZeroWritesNothing) {
  ZorvikLogger off(0, [this] { return now; });
  off.SetLogDirectory(folder.Join("logs"));
  EXPECT_EQ(off.StartBackupLog(), 0xFFFFFFFFu);
  off.LogOperation(0, 1, "b", "p", 1, 1, kNow, 1, "OK", "");
  off.FinishBackupLog(0xFFFFFFFFu, 0, 0, "b", 0, 0, 0, 0, 0, "COMPLETE", "job");
  off.Flush();
  auto files = std::unique_ptr<ZorvikList<ZFoundFile, ZNullMutex>>(off.EnumerateOperationLogFiles());
  EXPECT_EQ(files->GetCount(), 0);
  EXPECT_TRUE(IsDirectoryEmpty(folder.Join("logs")));
  EXPECT_EQ(off.LoadBackupLog(), nullptr);
  EXPECT_EQ(off.GetLastModifiedTime(), 0);
}

TEST_F(ZorvikLoggerTest, NoFolderMeansNothingWrittenOrRead) {
  ZorvikLogger unset(30, [this] { return now; });
  EXPECT_EQ(unset.StartBackupLog(), 0xFFFFFFFFu);
  unset.LogOperation(0, 1, "b", "p", 1, 1, kNow, 1, "OK", "");
  unset.CheckLogExpiration();
  auto ops = std::unique_ptr<OperationInfoList>(unset.LoadOperationLog(DailyName(kNow).c_str()));
  EXPECT_EQ(ops->GetCount(), 0);
  EXPECT_EQ(unset.LoadBackupLog(), nullptr);
}

TEST_F(ZorvikLoggerTest, DailyFileFollowsTheLocalDateAndSetLogDirectoryMovesIt) {
  logger.LogOperation(0, 1, "b", "day one", 1, 1, now, 1, "OK", "");
  now += kDay;
  logger.LogOperation(0, 1, "b", "day two", 1, 1, now, 1, "OK", "");
  logger.SetLogDirectory(folder.Join("other/logs"));  // created with its parent
  logger.LogOperation(0, 1, "b", "moved", 1, 1, now, 1, "OK", "");
  logger.Flush();
  EXPECT_NE(Content(DailyName(kNow)).find("day one"), std::string::npos);
  EXPECT_NE(Content(DailyName(kNow + kDay)).find("day two"), std::string::npos);
  EXPECT_EQ(Content(DailyName(kNow + kDay)).find("moved"), std::string::npos);
  EXPECT_NE(ReadWholeFile(folder.Join(("other/logs/" + DailyName(kNow + kDay)).c_str())).find("moved"),
            std::string::npos);
}

// --- reading ------------------------------------------------------------------------

TEST_F(ZorvikLoggerTest, EnumerateListsDailyFilesInDateOrder) {
  for (const char* name : {"daily-20240310.csv", "daily-20231231.csv", "daily-20240301.csv", "backup-5.csv",
                           "backuplog.csv", "daily-20240302.txt"}) {
    Write(name, "");
  }
  ASSERT_TRUE(CreateDirUTF8(LogFile("daily-20240101.csv").c_str()));
  auto files = std::unique_ptr<ZorvikList<ZFoundFile, ZNullMutex>>(logger.EnumerateOperationLogFiles());
  std::vector<std::string> names;
  for (ZFoundFile* f : Elements(*files)) names.push_back(f->fileName);
  files->RemoveAll();
  EXPECT_EQ(names, (std::vector<std::string>{"daily-20231231.csv", "daily-20240301.csv", "daily-20240310.csv"}));
}

TEST_F(ZorvikLoggerTest, ReadersRefuseNamesThatLeaveTheLogFolder) {
  const std::string line = "1,b,p,1,1,1,1,OK,d,\n";
  folder.WriteFile("outside.csv", line);
  Write("inside.csv", line);
  ASSERT_TRUE(CreateDirUTF8(LogFile("sub").c_str()));
  Write("sub/nested.csv", line);
  const std::string outside = Str(folder.Join("outside.csv"));
  for (const char* name : {"../outside.csv", "sub/nested.csv", "..", ".", "", outside.c_str(), "sub\\x.csv",
                           "..outside.csv"}) {
    EXPECT_EQ(Operations(name)->GetCount(), 0) << name;
  }
  EXPECT_EQ(Operations(nullptr)->GetCount(), 0);
  EXPECT_EQ(Operations("inside.csv")->GetCount(), 1);
}

TEST_F(ZorvikLoggerTest, LastModifiedTimeIsThatOfTheBackupLog) {
  EXPECT_EQ(logger.GetLastModifiedTime(), 0);
  logger.FinishBackupLog(1, 0, 0, "b", 0, 0, 0, 0, 0, "COMPLETE", "job");
  ASSERT_TRUE(SetFileTimesUTF8(LogFile("backuplog.csv").c_str(), 1600000000));
  EXPECT_EQ(logger.GetLastModifiedTime(), 1600000000);
}

// --- expiry -------------------------------------------------------------------------

TEST_F(ZorvikLoggerTest, ExpiryDeletesFilesOlderThanTheRetention) {
  const std::vector<std::string> expired = {BackupName(kNow - 31 * kDay), DailyName(kNow - 31 * kDay),
                                            // noon today minus 30 days: its midnight lies 30.5 days back
                                            DailyName(kNow - 30 * kDay)};
  const std::vector<std::string> kept = {BackupName(kNow - 29 * kDay), BackupName(kNow - 30 * kDay + 3600),
                                         DailyName(kNow - 29 * kDay), "backup-abc.csv", "daily-2024.csv",
                                         "notes.csv", BackupName(kNow - 31 * kDay) + ".txt"};
  for (const auto& name : expired) Write(name, "x\n");
  for (const auto& name : kept) Write(name, "x\n");
  Write("backuplog.csv",
        "unreadable first line\n" + SummaryLine(kNow - 31 * kDay, "old") + "continuation of old\n" +
            SummaryLine(kNow - 29 * kDay, "recent") + "continuation of recent\n" +
            SummaryLine(kNow - 30 * kDay - 1, "just too old") + SummaryLine(kNow - 30 * kDay + 1, "just in"));

  ASSERT_NE(logger.StartBackupLog(), 0xFFFFFFFFu);  // runs the expiry

  for (const auto& name : expired) EXPECT_FALSE(PathExists(LogFile(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(PathExists(LogFile(name))) << name;
  EXPECT_EQ(Content("backuplog.csv"), "unreadable first line\n" + SummaryLine(kNow - 29 * kDay, "recent") +
                                          "continuation of recent\n" +
                                          SummaryLine(kNow - 30 * kDay + 1, "just in"));
  EXPECT_FALSE(PathExists(LogFile("backuplog.csv.bak")));
}

TEST_F(ZorvikLoggerTest, ExpiryRunsWhenTheDailyFileOpens) {
  Write(BackupName(kNow - 40 * kDay), "x\n");
  logger.LogOperation(0, 1, "b", "p", 1, 1, kNow, 1, "OK", "");
  EXPECT_FALSE(PathExists(LogFile(BackupName(kNow - 40 * kDay))));
}

TEST_F(ZorvikLoggerTest, NothingExpiresWithRetentionForeverOrBelowOne) {
  const std::string old = SummaryLine(kNow - 400 * kDay, "old");
  for (int32_t retention : {ZorvikLogger::kKeepForever, -5}) {
    Write(BackupName(kNow - 400 * kDay), "x\n");
    Write("backuplog.csv", old);
    logger.SetRetention(retention);
    logger.CheckLogExpiration();
    EXPECT_TRUE(PathExists(LogFile(BackupName(kNow - 400 * kDay)))) << retention;
    EXPECT_EQ(Content("backuplog.csv"), old) << retention;
  }
}

// The backup history survives every failure of the rewrite of "backuplog.csv".
TEST_F(ZorvikLoggerTest, ExpiryKeepsTheBackupHistoryWhenTheRewriteFails) {
  struct Case {
    const char* name;
    const char* failingMode;  // the open of the ".bak" ("r") or of the new log ("w")
    bool diskFull;            // the new log opens, its writes fail
    const char* trace;
  };
  const Case cases[] = {
      {"new log cannot be created", "w", false, "CheckLogExpiration failed to open new log file: "},
      {"new log cannot be written", "w", true, "CheckLogExpiration failed to write new log file: "},
      {".bak cannot be read", "r", false, "CheckLogExpiration failed to open backup log file: "},
  };
  const std::string history = SummaryLine(kNow - 31 * kDay, "old") + SummaryLine(kNow - kDay, "new");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("backuplog.csv", history);
    logger.SetFileOpener([&c](const char* path, const char* mode) -> FILE* {
      const size_t length = std::strlen(path);
      // The kept lines are written as "backuplog.csv.new", then renamed.
      const bool isNew = length >= 17 && std::strcmp(path + length - 17, "backuplog.csv.new") == 0;
      const bool isBak = length >= 17 && std::strcmp(path + length - 17, "backuplog.csv.bak") == 0;
      const bool target = std::strcmp(c.failingMode, "w") == 0 ? isNew : isBak;
      if (target && std::strcmp(mode, c.failingMode) == 0) return c.diskFull ? std::fopen("/dev/full", "w") : nullptr;
      return OpenFileUTF8(path, mode);
    });
    RecordingEventSink sink;
    logger.CheckLogExpiration();

    EXPECT_EQ(Content("backuplog.csv"), history);
    EXPECT_FALSE(PathExists(LogFile("backuplog.csv.bak")));
    EXPECT_FALSE(PathExists(LogFile("backuplog.csv.new")));
    const std::vector<std::string> lines = sink.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.trace + Str(LogFile(std::strcmp(c.failingMode, "w") == 0 ? "backuplog.csv"
                                                                                          : "backuplog.csv.bak")) +
                                "\n");
  }
  // Once the folder behaves, the next expiry drops the old line.
  logger.SetFileOpener(nullptr);
  logger.CheckLogExpiration();
  EXPECT_EQ(Content("backuplog.csv"), SummaryLine(kNow - kDay, "new"));
}

TEST_F(ZorvikLoggerTest, ExpiryMovesBackABakLeftWithoutBackupLog) {
  Write("backuplog.csv.bak", SummaryLine(kNow - 31 * kDay, "old") + SummaryLine(kNow - kDay, "new"));
  logger.CheckLogExpiration();
  EXPECT_EQ(Content("backuplog.csv"), SummaryLine(kNow - kDay, "new"));
  EXPECT_FALSE(PathExists(LogFile("backuplog.csv.bak")));

  // With both present, the ".bak" is a finished rewrite's leftover.
  Write("backuplog.csv.bak", "stale\n");
  logger.CheckLogExpiration();
  EXPECT_EQ(Content("backuplog.csv"), SummaryLine(kNow - kDay, "new"));
  EXPECT_FALSE(PathExists(LogFile("backuplog.csv.bak")));
}

// --- records ------------------------------------------------------------------------

TEST(ZorvikLogRecords, OperationXmlRoundTripsTextsThatNeedEscaping) {
  OperationInfoList written;
  written.AddOperation(3, "b<1>", "/a'b\"&c,d", 5000000000LL, 7, 1700000000, 9, "OK", nullptr);
  written.AddOperation(4, "b", "p", 1, 2, 3, 4, "Failed", "x & y");
  CStr xml;
  written.WriteXML(xml);
  EXPECT_EQ(Str(xml).rfind("<operationLog><info opType='3' bucket='b&lt;1>' ", 0), 0u) << Str(xml);

  ParsedXml parsed(xml.c_str());
  OperationInfoList read;
  read.ReadXML(*parsed.Root());
  const auto list = Elements(read);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0]->bucket, "b<1>");
  EXPECT_STREQ(list[0]->remotePath, "/a'b\"&c,d");
  EXPECT_EQ(list[0]->fileSize, 5000000000LL);
  EXPECT_EQ(list[0]->startTime, 1700000000);
  EXPECT_STREQ(list[0]->details, "");
  EXPECT_STREQ(list[1]->details, "x & y");
  EXPECT_EQ(list[1]->duration, 4);
}

TEST(ZorvikLogRecords, OperationXmlMissingAttributesReadAsEmptyAndZero) {
  ParsedXml parsed("<operationLog><info remotePath='p'/><anything opType='2'/></operationLog>");
  OperationInfoList read;
  read.ReadXML(*parsed.Root());
  const auto list = Elements(read);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0]->remotePath, "p");
  EXPECT_STREQ(list[0]->bucket, "");
  EXPECT_EQ(list[0]->fileSize, 0);
  EXPECT_EQ(list[1]->opType, 2);
}

TEST(ZorvikLogRecords, BackupLogStructRoundTripAndFailures) {
  _BackupLog entry;
  entry.backupID = 1700000000;
  entry.startTime = 1700000001u;
  entry.duration = 60;
  _BackupLog::SetText(entry.bucket, _BackupLog::kBucketSize, std::string(100, 'b').c_str(), 128);
  entry.totalFileCount = 5;
  entry.totalBackupSize = 123;
  entry.backupFileCount = 2;
  entry.backupFileSize = 6000000000LL;
  entry.errorCount = 1;
  _BackupLog::SetText(entry.result, _BackupLog::kResultSize, "COMPLETE", 64);
  _BackupLog::SetText(entry.jobName, _BackupLog::kJobNameSize, "Nightly", 64);

  std::unique_ptr<ZXRStruct> members(entry.ToStruct());
  CStr xml;
  members->SerializeTo(xml);
  ParsedXml parsed(xml.c_str());
  ZXRStruct read;
  read.DeserializeFrom(parsed.Root());
  std::unique_ptr<_BackupLog> back(_BackupLog::FromStruct(read));
  EXPECT_EQ(back->backupID, entry.backupID);
  EXPECT_EQ(back->startTime, entry.startTime);
  EXPECT_EQ(back->duration, 60);
  EXPECT_EQ(std::string(back->bucket), std::string(65, 'b'));  // cut to 65 bytes
  EXPECT_EQ(back->totalFileCount, 5);
  EXPECT_EQ(back->totalBackupSize, 0);  // not carried
  EXPECT_EQ(back->backupFileCount, 2);
  EXPECT_EQ(back->backupFileSize, 6000000000LL);
  EXPECT_EQ(back->errorCount, 1);
  EXPECT_STREQ(back->result, "COMPLETE");
  EXPECT_STREQ(back->jobName, "Nightly");

  ZXRStruct missing;
  missing.AddIntMember("backupID", 1);
  EXPECT_EQ(CaughtFrom([&] { delete _BackupLog::FromStruct(missing); }).GetCode(), ZVCode::xKeyNotFound);
  ZXRStruct wrongType;
  wrongType.AddIntMember("backupID", 1);
  wrongType.AddIntMember("startTime", 1);
  wrongType.AddStringMember("duration", "60");
  EXPECT_EQ(CaughtFrom([&] { delete _BackupLog::FromStruct(wrongType); }).GetCode(), ZVCode::xValueTypeMismatch);
}

// --- wire ---------------------------------------------------------------------------

class ZorvikLoggerWireTest : public ZorvikLoggerTest {
 protected:
  ZorvikLoggerWireTest() : reader(new ZorvikLogger(0)) {
    reader->SetLogDirectory(folder.Join("logs"));
    handle = dispatcher.RegisterCallable(reader);
  }
  ~ZorvikLoggerWireTest() override {
    if (reader != nullptr) {
      dispatcher.UnregisterCallable(reader);
      delete reader;
    }
  }

  // The reply to method with the given string or int parameter.
  CStr Call(const char* method, const char* name = nullptr, const char* text = nullptr, int32_t number = 0) {
    ZXRMethodCall call(method);
    call.AddIntParam("objectHandle", handle);
    if (name != nullptr && text != nullptr) call.AddParam(name, text);
    if (name != nullptr && text == nullptr) call.AddIntParam(name, number);
    call.Finish();
    return dispatcher.HandleRequestXml(nullptr, call.GetText().c_str());
  }
  std::string ReturnText(const CStr& reply) {
    ZXRMethodResponse response;
    response.Deserialize(reply.c_str());
    return Str(response.GetStringParam("return"));
  }

  ZXRDispatcher dispatcher;
  ZorvikLogger* reader;
  int32_t handle = 0;
};

TEST_F(ZorvikLoggerWireTest, ReadingMethodsAnswerInReturn) {
  {
    ZXRMethodResponse response;
    response.Deserialize(Call("logger.GetLastModifiedTime").c_str());
    EXPECT_EQ(ZXRValue::IntFromValueXml(response.GetElementForParamByName("return")), 0);
  }
  EXPECT_EQ(ReturnText(Call("logger.LoadBackupLog")), "<backupLog></backupLog>");

  const uint32_t id = logger.StartBackupLog();
  logger.LogOperation(id, 2, "bkt", "a,b", 10, 10, kNow, 1, "OK", "");
  logger.LogOperation(0, 3, "bkt", "<daily>", 10, 10, kNow, 1, "OK", "");
  logger.FinishBackupLog(id, static_cast<uint32_t>(kNow), 5, "bkt", 1, 10, 1, 10, 0, "COMPLETE", "Job & co");
  logger.Flush();

  EXPECT_EQ(ReturnText(Call("logger.LoadBackupLog")),
            "<backupLog><entry backupID='" + std::to_string(id) + "' startTime='1710504000' duration='5' "
            "bucket='bkt' totalFileCount='1' totalBackupSize='10' backupFileCount='1' backupFileSize='10' "
            "errorCount='0' result='COMPLETE' jobName='Job &amp; co' /></backupLog>");

  const std::string backupOps = ReturnText(Call("logger.LoadBackupOperationLog", "backupJobID", nullptr,
                                                static_cast<int32_t>(id)));
  ParsedXml parsed(backupOps.c_str());
  OperationInfoList ops;
  ops.ReadXML(*parsed.Root());
  ASSERT_EQ(ops.GetCount(), 1);
  EXPECT_STREQ(ops.GetHead()->remotePath, "a,b");

  const std::string daily = ReturnText(Call("logger.LoadOperationLog", "filename", DailyName(kNow).c_str()));
  EXPECT_NE(daily.find("remotePath='&lt;daily>'"), std::string::npos) << daily;
  EXPECT_EQ(ReturnText(Call("logger.LoadOperationLog", "filename", "../logs/backuplog.csv")),
            "<operationLog></operationLog>");

  const std::string files = ReturnText(Call("logger.EnumerateOperationLogFiles"));
  EXPECT_EQ(files.rfind("<foundFiles><foundFile fileName='" + DailyName(kNow) + "' ", 0), 0u) << files;
  EXPECT_EQ(files.find("backup-"), std::string::npos);
}

TEST_F(ZorvikLoggerWireTest, UnknownMethodIsRefused) {
  const ZVException e = CaughtFrom([&] { Call("logger.Format"); });
  EXPECT_EQ(e.GetCode(), ZVCode::xMethodNotFound);
  EXPECT_EQ(Str(e.GetErrorDetails()), "Method logger.Format not recognized.");
  EXPECT_EQ(Str(e.GetOrigin().function), "ZorvikLogger::HandleMethodCall");
}

TEST_F(ZorvikLoggerWireTest, DeleteRemovesTheObject) {
  Call("logger.Delete");
  reader = nullptr;  // deleted by the dispatcher
  EXPECT_EQ(dispatcher.LookupCallable(handle), nullptr);
  EXPECT_EQ(CaughtFrom([&] { Call("logger.GetLastModifiedTime"); }).GetCode(), ZVCode::xBadObjectHandle);
}

}  // namespace
