// BandwidthReporter: where storage requests hand the byte counts of finished
// transfers.
//
// Every storage request is a reporter itself and drops its counts; the
// remote request signer of managed storage is the reporter that counts them
// and sends them to the maker. Kinds are those of the bandwidth report.
#pragma once

#include <cstdint>

class BandwidthReporter {
 public:
  static constexpr int32_t kBytesReceived = 1;  // "rd"
  static constexpr int32_t kBytesSent = 2;      // "wr"

  virtual ~BandwidthReporter() = default;
  // Called by the thread whose transfer finished; may run on several threads
  // at once.
  virtual void ReportBandwidth(int32_t reportBucketID, int32_t kind, int64_t bytes) = 0;
};
