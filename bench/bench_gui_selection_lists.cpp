// The backup selection dialog's hot windows beside plain toolkit controls
// filled with the same rows, in the same run, under a display (xvfb-run -a):
//   BM_SelectedFiles   SelectedFileList::AddFiles of 250,000 files and the
//                      first paint, against a report wxListCtrl holding the
//                      same rows (goals: time_ratio <= 0.1, rss_ratio <= 0.5)
//   BM_FolderTree      10,000 folders under one node announced in random
//                      order through AddFolderTreeNode and the first paint,
//                      against a wxTreeCtrl filled with AppendItem and one
//                      SortChildren (goal: time_ratio <= 3)
// Each reports our time (the benchmark's time), the plain control's time
// ("plain_s") and the ratios. Ours runs first, so memory the plain control
// takes again after ours was freed counts against ours.
#include <benchmark/benchmark.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <random>
#include <vector>

#include "backup/ZFoundBackupFileList.h"
#include "bench/MonitorBench.h"
#include "core/ZorvikUtil.h"
#include "monitor/selection/SelectedFileList.h"
#include "monitor/selection/ZVMBackupSelectionDialog.h"

namespace {

constexpr int kFiles = 250000;
constexpr int kFolders = 10000;

void Report(benchmark::State& state, const bench::FirstPaint& ours, const bench::FirstPaint& plain, bool memory) {
  bench::ReportFirstPaint(state, ours);
  if (ours.seconds < 0 || plain.seconds <= 0) return;
  state.counters["plain_s"] = plain.seconds;
  state.counters["time_ratio"] = ours.seconds / plain.seconds;
  if (memory) {
    state.counters["plain_rss_MiB"] = plain.rssGrowthMiB;
    state.counters["rss_ratio"] = plain.rssGrowthMiB > 0 ? ours.rssGrowthMiB / plain.rssGrowthMiB : 0;
  }
}

void BM_SelectedFiles(benchmark::State& state) {
  ZFoundBackupFileList files;
  for (int i = 0; i < kFiles; ++i) files.AddFile(CStrFormat("file-%06d.dat", i), int64_t{i} * 1024, i % 4);
  for (auto _ : state) {
    const bench::FirstPaint ours = bench::MeasureFirstPaint([&](wxFrame* frame) {
      auto* list = new SelectedFileList(frame);
      list->AddFiles(files);
    });
    const bench::FirstPaint plain = bench::MeasureFirstPaint([&](wxFrame* frame) {
      auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
      list->AppendColumn("File name");
      list->AppendColumn("Size");
      long row = 0;
      for (ZFoundBackupFile* file = files.GetHead(); file != nullptr; file = ZFoundBackupFileList::Next(file)) {
        const long item = list->InsertItem(row++, wxString::FromUTF8(file->filename.c_str()));
        list->SetItem(item, 1, wxString::FromUTF8(FormatByteSize(file->size, false).c_str()));
      }
    });
    Report(state, ours, plain, true);
  }
}
BENCHMARK(BM_SelectedFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FolderTree(benchmark::State& state) {
  std::vector<int> order(kFolders);
  for (int i = 0; i < kFolders; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::minstd_rand(7));
  for (auto _ : state) {
    const bench::FirstPaint ours = bench::MeasureFirstPaint([&](wxFrame* frame) {
      // The dialog is only the tree's owner here; the frame shows the tree.
      auto* dialog = new ZVMBackupSelectionDialog(frame, wxID_ANY, "bench");
      CheckTreeCtrl* tree = dialog->CreateFolderTree(frame, wxSize(800, 600));
      dialog->AddFolderTreeNode(1, 0, 7, "C:", "C:", true, 1, 1, nullptr);
      for (int i : order) {
        const CStr name = CStrFormat("Folder %05d", i);
        dialog->AddFolderTreeNode(2 + i, 1, 7, name.c_str(), name.c_str(), true, 1, 0, nullptr);
      }
      tree->SetSize(frame->GetClientSize());
    });
    const bench::FirstPaint plain = bench::MeasureFirstPaint([&](wxFrame* frame) {
      auto* tree = new wxTreeCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);
      const wxTreeItemId root = tree->AddRoot("ROOT");
      const wxTreeItemId drive = tree->AppendItem(root, "C:");
      for (int i : order) {
        const wxTreeItemId item = tree->AppendItem(drive, wxString::Format("Folder %05d", i));
        tree->AppendItem(item, "/--PLACEHOLDER--/");
      }
      tree->SortChildren(drive);
      tree->Expand(drive);
    });
    Report(state, ours, plain, false);
  }
}
BENCHMARK(BM_FolderTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
