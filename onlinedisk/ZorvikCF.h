// ZorvikCF<Layout>: a bucket layout bound to Cloud Files. It embeds the
// Cloud Files request, wrapped in the locking request, and the
// managed-storage server's Cloud Files client. The disk's accessKey holds
// the storage host of the account ("host[:port][/path]") and the login
// ticket is the storage token; ServiceNet puts "snet-" before the host and
// switches resumable uploads and delta updates off, since the managed-storage
// server cannot reach the private network.
//
// Token, host and ServiceNet change while transfers run (UpdateLoginTicket,
// Reconfigure): the Cloud Files request swaps them as one snapshot, so a
// request in flight never mixes an old host with a new token.
#pragma once

#include "net/CFRequest.h"
#include "net/CFZorvikServerRequest.h"
#include "onlinedisk/LockingStorageRequest.h"
#include "onlinedisk/ZorvikBinding.h"

template <class Layout>
class ZorvikCF : public ZorvikBinding<Layout> {
 public:

  ZorvikCF() { this->SetStorageRequests(&storage_, &server_); }
  // Takes the layer down while the requests below still live: the cache
  // threads' last flush of dirty folders writes through them.
  ~ZorvikCF() override { this->TakeDown(); }

  // The signer is not used by Cloud Files.
  void SetInitialConfiguration(BucketConfig* config, RemoteRequestSigner*, BandwidthReporter* reporter) override {
    try {
      ZV_ASSERT(config != nullptr && config->globalConfig != nullptr);
      this->CheckNotConfigured();
      const GlobalConfig& global = *config->globalConfig;
      const CStr& bucketName = config->bucketName.GetValue();
      if (config->accessKey.GetValue().IsEmpty()) ZV_THROW(xInvalidSettingsData, "%s", "Missing Access Key");
      if (global.loginTicket.GetValue().IsEmpty()) ZV_THROW(xInvalidSettingsData, "%s", "Missing Login Ticket");

      this->ApplyTransportSettings(storage_, server_, *config);
      ApplyAuthentication(*config);
      if (reporter != nullptr) storage_.SetBandwidthReporter(reporter);
      this->ApplyServerSettings(server_, *config);

      if (!storage_.CheckBucketExists(bucketName.c_str())) ZV_THROW(xBucketNotFound, "%!", bucketName);
      storage_.SetBucket(bucketName.c_str(), storage_.IsBucketUS(bucketName.c_str()));
      this->ConnectRequests(storage_, server_, *config);

      this->ConfigureLocalState(config);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }

  void Reconfigure(BucketConfig* config) override {
    try {
      Layout::Reconfigure(config);
      if (config->globalConfig != nullptr && config->globalConfig->useServiceNet.IsModified()) {
        ApplyAuthentication(*config);
      }
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }

  void UpdateLoginTicket() override {
    Layout::UpdateLoginTicket();
    BucketConfig* config = this->GetConfiguration();
    if (config != nullptr && config->globalConfig != nullptr) ApplyAuthentication(*config);
  }

  CStr GetMetadataPrefix() override { return CStr("X-Object-Meta-"); }

  LockingStorageRequest<CFRequest>& GetCFRequest() { return storage_; }

 private:
  // Token, storage host (with "snet-" under ServiceNet) as one snapshot;
  // under ServiceNet the two features the managed-storage server provides
  // are switched off (and marked modified when they were on).
  void ApplyAuthentication(BucketConfig& config) {
    const GlobalConfig& global = *config.globalConfig;
    const bool serviceNet = global.useServiceNet.GetValue();
    storage_.SetAuthentication(config.accessKey.GetValue().c_str(), global.loginTicket.GetValue().c_str(), serviceNet);
    if (serviceNet) {
      config.uploadResume.SetValue(false);
      config.deltaUpdates.SetValue(false);
    }
  }

  LockingStorageRequest<CFRequest> storage_;
  CFZorvikServerRequest server_;
};
