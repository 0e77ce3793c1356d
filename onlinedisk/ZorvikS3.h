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

#include "net/RemoteRequestSigner.h"
#include "net/S3Request.h"
#include "net/S3ZorvikServerRequest.h"
#include "onlinedisk/LockingStorageRequest.h"
#include "onlinedisk/ZorvikBinding.h"
#include "onlinedisk/types/ZorvikSupport.h"

template <class Layout>
class ZorvikS3 : public ZorvikBinding<Layout> {
 public:
  // A bucket name and the 33 characters a layout puts around it stay within
  // 255.
  static constexpr uint32_t kBucketNameReserve = 33;
  static constexpr uint32_t kMaxNameLength = 255;

  ZorvikS3() { this->SetStorageRequests(&storage_, &server_); }
  // Takes the layer down while the requests below still live: the cache
  // threads' last flush of dirty folders writes through them.
  ~ZorvikS3() override { this->TakeDown(); }

  void SetInitialConfiguration(BucketConfig* config, RemoteRequestSigner* signer,
                               BandwidthReporter* reporter) override {
    try {
      ZV_ASSERT(config != nullptr && config->globalConfig != nullptr);
      this->CheckNotConfigured();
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

      this->ApplyTransportSettings(storage_, server_, *config);
      storage_.SetCredentials(accessKey.c_str(), secretKey.c_str());
      if (signer != nullptr) storage_.SetSigner(signer);
      if (reporter != nullptr) storage_.SetBandwidthReporter(reporter);
      this->ApplyServerSettings(server_, *config);

      if (signer != nullptr) {
        const int32_t location = GetBucketLocationFromBucket(config->accountType.GetNumber(), bucketName.c_str());
        storage_.SetBucket(bucketName.c_str(), location == blUS);
      } else {
        if (!storage_.CheckBucketExists(bucketName.c_str())) ZV_THROW(xBucketNotFound, "%!", bucketName);
        storage_.SetBucket(bucketName.c_str(), storage_.IsBucketUS(bucketName.c_str()));
      }
      this->ConnectRequests(storage_, server_, *config);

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
