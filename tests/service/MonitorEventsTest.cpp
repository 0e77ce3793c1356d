// The monitor's side of "GetEvents": reading event elements into the proxy's
// queue, handing them to the application's sink, and the poll itself over a
// scripted transport. The event texts are written as the service sends them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "core/ZVErrorCodes.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRException.h"
#include "service/ZProxiedEventQueue.h"
#include "service/ZVManagerMonitorData.h"
#include "service/ZVManagerProxy.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "tests/service/ManagerProxyTestSupport.h"

namespace {

// Every sink call as one line; optionally throws on the calls of one type.
class EventLog : public ZorvikManagerEvents {
 public:
  std::vector<std::string> calls;
  std::string throwOn;
  std::function<void()> onDebugPrint;

  void OnDebugPrint(const CStr& line) override {
    Add("debugPrint:" + S(line));
    if (onDebugPrint) onDebugPrint();
  }
  void OnConfigurationChanged() override { Add("configurationChanged"); }
  void OnClearException(uint32_t id) override { Add("clearException:" + std::to_string(id)); }
  void OnException(int severity, const ZVException& e, const CStr& message) override {
    Add("exception:" + std::to_string(severity) + "," + std::to_string(e.GetCode()) + "," + S(message));
  }
  void OnBackupFileList(BackupThreadSearchData* search, DeletedFileList* deleted, int32_t bucketID,
                        int32_t backupJobID, int32_t notifyParam) override {
    std::string line = "backupFileList:" + std::to_string(bucketID) + "," + std::to_string(backupJobID) + "," +
                       std::to_string(notifyParam) + ",files=" + std::to_string(search->GetFileCount());
    line += ",deleted=" + std::to_string(deleted->GetCount()) + "@" + std::to_string(deleted->bucketID) + "/" +
            std::to_string(deleted->backupJobID);
    if (search->GetFileCount() > 0) line += "," + std::string(search->GetFiles().GetHead()->filename);
    Add(line);
  }
  void OnMapDrive(const CStr& skipPrefix, int32_t port, const CStr& localPath, bool localhost) override {
    Add("mapDrive:" + S(skipPrefix) + "," + std::to_string(port) + "," + S(localPath) + "," + (localhost ? "1" : "0"));
  }
  void OnUnmapDrive(const CStr& path) override { Add("unmapDrive:" + S(path)); }
  void OnFileSync(const CStr& path, int32_t fse, int32_t fso) override {
    Add("fileSync:" + S(path) + "," + std::to_string(fse) + "," + std::to_string(fso));
  }
  void OnRefreshSyncFolderIcon(const CStr& path) override { Add("refreshSyncFolderIcon:" + S(path)); }
  void OnMoveToTrashOrDelete(const CStr& path) override { Add("moveToTrashOrDelete:" + S(path)); }
  void OnShowConfiguration(int32_t sc) override { Add("showConfiguration:" + std::to_string(sc)); }

