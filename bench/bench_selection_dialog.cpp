// The backup selection dialog's file list as the service fills it, beside a
// plain virtual wxListCtrl given the same rows, in the same run, under a
// display (xvfb-run -a):
//   BM_SelectedFilesReplay  one folder of 250,000 files: the "backupsel.Think"
//                           answers the service's controller sends for it
//                           ("AddFiles" events, recorded before the clock
//                           starts) are fetched by the selection proxy and
//                           replayed by its ThinkForeground into the dialog's
//                           SelectedFileList until the list has painted; the
//                           plain list is given the rows as strings
//                           (goals: time_ratio <= 2, rss_ratio <= 1.5)
// It reports our time (the benchmark's time), the plain list's ("plain_s")
// and the ratios. Ours runs first, so memory the plain list takes again
// after ours was freed counts against ours.
#include <benchmark/benchmark.h>
#include <wx/listctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "backup/BackupSelectionProxy.h"
#include "backup/IBackupSelectionView.h"
#include "backup/RemoteSelectionView.h"
#include "backup/ZFoundBackupFileList.h"
#include "bench/MonitorBench.h"
#include "config/BackupJobConfig.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikUtil.h"
#include "monitor/selection/SelectedFileList.h"

namespace {

constexpr int kFiles = 250000;
constexpr int kBatch = 100000;  // the controller's files per "AddFiles" event

// The service's side, recorded: each "backupsel.Think" answer the controller
// gives for the listing, in order (a reply holds what one drain of its event
// queue gives).
std::vector<std::string> RecordThinkAnswers() {
  RemoteSelectionView remote;
  ZFoundBackupFileList batch;
  for (int i = 0; i < kFiles; ++i) {
    batch.AddFile(CStrFormat("file-%06d.dat", i), int64_t{i} * 1024, i % 4);
    if (batch.GetCount() == kBatch || i + 1 == kFiles) {
      remote.AddFiles(batch);
      batch.RemoveAll();
    }
  }
  std::vector<std::string> answers;
  for (CStr events = remote.Drain(); !events.IsEmpty(); events = remote.Drain()) {
    ZXRMethodResponse answer;
    answer.BeginParams();
    answer.AddParamRaw("events", events.c_str());
    answer.Finish();
    answers.emplace_back(answer.GetText().c_str());
  }
  return answers;
}

// The transport of the monitor, answering from the recording.
class RecordedService : public ZXRTransport {
 public:
  explicit RecordedService(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  void Perform(ZXRMethodCall& call, ZXRMethodResponse& response, int32_t) override {
    if (call.GetMethodName() == "backupsel.Create") {
      ZXRMethodResponse created;
      created.BeginParams();
      created.AddIntParam("objectHandle", 1);
      created.Finish();
      response.Deserialize(created.GetText().c_str());
    } else if (call.GetMethodName() == "backupsel.Think" && next_ < answers_.size()) {
      response.Deserialize(answers_[next_++].c_str());
    } else {
      response.Deserialize("<?xml version=\"1.0\"?><methodResponse><params></params></methodResponse>");
    }
  }
  void Rewind() { next_ = 0; }
  size_t Count() const { return answers_.size(); }

 private:
  std::vector<std::string> answers_;
  size_t next_ = 0;
};

// The dialog's view operations for the file list, as the dialog forwards
// them; the others have no part here.
class FileListView : public IBackupSelectionView {
 public:
  int32_t AddFolderTreeNode(int32_t nodeID, int32_t, int32_t, const char*, const char*, bool, int32_t, int32_t,
                            const char*) override {
    return nodeID;
  }
  void AddFile(const char* fileName, int64_t size, int32_t checkState) override {
    list->AddFile(CStr(fileName), size, checkState);
  }
  void AddFiles(const ZFoundBackupFileList& files) override { list->AddFiles(files); }
  void ExpandDefaultTreeNode() override {}
  void SelectTreeNode(int32_t) override {}
  void SetBackupView(int32_t) override {}
  void SetBackupOptionsExcludedReason(int32_t) override {}
  void SetBackupOptionsIncludeType(int32_t, bool) override {}
  void SetBackupOptionsExcludeFolder(bool) override {}
  void SetBackupOptionsNetworkShareLogin(const char*, bool) override {}
  void CollapseToPlaceholder(int32_t) override {}
  void SetFolderTreeNodeCheckState(int32_t, int32_t) override {}
  void SetFileCheckState(const char* fileName, int32_t checkState) override {
    list->SetFileCheckState(fileName, checkState);
  }
  void UpdateFileTypeCount(const char*, int32_t, int64_t, const ZorvikStringArray*) override {}
  void UpdateFileTypeChecked(const char*, int32_t) override {}
  void ClearFileList() override { list->ClearFileList(); }
  void ClearTypesList() override {}
  void DisplayErrorMessage(const char*, const char*) override {}

  SelectedFileList* list = nullptr;
};

// A virtual report list over rows given as strings.
class PlainVirtualList : public wxListCtrl {
 public:
  PlainVirtualList(wxWindow* parent, std::vector<std::pair<wxString, wxString>> rows)
      : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL),
        rows_(std::move(rows)) {
    AppendColumn("File name", wxLIST_FORMAT_LEFT, 150);
    AppendColumn("Size", wxLIST_FORMAT_LEFT, 75);
    SetItemCount(static_cast<long>(rows_.size()));
  }
  wxString OnGetItemText(long item, long column) const override {
    return column == 0 ? rows_[item].first : rows_[item].second;
  }

 private:
  std::vector<std::pair<wxString, wxString>> rows_;
};

void BM_SelectedFilesReplay(benchmark::State& state) {
  if (!bench::StartWx()) {
    state.SkipWithError("no display");
    return;
  }
  auto* service = new RecordedService(RecordThinkAnswers());
  SetTransport(service);
  for (auto _ : state) {
    service->Rewind();
    FileListView view;
    std::unique_ptr<BackupSelectionProxy> proxy(BackupSelectionProxy::Create());
    proxy->Init(&view, new BackupJobConfig(), {}, CStr());
    const bench::FirstPaint ours = bench::MeasureFirstPaint([&](wxFrame* frame) {
      view.list = new SelectedFileList(frame);
      // The think thread's part (the answers fetched and queued), then the
      // timer's replay.
      for (size_t i = 0; i < service->Count(); ++i) proxy->ThinkBackground();
      proxy->ThinkForeground();
    });
    proxy.reset();
    state.counters["rows"] = kFiles;
    const bench::FirstPaint plain = bench::MeasureFirstPaint([&](wxFrame* frame) {
      std::vector<std::pair<wxString, wxString>> rows;
      rows.reserve(kFiles);
      for (int i = 0; i < kFiles; ++i) {
        rows.emplace_back(wxString::Format("file-%06d.dat", i),
                          wxString::FromUTF8(FormatByteSize(int64_t{i} * 1024, false).c_str()));
      }
      new PlainVirtualList(frame, std::move(rows));
    });
    bench::ReportAgainstPlain(state, ours, plain);
  }
  SetTransport(nullptr);
}
BENCHMARK(BM_SelectedFilesReplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
