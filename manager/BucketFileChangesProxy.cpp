#include "manager/BucketFileChangesProxy.h"

#include <chrono>
#include <thread>

#include "config/BucketConfig.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "manager/BucketManager.h"
#include "manager/ZorvikManager.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/ZorvikBase.h"

BucketFileChangesProxy::BucketFileChangesProxy(ZorvikManager* manager, FileChangesProxyEnvironment environment)
    : AsyncThread("BucketFileChangesProxy"), manager_(manager), environment_(std::move(environment)) {
  ZV_ASSERT_TEXT(manager_ != nullptr, "manager");
  if (!environment_.isOnline) {
    environment_.isOnline = [](bool useCache) { return ZorvikOnlineCheck::GetShared().IsOnline(useCache, nullptr); };
  }
  if (!environment_.sleepMs) {
    environment_.sleepMs = [this](uint32_t ms) {
      // In short steps, so that the destructor does not wait the whole 2 s.
      for (uint32_t slept = 0; slept < ms && !IsExitRequested(); slept += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    };
  }
  if (!environment_.post) {
    environment_.post = [](const CStr& message, const CStr& channel) {
      QuibbetClientSingleton::Get().Post(message, channel);
    };
  }
  if (!environment_.addChannelObserver) {
    environment_.addChannelObserver = [](IQuibbetObserver* observer, const CStr& channel) {
      QuibbetClientSingleton::Get().AddObserver(observer, channel);
    };
  }
  if (!environment_.removeChannelObserver) {
    environment_.removeChannelObserver = [](IQuibbetObserver* observer, const CStr& channel) {
      QuibbetClientSingleton::Get().RemoveObserver(observer, channel);
    };
  }
}

BucketFileChangesProxy::~BucketFileChangesProxy() { Stop(); }

// --- registrations ---------------------------------------------------------------------

void BucketFileChangesProxy::StartObserving(BucketManager* bucketManager) {
  ZV_ASSERT_TEXT(bucketManager != nullptr, "bucket");
  const CStr channel = bucketManager->GetFileChangeChannelName();
  const int32_t bucketID = bucketManager->GetBucketID();
  {
    std::lock_guard<std::mutex> hold(channelLock_);
    channels_[bucketID] = channel;
  }
  if (ZorvikBase* disk = bucketManager->GetDisk()) disk->GetDirectoryCache().AddObserver(this, bucketID);
  environment_.addChannelObserver(this, channel);
  if (environment_.runLoop) Start(true);
}

void BucketFileChangesProxy::StopObserving(BucketManager* bucketManager) {
  ZV_ASSERT_TEXT(bucketManager != nullptr, "bucket");
  if (ZorvikBase* disk = bucketManager->GetDisk()) disk->GetDirectoryCache().RemoveObserver(this);
  CStr channel;
  {
    std::lock_guard<std::mutex> hold(channelLock_);
    auto found = channels_.find(bucketManager->GetBucketID());
    if (found == channels_.end()) return;
    channel = found->second;
    channels_.erase(found);
  }
  environment_.removeChannelObserver(this, channel);
}

int32_t BucketFileChangesProxy::FindBucketOfChannel(const CStr& channel) {
  std::lock_guard<std::mutex> hold(channelLock_);
  for (const auto& [bucketID, name] : channels_) {
    if (name.View() == channel.View()) return bucketID;
  }
  return -1;
}

CStr BucketFileChangesProxy::FindChannelOfBucket(int32_t bucketID) {
  std::lock_guard<std::mutex> hold(channelLock_);
  auto found = channels_.find(bucketID);
  return found != channels_.end() ? found->second : CStr();
}

// --- messages ------------------------------------------------------------------------------

CStr BucketFileChangesProxy::BuildChangeMessage(const CStr& channel, const std::vector<CStr>& paths) {
  CStr message("<paths channel='");
  AppendXMLEncoded(message, channel.c_str());
  message += "'>";
  for (const CStr& path : paths) {
    if (path.View().substr(0, 16) == kVersionArchive) continue;
    message += "<path>";
    AppendXMLEncoded(message, path.c_str());
    message += "</path>";
  }
  message += "</paths>";
  return message;
}

std::optional<std::pair<CStr, std::vector<CStr>>> BucketFileChangesProxy::ParseChangeMessage(const CStr& text) {
  ZXMLDocument document;
  ZXMLElement* root = nullptr;
  if (document.Parse(text.c_str(), false) == 1) root = document.GetRoot();
  if (root == nullptr) {
    if (!text.IsEmpty() && text.View()[0] == '\n') {
      ZTRACE(3, "Sync: Received an incorrectly-formatted file change notification from the gateway: \"%!\"", text);
    } else {
      ZTRACE(2,
             "Sync: Received an incorrectly-formatted remote file change notification. Please update all your clients "
             "to the latest version.");
    }
    return std::nullopt;
  }
  std::pair<CStr, std::vector<CStr>> result(CStr(root->GetAttribute("channel", "")), {});
  for (ZXMLElement* child = root->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    result.second.push_back(child->GetText());
  }
  return result;
}

bool BucketFileChangesProxy::IsAcceptablePath(const CStr& path) {
  const std::string_view text = path.View();
  if (text.empty()) return true;  // the disk's root, as the layers name it
  if (text[0] != '/') return false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  if (text == "/") return true;  // the disk's root
  size_t start = 1;
  while (true) {
    const size_t end = text.find('/', start);
    const std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// --- this computer's changes -----------------------------------------------------------------

void BucketFileChangesProxy::OnEvent(int32_t bucketID, ZorvikStringArray* paths) {
  std::unique_ptr<ZorvikStringArray> owned(paths);
  std::shared_ptr<BucketManager> bucket = manager_->AcquireBucketManager(bucketID);
  const CStr channel = bucket ? FindChannelOfBucket(bucketID) : CStr();
  if (!bucket || channel.IsEmpty()) {
    ZTRACE(5, "Sync: Broadcasting FAILED for file change notification. Bucket not found.");
    return;
  }
  std::vector<CStr> list;
  const int32_t count = owned ? owned->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    if (const CStr* path = owned->GetAt(i)) list.push_back(*path);
  }
  const CStr message = BuildChangeMessage(channel, list);
  ZTRACE(5, "Sync: Broadcasting %d directory change notification(s)", count);
  try {
    environment_.post(message, channel);
  } catch (ZVException& e) {
    if (!IsOnline(true)) EnterOfflineMode();
    ZREPORT(4, 1, e, "Sync: Could not send file change notification.");
  }
  if (offline_.load() && IsOnline(true)) LeaveOfflineMode();
}

// --- other computers' changes ------------------------------------------------------------------

void BucketFileChangesProxy::OnQuibbetEvent(const CStr& message, const CStr& channel) {
  const int32_t bucketID = FindBucketOfChannel(channel);
  std::shared_ptr<BucketManager> bucket = bucketID >= 0 ? manager_->AcquireBucketManager(bucketID) : nullptr;
  if (bucketID >= 0 && !bucket) {
    ZTRACE(3, "Sync: Remote directory change notification not posted to bucket (bucket not found).");
  }
  if (!bucket) {
    ZTRACE(5, "Sync: Remote file change notification not posted to bucket. The Bucket or channel was not found.");
    return;
  }
  auto parsed = ParseChangeMessage(message);
  if (!parsed || parsed->second.empty()) return;
  if (static_cast<int32_t>(parsed->second.size()) > kMaxPathsPerMessage) {
    ZTRACE(2, "Sync: Dropped a remote file change notification of %d paths (more than %d).",
           static_cast<int32_t>(parsed->second.size()), kMaxPathsPerMessage);
    return;
  }
  for (const CStr& path : parsed->second) {
    if (!IsAcceptablePath(path)) {
      ZTRACE(2, "Sync: Ignored a remote file change notification of an unacceptable path.");
      continue;
    }
    FileChangeEvent change;
    change.path = path;
    change.entryType = fseFolder;
    change.changeType = fctModified;
    change.origin = fcoRemote;
    try {
      bucket->OnRemoteFileChange(change);
    } catch (ZVException& e) {
      ZREPORT(3, 1, e, "Error");
      return;
    }
    ZTRACE(5, "Sync: Remote directory change notification posted to bucket for \"%!\"", path);
  }
}

// --- the online loop ------------------------------------------------------------------------------

bool BucketFileChangesProxy::IsOnline(bool useCache) { return environment_.isOnline(useCache); }

void BucketFileChangesProxy::ExecuteAsyncThread() {
  while (!IsExitRequested()) {
    environment_.sleepMs(kLoopSleepMs);
    if (IsExitRequested()) break;
    CheckOnline();
  }
}

void BucketFileChangesProxy::CheckOnline() {
  if (!IsOnline(true)) {
    EnterOfflineMode();
    return;
  }
  if (offline_.load() && IsOnline(false)) LeaveOfflineMode();
}

void BucketFileChangesProxy::EnterOfflineMode() {
  offline_.store(true);
  for (const std::shared_ptr<BucketManager>& bucket : manager_->AcquireBucketManagers()) {
    bucket->ClearNativeDriverCache();
    if (SyncManager* sync = bucket->GetSyncManager()) sync->CancelActiveOperation();
  }
}

void BucketFileChangesProxy::LeaveOfflineMode() {
  if (!offline_.exchange(false)) return;
  for (const std::shared_ptr<BucketManager>& bucket : manager_->AcquireBucketManagers()) {
    bucket->ClearNativeDriverCache();
    if (SyncManager* sync = bucket->GetSyncManager()) sync->OnBucketFileChange();
  }
}