 private:
  static std::string S(const CStr& text) { return std::string(text.c_str(), text.Length()); }
  void Add(const std::string& line) {
    calls.push_back(line);
    if (!throwOn.empty() && line.rfind(throwOn, 0) == 0) {
      throwOn.clear();  // once
      throw ZVException(ZVCode::xFailed, __FILE__, __LINE__, "Sink", "xFailed", nullptr, CStr("sink failed"));
    }
  }
};

std::string Event(const std::string& type, const std::string& content) {
  return "<event type=\"" + type + "\">" + content + "</event>";
}

// The exception travels as code 19 "xFileNotFound".
std::string ExceptionEvent(int severity, const std::string& description) {
  ZVException e(ZVCode::xFileNotFound, "file.cpp", 7, "Reader", "xFileNotFound", nullptr, CStr("gone"));
  const CStr xml = SerializeExceptionXml(e);
  return Event("exception", "<type>" + std::to_string(severity) + "</type>" + std::string(xml.c_str()) +
                                "<description>" + description + "</description>");
}

std::string BackupFileListEvent() {
  BackupThreadSearchData search(0, nullptr);
  search.AddFile("/srv/a", "/a", "report.txt", 5, 100, 1, false);
  DeletedFileList deleted;
  deleted.bucketID = 4;
  deleted.backupJobID = 6;
  deleted.AddFile("/srv/a/old.txt", false);
  deleted.AddFile("/srv/a/gone", true);
  CStr content("<backupFileList bucketId=\"4\" backupJobId=\"6\" notifyParam=\"9\">");
  search.SaveToXML(content);
  deleted.ToXML(content);
  content.Append("</backupFileList>");
  return Event("backupFileList", content.c_str());
}

// Reads the events text as the value of a reply's "events" parameter.
bool Read(ZProxiedEventQueue& queue, const std::string& events) {
  ZXMLDocument document;
  EXPECT_EQ(1, document.Parse(("<value>" + events + "</value>").c_str(), false));
  return queue.ReadEvents(document.GetRoot());
}

std::vector<std::string> Dispatched(ZProxiedEventQueue& queue, EventLog& sink) {
  sink.calls.clear();
  queue.Dispatch(sink);
  EXPECT_EQ(0, queue.GetCount());
  return sink.calls;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

struct ReadCase {
  const char* name;
  std::string events;
  std::vector<std::string> delivered;
  std::string trace;  // a trace line the reading writes at level 4, or empty
};

std::vector<ReadCase> ReadCases() {
  return {
      {"every type with its fields",
       Event("debugPrint", "line &amp; more") + Event("configurationChanged", "") + Event("clearException", "42") +
           ExceptionEvent(1, "Backup failed") + BackupFileListEvent() +
           Event("mapDrive",
                 "<mapping skipPrefix=\"/disk/3\" port=\"8081\" localPath=\"/mnt/z\" localhostDriveMapping=\"1\" />") +
           Event("unmapDrive", "/mnt/z") + Event("fileSync", "<sync path=\"/s/a.txt\" fse=\"2\" fso=\"1\" />") +
           Event("refreshSyncFolderIcon", "<sync path=\"/s\" />") +
           Event("moveToTrashOrDelete", "<data path=\"/s/b.txt\" />") +
           Event("showConfiguration", "<configuration sc=\"3\" />"),
       {"debugPrint:line & more", "configurationChanged", "clearException:42", "exception:1,19,Backup failed",
        "backupFileList:4,6,9,files=1,deleted=2@4/6,report.txt", "mapDrive:/disk/3,8081,/mnt/z,1", "unmapDrive:/mnt/z",
        "fileSync:/s/a.txt,2,1", "refreshSyncFolderIcon:/s", "moveToTrashOrDelete:/s/b.txt", "showConfiguration:3"},
       ""},
      {"defaults of missing attributes",
       Event("showConfiguration", "<configuration />") + Event("fileSync", "<sync path=\"/p\" />") +
           Event("mapDrive", "<mapping localhostDriveMapping=\"2\" />"),
       {"showConfiguration:1", "fileSync:/p,0,0", "mapDrive:,0,,0"},
       ""},
      {"names differing in case are unknown; neighbours keep their order",
       Event("debugPrint", "one") + Event("DebugPrint", "two") + Event("debugprint ", "x") + Event("debugPrint", "three"),
       {"debugPrint:one", "debugPrint:three"},
       "Unknown service event type received: DebugPrint"},
      {"attribute and child names ignore case",
       "<event TYPE=\"mapDrive\"><MAPPING PORT=\"1\" /></event>",
       {"mapDrive:,1,,0"},
       ""},
      {"an exception without description is skipped, reading goes on",
       Event("debugPrint", "before") + Event("exception", "<type>2</type><exception/>") + Event("debugPrint", "after"),
       {"debugPrint:before", "debugPrint:after"},
       "Invalid exception from service; description missing."},
      {"an exception without type is named first",
       Event("exception", "<description>d</description>") + ExceptionEvent(0, "ok"),
       {"exception:0,19,ok"},
       "Invalid exception from service; type missing."},
      {"an exception whose exception does not read is skipped",
       Event("exception", "<type>2</type><exception><params/></exception><description>d</description>") +
           Event("debugPrint", "after"),
       {"debugPrint:after"},
       "Invalid exception event from service"},
      {"types without the child they need are skipped",
       Event("mapDrive", "") + Event("fileSync", "") + Event("refreshSyncFolderIcon", "") +
           Event("moveToTrashOrDelete", "") + Event("showConfiguration", "") +
           Event("backupFileList", "<backupFileList bucketId=\"1\"><deletedFileList /></backupFileList>") +
           Event("unmapDrive", "/mnt/y"),
       {"unmapDrive:/mnt/y"},
       "Invalid backupFileList event from service; backupThreadSearchData missing."},
      {"an element without a type", "<event>text</event>" + Event("clearException", "7"), {"clearException:7"}, ""},
  };
}

}  // namespace

TEST(MonitorEvents, ReadingTable) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    TraceLevelScope level(4);
    RecordingEventSink trace;
    ZProxiedEventQueue queue;
    EXPECT_EQ(!c.delivered.empty(), Read(queue, c.events));
    EventLog sink;
    EXPECT_EQ(c.delivered, Dispatched(queue, sink));
    if (!c.trace.empty()) {
      std::vector<std::string> lines = trace.lines();
      for (const auto& report : trace.reports()) lines.push_back(report.message);
      EXPECT_TRUE(HasLine(lines, c.trace)) << c.trace;
    }
  }
}

