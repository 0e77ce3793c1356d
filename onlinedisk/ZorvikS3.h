// ZorvikS3<Layout>: a bucket layout bound to S3. It embeds the S3 request,
// wrapped in the locking request, and the managed-storage server's S3
// client, hands both to the layer, and configures them and the disk's local
// state from the disk's settings in SetInitialConfiguration. With a request
// signer (storage managed by the maker) requests are signed remotely and the
// bucket is selected without asking storage; without one the user's own
// keys sign and the bucket must exist.
//
// Set-up runs once, on the manager's thread, before the layer is shared.
// Later changes (Reconfigure, UpdateLoginTicket) go through the bulk layer,
// which holds the layer's request lock exclusively while it changes request
// settings.
#pragma once

#include <cstdlib>

#include "net/RemoteRequestSigner.h"
#include "net/S3Request.h"
#include "net/S3ZorvikServerRequest.h"
#include "onlinedisk/LockingStorageRequest.h"
#include "onlinedisk/ZorvikBinding.h"
#include "onlinedisk/types/ZorvikSupport.h"

template <class Layout>
class ZorvikS3 : public ZorvikBinding<Layout> {
 public:
  static constexpr int32_t kLargeWindowSize = 524288;
  // A bucket name and the 33 characters a layout puts around it stay within
  // 255.
  static constexpr uint32_t kBucketNameReserve = 33;
  static constexpr uint32_t kMaxNameLength = 255;

  ZorvikS3() { this->SetStorageRequests(&storage_, &server_); }
  ~ZorvikS3() override = default;

  void SetInitialConfiguration(BucketConfig* config, RemoteRequestSigner* signer,
                               BandwidthReporter* reporter) override {
    try {
      ZV_ASSERT(config != nullptr && config->globalConfig != nullptr);
      this->CheckNotConfigured();
      const GlobalConfig& global = *config->globalConfig;
      const CStr& accessKey = config->accessKey.GetValue();
      const CStr secretKey = config->GetSecretKey();
      const CStr& bucketName = config->bucketName.GetValue();
      if (accessKey.IsEmpty()) ZV_THROW(xInvalidSettingsData, "%s", "Missing access key");
      if (signer == nullptr && secretKey.IsEmpty()) ZV_THROW(xInvalidSettingsData, "%s", "Missing secret key");
      if (accessKey.Length() > S3Request::kKeyLength) ZV_THROW(xInvalidSettingsData, "%s", "Access key too long");
      if (secretKey.Length() > S3Request::kKeyLength) ZV_THROW(xInvalidSettingsData, "%s", "Secret key too long");
      if (bucketName.Length() + kBucketNameReserve > kMaxNameLength) {
        ZV_THROW(xInvalidSettingsData, "%s", "Online disk name too long");
      }

      const CStr proxy = global.proxyServer.GetProxyURL();
      storage_.SetProxyServer(proxy.c_str());
      server_.SetProxyServer(proxy.c_str());
      storage_.SetUseSSL(global.useSSL.GetValue());
      if (global.largeWindows.GetValue()) {
        storage_.SetSocketBufferSizes(kLargeWindowSize, kLargeWindowSize);
        server_.SetSocketBufferSizes(kLargeWindowSize, kLargeWindowSize);
      }
      storage_.SetCredentials(accessKey.c_str(), secretKey.c_str());
      if (signer != nullptr) storage_.SetSigner(signer);
      if (reporter != nullptr) storage_.SetBandwidthReporter(reporter);
      server_.SetLoginTicket(global.loginTicket.GetValue());
      server_.SetPlusServer(config->plusServer.GetValue());

      if (signer != nullptr) {
        const int32_t location = GetBucketLocationFromBucket(config->accountType.GetNumber(), bucketName.c_str());
        storage_.SetBucket(bucketName.c_str(), location == blUS);
      } else {
        if (!storage_.CheckBucketExists(bucketName.c_str())) ZV_THROW(xBucketNotFound, "%!", bucketName);
        storage_.SetBucket(bucketName.c_str(), storage_.IsBucketUS(bucketName.c_str()));
      }
      server_.SetStorageRequest(&storage_);
      storage_.SetReportBucketID(static_cast<int32_t>(std::strtol(config->backendBucketID.GetValue().c_str(), nullptr, 10)));

      this->ConfigureLocalState(config);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }

  CStr GetMetadataPrefix() override { return CStr("x-amz-meta-"); }

  LockingStorageRequest<S3Request>& GetS3Request() { return storage_; }

 private:
  LockingStorageRequest<S3Request> storage_;
  S3ZorvikServerRequest server_;
};
