#include "net/RemoteRequestSigner.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "config/ConfigProxyServer.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/ServerSideSettings.h"

namespace {

std::mutex& DefaultHostLock() {
  static std::mutex lock;
  return lock;
}

CStr& DefaultHost() {
  static CStr host(RemoteRequestSigner::kDefaultSigningHost);
  return host;
}

}  // namespace

const char* const RemoteRequestSigner::kKindNames[BucketReportEntry::kKinds] = {
    "un", "rd", "wr", "plcrd", "plcwr", "plsrd", "plswr", "plswrc", "get", "put"};

void RemoteRequestSigner::SetDefaultSigningHost(const CStr& host) {
  std::lock_guard<std::mutex> hold(DefaultHostLock());
  DefaultHost() = host;
}

CStr RemoteRequestSigner::GetDefaultSigningHost() {
  std::lock_guard<std::mutex> hold(DefaultHostLock());
  return DefaultHost();
}

RemoteRequestSigner::RemoteRequestSigner(ServerSideSettings* settings)
    : settings_(settings != nullptr ? *settings : ServerSideSettings::GetShared()) {
  http_.reuseConnection = true;
  http_.verboseTrace = false;
}

RemoteRequestSigner::~RemoteRequestSigner() {
  SendBandwidthReport();
  ZFastMutexLock hold(reportLock_);
  ClearCounters();
}

void RemoteRequestSigner::SetProxyServer(const ConfigProxyServer& proxy) {
  std::unique_lock<std::shared_mutex> exclusive(clientLock_);
  http_.SetProxyURL(proxy.GetProxyURL().c_str());
}

void RemoteRequestSigner::Configure(const CStr& loginTicket) {
  ZFastMutexLock hold(configLock_);
  if (signingHost_[0] == 0) {
    CStr proxyURL;
    {
      std::shared_lock<std::shared_mutex> shared(clientLock_);
      proxyURL = http_.GetProxyServer();
    }
    const CStr host = settings_.GetSetting("signingserver", GetDefaultSigningHost().c_str(), proxyURL.c_str());
    const size_t length = std::min<size_t>(host.Length(), kSigningHostSize - 1);
    std::memcpy(signingHost_, host.c_str(), length);
    signingHost_[length] = 0;
  }
  loginTicket_ = URLEncode(loginTicket.c_str(), true, true);
}

void RemoteRequestSigner::TakeConfiguration(CStr& host, CStr& ticket) {
  ZFastMutexLock hold(configLock_);
  host = signingHost_;
  ticket = loginTicket_;
}

CStr RemoteRequestSigner::GetSigningHost() {
  ZFastMutexLock hold(configLock_);
  return CStr(signingHost_);
}

// --- signing ------------------------------------------------------------------------------

void RemoteRequestSigner::Send(const char* service, const CStr& query, const CStr* body, int32_t timeout,
                               ZorvikHTTPResult& result) {
  CStr host;
  CStr ticket;
  TakeConfiguration(host, ticket);
  const CStr path = CStrFormat("/zorviktools/%s?loginticket=%!%!", service, ticket, query);
  std::shared_lock<std::shared_mutex> shared(clientLock_);
  http_.MakeRequestWithRetry(
      [&] {
        if (body != nullptr) {
          http_.MakeRequestFromBuffer(result, true, host.c_str(), path.c_str(), nullptr, *body, nullptr, nullptr,
                                      timeout);
        } else {
          http_.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), path.c_str(), nullptr, timeout);
        }
      },
      result, kRetries, nullptr);
}

void RemoteRequestSigner::SignRequest(int32_t bucketID, const char* /*accessKey*/, const char* stringToSign,
                                      const char* requestText, char output[kSignatureSize]) {
  const CStr body =
      CStrFormat("%s\n%s", requestText == nullptr ? "" : requestText, stringToSign == nullptr ? "" : stringToSign);
  ZorvikHTTPResult result;
  Send("signserver", CStrFormat("&bucketid=%d", bucketID), &body, kSignTimeout, result);
  if (!IsHTTPSuccess(result.status)) {
    ZV_THROW_SERVER_RESPONSE(xRequestSignDenied, "Sign Request Failed", result.status, result.headers, result.body);
  }
  const size_t length = std::min<size_t>(result.body.Length(), kSignatureSize - 1);
  std::memcpy(output, result.body.c_str(), length);
  output[length] = 0;
}

void RemoteRequestSigner::ReloadBuckets() {
  ZorvikHTTPResult result;
  try {
    Send("reloadbuckets", CStr(), nullptr, kReloadTimeout, result);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- bandwidth ----------------------------------------------------------------------------

void RemoteRequestSigner::ReportBandwidth(int32_t bucketID, int32_t kind, int64_t bytes) {
  ZV_ASSERT(kind >= 0 && kind < BucketReportEntry::kKinds);
  ZFastMutexLock hold(reportLock_);
  BucketReportEntry* entry = entries_.Find(bucketID);
  if (entry == nullptr) {
    entry = entryPool_.Alloc();
    entry->bucketID = bucketID;
    std::fill(std::begin(entry->counters), std::end(entry->counters), 0);
    entries_.Add(entry);
  }
  entry->counters[kind] += bytes;
  unreportedBytes_ += bytes;
  if (unreportedBytes_ > kReportAboveBytes) SendBandwidthReport();
}

void RemoteRequestSigner::SendBandwidthReport() {
  ZFastMutexLock hold(reportLock_);
  if (unreportedBytes_ < kMinimumReportBytes) return;
  CStr report;
  for (uint32_t list = 0; list < entries_.GetBucketCount(); ++list) {
    auto& bucket = entries_.GetBucket(list);
    for (BucketReportEntry* entry = bucket.GetHead(); entry != nullptr; entry = bucket.Next(entry)) {
      for (int32_t kind = 0; kind < BucketReportEntry::kKinds; ++kind) {
        if (entry->counters[kind] > 0) {
          report.AppendFormat("%d,%s,%lld|", entry->bucketID, kKindNames[kind],
                              static_cast<long long>(entry->counters[kind]));
        }
      }
    }
  }
  if (report.IsEmpty()) return;
  ZorvikHTTPResult result;
  try {
    Send("bwreport2", CStr(), &report, kReportTimeout, result);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(4, 1, e, "Failed to log bandwidth usage");
    return;
  }
  if (!IsHTTPSuccess(result.status)) {
    // Kept for the next report: a refused report has not counted anything.
    ZTRACE(4, "Failed to log bandwidth usage (%d)", result.status);
    return;
  }
  ClearCounters();
}

void RemoteRequestSigner::ClearCounters() {
  entries_.RemoveAll([this](BucketReportEntry* entry) { entryPool_.Free(entry); });
  unreportedBytes_ = 0;
}

int64_t RemoteRequestSigner::GetUnreportedBytes() {
  ZFastMutexLock hold(reportLock_);
  return unreportedBytes_;
}
