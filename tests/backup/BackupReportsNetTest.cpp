// Backup reports and backup events against the stand-in for the maker's
// report and event services: the sending loop's attempts, waits and cancel,
// the attached log, the encoding of the query, the masking of the ticket,
// and event documents that Python's json module must accept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "MakerTestServers.h"
#include "backup/BackupReports.h"
#include "backup/BlockBackupManager.h"
#include "core/ZorvikSystemInfo.h"
#include "support/CaughtException.h"
#include "support/RecordingManagerEvents.h"
#include "support/ZorvikTempFolder.h"

namespace {

constexpr const char* kTicket = "TICKET-7f3a9c";

// The report and event hosts point at a session for the scope.
class ReportSession {
 public:
  ReportSession() : session("reports", std::string("{\"ticket\":\"") + kTicket + "\"}") {
    BackupUtil::SetReportHost(session.Host());
    BackupUtil::SetEventHost(session.Host());
  }
  ~ReportSession() {
    BackupUtil::SetReportHost(CStr(BackupUtil::kDefaultReportHost));
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
  }
  MakerSession session;
};

// Waits that return at once and count themselves.
struct RecordedWaits {
  std::vector<uint32_t> waits;
  BackupUtil::ReportWait Wait() {
    return [this](ZorvikSemaphore*, uint32_t ms) {
      waits.push_back(ms);
      return false;
    };
  }
};

BackupUtil::BackupReport SampleReport(const ZorvikTempFolder& cache) {
  BackupUtil::BackupReport report;
  report.bucketName = "disk one";
  report.jobName = "nightly & more";
  report.cacheDirectory = cache.Path();
  report.loginTicket = kTicket;
  report.startTime = 1700000000;
  report.duration = 61;
  report.totalFiles = 12;
  report.totalBytes = 5000000000LL;
  report.newFiles = 2;
  report.newBytes = 4096;
  report.errors = 0;
  report.result = "Success";
  report.computerName = "";
  return report;
}

TEST(BackupReportNet, ARefusingServerGetsFourAttemptsThreeWaitsAndOneReport) {
  REQUIRE_MAKER_SERVERS();
  for (int32_t level : {3, 5}) {
    SCOPED_TRACE(level);
    ReportSession reports;
    reports.session.AddFaults("[{\"status\":500},{\"status\":500},{\"status\":500},{\"status\":500}]");
    ZorvikTempFolder cache;
    mkdir(cache.Join("logs").c_str(), 0700);
    cache.WriteFile("logs/backup-7.csv", "time,file\n1,a.txt\n");
    BackupUtil::BackupReport report = SampleReport(cache);
    report.attachLog = true;
    report.logID = 7;
    ZorvikSemaphore cancel(0, 1);
    std::atomic<int32_t> cancelState{0};
    RecordedWaits waits;
    ScopedRecordingEvents events(level);

    BackupUtil::PrepareAndSubmitReport(report, &cancel, &cancelState, waits.Wait());

    const auto requests = reports.session.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const RecordedRequest& r : requests) {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.Resource(), "/services/submitbackupreport.ashx");
      EXPECT_EQ(r.body.substr(0, 2), "PK");  // the zipped log
    }
    EXPECT_EQ(waits.waits, (std::vector<uint32_t>{5000, 5000, 5000}));
    EXPECT_FALSE(PathExists(cache.Join("logs/backup-7.csv.zip")));
    EXPECT_TRUE(PathExists(cache.Join("logs/backup-7.csv")));

    const auto reported = events.events().Reports();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].message, "Error while submitting backup report");
    EXPECT_EQ(reported[0].code, ZVCode::xHTTPBadResult);
    if (level == 3) {
      EXPECT_TRUE(events.events().Lines().empty());
    }
    for (const std::string& line : events.events().Lines()) EXPECT_EQ(line.find(kTicket), std::string::npos) << line;
    EXPECT_EQ(reported[0].details.find(kTicket), std::string::npos);
  }
}

TEST(BackupReportNet, ACancelledRunSendsNothingAndDeletesTheZip) {
  REQUIRE_MAKER_SERVERS();
  ReportSession reports;
  ZorvikTempFolder cache;
  mkdir(cache.Join("logs").c_str(), 0700);
  cache.WriteFile("logs/backup-3.csv", "x\n");
  BackupUtil::BackupReport report = SampleReport(cache);
  report.attachLog = true;
  report.logID = 3;
  std::atomic<int32_t> cancelState{1};
  RecordedWaits waits;

  BackupUtil::PrepareAndSubmitReport(report, nullptr, &cancelState, waits.Wait());

  EXPECT_TRUE(reports.session.Requests().empty());
  EXPECT_TRUE(waits.waits.empty());
  EXPECT_FALSE(PathExists(cache.Join("logs/backup-3.csv.zip")));
}

