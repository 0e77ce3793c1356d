// The restore windows' file list beside a plain toolkit list, in the same
// run, under a display (xvfb-run -a):
//   BM_RestoreListing  a folder listing of 10,000 files (a third of them
//                      archived versions) made into the file list's records
//                      and shown, then sorted by size, to the first paint;
//                      against a report wxListCtrl filled with the same four
//                      texts per row and sorted with the same comparator
//                      (goals: time_ratio <= 1.5, rss_ratio <= 1.5)
// It reports our time (the benchmark's time), the plain list's ("plain_s")
// and the ratios. Ours runs first, so memory the plain list takes again
// after ours was freed counts against ours.
#include <benchmark/benchmark.h>
#include <wx/listctrl.h>

#include <memory>

#include "bench/MonitorBench.h"
#include "core/ZorvikUtil.h"
#include "monitor/model/RestoreFileRows.h"
#include "monitor/selection/ZVMRestoreDialog.h"
#include "onlinedisk/DirectoryList.h"

namespace {

constexpr int kEntries = 10000;

std::unique_ptr<DirectoryList> MakeListing() {
  auto list = std::make_unique<DirectoryList>();
  for (int i = 0; i < kEntries; ++i) {
    const int64_t size = (int64_t{i} * 7919) % 5000000;
    if (i % 3 == 0) {
      DirectoryEntry* entry =
          list->AddEntry(CStrFormat("ARCHIVE%d-report %05d.doc", 1700000000 + i, i).c_str(), false, size, 0, 0);
      entry->attributes.SetAttributeInt64("btime", 1690000000 + i);
    } else {
      list->AddEntry(CStrFormat("photo %05d.jpg", i).c_str(), false, size, 1700000000 + i, 0);
    }
  }
  return list;
}

struct SortContext {
  RestoreFileRows* order;
  std::vector<RestoreFileListData>* records;
};

int wxCALLBACK CompareRows(wxIntPtr a, wxIntPtr b, wxIntPtr context) {
  auto* sort = reinterpret_cast<SortContext*>(context);
  return sort->order->Compare((*sort->records)[a], (*sort->records)[b]);
}

void BM_RestoreListing(benchmark::State& state) {
  std::unique_ptr<DirectoryList> listing = MakeListing();
  for (auto _ : state) {
    RestoreFileRows rows;
    const bench::FirstPaint ours = bench::MeasureFirstPaint([&](wxFrame* frame) {
      auto* list = new RestoreFileListCtrl(frame, rows);
      for (const char* column : {"Name", "Size", "Modified", "Deleted"}) list->AppendColumn(column);
      rows.Reserve(kEntries);
      for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = listing->Next(entry)) {
        rows.Add(MakeFileListRecord(CStrFormat("/folder/%s", entry->fileName), *entry, false));
      }
      list->ShowRows();
      rows.ClickColumn(RestoreFileRows::kSize);
      list->ShowRows();
    });
    RestoreFileRows order;  // the same comparator: sorted by size
    order.ClickColumn(RestoreFileRows::kSize);
    std::vector<RestoreFileListData> records;
    const bench::FirstPaint plain = bench::MeasureFirstPaint([&](wxFrame* frame) {
      auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
      for (const char* column : {"Name", "Size", "Modified", "Deleted"}) list->AppendColumn(column);
      records.reserve(kEntries);
      long row = 0;
      for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = listing->Next(entry), ++row) {
        records.push_back(MakeFileListRecord(CStrFormat("/folder/%s", entry->fileName), *entry, false));
        const RestoreFileListData& record = records.back();
        const long item = list->InsertItem(row, wxString::FromUTF8(record.name.c_str()));
        list->SetItem(item, 1, wxString::FromUTF8(FormatByteSize(record.size, false).c_str()));
        if (record.time > 0) list->SetItem(item, 2, wxString::FromUTF8(FormatListDateTime(record.time).c_str()));
        if (record.archiveTime > 0) {
          list->SetItem(item, 3, wxString::FromUTF8(FormatListDateTime(record.archiveTime).c_str()));
        }
        list->SetItemData(item, row);
      }
      SortContext context{&order, &records};
      list->SortItems(CompareRows, reinterpret_cast<wxIntPtr>(&context));
    });
    bench::ReportAgainstPlain(state, ours, plain);
  }
}
BENCHMARK(BM_RestoreListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
