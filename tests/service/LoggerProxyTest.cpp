// The monitor's logger proxy: its calls and readers against golden reply
// texts, the service's own logger behind an in-process dispatcher, and a
// port where nothing listens.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ZVErrorCodes.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRException.h"
#include "core/ZorvikLogger.h"
#include "net/ZXRHTTPTransport.h"
#include "net/ZorvikOnlineCheck.h"
#include "service/ZVLoggerProxy.h"
#include "support/CaughtException.h"
#include "support/ClosedPort.h"
#include "support/RecordingEventSink.h"
#include "support/ScopedTempFolder.h"
#include "tests/service/ManagerProxyTestSupport.h"

namespace {

const std::string H = "objectHandle:int=8";

class LoggerProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport_ = new RecordingTransport();
    SetTransport(transport_);
    transport_->AnswerWith(ReplyText(IntParam("objectHandle", 8)));
    proxy_.reset(ZVLoggerProxy::Create());
  }
  void TearDown() override {
    proxy_.reset();
    SetTransport(nullptr);
  }
  void AnswerReturn(const std::string& text) {
    CStr encoded = XMLEncode(text.c_str());
    transport_->AnswerWith(ReplyText(StringParam("return", encoded.c_str())));
  }

  RecordingTransport* transport_ = nullptr;
  std::unique_ptr<ZVLoggerProxy> proxy_;
};

bool HasFrame(const ZVException& e, const char* function) {
  for (const ZVException::StackFrame* f = &e.GetOrigin(); f != nullptr; f = f->next.get()) {
    if (f->function == function) return true;
  }
  return false;
}

}  // namespace

TEST_F(LoggerProxyTest, CallsCarryTheHandleAndTheirParameters) {
  EXPECT_EQ(8, proxy_->GetObjectHandle());
  AnswerReturn("<operationLog><info opType='3' remotePath='/a' /></operationLog>");
  std::unique_ptr<OperationInfoList> daily(proxy_->LoadOperationLog("daily-20180215.csv"));
  ASSERT_EQ(1, daily->GetCount());
  EXPECT_STREQ("/a", daily->GetHead()->remotePath);
  std::unique_ptr<OperationInfoList> backup(proxy_->LoadBackupOperationLog(1518696000));
  EXPECT_EQ(1, backup->GetCount());
  transport_->AnswerWith(ReplyText(IntParam("return", 1518696000)));
  EXPECT_EQ(1518696000, proxy_->GetLastModifiedTime());
  proxy_.reset();
  const std::vector<std::string> expected = {
      "logger.Create()",
      "logger.LoadOperationLog(" + H + ",filename:string=daily-20180215.csv)",
      "logger.LoadBackupOperationLog(" + H + ",backupJobID:int=1518696000)",
      "logger.GetLastModifiedTime(" + H + ")",
      "logger.Delete(" + H + ")",
  };
  EXPECT_EQ(expected, transport_->Signatures());
  for (const auto& sent : transport_->Calls()) EXPECT_EQ(60, sent.timeout);
}

TEST_F(LoggerProxyTest, BackupLogEntriesReadWithTheirDefaults) {
  const std::string longBucket(200, 'b');
  AnswerReturn("<backupLog><entry backupID='7' startTime='1518696000' duration='12' bucket='Disk A' "
               "totalFileCount='3' totalBackupSize='123456789012' backupFileCount='2' backupFileSize='4096' "
               "errorCount='1' result='Success' jobName='Nightly' />"
               "<ENTRY BACKUPID='8' bucket='" + longBucket + "' /><other jobName='x' /></backupLog>");
  std::unique_ptr<BackupLogList> log(proxy_->LoadBackupLog());
  ASSERT_EQ(3, log->GetCount());
  const _BackupLog* first = log->GetHead();
  EXPECT_EQ(7, first->backupID);
  EXPECT_EQ(1518696000u, first->startTime);
  EXPECT_EQ(12, first->duration);
  EXPECT_STREQ("Disk A", first->bucket);
  EXPECT_EQ(123456789012, first->totalBackupSize);
  EXPECT_EQ(4096, first->backupFileSize);
  EXPECT_EQ(1, first->errorCount);
  EXPECT_STREQ("Nightly", first->jobName);
  const _BackupLog* second = log->Next(const_cast<_BackupLog*>(first));
  EXPECT_EQ(8, second->backupID);
  EXPECT_EQ(0, second->duration);
  EXPECT_EQ(0, second->errorCount);
  EXPECT_EQ(_BackupLog::kBucketSize - 1, std::string(second->bucket).size());
  EXPECT_STREQ("", log->GetTail()->bucket);
  EXPECT_STREQ("x", log->GetTail()->jobName);

  AnswerReturn("<backupLog />");
  std::unique_ptr<BackupLogList> empty(proxy_->LoadBackupLog());
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, empty->GetCount());
}

