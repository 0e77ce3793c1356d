// A scripted selection controller for the selection dialog's tests: it
// stands where the dialog's proxy to the service's controller stands. Every
// call is recorded as one line ("OnNodeChecked 7"; passwords shown as
// they came, so a test can see an empty one go out) in a log that outlives
// the controller, whose destruction is recorded as "Delete". ThinkBackground
// only counts passes (any thread); ThinkForeground plays the view calls the
// test queued, or throws the failure the test set.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/IBackupSelectionController.h"
#include "backup/IBackupSelectionView.h"
#include "config/BackupJobConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"

class FakeSelectionController : public IBackupSelectionController {
 public:
  struct Log {
    std::mutex lock;
    std::vector<std::string> calls;
    std::atomic<int> thinkPasses{0};

    void Add(std::string line) {
      std::lock_guard<std::mutex> hold(lock);
      calls.push_back(std::move(line));
    }
    std::vector<std::string> Calls() {
      std::lock_guard<std::mutex> hold(lock);
      return calls;
    }
  };
  using ViewCall = std::function<void(IBackupSelectionView&)>;

  explicit FakeSelectionController(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  ~FakeSelectionController() override { log_->Add("Delete"); }

  // The view calls the next ThinkForeground plays, in order.
  void Queue(ViewCall call) { queued_.push_back(std::move(call)); }
  // ThinkForeground throws this from now on.
  void FailForeground(const ZVException& failure) { failure_.emplace(failure); }
  // What GetBackupAdvancedOptions answers.
  CStr advancedPath;
  std::vector<std::string> advancedFolders;
  bool advancedUnchanged = false;
  IBackupSelectionView* view = nullptr;

  void OnFile(const char*, const ZFoundFile&, ExclusionReason, bool&) override {}
  bool OnDirectory(const char*, const ZFoundFile&, ExclusionReason, bool&) override { return true; }

  void Init(IBackupSelectionView* v, BackupJobConfig* config, std::vector<CStr> mountPaths,
            const CStr& systemUsername) override {
    std::unique_ptr<BackupJobConfig> owned(config);
    view = v;
    std::string line = "Init";
    for (const CStr& path : mountPaths) line += " " + std::string(path.c_str());
    line += systemUsername.IsEmpty() ? " (no user)" : " (user)";
    log_->Add(line);
  }
  BackupJobConfig* CreateBackupJobConfig() override {
    log_->Add("CreateBackupJobConfig");
    return new BackupJobConfig();
  }
  void ExpandPlaceholderParent(int32_t nodeID) override { Add("ExpandPlaceholderParent", nodeID); }
  void ExpandPath(const CStr& path) override { log_->Add("ExpandPath " + std::string(path.c_str())); }
  void OnSelectedNodeChanged(int32_t nodeID, bool) override { Add("OnSelectedNodeChanged", nodeID); }
  void OnNodeChecked(int32_t nodeID) override { Add("OnNodeChecked", nodeID); }
  void OnFileChecked(const char* fileName) override { log_->Add("OnFileChecked " + std::string(fileName)); }
  void OnFileTypeChecked(const char* typeName) override { log_->Add("OnFileTypeChecked " + std::string(typeName)); }
  void OnBackupOptionsChanged(int32_t nodeID, int32_t includeType, bool includeSubdirs) override {
    log_->Add("OnBackupOptionsChanged " + std::to_string(nodeID) + " " + std::to_string(includeType) + " " +
              std::to_string(includeSubdirs));
  }
  void OnBackupAdvancedOptionsChanged(int32_t nodeID, const CStr& basePath, const ZorvikStringArray& folders,
                                      const ZorvikStringArray& files, bool backupUnchanged) override {
    log_->Add("OnBackupAdvancedOptionsChanged " + std::to_string(nodeID) + " " + basePath.c_str() + " [" +
              folders.Join(",").c_str() + "] [" + files.Join(",").c_str() + "] " + std::to_string(backupUnchanged));
  }
  void OnFolderExcludedChanged(int32_t nodeID, bool excluded) override {
    log_->Add("OnFolderExcludedChanged " + std::to_string(nodeID) + " " + std::to_string(excluded));
  }
  void AddNetworkShare(const CStr& path, const CStr& userName, const CStr& password) override {
    log_->Add(std::string("AddNetworkShare ") + path.c_str() + " " + userName.c_str() + " [" + password.c_str() + "]");
  }
  void UpdateNetworkShare(const CStr& path, const CStr& userName, const CStr& password) override {
    log_->Add(std::string("UpdateNetworkShare ") + path.c_str() + " " + userName.c_str() + " [" + password.c_str() +
              "]");
  }
  void ThinkBackground() override { log_->thinkPasses.fetch_add(1); }
  void ThinkForeground() override {
    if (failure_) throw ZVException(*failure_);
    while (!queued_.empty()) {
      ViewCall call = std::move(queued_.front());
      queued_.pop_front();
      call(*view);
    }
  }
  void GetBackupAdvancedOptions(int32_t nodeID, CStr& basePath, ZorvikStringArray& folderWildcards,
                                ZorvikStringArray&, bool& backupUnchanged) override {
    Add("GetBackupAdvancedOptions", nodeID);
    basePath = advancedPath;
    for (const std::string& folder : advancedFolders) folderWildcards.Add(folder.c_str());
    backupUnchanged = advancedUnchanged;
  }
  std::vector<CommonFolderInfo> GetPlatformCommonFoldersList(const char*) override { return {}; }

 private:
  void Add(const char* method, int32_t nodeID) { log_->Add(std::string(method) + " " + std::to_string(nodeID)); }

  std::shared_ptr<Log> log_;
  std::deque<ViewCall> queued_;
  std::optional<ZVException> failure_;
};
