// ZorvikBinding<Layout>: what the storage bindings ZorvikS3 and ZorvikCF
// share: the disk's local state at the end of SetInitialConfiguration (the
// cache folder, "cache.db", both caches, the keys), and the order in which a
// binding is taken down.
//
// A binding embeds its storage request (wrapped in LockingStorageRequest) and
// its managed-storage server request and hands both to the layer, so every
// storage call of the layer runs through the locking wrapper. Since those
// requests die before the layer's bases, the binding's destructor first
// shuts the layer down (operations cancelled, cache threads stopped) and
// takes the requests away from it.
#pragma once

#include <sys/stat.h>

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
  ~ZorvikBinding() override {
    this->Shutdown();
    this->SetStorageRequests(nullptr, nullptr);
  }

 protected:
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

  // The checks every binding starts with.
  void CheckNotConfigured() {
    if (this->GetConfiguration() != nullptr) ZV_THROW_PLAIN(xAlreadyConfigured);
  }
};
