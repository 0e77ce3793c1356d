// The monitor's reading of a full "GetEvents" reply: 131,071 bytes of mixed
// events and a "data" struct for 20 online disks, read into queued events
// and a refilled snapshot (then dispatched to a sink that does nothing),
// side by side with the XML parse of the same text alone. Compare:
//   BM_GetEventsReply/ParseOnly  vs  BM_GetEventsReply/PollRead
// (goal: PollRead at least half the bytes per second of ParseOnly).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/ZXMLDocument.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikLogRecords.h"
#include "core/ZorvikManagerEvents.h"
#include "onlinedisk/types/OperationReport.h"
#include "service/ZProxiedEventQueue.h"
#include "service/ZVManagerMonitorData.h"

namespace {

constexpr size_t kEventBytes = 0x1FFFF;
constexpr int kDisks = 20;

std::string Event(const std::string& type, const std::string& content) {
  return "<event type=\"" + type + "\">" + content + "</event>";
}

std::string Events() {
  ZVException e(19, "reader.cpp", 12, "Reader", "xFileNotFound", nullptr, CStr("No such file: /srv/data/a.txt"));
  const std::string exception = std::string(SerializeExceptionXml(e).c_str());
  std::string out;
  for (int i = 0;; ++i) {
    std::string next;
    switch (i % 6) {
      case 0: next = Event("debugPrint", "Uploading /srv/data/file-" + std::to_string(i) + ".bin (4096 bytes)\n"); break;
      case 1: next = Event("fileSync", "<sync path=\"/srv/sync/doc-" + std::to_string(i) + ".odt\" fse=\"2\" fso=\"1\" />"); break;
      case 2: next = Event("exception", "<type>2</type>" + exception + "<description>Backup failed</description>"); break;
      case 3: next = Event("mapDrive", "<mapping skipPrefix=\"/disk/3\" port=\"8081\" localPath=\"/mnt/z\" localhostDriveMapping=\"1\" />"); break;
      case 4: next = Event("clearException", std::to_string(1000 + i)); break;
      default: next = Event("configurationChanged", ""); break;
    }
    if (out.size() + next.size() > kEventBytes) break;
    out += next;
  }
  return out;
}

std::string Data() {
  ZXRStruct* data = new ZXRStruct();
  data->AddBoolMember("isActive", true);
  data->AddBoolMember("isConfigured", true);
  data->AddBoolMember("isOnline", true);
  ZXRValueArray* reports = new ZXRValueArray();
  for (int32_t disk = 0; disk < kDisks; ++disk) {
    ZXRStruct* element = new ZXRStruct();
    element->AddIntMember("bucketID", disk);
    OperationReport active;
    OperationReport pending;
    for (int32_t op = 0; op < 4; ++op) {
      active.AddEntry(1, op + 1, ("/srv/data/active-" + std::to_string(op) + ".bin").c_str(), 1 << 20, 3, 1 << 19);
      pending.AddEntry(2, 0, ("/srv/data/queued-" + std::to_string(op) + ".bin").c_str(), 1 << 20, 0, 0);
    }
    element->AddObjectMember("activeOperationReport", active);
    element->AddObjectMember("pendingOperationReport", pending);
    reports->AddStruct(element);
  }
  data->AddMember("operationReports", ZXRValue::NewArray(reports));
  data->AddBoolMember("nextBackupJobSchedule", true);
  data->AddInt64Member("nextBackupJobTime", 1700003600);
  data->AddStringMember("nextBackupJobName", "Nightly");
  data->AddInt64Member("serverTime", 1700000000);
  data->AddInt64Member("lastLoggerModifiedTime", 1699990000);
  _BackupLog entry;
  _BackupLog::SetText(entry.jobName, sizeof entry.jobName, "Nightly", 64);
  data->AddMember("lastBackupLogEntry", ZXRValue::NewStruct(entry.ToStruct()));
  std::unique_ptr<ZXRValue> value(ZXRValue::NewStruct(data));
  CStr text;
  value->SerializeTo(text);
  return text.c_str();
}

const std::string& Reply() {
  static const std::string reply = "<?xml version=\"1.0\"?><methodResponse><params><param name=\"events\"><value>" +
                                   Events() + "</value></param><param name=\"data\"><value>" + Data() +
                                   "</value></param></params></methodResponse>";
  return reply;
}

class NoSink : public ZorvikManagerEvents {
 public:
  void OnDebugPrint(const CStr&) override {}
  void OnException(int, const ZVException&, const CStr&) override {}
  void OnClearException(uint32_t) override {}
};

void BM_GetEventsReply_ParseOnly(benchmark::State& state) {
  const std::string& reply = Reply();
  for (auto _ : state) {
    ZXMLDocument document;
    benchmark::DoNotOptimize(document.Parse(reply.c_str(), false));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_GetEventsReply_ParseOnly)->Name("BM_GetEventsReply/ParseOnly");

void BM_GetEventsReply_PollRead(benchmark::State& state) {
  const std::string& reply = Reply();
  ZProxiedEventQueue queue;
  ZVManagerMonitorData snapshot;
  snapshot.pendingReportBucketID = 3;
  NoSink sink;
  for (auto _ : state) {
    ZXRMethodResponse response;
    response.Deserialize(reply.c_str());
    queue.ReadEvents(response.GetElementForParamByName("events"));
    int64_t loggerTime = 0;
    {
      ZFastMutexLock hold(snapshot.GetDataLock());
      snapshot.RefillFromPoll(response.GetElementForParamByName("data"), loggerTime);
    }
    queue.Dispatch(sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_GetEventsReply_PollRead)->Name("BM_GetEventsReply/PollRead");

}  // namespace
