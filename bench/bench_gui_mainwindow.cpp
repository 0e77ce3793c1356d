// The main window's error list and its once-a-second refresh, under a
// display (xvfb-run -a), side by side with plain toolkit work in the same run:
//   BM_FirstPaint/ErrorBox          the error list holding 10,000 entries
//   BM_FirstPaint/PlainReport       a plain report wxListCtrl filled with the
//                                   same 10,000 texts
//     time to the first handled paint and resident growth ("rss_MiB");
//     goal: at most 0.5x the plain list's time, at most its memory
//   BM_SteadyThink/MainWindow       one refresh with 20 operation panels whose
//                                   values did not change
//   BM_SteadyThink/SetLabels        setting the same 20 labels unconditionally
//     goal: at most 1x
#include <benchmark/benchmark.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <memory>
#include <vector>

#include "bench/MonitorBench.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRValue.h"
#include "monitor/WxTimerSource.h"
#include "monitor/ZVMErrorBox.h"
#include "monitor/ZVMFrame.h"
#include "monitor/model/IMainWindowHost.h"
#include "monitor/model/IUrlOpener.h"
#include "onlinedisk/types/OperationReport.h"
#include "service/ZVManagerMonitorData.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kPanels = 20;

CStr EntryText(int i) { return CStrFormat("Upload of /docs/folder-%d/report-%d.pdf failed", i % 97, i); }

// A connected application that records nothing.
class QuietHost : public IMainWindowHost, public IUrlOpener {
 public:
  MainWindowConnectionState GetConnectionState() override {
    MainWindowConnectionState state;
    state.connected = state.everConnected = state.managerRetained = true;
    return state;
  }
  int64_t NowSeconds() override { return 1700000000; }
  IMonitorTimerSource& GetTimerSource() override { return WxTimerSource::Instance(); }
  IUrlOpener& GetUrlOpener() override { return *this; }
  void SetTaskBarState(int32_t) override {}
  void RequestFastPolling() override {}
  void RequestQuit(bool) override {}
  void ShutdownApp(bool) override {}
  void Notify(const CStr&, const CStr&, const CStr&) override {}
  bool IsApplicationActive() override { return true; }
  bool HasNotificationArea() override { return true; }
  bool Open(const CStr&) override { return true; }
};

void BM_FirstPaint_ErrorBox(benchmark::State& state) {
  for (auto _ : state) {
    bench::ReportFirstPaint(state, bench::MeasureFirstPaint([](wxFrame* frame) {
      auto* box = new ZVMErrorBox(frame);
      for (int i = 0; i < kEntries; ++i) {
        ZVException e(2, "Bench", 1, "Bench", "xNetworkError");
        box->AddException(std::make_unique<ZVMExceptionData>(i % 3, e, EntryText(i)));
      }
    }));
  }
}
BENCHMARK(BM_FirstPaint_ErrorBox)->Name("BM_FirstPaint/ErrorBox")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FirstPaint_PlainReport(benchmark::State& state) {
  for (auto _ : state) {
    bench::ReportFirstPaint(state, bench::MeasureFirstPaint([](wxFrame* frame) {
      auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
      list->AppendColumn("Text", wxLIST_FORMAT_LEFT, 600);
      for (int i = 0; i < kEntries; ++i) list->InsertItem(i, wxString::FromUTF8(EntryText(i).c_str()));
    }));
  }
}
BENCHMARK(BM_FirstPaint_PlainReport)->Name("BM_FirstPaint/PlainReport")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// Fills the window's snapshot with 20 running uploads, as a poll does.
void FillSnapshot(ZVMFrame* frame) {
  auto* data = new ZXRStruct();
  data->AddBoolMember("isActive", true);
  data->AddBoolMember("isConfigured", true);
  data->AddBoolMember("isOnline", true);
  auto* element = new ZXRStruct();
  element->AddIntMember("bucketID", 1);
  OperationReport running;
  for (int i = 0; i < kPanels; ++i) {
    running.AddEntry(1, i + 1, CStrFormat("/docs/file-%d.bin", i).c_str(), 8388608, 30, 1048576 * (i % 8));
  }
  element->AddObjectMember("activeOperationReport", running);
  auto* array = new ZXRValueArray();
  array->AddStruct(element);
  data->AddMember("operationReports", ZXRValue::NewArray(array));
  std::unique_ptr<ZXRValue> value(ZXRValue::NewStruct(data));
  CStr text("<value>");
  value->SerializeTo(text);
  text.Append("</value>");
  ZXMLDocument document;
  document.Parse(text.c_str(), false);
  int64_t loggerTime = 0;
  ZFastMutexLock hold(frame->GetMonitorData()->GetDataLock());
  frame->GetMonitorData()->RefillFromPoll(document.GetRoot(), loggerTime);
}

void BM_SteadyThink_MainWindow(benchmark::State& state) {
  if (!bench::StartWx()) {
    state.SkipWithError("no display");
    return;
  }
  static QuietHost host;
  auto* frame = new ZVMFrame("bench", wxSize(800, 600), "frame", false, nullptr, &host);
  frame->Show();
  FillSnapshot(frame);
  frame->Think();  // makes the panels
  wxTheApp->ProcessPendingEvents();
  if (frame->GetActivePanels().size() != static_cast<size_t>(kPanels)) state.SkipWithError("panels missing");
  for (auto _ : state) frame->Think();
  frame->Destroy();
  wxTheApp->ProcessIdle();
}
BENCHMARK(BM_SteadyThink_MainWindow)->Name("BM_SteadyThink/MainWindow")->Unit(benchmark::kMicrosecond);

void BM_SteadyThink_SetLabels(benchmark::State& state) {
  if (!bench::StartWx()) {
    state.SkipWithError("no display");
    return;
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(800, 600));
  auto* column = new wxBoxSizer(wxVERTICAL);
  std::vector<wxStaticText*> labels;
  std::vector<wxString> texts;
  for (int i = 0; i < kPanels; ++i) {
    labels.push_back(new wxStaticText(frame, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                      wxST_NO_AUTORESIZE));
    column->Add(labels.back(), 0, wxEXPAND);
    texts.push_back(wxString::Format("%d.00/8.00 MB (%d%%) transferred at 0 kbps 00:30 remaining", i % 8, i));
  }
  frame->SetSizer(column);
  frame->Show();
  for (auto _ : state) {
    for (int i = 0; i < kPanels; ++i) labels[i]->SetLabel(texts[i]);
  }
  frame->Destroy();
  wxTheApp->ProcessIdle();
}
BENCHMARK(BM_SteadyThink_SetLabels)->Name("BM_SteadyThink/SetLabels")->Unit(benchmark::kMicrosecond);

}  // namespace
