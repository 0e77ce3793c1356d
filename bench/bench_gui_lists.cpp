// The monitor's sortable lists with 250,000 rows, under a display
// (xvfb-run -a), side by side with plain toolkit work in the same run:
//   BM_FirstPaint/SortableVirtual  a virtual SortableListCtrl subclass
//   BM_FirstPaint/PlainReport      a plain report wxListCtrl holding the rows
//     time to the first handled paint and resident growth ("rss_MiB");
//     goal: at most 0.2x the plain list's time, at most its memory
//   BM_ColumnSort/SortableList     one column click sorting the rows
//   BM_ColumnSort/StdSort          std::sort of the same array, same comparison
//     goal: at most 2x
#include <benchmark/benchmark.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/MonitorBench.h"
#include "monitor/dialogs/SortableListCtrl.h"

namespace {

constexpr long kRows = 250000;

struct Row {
  std::string name;
  int64_t size;
};

std::vector<Row> MakeRows() {
  std::vector<Row> rows(kRows);
  std::mt19937 random(7);
  for (long i = 0; i < kRows; ++i) {
    rows[i].name = "file-" + std::to_string(random() % 1000000) + ".dat";
    rows[i].size = static_cast<int64_t>(random() % 100000);
  }
  return rows;
}

int CompareColumn(const Row& a, const Row& b, int column) {
  if (column == 1) return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
  return a.name.compare(b.name);
}

class RowsList : public SortableListCtrl {
 public:
  RowsList(wxWindow* parent, std::vector<Row> rows) : SortableListCtrl(parent, wxID_ANY), rows_(std::move(rows)) {
    AppendColumn("Name", wxLIST_FORMAT_LEFT, 300);
    AppendColumn("Size", wxLIST_FORMAT_RIGHT, 100);
    SetItemCount(static_cast<long>(rows_.size()));
  }
  void SortItems() override {
    std::sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) {
      return CompareRows([&](int column) { return CompareColumn(a, b, column); }) < 0;
    });
    Refresh();
  }
  wxString OnGetItemText(long item, long column) const override {
    const Row& row = rows_[item];
    return column == 0 ? wxString(row.name) : wxString::Format("%lld", static_cast<long long>(row.size));
  }
  void ClickColumn(int column) {
    wxListEvent click(wxEVT_LIST_COL_CLICK, GetId());
    click.m_col = column;
    GetEventHandler()->ProcessEvent(click);
  }
  std::vector<Row> rows_;
};

void BM_FirstPaint_SortableVirtual(benchmark::State& state) {
  for (auto _ : state) {
    bench::ReportFirstPaint(state, bench::MeasureFirstPaint([](wxFrame* frame) { new RowsList(frame, MakeRows()); }));
  }
}
BENCHMARK(BM_FirstPaint_SortableVirtual)->Name("BM_FirstPaint/SortableVirtual")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FirstPaint_PlainReport(benchmark::State& state) {
  for (auto _ : state) {
    bench::ReportFirstPaint(state, bench::MeasureFirstPaint([](wxFrame* frame) {
      const std::vector<Row> rows = MakeRows();
      auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
      list->AppendColumn("Name", wxLIST_FORMAT_LEFT, 300);
      list->AppendColumn("Size", wxLIST_FORMAT_RIGHT, 100);
      for (long i = 0; i < kRows; ++i) {
        const long item = list->InsertItem(i, rows[i].name);
        list->SetItem(item, 1, wxString::Format("%lld", static_cast<long long>(rows[i].size)));
      }
    }));
  }
}
BENCHMARK(BM_FirstPaint_PlainReport)->Name("BM_FirstPaint/PlainReport")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ColumnSort_SortableList(benchmark::State& state) {
  if (!bench::StartWx()) {
    state.SkipWithError("no display");
    return;
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
  auto* list = new RowsList(frame, MakeRows());
  list->sortColumn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shuffle(list->rows_.begin(), list->rows_.end(), std::mt19937(3));
    list->sortColumn = 0;  // the click on column 1 sorts ascending, ties by column 0
    state.ResumeTiming();
    list->ClickColumn(1);
  }
  frame->Destroy();
}
BENCHMARK(BM_ColumnSort_SortableList)->Name("BM_ColumnSort/SortableList")->Unit(benchmark::kMillisecond);

void BM_ColumnSort_StdSort(benchmark::State& state) {
  std::vector<Row> rows = MakeRows();
  for (auto _ : state) {
    state.PauseTiming();
    std::shuffle(rows.begin(), rows.end(), std::mt19937(3));
    state.ResumeTiming();
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      int result = CompareColumn(a, b, 1);
      if (result == 0) result = CompareColumn(a, b, 0);
      return result < 0;
    });
  }
}
BENCHMARK(BM_ColumnSort_StdSort)->Name("BM_ColumnSort/StdSort")->Unit(benchmark::kMillisecond);

}  // namespace
