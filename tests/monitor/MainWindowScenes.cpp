// Gallery scenes of the main window once connected to a service of two
// online disks: idle, and at work.
#include <memory>

#include "monitor/ZVMFrame.h"
#include "onlinedisk/types/OperationTypes.h"
#include "tests/monitor/MainWindowFixture.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRValue.h"
#include "onlinedisk/types/OperationReport.h"
#include "service/ZVManagerMonitorData.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"
#include "tests/support/monitor/RecordingMainWindowHost.h"
#include "tests/support/monitor/VaultFakeManager.h"

ZORVIK_GALLERY_SCENE(main_window_connected, "main-window-connected") {
  static FakeManager manager(MakeTwoDiskConfiguration());
  SetMonitorManagerSource([] { return static_cast<IZVManager*>(&manager); });
  auto* frame = new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(600, 400), "frame", false, nullptr);
  frame->UpdateForConfig(nullptr);
  return frame;
}

// The main window at work: a backup job at half way, an upload, three
// queued drive operations and more, and two entries in the error list.
ZORVIK_GALLERY_SCENE(main_window_activity, "main-window-activity") {
  static RecordingMainWindowHost host;
  static VaultFakeManager manager([] {
    GlobalConfig* configuration = MakeTwoDiskConfiguration();
    configuration->buckets.GetHead()->networkDrive.mountPath.SetValue("/mnt/docs");
    return configuration;
  }());
  SetMonitorManagerSource([] { return static_cast<IZVManager*>(&manager); });
  auto* frame = new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(600, 400), "frame", false, nullptr, &host);
  frame->UpdateForConfig(nullptr);
  frame->Show();
  // Two polls: the first tells the snapshot which disk's queue to keep.
  for (int poll = 0; poll < 2; ++poll) {
    auto* data = new ZXRStruct();
    data->AddBoolMember("isActive", true);
    data->AddBoolMember("isConfigured", true);
    data->AddBoolMember("isOnline", true);
    auto* element = new ZXRStruct();
    element->AddIntMember("bucketID", frame->GetConfiguration()->buckets.GetHead()->bucketID.GetValue());
    OperationReport running;
    running.AddEntry(otBlockBackup, 5, "Documents", 209715200, 1800, 104857600);
    running.AddEntry(otWrite, 6, "/docs/report.pdf", 4194304, 12, 1048576);
    OperationReport queued;
    queued.AddEntry(otWrite, 0, "/docs/a.txt", 2048, 0, 0);
    queued.AddEntry(otDeleteFile, 0, "/docs/old.txt", 0, 0, 0);
    queued.AddEntry(otCreateDir, 0, "/docs/new", 0, 0, 0);
    queued.extraOperations = 5;
    queued.extraSize = 2097152;
    element->AddObjectMember("activeOperationReport", running);
    element->AddObjectMember("pendingOperationReport", queued);
    auto* array = new ZXRValueArray();
    array->AddStruct(element);
    data->AddMember("operationReports", ZXRValue::NewArray(array));
    data->AddBoolMember("nextBackupJobSchedule", true);
    data->AddInt64Member("nextBackupJobTime", host.now + 3 * 3600 + 120);
    data->AddStringMember("nextBackupJobName", "Documents");
    data->AddInt64Member("serverTime", host.now);
    std::unique_ptr<ZXRValue> value(ZXRValue::NewStruct(data));
    CStr text("<value>");
    value->SerializeTo(text);
    text.Append("</value>");
    int64_t loggerTime = 0;
    ZXMLDocument document;
    document.Parse(text.c_str(), false);
    {
      ZFastMutexLock hold(frame->GetMonitorData()->GetDataLock());
      frame->GetMonitorData()->RefillFromPoll(document.GetRoot(), loggerTime);
    }
    host.Polled();
    frame->Think();
  }
  ZVException warning(2, "Scene", 1, "Scene", "xNetworkError");
  warning.SetErrorDetails("Connection reset by peer");
  frame->AddException(1, warning, "Upload of /docs/report.pdf will be retried");
  ZVException error(71, "Scene", 1, "Scene", "xConsistencyCheck");
  error.SetErrorDetails("2 files differ from the online disk");
  frame->AddException(2, error, "Consistency check of Docs found differences");
  return frame;
}
