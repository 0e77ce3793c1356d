// The backup preview's list beside a plain toolkit list filled with the same
// rows, in the same run, under a display (xvfb-run -a):
//   BM_PreviewList     ZVMPreviewListBox with 100,000 rows (a quarter of the
//                      files unchanged, 1,000 deleted paths), the unchanged
//                      ones hidden as the dialog opens, until the first
//                      paint; against a report wxListCtrl holding the same
//                      rows (goals: time_ratio <= 0.2, rss_ratio <= 0.5)
//   BM_PreviewRowMoves the rows' own work: "Hide unchanged files" on
//                      ("hide_ms", no sort) and off ("show_ms", one sort),
//                      and a click on the current column of sorted rows
//                      ("click_ms"), beside one comparison pass over the
//                      rows ("pass_ms"; goal: click_ms about 2 passes, one to
//                      look and one to turn the rows round)
// Ours runs first, so memory the plain control takes again after ours was
// freed counts against ours.
#include <benchmark/benchmark.h>
#include <wx/listctrl.h>

#include <chrono>
#include <memory>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "bench/MonitorBench.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikUtil.h"
#include "monitor/model/BackupPreviewRows.h"
#include "monitor/selection/ZVMPreviewListBox.h"

namespace {

constexpr int kFiles = 99000;
constexpr int kDeleted = 1000;
constexpr int kPerFolder = 990;

struct PreviewData {
  PreviewData() : search(0, nullptr) {
    for (int i = 0; i < kFiles; ++i) {
      const CStr local = CStrFormat("/srv/data/folder %03d", i / kPerFolder);
      const CStr remote = CStrFormat("/backups/srv/srv/data/folder %03d", i / kPerFolder);
      const CStr name = CStrFormat("document %06d.dat", (i * 7919) % kFiles);
      const int32_t status = i % 4 == 0 ? kPreviewUnchanged : (i % 4 == 1 ? kPreviewUpdated : kPreviewNew);
      search.AddFile(local.c_str(), remote.c_str(), name.c_str(), int64_t{i} * 1024, 0, status, false);
    }
    for (int i = 0; i < kDeleted; ++i) {
      deleted.AddFile(CStrFormat("/backups/srv/srv/data/removed/old %04d.dat", i).c_str(), i % 10 == 0);
    }
  }
  BackupThreadSearchData search;
  DeletedFileList deleted;
};

const PreviewData& Data() {
  static const PreviewData data;
  return data;
}

template <class F>
double Milliseconds(F&& work) {
  const auto started = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void BM_PreviewList(benchmark::State& state) {
  const PreviewData& data = Data();
  for (auto _ : state) {
    const bench::FirstPaint ours = bench::MeasureFirstPaint([&](wxFrame* frame) {
      auto* list = new ZVMPreviewListBox(frame);
      list->SetData(&data.search, &data.deleted);
      list->HideUnchanged(true);
    });
    const bench::FirstPaint plain = bench::MeasureFirstPaint([&](wxFrame* frame) {
      auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
      list->AppendColumn("Local Path");
      list->AppendColumn("Size");
      list->AppendColumn("Status");
      list->AppendColumn("Remote Path");
      long row = 0;
      for (const BackupFile* file = data.search.GetFiles().GetHead(); file != nullptr; file = file->next) {
        if (file->fileStatus == kPreviewUnchanged) continue;
        const long item = list->InsertItem(row++, wxString::FromUTF8(MakeAbsolutePath(file->localPath, file->filename).c_str()));
        list->SetItem(item, 1, wxString::FromUTF8(FormatByteSize(file->fileSize, false).c_str()));
        list->SetItem(item, 2, file->fileStatus == kPreviewNew ? "New" : "Updated");
        list->SetItem(item, 3, wxString::FromUTF8(MakeAbsolutePath(file->remotePath, file->filename).c_str()));
      }
      for (const DeletedFileEntry* entry = data.deleted.GetHead(); entry != nullptr; entry = entry->next) {
        const long item = list->InsertItem(row++, wxString());
        list->SetItem(item, 2, "Deleted");
        list->SetItem(item, 3, wxString::FromUTF8(entry->path));
      }
    });
    if (!bench::ReportAgainstPlain(state, ours, plain) && ours.seconds >= 0) {
      state.SkipWithError("the plain list never painted");
    }
  }
}
BENCHMARK(BM_PreviewList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PreviewRowMoves(benchmark::State& state) {
  const PreviewData& data = Data();
  for (auto _ : state) {
    PreviewRows rows;
    rows.SetData(&data.search, &data.deleted);
    const double pass = Milliseconds([&] { rows.SortItems(); });  // in order: one look
    const double hide = Milliseconds([&] { rows.HideUnchanged(true); });
    const double show = Milliseconds([&] { rows.HideUnchanged(false); });
    rows.ascending = !rows.ascending;
    const double click = Milliseconds([&] { rows.SortItems(); });
    state.SetIterationTime((hide + show + click) / 1000.0);
    state.counters["pass_ms"] = pass;
    state.counters["hide_ms"] = hide;
    state.counters["show_ms"] = show;
    state.counters["click_ms"] = click;
    state.counters["click_passes"] = pass > 0 ? click / pass : 0;
  }
}
BENCHMARK(BM_PreviewRowMoves)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
