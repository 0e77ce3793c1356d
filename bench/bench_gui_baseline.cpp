// The reference of the monitor's window benchmarks: plain toolkit controls
// filled the plain way, measured under a display (xvfb-run -a):
//   BM_PlainListCtrl   a report wxListCtrl with 10,000 rows of three columns
//   BM_PlainTreeCtrl   a wxTreeCtrl with 250,000 items (500 folders of 499)
// Each reports the time until the first paint was handled (the benchmark's
// time) and the growth of resident memory (counter rss_MiB). Window
// benchmarks give their figures as ratios to these, from the same run.
#include <benchmark/benchmark.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include "bench/MonitorBench.h"

namespace {

void BM_PlainListCtrl(benchmark::State& state) {
  for (auto _ : state) {
    bench::ReportFirstPaint(state, bench::MeasureFirstPaint([](wxFrame* frame) {
      auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
      list->AppendColumn("Name");
      list->AppendColumn("Size");
      list->AppendColumn("Modified");
      for (long row = 0; row < 10000; ++row) {
        const long item = list->InsertItem(row, wxString::Format("file-%05ld.dat", row));
        list->SetItem(item, 1, wxString::Format("%ld", row * 1024));
        list->SetItem(item, 2, "2026-12-16 12:00");
      }
    }));
  }
}
BENCHMARK(BM_PlainListCtrl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainTreeCtrl(benchmark::State& state) {
  for (auto _ : state) {
    bench::ReportFirstPaint(state, bench::MeasureFirstPaint([](wxFrame* frame) {
      auto* tree = new wxTreeCtrl(frame, wxID_ANY);
      const wxTreeItemId root = tree->AddRoot("root");
      for (int folder = 0; folder < 500; ++folder) {
        const wxTreeItemId parent = tree->AppendItem(root, wxString::Format("folder-%03d", folder));
        for (int file = 0; file < 499; ++file) tree->AppendItem(parent, wxString::Format("file-%03d", file));
      }
      tree->Expand(root);
    }));
  }
}
BENCHMARK(BM_PlainTreeCtrl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
