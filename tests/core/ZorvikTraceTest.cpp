#include "core/ZorvikTrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RecordingEventSink.h"

namespace {

std::vector<std::string> fileLines;
void RecordFile(const CStr& text) { fileLines.emplace_back(text.c_str(), text.Length()); }

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileLines.clear();
    SetTraceFileWriter(&RecordFile);
  }
  void TearDown() override { SetTraceFileWriter(nullptr); }
};

int evaluations = 0;
int Counted(int v) {
  ++evaluations;
  return v;
}

TEST_F(TraceTest, StatementsBelowTheLevelDoNotEvenFormat) {
  RecordingEventSink sink;
  TraceLevelScope level(3);
  evaluations = 0;
  ZTRACE(4, "x=%d", Counted(1));
  EXPECT_EQ(evaluations, 0);
  EXPECT_TRUE(sink.lines().empty());
  ZTRACE(3, "x=%d", Counted(2));
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(sink.lines(), std::vector<std::string>{"x=2\n"});
  EXPECT_TRUE(fileLines.empty());  // the file is written at level 5 only
}

TEST_F(TraceTest, VerboseLinesReachSinkAndFile) {
  RecordingEventSink sink;
  TraceLevelScope level(5);
  ZTRACE(5, "x=%d", 7);
  EXPECT_EQ(sink.lines(), std::vector<std::string>{"x=7\n"});
  EXPECT_EQ(fileLines, std::vector<std::string>{"x=7\n"});
}

TEST_F(TraceTest, NoSinkIsFine) {
  TraceLevelScope level(5);
  ZTRACE(1, "early start-up line");
  EXPECT_EQ(fileLines, std::vector<std::string>{"early start-up line\n"});
}

TEST_F(TraceTest, ExceptionsAreTracedOnceWhereRaisedAndQuietOrEmptyOnesNot) {
  RecordingEventSink sink;
  TraceLevelScope level(5);
  try {
    try {
      ZV_THROW(xFileNotFound, "gone %d", 1);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  } catch (const ZVException&) {
  }
  ZVException quiet(1, "f.cpp", 1, "F::G", "xFailed", nullptr, true, 0);
  // Nothing to say yet: a slot for a caught exception, the carrier of a
  // report.
  ZVException slot;
  ZVException carrier(ZVCode::xInvalidFilename);
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Warning Details", 0), 0u);
  EXPECT_NE(lines[0].find("Exception thrown\nException Code: xFileNotFound (19)\n"), std::string::npos);
  EXPECT_NE(lines[0].find("Detailed Message: gone 1\n"), std::string::npos);
}

// A sink that raises (and traces) while it is being called.
class ReentrantSink : public RecordingEventSink {
 public:
  void OnDebugPrint(const CStr& line) override {
    RecordingEventSink::OnDebugPrint(line);
    ZVException inner(83, "s.cpp", 1, "Sink::Print", "xDatabaseFailure");
    ZTRACE(1, "from inside the sink");
  }
};

TEST_F(TraceTest, ExceptionBuiltInsideASinkNeitherDeadlocksNorRecurses) {
  ReentrantSink sink;
  TraceLevelScope level(5);
  ZVException outer(19, "o.cpp", 1, "Outer::Run", "xFileNotFound");
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), 1u);  // the outer exception, once; nothing from inside the sink
  EXPECT_NE(lines[0].find("xFileNotFound"), std::string::npos);
}

class RecordingServiceReport : public IZVServiceExceptionReport {
 public:
  void ReportServiceException(int severity, const ZVException& e, const CStr& message) override {
    reports.push_back(std::to_string(severity) + " " + e.GetCodeString().c_str() + " " + message.c_str());
  }
  std::vector<std::string> reports;
};

TEST_F(TraceTest, ReportReachesManagerSinkServiceReportAndFile) {
  RecordingEventSink managerSink;
  ZorvikProcessSinks::SetApplicationEvents(nullptr);  // a service: no application object
  ZorvikProcessSinks::SetManagerEvents(&managerSink);
  RecordingServiceReport service;
  ZorvikProcessSinks::SetServiceReport(&service);
  {
    TraceLevelScope level(5);
    const ZVException e(90, "b.cpp", 5, "Bucket::Open", "xBucketNotFound", nullptr, true, 0);
    ZREPORT(2, 2, e, "Cannot open %s", "disk");
  }
  ZorvikProcessSinks::SetServiceReport(nullptr);
  ZorvikProcessSinks::SetManagerEvents(nullptr);

  const auto reports = managerSink.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].severity, 2);
  EXPECT_EQ(reports[0].code, 90);
  EXPECT_EQ(reports[0].message, "Cannot open disk");
  EXPECT_EQ(service.reports, std::vector<std::string>{"2 xBucketNotFound Cannot open disk"});
  ASSERT_EQ(fileLines.size(), 1u);
  EXPECT_EQ(fileLines[0].rfind("Error Details", 0), 0u);
}

TEST_F(TraceTest, ApplicationSinkWinsOverManagerSink) {
  RecordingEventSink managerSink;
  ZorvikProcessSinks::SetApplicationEvents(nullptr);
  ZorvikProcessSinks::SetManagerEvents(&managerSink);
  {
    RecordingEventSink app;
    ZTRACE(1, "to the app");
    EXPECT_EQ(app.lines().size(), 1u);
  }
  ZTRACE(1, "to the manager");
  ZorvikProcessSinks::SetManagerEvents(nullptr);
  EXPECT_EQ(managerSink.lines(), std::vector<std::string>{"to the manager\n"});
}

}  // namespace