TEST(MonitorEvents, UnknownTypesAreTracedOnlyAboveLevelThree) {
  TraceLevelScope level(3);
  RecordingEventSink trace;
  ZProxiedEventQueue queue;
  EXPECT_FALSE(Read(queue, Event("DebugPrint", "x")));
  EXPECT_TRUE(trace.lines().empty());
}

TEST(MonitorEvents, EmptyReplyStillAnswersForEventsOfAnEarlierPoll) {
  ZProxiedEventQueue queue;
  EXPECT_FALSE(Read(queue, ""));
  EXPECT_TRUE(Read(queue, Event("debugPrint", "a")));
  EXPECT_TRUE(Read(queue, ""));
  EXPECT_TRUE(queue.ReadEvents(nullptr));
  EventLog sink;
  EXPECT_EQ(std::vector<std::string>{"debugPrint:a"}, Dispatched(queue, sink));
  EXPECT_FALSE(Read(queue, ""));
}

TEST(MonitorEvents, OneConfigurationChangePerPass) {
  ZProxiedEventQueue queue;
  EventLog sink;
  Read(queue, Event("configurationChanged", "") + Event("debugPrint", "x") + Event("configurationChanged", ""));
  EXPECT_EQ((std::vector<std::string>{"configurationChanged", "debugPrint:x"}), Dispatched(queue, sink));
  Read(queue, Event("configurationChanged", ""));
  EXPECT_EQ(std::vector<std::string>{"configurationChanged"}, Dispatched(queue, sink));
}

TEST(MonitorEvents, ThrowingSinkIsReportedAndTheRestStillArrives) {
  TraceLevelScope level(2);
  RecordingEventSink trace;
  ZProxiedEventQueue queue;
  EventLog sink;
  sink.throwOn = "debugPrint";
  Read(queue, Event("debugPrint", "first") + ExceptionEvent(2, "e") + Event("unmapDrive", "/mnt/q"));
  EXPECT_EQ((std::vector<std::string>{"debugPrint:first", "exception:2,19,e", "unmapDrive:/mnt/q"}),
            Dispatched(queue, sink));
  const auto reports = trace.reports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(ZVCode::xFailed, reports[0].code);
  EXPECT_EQ("Error", reports[0].message);
  EXPECT_TRUE(HasLine(reports[0].frames, "ZVManagerProxy::DispatchPendingEvents"));
}

TEST(MonitorEvents, NestedDispatchFromAHandlerReturnsAtOnce) {
  ZProxiedEventQueue queue;
  EventLog sink;
  int nested = 0;
  sink.onDebugPrint = [&] {
    ++nested;
    queue.Dispatch(sink);  // a modal loop opened by a handler
  };
  Read(queue, Event("debugPrint", "a") + Event("debugPrint", "b"));
  EXPECT_EQ((std::vector<std::string>{"debugPrint:a", "debugPrint:b"}), Dispatched(queue, sink));
  EXPECT_EQ(2, nested);
  // The flag is down again after the pass.
  sink.onDebugPrint = nullptr;
  Read(queue, Event("debugPrint", "c"));
  EXPECT_EQ(std::vector<std::string>{"debugPrint:c"}, Dispatched(queue, sink));
}

