// The log viewer's operations list with a day of 100,000 logged operations,
// under a display (xvfb-run -a), side by side in the same run:
//   BM_FirstPaint/OperationsListView  the viewer's virtual list over the records
//   BM_FirstPaint/PlainReport         a plain report wxListCtrl holding the same
//                                     rows in its seven columns
//     time to the first handled paint and resident growth ("rss_MiB");
//     goal: at most 0.1x the plain list's time and 0.5x its memory; the plain
//     list's line gives the ratios ("time_ratio", "rss_ratio": the viewer's
//     figure over the plain list's).
#include <benchmark/benchmark.h>
#include <wx/listctrl.h>

#include <memory>

#include "bench/MonitorBench.h"
#include "monitor/ZVMOperationsListView.h"
#include "monitor/model/LogViewerCells.h"

namespace {

constexpr int kOperations = 100000;

// The viewer's figures, for the ratios on the plain list's line.
bench::FirstPaint viewerPaint;

OperationInfoList* MakeDay() {
  auto* list = new OperationInfoList();
  for (int i = 0; i < kOperations; ++i) {
    const CStr path = CStrFormat("/photos/2018/album-%d/picture-%06d.jpg", i % 97, i);
    list->AddOperation(i % 33, "Photos", path.c_str(), 1048577 + i, i % 5 == 0 ? 2048 : 1048577 + i,
                       1518739200 + i, i % 600, i % 50 == 0 ? "Failed" : "Success", i % 50 == 0 ? "Timed out" : "");
  }
  return list;
}

void BM_FirstPaint_OperationsListView(benchmark::State& state) {
  for (auto _ : state) {
    viewerPaint = bench::MeasureFirstPaint([](wxFrame* frame) {
      auto* view = new ZVMOperationsListView(frame);
      view->SetOperations(MakeDay());
    });
    bench::ReportFirstPaint(state, viewerPaint);
  }
}
BENCHMARK(BM_FirstPaint_OperationsListView)->Name("BM_FirstPaint/OperationsListView")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FirstPaint_PlainReport(benchmark::State& state) {
  for (auto _ : state) {
    const bench::FirstPaint plain = bench::MeasureFirstPaint([](wxFrame* frame) {
      std::unique_ptr<OperationInfoList> day(MakeDay());
      auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
      for (const LogListColumn& column : kOperationsListColumns) {
        list->AppendColumn(column.title, column.alignRight ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT, column.width);
      }
      long row = 0;
      for (_OperationInfo* record = day->GetTail(); record != nullptr; record = day->Prev(record), ++row) {
        list->InsertItem(row, wxString::FromUTF8(OperationCellText(*record, 0).c_str()));
        for (int column = 1; column < kOperationsListColumnCount; ++column) {
          list->SetItem(row, column, wxString::FromUTF8(OperationCellText(*record, column).c_str()));
        }
      }
    });
    bench::ReportFirstPaint(state, plain);
    if (plain.seconds > 0 && viewerPaint.seconds >= 0) {
      state.counters["time_ratio"] = viewerPaint.seconds / plain.seconds;
      if (plain.rssGrowthMiB > 0) state.counters["rss_ratio"] = viewerPaint.rssGrowthMiB / plain.rssGrowthMiB;
    }
  }
}
BENCHMARK(BM_FirstPaint_PlainReport)->Name("BM_FirstPaint/PlainReport")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
