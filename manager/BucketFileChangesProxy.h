// BucketFileChangesProxy: folder changes shared between the computers that
// use one online disk.
//
// When this computer changes folders of a disk (the layer's directory cache
// reports each flush), the proxy posts them on the disk's change channel
// ("fchg-" + MD5 of bucket name and access key); when another computer posts
// there, the proxy hands each folder to the disk's bucket manager, which
// drops its cached copy, refreshes the drive and lets folder sync catch up.
// Its thread "BucketFileChangesProxy" also watches the online state every
// 2 s: while offline it cancels running syncs, and when the machine is back
// it resyncs every disk.
//
// Anyone who knows a disk's name and access key can post on its channel, so
// received paths are checked: each must be empty (the root, as the layers
// name it and post it) or start with "/" and hold no empty, "." or ".." part
// and no NUL or control character; a message with more than
// kMaxPathsPerMessage paths is dropped whole.
//
// Invariants:
//   1. Bucket managers are used only through references taken from the
//      manager (AcquireBucketManager), never one that is being shut down.
//   2. The offline flag starts false, so the first online answer does not
//      resync; it is set on every offline pass and cleared only by leaving
//      offline mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/IObserver.h"
#include "core/ZorvikStringArray.h"
#include "net/QuibbetClientSingleton.h"

class BucketManager;
class ZorvikManager;

// What the proxy needs from outside; tests replace it. Empty members get
// the real ones.
struct FileChangesProxyEnvironment {
  // The online check (useCache as ZorvikOnlineCheck::IsOnline).
  std::function<bool(bool useCache)> isOnline;
  // The loop's 2 s wait; the default ends early when exit is requested.
  std::function<void(uint32_t ms)> sleepMs;
  // False: no thread; the owner runs the passes (CheckOnline) itself.
  bool runLoop = true;
  // Posts one message on a channel.
  std::function<void(const CStr& message, const CStr& channel)> post;
  // Registers and unregisters the proxy for a channel.
  std::function<void(IQuibbetObserver* observer, const CStr& channel)> addChannelObserver;
  std::function<void(IQuibbetObserver* observer, const CStr& channel)> removeChannelObserver;
};

class BucketFileChangesProxy : public IObserver<ZorvikStringArray>, public IQuibbetObserver, public AsyncThread {
 public:
  static constexpr uint32_t kLoopSleepMs = 2000;
  static constexpr int32_t kMaxPathsPerMessage = 1000;
  static constexpr const char* kVersionArchive = "/~VersionArchive";

  // manager: required (89 "xAssertFailed"). The thread does not run yet.
  explicit BucketFileChangesProxy(ZorvikManager* manager, FileChangesProxyEnvironment environment = {});
  // Asks the thread to exit and joins it.
  ~BucketFileChangesProxy() override;

  // Listens to the disk's folder changes and its channel; starts the thread.
  void StartObserving(BucketManager* bucketManager);
  void StopObserving(BucketManager* bucketManager);

  // Folders of disk bucketID changed through this computer (paths taken over).
  void OnEvent(int32_t bucketID, ZorvikStringArray* paths) override;
  // Another computer changed folders of the disk of the channel.
  void OnQuibbetEvent(const CStr& message, const CStr& channel) override;

  // The text posted for the paths; "/~VersionArchive" paths are left out.
  static CStr BuildChangeMessage(const CStr& channel, const std::vector<CStr>& paths);
  // The channel attribute and the children's texts; none when the text is
  // not XML with a root element.
  static std::optional<std::pair<CStr, std::vector<CStr>>> ParseChangeMessage(const CStr& text);
  // A received path this computer may act on (see the header).
  static bool IsAcceptablePath(const CStr& path);

  bool IsOffline() const { return offline_.load(); }
  // One pass of the loop after its wait (the thread calls it).
  void CheckOnline();

 protected:
  void ExecuteAsyncThread() override;

 private:
  bool IsOnline(bool useCache);
  void EnterOfflineMode();
  void LeaveOfflineMode();

  // The channel of each observed disk, filled by StartObserving, so that
  // the handlers never read the manager's configuration (or take its lock).
  int32_t FindBucketOfChannel(const CStr& channel);
  CStr FindChannelOfBucket(int32_t bucketID);

  ZorvikManager* manager_;
  FileChangesProxyEnvironment environment_;
  std::mutex channelLock_;  // guards channels_
  std::map<int32_t, CStr> channels_;  // bucketID -> channel
  std::atomic<bool> offline_{false};
};