TEST(MonitorEvents, UndispatchedEventsAreBoundedOldestDropped) {
  TraceLevelScope level(2);
  RecordingEventSink trace;
  ZProxiedEventQueue queue;
  std::string events;
  for (int i = 0; i < ZProxiedEventQueue::kMaxEvents + 3; ++i) events += Event("clearException", std::to_string(i));
  Read(queue, events);
  EXPECT_EQ(ZProxiedEventQueue::kMaxEvents, queue.GetCount());
  EXPECT_EQ(1u, trace.lines().size());
  EventLog sink;
  const auto calls = Dispatched(queue, sink);
  EXPECT_EQ("clearException:3", calls.front());
  EXPECT_EQ("clearException:" + std::to_string(ZProxiedEventQueue::kMaxEvents + 2), calls.back());
}

// The poll over a scripted transport.
class PollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport_ = new RecordingTransport();
    SetTransport(transport_);
    transport_->AnswerWith(ReplyText(IntParam("objectHandle", 12)));
    proxy_.reset(new ZVManagerProxy(&sink_));
    proxy_->Retain();
    transport_->Clear();
  }
  void TearDown() override {
    proxy_.reset();
    SetTransport(nullptr);
  }

  EventLog sink_;
  RecordingTransport* transport_ = nullptr;
  std::unique_ptr<ZVManagerProxy> proxy_;
};

TEST_F(PollTest, SendsHandleAndLoggerTimeAndQueuesTheEvents) {
  transport_->AnswerWith(ReplyText(Param("events", Event("debugPrint", "hi") + Event("configurationChanged", ""))));
  int64_t loggerTime = int64_t{1} << 33;
  ZVManagerMonitorData snapshot;
  EXPECT_TRUE(proxy_->PollForEvents(loggerTime, &snapshot));
  ASSERT_EQ(1u, transport_->Calls().size());
  EXPECT_EQ("GetEvents(optionalManagerHandle:int=12,lastLoggerModifiedTime:string=_i8:8589934592)",
            transport_->Signatures()[0]);
  EXPECT_EQ(60, transport_->Calls()[0].timeout);
  EXPECT_EQ(int64_t{1} << 33, loggerTime);
  proxy_->DispatchPendingEvents();
  EXPECT_EQ((std::vector<std::string>{"debugPrint:hi", "configurationChanged"}), sink_.calls);
}

TEST_F(PollTest, FailuresCarryThePollsFrameAndQueueNothing) {
  int64_t loggerTime = 5;
  transport_->AnswerWith(ReplyText(IntParam("other", 1)));
  ZVException e = CaughtFrom([&] { proxy_->PollForEvents(loggerTime, nullptr); });
  EXPECT_EQ(ZVCode::xXMLParseFailed, e.GetCode());
  bool framed = false;
  for (const ZVException::StackFrame* f = &e.GetOrigin(); f != nullptr; f = f->next.get()) {
    framed = framed || f->function == "ZVManagerProxy::PollForEvents";
  }
  EXPECT_TRUE(framed);
  transport_->FailWith(ZVCode::xServiceTransport);
  EXPECT_EQ(ZVCode::xServiceTransport, CaughtFrom([&] { proxy_->PollForEvents(loggerTime, nullptr); }).GetCode());
  proxy_->DispatchPendingEvents();
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(5, loggerTime);
}

TEST_F(PollTest, UnconfiguredServiceRefillsTheFlagsAndKeepsTheLoggerTime) {
  transport_->AnswerWith(ReplyText(
      Param("events", "") +
      Param("data", "<struct><member><name>isActive</name><value><boolean>1</boolean></value></member>"
                    "<member><name>isConfigured</name><value><boolean>0</boolean></value></member>"
                    "<member><name>isOnline</name><value><boolean>0</boolean></value></member></struct>")));
  int64_t loggerTime = 77;
  ZVManagerMonitorData snapshot;
  EXPECT_FALSE(proxy_->PollForEvents(loggerTime, &snapshot));
  EXPECT_TRUE(snapshot.isActive);
  EXPECT_FALSE(snapshot.isConfigured);
  EXPECT_FALSE(snapshot.isOnline);
  EXPECT_EQ(0, snapshot.operationReports.GetCount());
  EXPECT_EQ(77, loggerTime);
}

TEST_F(PollTest, UndispatchedEventsDieWithTheProxy) {
  // Under ASan a leak of the queued exception would fail this test.
  transport_->AnswerWith(ReplyText(Param("events", ExceptionEvent(2, "left") + BackupFileListEvent())));
  int64_t loggerTime = 0;
  EXPECT_TRUE(proxy_->PollForEvents(loggerTime, nullptr));
  proxy_.reset();
}
