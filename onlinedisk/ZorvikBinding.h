// ZorvikBinding<Layout>: what the storage bindings ZorvikS3 and ZorvikCF
// share: the disk's local state at the end of SetInitialConfiguration (the
// cache folder, "cache.db", both caches, the keys), and the order in which a
// binding is taken down.
//
// A binding embeds its storage request (wrapped in LockingStorageRequest) and
// its managed-storage server request and hands both to the layer, so every
// storage call of the layer runs through the locking wrapper.
//
// Take-down rule (destroying a configured disk without Shutdown is safe):
// TakeDown runs the steps of Shutdown while every layer and both requests
// still exist, and nothing calls into the layer after it. The final class's
// destructor calls it first (the bindings' destructors too, for final
// classes that do not), and it runs once:
//   1. every listed operation is cancelled;
//   2. it waits until no call is inside the layer, listed or not (an
//      untracked transfer, a lookup, a copy reader), so none of them meets
//      a destroyed request or a layout part that is already gone;
//   3. Shutdown: the cache threads stop after writing dirty folders back
//      through the layout, the copy pool stops;
//   4. the requests are taken away from the layer.
// The base destructors only wait and stop threads; they never call the
// layout (its part of the object is gone by then).
#pragma once

#include <sys/stat.h>

#include <cstdlib>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/CStr.h"
#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "net/BaseStorageRequest.h"
#include "net/ZorvikServerRequest.h"

// The disk's cache folder (BucketConfig::GetCacheDirectory), created 0700
// with its missing parents. 93 "xCreateCacheDirectoryFailed": an empty
// cacheDirectory, no existing ancestor ("missing volume"), or a folder that
// cannot be made.
CStr PrepareCacheFolder(const BucketConfig& config);

template <class Layout>
class ZorvikBinding : public Layout {
 public:
  ~ZorvikBinding() override { TakeDown(); }

  // The take-down rule's steps (see above); runs once.
  void TakeDown() {
    if (takenDown_) return;
    takenDown_ = true;
    this->CancelOperation(-1);
    this->WaitUntilIdle();
    this->Shutdown();
    this->SetStorageRequests(nullptr, nullptr);
  }

 protected:
  bool takenDown_ = false;

  // Steps of SetInitialConfiguration after the requests are ready: the
  // cache folder, the database and the caches, the configuration pointer,
  // then the keys. A key failure clears the pointer again and throws 90
  // "xBucketNotFound" with the disk's name and the failure nested.
  void ConfigureLocalState(BucketConfig* config) {
    const CStr folder = PrepareCacheFolder(*config);
    this->SetCacheDirectory(folder);
    this->StartLocalState(config, folder);
    try {
      this->SetupKeyManager();
    } catch (ZVException& e) {
      this->PublishConfiguration(nullptr);
      ZV_THROW_NESTED(xBucketNotFound, e, config->bucketName.GetValue());
    }
  }

  static constexpr int32_t kLargeWindowSize = 524288;

  // Proxy to both requests, SSL to the storage request, and with
  // largeWindows 512 KiB socket buffers for both; then the login ticket and
  // managed-storage host of the server request.
  static void ApplyTransportSettings(BaseStorageRequest& storage, ZorvikServerRequest& server,
                                     const BucketConfig& config) {
    const GlobalConfig& global = *config.globalConfig;
    const CStr proxy = global.proxyServer.GetProxyURL();
    storage.SetProxyServer(proxy.c_str());
    server.SetProxyServer(proxy.c_str());
    storage.SetUseSSL(global.useSSL.GetValue());
    if (global.largeWindows.GetValue()) {
      storage.SetSocketBufferSizes(kLargeWindowSize, kLargeWindowSize);
      server.SetSocketBufferSizes(kLargeWindowSize, kLargeWindowSize);
    }
  }
  static void ApplyServerSettings(ZorvikServerRequest& server, const BucketConfig& config) {
    server.SetLoginTicket(config.globalConfig->loginTicket.GetValue());
    server.SetPlusServer(config.plusServer.GetValue());
  }
  // Once the bucket is selected: the server request works through the
  // storage request, which reports its transfers under the disk's number.
  static void ConnectRequests(BaseStorageRequest& storage, ZorvikServerRequest& server, const BucketConfig& config) {
    server.SetStorageRequest(&storage);
    storage.SetReportBucketID(static_cast<int32_t>(std::strtol(config.backendBucketID.GetValue().c_str(), nullptr, 10)));
  }

  // The checks every binding starts with.
  void CheckNotConfigured() {
    if (this->GetConfiguration() != nullptr) ZV_THROW_PLAIN(xAlreadyConfigured);
  }
};