TEST(BackupReportNet, QueryIsPercentEncodedAndARunWithoutNewWorkSendsNoBody) {
  REQUIRE_MAKER_SERVERS();
  ReportSession reports;
  ZorvikTempFolder cache;
  BackupUtil::BackupReport report = SampleReport(cache);
  report.attachLog = true;  // but nothing new and no errors: no log
  report.newFiles = 0;
  std::atomic<int32_t> cancelState{0};
  RecordedWaits waits;

  BackupUtil::PrepareAndSubmitReport(report, nullptr, &cancelState, waits.Wait());

  const auto requests = reports.session.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(waits.waits.empty());
  const RecordedRequest& r = requests[0];
  EXPECT_TRUE(r.body.empty());
  EXPECT_NE(r.path.find("&jobname=nightly%20%26%20more&"), std::string::npos) << r.path;
  EXPECT_NE(r.path.find("&bucketname=disk%20one&"), std::string::npos) << r.path;
  EXPECT_EQ(r.Param("loginticket"), kTicket);
  EXPECT_EQ(r.Param("jobname"), "nightly & more");
  EXPECT_EQ(r.Param("computername"), std::string(GetComputerNameUTF8().View()));
  EXPECT_EQ(r.Param("starttime"), "1700000000");
  EXPECT_EQ(r.Param("totalbytes"), "5000000000");
  EXPECT_EQ(r.Param("totalnewfiles"), "0");
  EXPECT_EQ(r.Param("result"), "Success");
}

TEST(BackupReportNet, AnAttachedLogNeedsALogID) {
  REQUIRE_MAKER_SERVERS();
  ReportSession reports;
  ZorvikTempFolder cache;
  BackupUtil::BackupReport report = SampleReport(cache);
  report.attachLog = true;
  report.newFiles = 0;
  report.errors = 2;
  report.logID = 0;
  std::atomic<int32_t> cancelState{0};
  const ZVException e = CaughtFrom([&] { BackupUtil::PrepareAndSubmitReport(report, nullptr, &cancelState); });
  EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(e.GetErrorDetails(), CStr("usedBackupID != 0"));
  EXPECT_TRUE(reports.session.Requests().empty());
}

// The text of a string member of a flat JSON document ("" when absent).
std::string Member(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const size_t start = json.find(key);
  if (start == std::string::npos) return std::string();
  return json.substr(start + key.size(), json.find('"', start + key.size()) - start - key.size());
}

TEST(BackupEventNet, EventsOfOneOperationShareTheirIdAndParseWhateverTheyCarry) {
  REQUIRE_MAKER_SERVERS();
  ReportSession reports;
  BlockBackupManager vault;
  vault.vaultGUID = "VAULT123";
  vault.eventSettings = [] {
    VaultEventSettings s;
    s.loginTicket = kTicket;
    s.bucketName = "disk \"one\"";
    s.machineID = "0123abcd";
    return s;
  };
  auto config = std::make_unique<BackupJobConfig>();
  config->jobName.SetValue("job \"quoted\" \\ name");
  BackupOperationRunBackup run(std::move(config));

  vault.NotifyOperationEvent(run, run.jobConfig.get(), "backup", "started", CStr());
  const ZVException failure(ZVCode::xFileNotFound, __FILE__, __LINE__, "Test", "xFileNotFound", nullptr,
                            CStr("C:\\path \"x\"\nnext\tline"));
  vault.NotifyOperationEvent(run, run.jobConfig.get(), "backup", "failed", run.FormatErrorJSON(failure));
  vault.NotifyOperationEvent(run, "restore", "success", CStr("not json"));

  const auto requests = reports.session.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const RecordedRequest& r : requests) {
    EXPECT_EQ(r.note, "json") << r.body;
    EXPECT_EQ(r.Resource(), "/api/event");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
  }
  EXPECT_EQ(requests[0].Param("tag"), "backup");
  EXPECT_EQ(requests[0].Param("message"), "started");
  EXPECT_EQ(requests[1].Param("message"), "failed");

  const std::string uuid = Member(requests[0].body, "uuid");
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(Member(requests[1].body, "uuid"), uuid);
  EXPECT_EQ(Member(requests[0].body, "loginticket"), kTicket);
  EXPECT_EQ(Member(requests[0].body, "backup_guid"), "VAULT123");
  EXPECT_EQ(Member(requests[0].body, "computer_name"), "");

  // "started" has no details; the failure's details end the document.
  EXPECT_EQ(requests[0].body.find("_result"), std::string::npos);
  EXPECT_EQ(requests[0].body.rfind(",\"timestamp\":"), requests[0].body.find(",\"timestamp\":"));
  const std::string ending = ",\"backup_result\":{\"error_code\":\"xFileNotFound\",\"error_details\":"
                             "\"C:\\\\path \\\"x\\\"\\nnext\\tline\"}}";
  EXPECT_EQ(requests[1].body.substr(requests[1].body.size() - ending.size()), ending) << requests[1].body;
  EXPECT_NE(requests[1].body.find("\"retention_period\":95,\"backup_schedule\":"), std::string::npos);
  // Details that are not JSON are left out rather than break the document.
  EXPECT_EQ(requests[2].body.find("_result"), std::string::npos);
  EXPECT_NE(requests[2].body.find("\"backup_job_name\":\"\",\"retention_period\":0,\"backup_schedule\":-1,"
                                  "\"backup_job_config_count\":1"),
            std::string::npos);
}

TEST(BackupEventNet, AnUnreachableEventServiceIsOnlyTraced) {
  ScopedRecordingEvents events(3);
  BackupUtil::SetEventHost(CStr("127.0.0.1:1"));
  NotifyBackupEvent(CStr(), CStr("/api/event?tag=backup&message=started"), CStr("{}"), 2);
  BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
  const auto lines = events.events().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("NotifyBackupEvent: Failed to send notification to server: ", 0), 0u) << lines[0];
  EXPECT_TRUE(events.events().Reports().empty());
}

}  // namespace