TEST_F(LoggerProxyTest, ReturnsThatDoNotParseNameTheMethod) {
  struct Case {
    std::function<void(ZVLoggerProxy&)> call;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[](ZVLoggerProxy& p) { delete p.LoadBackupLog(); }, "Unable to parse backup log: no element found"},
      {[](ZVLoggerProxy& p) { delete p.LoadOperationLog("x"); }, "Error parsing operation log: no element found"},
      {[](ZVLoggerProxy& p) { delete p.LoadBackupOperationLog(1); },
       "Error parsing backup operation log: no element found"},
      {[](ZVLoggerProxy& p) { delete p.EnumerateOperationLogFiles(); }, "Error parsing operation log: no element found"},
  };
  AnswerReturn("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ZVException e = CaughtFrom([&] { c.call(*proxy_); });
    EXPECT_EQ(ZVCode::xXMLParseFailed, e.GetCode());
    EXPECT_STREQ(c.message, e.GetErrorDetails().c_str());
  }
}

TEST_F(LoggerProxyTest, FailuresAsEachMethodTreatsThem) {
  TraceLevelScope level(4);
  RecordingEventSink sink;
  transport_->FailWith(ZVCode::xFailed);
  EXPECT_EQ(0, proxy_->GetLastModifiedTime());
  ASSERT_EQ(1u, sink.reports().size());
  EXPECT_EQ("XML-RPC error", sink.reports()[0].message);
  EXPECT_EQ(ZVCode::xFailed, CaughtFrom([&] { delete proxy_->LoadBackupLog(); }).GetCode());
  proxy_.reset();  // "logger.Delete" fails: reported, not thrown
  ASSERT_EQ(2u, sink.reports().size());
  EXPECT_EQ("Error", sink.reports()[1].message);
  const std::vector<std::string> frames = sink.reports()[1].frames;
  EXPECT_NE(frames.end(), std::find(frames.begin(), frames.end(), "ZVLoggerProxy::~ZVLoggerProxy"));

  // A fault of the service gets Create's frame; the rest passes unchanged.
  transport_->SetAnswer([](const ZXRMethodCall&, ZXRMethodResponse&) {
    throw ZXRException(SerializeExceptionXml(ZVException(ZVCode::xBadObjectHandle)).c_str());
  });
  ZVException fault = CaughtFrom([] { delete ZVLoggerProxy::Create(); });
  EXPECT_EQ(ZVCode::xBadObjectHandle, fault.GetCode());
  EXPECT_TRUE(HasFrame(fault, "ZVLoggerProxy::Create"));
  transport_->FailWith(ZVCode::xServiceTransport);
  ZVException transport = CaughtFrom([] { delete ZVLoggerProxy::Create(); });
  EXPECT_EQ(ZVCode::xServiceTransport, transport.GetCode());
  EXPECT_FALSE(HasFrame(transport, "ZVLoggerProxy::Create"));
}

namespace {

// The service side in-process: a dispatcher whose default target answers
// "logger.Create" with the handle of a registered logger, the rest going to
// the logger by its handle.
class LoggerService : public ZXRCallable {
 public:
  explicit LoggerService(ZorvikLogger* logger) : logger_(logger) {}
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    if (call.GetMethodName() != "logger.Create") ZV_THROW(xMethodNotFound, "%s", call.GetMethodName().c_str());
    response.AddIntParam("objectHandle", dispatcher.RegisterCallable(logger_));
  }

 private:
  ZorvikLogger* logger_;
};

class DispatcherTransport : public ZXRTransport {
 public:
  DispatcherTransport(ZXRDispatcher& dispatcher, ZXRCallable& target) : dispatcher_(dispatcher), target_(target) {}
  void Perform(ZXRMethodCall& call, ZXRMethodResponse& response, int32_t) override {
    const CStr reply = dispatcher_.HandleRequestXml(&target_, call.GetText().c_str());
    response.Deserialize(reply.c_str());
    RaiseFault(response);
  }

