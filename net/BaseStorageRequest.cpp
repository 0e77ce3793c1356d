// BaseStorageRequest: the retry runner with its clock-skew rule, the ETag
// check, the header readers and the byte-count hand-over.
#include "net/BaseStorageRequest.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr uint32_t kETagLength = 32;
// An MD5 in double quotes and the line's CR: longer values are ETags of
// objects uploaded in parts, which are no MD5 of the content.
constexpr uint32_t kETagLineLimit = 35;
const char* const kClockSkewCode = "RequestTimeTooSkewed";

// The first line of the block that starts with name (letter case as written);
// points after the name, or null.
const char* FindLineStarting(const char* block, const char* name) {
  if (block == nullptr) return nullptr;
  const size_t n = std::strlen(name);
  for (const char* line = block; *line != 0;) {
    if (std::strncmp(line, name, n) == 0) return line + n;
    line = std::strchr(line, '\n');
    if (line == nullptr) break;
    ++line;
  }
  return nullptr;
}

// The value of the header named: blanks after the name skipped, up to the
// line's LF without the character before it (the CR). False when absent,
// without LF, or when the LF lies more than limit characters away.
bool ReadHeaderLine(const char* headers, const char* name, uint32_t limit, CStr& value) {
  const char* p = FindLineStarting(headers, name);
  if (p == nullptr) return false;
  while (*p == ' ') ++p;
  const char* lf = std::strchr(p, '\n');
  if (lf == nullptr || lf == p || static_cast<uint64_t>(lf - p) > limit) return false;
  value = CStr(p, static_cast<size_t>(lf - p - 1), 0);
  return true;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

BaseStorageRequest::BaseStorageRequest() : reporter(this) {}

BaseStorageRequest::~BaseStorageRequest() = default;

int64_t BaseStorageRequest::LocalNow() const {
  return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr));
}

// --- byte counts ---------------------------------------------------------------------

void BaseStorageRequest::ReportBandwidth(int32_t bucketID, int32_t kind, int64_t bytes) {
  if (reporter != this && reporter != nullptr) reporter->ReportBandwidth(bucketID, kind, bytes);
}

void BaseStorageRequest::ReportTransfer(int32_t kind, int64_t bytes) {
  if (reporter != nullptr) reporter->ReportBandwidth(reportBucketID, kind, bytes);
}

// --- set-up ------------------------------------------------------------------------------

void BaseStorageRequest::SetProxyServer(const char* proxyURL) { http.SetProxyURL(proxyURL == nullptr ? "" : proxyURL); }

void BaseStorageRequest::SetBandwidthLimiter(BandwidthLimiterPair* limiters) { http.bandwidthLimiters = limiters; }

void BaseStorageRequest::SetUseSSL(bool use) { useSSL = use; }

void BaseStorageRequest::SetSocketBufferSizes(int32_t receiveSize, int32_t sendSize) {
  http.receiveBufferSize = receiveSize;
  http.sendBufferSize = sendSize;
}

void BaseStorageRequest::SetBandwidthReporter(BandwidthReporter* newReporter) { reporter = newReporter; }

void BaseStorageRequest::SetReportBucketID(int32_t bucketID) { reportBucketID = bucketID; }

// --- the runner ----------------------------------------------------------------------------

void BaseStorageRequest::MakeRequestWithCallbacks(const std::function<void()>& request, ZorvikHTTPResult& result,
                                                  const std::function<bool(uint8_t tryIndex)>& shouldRetry) {
  http.MakeRequestWithRetry(request, result, kRetryCount, [&](uint8_t tryIndex) {
    if (ShouldRetryWithTimeSkew(result)) return true;
    return shouldRetry ? shouldRetry(tryIndex) : false;
  });
}

bool BaseStorageRequest::ShouldRetryWithTimeSkew(const ZorvikHTTPResult& result) {
  if (result.status != 403 || result.bytesSent != 0 || result.bytesReceived != 0) return false;
  const ZVException e = ZVException::FromServerResponse(ZVCode::xHTTPBadResult, __FILE__, __LINE__, ZV_FUNCTION_NAME,
                                                        "xHTTPBadResult", "Request refused", result.status,
                                                        result.headers, result.body);
  const int64_t local = LocalNow();
  if (e.GetServerCode().Compare(kClockSkewCode) == 0) {
    // S3 states its time in the error document; a server that does not
    // (or states one that cannot be read) still dates its reply.
    int64_t serverTime = ParseISODate(e.GetServerTime().c_str());
    if (serverTime <= 0) serverTime = GetDateHeader(result.headers.c_str(), "Date:");
    if (serverTime <= 0) {
      ZTRACE(3, "Clock skew reported without a server time; the clock is left as it is");
      return false;
    }
    clockOffset.store(ClampToInt32(serverTime - local));
    ZTRACE(4, "Request time too skewed: clock offset now %d s", clockOffset.load());
    return true;
  }
  if (result.body.IsEmpty()) {
    // A HEAD reply carries no error document: its Date has to tell.
    const int64_t date = GetDateHeader(result.headers.c_str(), "Date:");
    if (date > 0 && std::llabs(local + clockOffset.load() - date) > kClockSkewLimit) {
      clockOffset.store(ClampToInt32(date - local));
      ZTRACE(4, "Refused request dated off the server's clock: clock offset now %d s", clockOffset.load());
      return true;
    }
  }
  return false;
}

// --- header blocks ---------------------------------------------------------------------------

void BaseStorageRequest::VerifyEtagHeaders(const char* headers, const uint8_t md5[16], CStr* etagOut) {
  CStr etagHeader;
  bool found = false;
  for (const char* name : {"ETag:", "Etag:"}) {
    if (ReadHeaderLine(headers, name, UINT32_MAX, etagHeader) && etagHeader.Length() + 1 <= kETagLineLimit) {
      found = true;
      break;
    }
  }
  if (!found) {
    if (zorvikDebugLevel.load(std::memory_order_relaxed) >= 3) {
      const ZVException warning(ZVCode::xMissingContentVerification, __FILE__, __LINE__, ZV_FUNCTION_NAME,
                                "xMissingContentVerification", nullptr, CStr("Missing content verification header"));
      ZREPORT(3, 1, warning, "%s", "Missing content verification header");
    }
    return;
  }
  uint32_t etagOffset = 0;
  while (etagHeader[etagOffset] == ' ' || etagHeader[etagOffset] == '"') ++etagOffset;
  ZV_ASSERT(etagHeader[etagOffset] != 0);
  const uint32_t left = etagHeader.Length() - etagOffset;
  if (etagOut != nullptr) *etagOut = CStr(etagHeader.c_str() + etagOffset, std::min(left, kETagLength), 0);
  uint8_t stated[16];
  if (left >= kETagLength) HexDecode(etagHeader.c_str() + etagOffset, stated, sizeof stated);
  if (left < kETagLength || std::memcmp(stated, md5, sizeof stated) != 0) ZV_THROW(xContentVerificationFailed, "%s", "Incorrect content verification response");
}

int64_t BaseStorageRequest::GetContentLength(const char* headers) {
  CStr value;
  if (!ReadHeaderLine(headers, "Content-Length:", kHeaderValueLimit, value)) return 0;
  return std::strtoll(value.c_str(), nullptr, 10);
}

int64_t BaseStorageRequest::GetDateHeader(const char* headers, const char* name) {
  CStr value;
  if (!ReadHeaderLine(headers, name, kHeaderValueLimit, value)) return 0;
  return ParseHTTPDate(value.c_str());
}
