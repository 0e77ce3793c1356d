// Helpers of the storage-request tests: a recording bandwidth reporter, a
// recording signer, a sink that collects a read, and body sources over text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/CStr.h"
#include "core/ZVException.h"
#include "net/BandwidthReporter.h"
#include "net/S3RequestSigner.h"
#include "net/ZorvikHTTP.h"

class RecordingReporter : public BandwidthReporter {
 public:
  using Entry = std::tuple<int32_t, int32_t, int64_t>;  // bucket id, kind, bytes

  void ReportBandwidth(int32_t reportBucketID, int32_t kind, int64_t bytes) override {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.emplace_back(reportBucketID, kind, bytes);
  }
  std::vector<Entry> Entries() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
  }
  // The bytes reported under one kind.
  int64_t Total(int32_t kind) const {
    int64_t total = 0;
    for (const Entry& e : Entries()) {
      if (std::get<1>(e) == kind) total += std::get<2>(e);
    }
    return total;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

// Records every string to sign; answers a fixed signature, or throws when
// refuse is set.
class RecordingSigner : public S3RequestSigner {
 public:
  void SignRequest(int32_t bucketID, const char* accessKey, const char* stringToSign, const char*,
                   char output[kSignatureSize]) override {
    if (refuse) ZV_THROW(xRequestSignDenied, "%s", "Signing refused");
    bucketIDs.push_back(bucketID);
    accessKeys.emplace_back(accessKey);
    stringsToSign.emplace_back(stringToSign);
    std::snprintf(output, kSignatureSize, "%s", "c2lnbmF0dXJlLWZvci10ZXN0cz0=");
  }

  bool refuse = false;
  std::vector<int32_t> bucketIDs;
  std::vector<std::string> accessKeys;
  std::vector<std::string> stringsToSign;
};

// What a read handed on: the bytes, and the header blocks seen.
struct CollectedRead {
  std::string data;
  std::vector<int32_t> statuses;
  std::vector<std::string> headers;
};

inline void CollectReadData(const char* data, uint32_t count, const TransferInfo& info) {
  static_cast<CollectedRead*>(info.userData)->data.append(data, count);
}

inline void CollectReadHeaders(int32_t status, int64_t, const CStr& headers, void* userData) {
  auto* collected = static_cast<CollectedRead*>(userData);
  collected->statuses.push_back(status);
  collected->headers.emplace_back(headers.c_str(), headers.Length());
}

// A body source over a text that lives as long as the source.
struct TextSource {
  explicit TextSource(const std::string& text) {
    buffer.data = text.data();
    buffer.remaining = static_cast<int32_t>(text.size());
    buffer.total = buffer.remaining;
  }
  BufferSource buffer;
};

// Records the waits of the HTTP client's retry loop instead of sleeping;
// clients on several threads may share one.
class RecordedWaits {
 public:
  std::function<void(uint32_t)> Sleeper() {
    return [this](uint32_t ms) {
      std::lock_guard<std::mutex> hold(lock_);
      waits_.push_back(ms);
    };
  }
  size_t Count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waits_.size();
  }

 private:
  mutable std::mutex lock_;
  std::vector<uint32_t> waits_;
};
