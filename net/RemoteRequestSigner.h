// RemoteRequestSigner: the signer and the bandwidth counter of the online
// disks whose S3 storage the maker manages.
//
// As an S3RequestSigner it sends each string to sign to the maker's signing
// service and hands back the signature the service answers, in place of
// signing with a secret key. As a BandwidthReporter it counts the bytes the
// storage requests move, per online disk (the maker's bucket id) and kind of
// transfer, and reports them to the same service now and then. It also asks
// the service to reload the account's online disks after a managed disk was
// created.
//
// The manager owns one for its whole life: it configures it with the login
// ticket at each login, sets its proxy when the configuration changes, hands
// it to the online disks of account type 1 as their signer and to every
// storage request as its bandwidth reporter, calls ReloadBuckets after
// creating a managed S3 disk and SendBandwidthReport when it shuts its disks
// down.
//
// Every request goes over HTTPS to the signing host with up to 5 retries
// (ZorvikHTTP::MakeRequestWithRetry). The signing host is the server-side
// setting "signingserver" (default: the signing-host setting), read by the
// first Configure and kept for the life of the object.
//
// Invariants:
//   1. unreportedBytes is the sum of every counter of every entry.
//   2. Counters are cleared only after a report the service answered with a
//      2xx status; a report that failed keeps them for the next one.
//   3. A bucket id has at most one entry, in the list bucket id (unsigned)
//      modulo 5, after the entries of that list reported before it.
//
// Threads: any thread may sign (signing takes no lock of its own; requests
// that overlap get a connection each). ReportBandwidth and
// SendBandwidthReport run under the report lock, which is held while a report
// is sent, so a report holds back every storage request that reports bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <shared_mutex>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikHash.h"
#include "net/BandwidthReporter.h"
#include "net/S3RequestSigner.h"
#include "net/ZorvikHTTP.h"

class ConfigProxyServer;
class ServerSideSettings;

// The byte counts of one online disk since the last report.
struct BucketReportEntry {
  static constexpr int32_t kKinds = 10;

  int32_t bucketID = 0;
  int64_t counters[kKinds] = {};

  BucketReportEntry* prev = nullptr;
  BucketReportEntry* next = nullptr;

  int32_t GetHashKey() const { return bucketID; }
};

class RemoteRequestSigner : public S3RequestSigner, public BandwidthReporter {
 public:
  static constexpr const char* kDefaultSigningHost = "sign.zorvik.com";
  static constexpr size_t kSigningHostSize = 256;       // the host is cut to 255 characters
  static constexpr int64_t kReportAboveBytes = 100000;  // ReportBandwidth reports above this
  static constexpr int64_t kMinimumReportBytes = 20000;
  static constexpr uint8_t kRetries = 5;
  static constexpr int32_t kSignTimeout = 30;  // stall limits, seconds
  static constexpr int32_t kReloadTimeout = 20;
  static constexpr int32_t kReportTimeout = 30;
  static constexpr int32_t kFirstEntryCells = 5;

  // The report names of the kinds of transfer, by index.
  static const char* const kKindNames[BucketReportEntry::kKinds];

  // settings: where the signing host is read (null: the process's instance).
  explicit RemoteRequestSigner(ServerSideSettings* settings = nullptr);
  // Sends what has accumulated (at least 20000 bytes), then drops the counters.
  ~RemoteRequestSigner() override;
  RemoteRequestSigner(const RemoteRequestSigner&) = delete;
  RemoteRequestSigner& operator=(const RemoteRequestSigner&) = delete;

  // The default of the server-side setting "signingserver"; process-wide.
  static void SetDefaultSigningHost(const CStr& host);
  static CStr GetDefaultSigningHost();

  // Proxy of every later request: the settings' proxy URL.
  void SetProxyServer(const ConfigProxyServer& proxy);
  // The login ticket of every later request. The first call also fixes the
  // signing host.
  void Configure(const CStr& loginTicket);

  // The service's signature of stringToSign for the online disk bucketID
  // (the access key is not used): at most 63 characters and a NUL into
  // output. Throws 102 "xRequestSignDenied" ("Sign Request Failed") when the
  // service refuses, and the HTTP client's exceptions.
  void SignRequest(int32_t bucketID, const char* accessKey, const char* stringToSign, const char* requestText,
                   char output[kSignatureSize]) override;

  // Adds bytes to the counter of the disk and kind (0 to 9); reports once
  // more than 100000 bytes are unreported.
  void ReportBandwidth(int32_t bucketID, int32_t kind, int64_t bytes) override;

  // Asks the service to reload the account's online disks. Throws what is
  // left after the retries.
  void ReloadBuckets();

  // Reports the counters when at least 20000 bytes are unreported. Never
  // throws: a failure is traced and the counters are kept.
  void SendBandwidthReport();

  CStr GetSigningHost();
  int64_t GetUnreportedBytes();
  // How the retries wait; tests record it.
  void SetRetrySleep(std::function<void(uint32_t ms)> sleep) { http_.SetRetrySleep(std::move(sleep)); }

 private:
  // One request of a service ("signserver", ...) to the signing host with the
  // login ticket and query after it, under the retry loop: a POST of body, or
  // a GET without. Throws what is left after the retries.
  void Send(const char* service, const CStr& query, const CStr* body, int32_t timeout, ZorvikHTTPResult& result);
  // The stored ticket and host, read together.
  void TakeConfiguration(CStr& host, CStr& ticket);
  // Returns every entry to the pool and zeroes the unreported bytes.
  void ClearCounters();

  ServerSideSettings& settings_;
  ZFastMutex configLock_;  // guards the host and the ticket
  char signingHost_[kSigningHostSize] = {};
  CStr loginTicket_;  // URL-encoded
  // Requests hold it shared, SetProxyServer exclusively: the client's proxy
  // never changes under a running request.
  std::shared_mutex clientLock_;
  ZorvikHTTP http_;
  ZFastMutex reportLock_;  // guards everything below and the sending of reports
  int64_t unreportedBytes_ = 0;
  ZorvikHash<BucketReportEntry, int32_t, 5> entries_{HashInt, CompareInt};
  ZorvikCellPool<BucketReportEntry> entryPool_{kFirstEntryCells};
};
