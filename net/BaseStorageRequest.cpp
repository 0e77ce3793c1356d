// BaseStorageRequest: the retry runner with its clock-skew rule, the ETag
// check, the header readers and the byte-count hand-over.
#include "net/BaseStorageRequest.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/RequestDeadline.h"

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

int32_t ClampedToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

BaseStorageRequest::BaseStorageRequest() : reporter(this) {
  // What is signed (or named) is what is sent: libcurl keeps "." and ".."
  // segments of object names.
  http.sendPathAsIs = true;
}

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
    clockOffset.store(ClampedToInt32(serverTime - local));
    ZTRACE(4, "Request time too skewed: clock offset now %d s", clockOffset.load());
    return true;
  }
  if (result.body.IsEmpty()) {
    // A HEAD reply carries no error document: its Date has to tell.
    const int64_t date = GetDateHeader(result.headers.c_str(), "Date:");
    if (date > 0 && std::llabs(local + clockOffset.load() - date) > kClockSkewLimit) {
      clockOffset.store(ClampedToInt32(date - local));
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
  bool isDigest = false;
  for (const char* name : {"ETag:", "Etag:"}) {
    if (ReadHeaderLine(headers, name, UINT32_MAX, etagHeader)) {
      found = true;
      isDigest = etagHeader.Length() + 1 <= kETagLineLimit;
      if (isDigest) break;
    }
  }
  uint32_t etagOffset = 0;
  if (found) {
    while (etagHeader[etagOffset] == ' ' || etagHeader[etagOffset] == '"') ++etagOffset;
    ZV_ASSERT(etagHeader[etagOffset] != 0);
    if (etagOut != nullptr) {
      uint32_t end = etagHeader.Length();
      while (end > etagOffset && (etagHeader[end - 1] == ' ' || etagHeader[end - 1] == '"')) --end;
      *etagOut = CStr(etagHeader.c_str() + etagOffset, end - etagOffset, 0);
    }
    // Objects stored in parts carry an ETag of their parts, not of the content.
    CStr value;
    if (std::strchr(etagHeader.c_str() + etagOffset, '-') != nullptr ||
        ZorvikHTTP::GetHeaderValue("X-Static-Large-Object: ", headers, value) ||
        ZorvikHTTP::GetHeaderValue("X-Object-Manifest: ", headers, value)) {
      isDigest = false;
    }
  }
  if (!isDigest) {
    if (zorvikDebugLevel.load(std::memory_order_relaxed) >= 3) {
      const ZVException warning(ZVCode::xMissingContentVerification, __FILE__, __LINE__, ZV_FUNCTION_NAME,
                                "xMissingContentVerification", nullptr, CStr("Missing content verification header"));
      ZREPORT(3, 1, warning, "%s", "Missing content verification header");
    }
    return;
  }
  const uint32_t left = etagHeader.Length() - etagOffset;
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

// --- listings -----------------------------------------------------------------------------

void DeleteFoundFileList(FoundFileList* list) {
  if (list == nullptr) return;
  while (ZFoundFile* entry = list->RemoveHead()) delete entry;
  delete list;
}

CStr BaseStorageRequest::ListedBucketName(const char* bucketName) const { return CStr(bucketName == nullptr ? "" : bucketName); }

bool BaseStorageRequest::CheckBucketExists(const char* bucketName) {
  const CStr wanted = ListedBucketName(bucketName);
  FoundFileList* list = nullptr;
  try {
    list = GetBucketList();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  bool found = false;
  for (ZFoundFile* entry = list->GetHead(); entry != nullptr && !found; entry = FoundFileList::Next(entry)) {
    found = std::strcmp(entry->fileName, wanted.c_str()) == 0;
  }
  DeleteFoundFileList(list);
  return found;
}

bool BaseStorageRequest::AppendFoundObject(int32_t isPrefix, const char* name, int64_t size, int64_t modifiedTime,
                                           const char*, void* callbackData) {
  if (isPrefix != 0) return true;
  const size_t length = std::strlen(name);
  if (length >= ZFoundFile::kFileNameSize) {
    ZV_THROW(xInvalidFilename, "Listed name of %u bytes is longer than %u bytes", static_cast<uint32_t>(length),
             ZFoundFile::kFileNameSize - 1);
  }
  auto* entry = new ZFoundFile();
  std::memcpy(entry->fileName, name, length + 1);
  entry->fileSize = size;
  entry->modifiedTime = modifiedTime;
  static_cast<FoundFileList*>(callbackData)->Append(entry);
  return true;
}

bool BaseStorageRequest::OnFoundDeleteObject(int32_t isPrefix, const char* name, int64_t, int64_t, const char*,
                                             void* callbackData) {
  if (isPrefix != 0) return true;
  auto& request = *static_cast<BaseStorageRequest*>(callbackData);
  for (int32_t failures = 1;; ++failures) {
    try {
      request.DeleteFileW(name);
      return true;
    } catch (ZVException& e) {
      if (failures > kDeleteObjectRetries ||
          (RequestDeadline::Current() != nullptr && RequestDeadline::Current()->Expired())) {
        e.AddStackFrame(__FILE__, __LINE__, "OnFoundDeleteObject");
        throw;
      }
      const uint32_t wait = static_cast<uint32_t>(
          std::min<int64_t>(static_cast<int64_t>(failures) * 1000, RequestDeadline::RemainingMs(failures * 1000)));
      if (request.deleteRetrySleep_) {
        request.deleteRetrySleep_(wait);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      }
    }
  }
}

void BaseStorageRequest::ThrowBadResult(const char* function, int32_t line, const char* verb, const CStr& path,
                                        const ZorvikHTTPResult& result) {
  const CStr message = CStrFormat("%s %!", verb, path);
  throw ZVException::FromServerResponse(ZVCode::xHTTPBadResult, __FILE__, line, function, "xHTTPBadResult",
                                        message.c_str(), result.status, result.headers, result.body);
}