 private:
  ZXRDispatcher& dispatcher_;
  ZXRCallable& target_;
};

}  // namespace

TEST(LoggerProxyService, ListsAndReadsTheServicesLogs) {
  ScopedTempFolder folder;
  int64_t now = 1518696000;  // 2018-02-15, noon UTC
  ZorvikLogger* logger = new ZorvikLogger(ZorvikLogger::kKeepForever, [&now] { return now; });
  logger->SetLogDirectory(CStr(folder.Path().string().c_str()));
  ZXRDispatcher dispatcher;
  LoggerService service(logger);
  SetTransport(new DispatcherTransport(dispatcher, service));
  {
    std::unique_ptr<ZVLoggerProxy> proxy(ZVLoggerProxy::Create());
    std::unique_ptr<BackupLogList> none(proxy->LoadBackupLog());
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, none->GetCount());

    logger->LogOperation(0, 1, "Disk", "/a.txt", 5, 5, now, 1, "Success", "");
    now += 86400;
    logger->LogOperation(0, 1, "Disk", "/b.txt", 6, 6, now, 1, "Success", "");
    const uint32_t backupId = logger->StartBackupLog();
    logger->LogOperation(backupId, 2, "Disk", "/c.txt", 7, 7, now, 2, "Success", "");
    logger->FinishBackupLog(backupId, static_cast<uint32_t>(now), 30, "Disk", 3, 18, 1, 7, 0, "Success", "Nightly");
    logger->Flush();

    std::unique_ptr<ZorvikList<ZFoundFile, ZNullMutex>> files(proxy->EnumerateOperationLogFiles());
    std::vector<std::string> names;
    for (ZFoundFile* f = files->GetHead(); f != nullptr; f = files->Next(f)) names.push_back(f->fileName);
    files->RemoveAll(true);
    EXPECT_EQ((std::vector<std::string>{"daily-20180215.csv", "daily-20180216.csv"}), names);

    std::unique_ptr<OperationInfoList> day(proxy->LoadOperationLog("daily-20180216.csv"));
    ASSERT_EQ(1, day->GetCount());
    EXPECT_STREQ("/b.txt", day->GetHead()->remotePath);
    std::unique_ptr<OperationInfoList> run(proxy->LoadBackupOperationLog(static_cast<int32_t>(backupId)));
    ASSERT_GE(run->GetCount(), 1);
    EXPECT_STREQ("/c.txt", run->GetHead()->remotePath);
    std::unique_ptr<BackupLogList> log(proxy->LoadBackupLog());
    ASSERT_EQ(1, log->GetCount());
    EXPECT_STREQ("Nightly", log->GetHead()->jobName);
    EXPECT_EQ(30, log->GetHead()->duration);
    EXPECT_NE(0, proxy->GetLastModifiedTime());
  }
  // "logger.Delete" handed the logger to the dispatcher for deletion.
  SetTransport(nullptr);
}

TEST(LoggerProxyDeadPort, CreateFailsAndTheTimeIsZero) {
  const int port = ClosedPort();
  SetTransport(new ZXRHTTPTransport("127.0.0.1", port));
  // A refused connection starts the online probe: it stays on this machine.
  const CStr checkHost = ZorvikOnlineCheck::GetOnlineCheckHost();
  ZorvikOnlineCheck::SetOnlineCheckHost(CStrFormat("127.0.0.1:%d", port));
  EXPECT_EQ(ZVCode::xServiceTransport, CaughtFrom([] { delete ZVLoggerProxy::Create(); }).GetCode());
  {
    TraceLevelScope level(2);
    std::unique_ptr<ZVLoggerProxy> proxy;
    // No service to create one: a proxy for a handle the service never gave.
    SetTransport(new RecordingTransport());
    static_cast<RecordingTransport*>(GetTransport().get())->AnswerWith(ReplyText(IntParam("objectHandle", 3)));
    proxy.reset(ZVLoggerProxy::Create());
    SetTransport(new ZXRHTTPTransport("127.0.0.1", port));
    EXPECT_EQ(0, proxy->GetLastModifiedTime());
  }
  SetTransport(nullptr);
  ZorvikOnlineCheck::SetOnlineCheckHost(checkHost);
}
