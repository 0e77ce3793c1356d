// BackupSelectionProxy: the monitor's stand-in for the service's backup
// selection controller. Every operation is one "backupsel." ZXR call through
// the process's transport, addressed by the handle "backupsel.Create"
// returned (parameter "objectHandle", first of every later call).
//
// What the controller wants shown comes back as events: ThinkBackground
// (a worker thread) polls "backupsel.Think" and queues each reply that has
// a parameter "events"; ThinkForeground (the dialog's thread) replays the
// queued replies, oldest first, on the view given to Init. An event that
// cannot be replayed (unknown type, a missing or mistyped member, a failing
// view call) is reported and drops the rest of its reply only.
//
// Failures: Create, Init, CreateBackupJobConfig, ThinkBackground and the
// call of GetPlatformCommonFoldersList throw (with this frame added); the
// user-action calls and the destructor report them ("Error", severity 2)
// and return. OnFile and OnDirectory always throw 87 "xNotSupported".
//
// Invariants:
//   1. The reply queue owns its replies; appending, taking the head and the
//      final clearing happen under queueLock_, replaying outside it.
//   2. The view is only called from ThinkForeground.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "backup/IBackupSelectionController.h"

class IBackupSelectionView;
class ZXMLElement;
class ZXRMethodCall;
class ZXRMethodResponse;

class BackupSelectionProxy : public IBackupSelectionController {
 public:
  // Asks the service for a new controller ("backupsel.Create").
  static BackupSelectionProxy* Create();
  // "backupsel.Delete" (a failure is reported), then frees queued replies.
  ~BackupSelectionProxy() override;
  BackupSelectionProxy(const BackupSelectionProxy&) = delete;
  BackupSelectionProxy& operator=(const BackupSelectionProxy&) = delete;

  // Never valid here: 87 "xNotSupported".
  void OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason, bool& abort) override;
  bool OnDirectory(const char* folder, const ZFoundFile& directory, ExclusionReason reason, bool& abort) override;

  void Init(IBackupSelectionView* view, BackupJobConfig* config, std::vector<CStr> mountPaths,
            const CStr& systemUsername) override;
  BackupJobConfig* CreateBackupJobConfig() override;
  void ExpandPlaceholderParent(int32_t nodeID) override;
  void ExpandPath(const CStr& path) override;
  void OnSelectedNodeChanged(int32_t nodeID, bool refreshFileList) override;
  void OnNodeChecked(int32_t nodeID) override;
  void OnFileChecked(const char* fileName) override;
  void OnFileTypeChecked(const char* typeName) override;
  void OnBackupOptionsChanged(int32_t nodeID, int32_t includeType, bool includeSubdirs) override;
  void OnBackupAdvancedOptionsChanged(int32_t nodeID, const CStr& basePath, const ZorvikStringArray& folderWildcards,
                                      const ZorvikStringArray& fileWildcards, bool backupUnchanged) override;
  void OnFolderExcludedChanged(int32_t nodeID, bool excluded) override;
  void AddNetworkShare(const CStr& path, const CStr& userName, const CStr& password) override;
  void UpdateNetworkShare(const CStr& path, const CStr& userName, const CStr& password) override;
  void ThinkBackground() override;
  void ThinkForeground() override;
  void GetBackupAdvancedOptions(int32_t nodeID, CStr& basePath, ZorvikStringArray& folderWildcards,
                                ZorvikStringArray& fileWildcards, bool& backupUnchanged) override;
  std::vector<CommonFolderInfo> GetPlatformCommonFoldersList(const char* userName) override;

  int32_t GetObjectHandle() const { return handle_; }
  // Replies fetched and not yet replayed.
  size_t GetQueuedReplyCount();

 private:
  using Params = std::function<void(ZXRMethodCall&)>;

  explicit BackupSelectionProxy(int32_t handle) : handle_(handle) {}
  // Performs "backupsel." + method with objectHandle and params; throws.
  std::unique_ptr<ZXRMethodResponse> Call(const char* method, const Params& params);
  // The same for the user actions: a failure is reported, not thrown.
  void CallLogged(const char* method, const Params& params);
  // Replays every event of one reply; stops at the first that fails.
  void ReplayReply(ZXRMethodResponse& reply);
  void ReplayEvent(const ZXMLElement& event);

  int32_t handle_;
  IBackupSelectionView* view_ = nullptr;
  std::mutex queueLock_;  // guards queue_ (invariant 1)
  std::deque<std::unique_ptr<ZXRMethodResponse>> queue_;
};
