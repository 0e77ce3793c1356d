// S3Request: addressing, signing and the object operations.
#include "net/S3Request.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/MD5Digest.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikUtil.h"

namespace {

std::mutex& EndpointLock() {
  static std::mutex lock;
  return lock;
}

CStr& EndpointSetting() {
  static CStr host(S3Request::kDefaultS3Endpoint);
  return host;
}

CStr CutTo(const char* text, uint32_t limit) {
  if (text == nullptr) return CStr();
  return CStr(text, strnlen(text, limit), 0);
}

// What one ReadFile shares with its sink and header wrappers.
struct ReadState {
  MD5Digest md5;              // of every byte received by this read
  int64_t received = 0;       // bytes received by this read, all pieces
  int64_t totalLength = 0;    // the object's length as last announced
  DataSink sink = nullptr;    // the caller's
  HeaderCallback headerCallback = nullptr;
  void* userData = nullptr;
};

void ReadSink(const char* data, uint32_t count, const TransferInfo& info) {
  auto& state = *static_cast<ReadState*>(info.userData);
  state.md5.Update(data, count);
  state.received += count;
  state.totalLength = info.totalLength;
  if (state.sink != nullptr) {
    TransferInfo callerInfo;
    callerInfo.contentLength = info.contentLength;
    callerInfo.totalLength = info.totalLength;
    callerInfo.userData = state.userData;
    state.sink(data, count, callerInfo);
  }
}

void ReadHeaders(int32_t status, int64_t totalLength, const CStr& headers, void* userData) {
  auto& state = *static_cast<ReadState*>(userData);
  // An object without content announces its length here only.
  if (IsHTTPSuccess(status)) state.totalLength = totalLength;
  if (state.headerCallback != nullptr) state.headerCallback(status, totalLength, headers, state.userData);
}

// Calls visit(line, name length, value, value length) for each signed header
// line: while the text holds a line with a ":" that ends in CR LF; the walk
// stops at the first line that does not. The value is without the blanks
// around it.
template <typename Visit>
void ForEachSignedLine(const char* extraHeaders, Visit visit) {
  for (const char* line = extraHeaders; line != nullptr && *line != 0;) {
    const char* lineEnd = std::strstr(line, "\r\n");
    if (lineEnd == nullptr) break;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(lineEnd - line)));
    if (colon == nullptr) break;
    const char* value = colon + 1;
    while (value < lineEnd && (*value == ' ' || *value == '\t')) ++value;
    const char* valueEnd = lineEnd;
    while (valueEnd > value && (valueEnd[-1] == ' ' || valueEnd[-1] == '\t')) --valueEnd;
    visit(line, static_cast<size_t>(colon - line), value, static_cast<size_t>(valueEnd - value));
    line = lineEnd + 2;
  }
}

// The 16 bytes of the digest finished now.
void FinishDigest(MD5Digest& md5, uint8_t digest[16]) {
  CStr hex;
  md5.Finish(hex);
  HexDecode(hex.c_str(), digest, 16);
}

}  // namespace

S3Request::S3Request() : signer(this) { http.reuseConnection = true; }

S3Request::~S3Request() = default;

// --- settings ----------------------------------------------------------------------------

void S3Request::SetS3Endpoint(const CStr& endpoint) {
  std::lock_guard<std::mutex> hold(EndpointLock());
  EndpointSetting() = endpoint;
}

CStr S3Request::GetS3Endpoint() {
  std::lock_guard<std::mutex> hold(EndpointLock());
  return EndpointSetting();
}

void S3Request::SetCredentials(const char* newAccessKey, const char* newSecretKey) {
  accessKey = CutTo(newAccessKey, kKeyLength);
  secretKey = CutTo(newSecretKey, kKeyLength);
}

void S3Request::SetSigner(S3RequestSigner* newSigner) { signer = newSigner == nullptr ? this : newSigner; }

void S3Request::SetBucket(const char* bucketName, bool usLocation) {
  const CStr name(bucketName == nullptr ? "" : bucketName);
  if (name.Length() > kMaxBucketNameLength) ZV_THROW(xInvalidSettingsData, "%s", "The online disk name is too long");
  const char* slash = std::strchr(name.c_str(), '/');
  if (slash == nullptr) {
    bucket = name;
    bucketPrefix.Empty();
  } else {
    bucket = CStr(name.c_str(), static_cast<size_t>(slash - name.c_str()), 0);
    bucketPrefix = slash + 1;
    if (!bucketPrefix.IsEmpty()) bucketPrefix += '/';
  }
  pathStyle = usLocation;
  const CStr endpoint = GetS3Endpoint();
  if (pathStyle) {
    host = endpoint;
    pathPrefix = CStrFormat("/%!/", URLEncode(name.c_str(), false, false));
  } else {
    host = CStrFormat("%!.%!", bucket, endpoint);
    pathPrefix = CStrFormat("/%!", URLEncode(bucketPrefix.c_str(), false, false));
  }
}

CStr S3Request::GetObjectPath(const char* key) const {
  CStr path(pathPrefix);
  path += URLEncode(key == nullptr ? "" : key, false, false);
  return path;
}

// --- signing --------------------------------------------------------------------------------

CStr S3Request::CanonicalAmzHeaders(const char* extraHeaders) {
  std::vector<std::pair<std::string, std::string>> lines;  // lower-case name, trimmed value
  ForEachSignedLine(extraHeaders, [&](const char* line, size_t nameLength, const char* value, size_t valueLength) {
    if (strncasecmp(line, "x-amz-", 6) != 0) return;
    std::string name(line, nameLength);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lines.emplace_back(std::move(name), std::string(value, valueLength));
  });
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  CStr amz;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && lines[i].first == lines[i - 1].first) {
      amz += ',';
    } else {
      if (i > 0) amz += '\n';
      amz.Append(lines[i].first.data(), lines[i].first.size());
      amz += ':';
    }
    amz.Append(lines[i].second.data(), lines[i].second.size());
  }
  if (!lines.empty()) amz += '\n';
  return amz;
}

CStr S3Request::GetHeaders(const char* verb, const char* resource, bool resourceIsFull, const char* extraHeaders,
                           const char* requestText) {
  char date[kHTTPDateBufferSize];
  FormatHTTPDate(CorrectedNow(), date);

  CStr contentType;
  ForEachSignedLine(extraHeaders, [&](const char* line, size_t, const char* value, size_t valueLength) {
    if (std::strncmp(line, "Content-Type:", 13) == 0) contentType = CStr(value, valueLength, 0);
  });
  const CStr amz = CanonicalAmzHeaders(extraHeaders);

  CStr stringToSign = CStrFormat("%s\n\n%!\n%s\n%!", verb, contentType, date, amz);
  if (!resourceIsFull) {
    stringToSign += '/';
    stringToSign += bucket;
  }
  stringToSign += resource;

  char signature[kSignatureSize] = {};
  try {
    signer->SignRequest(reportBucketID, accessKey.c_str(), stringToSign.c_str(), requestText, signature);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  signature[kSignatureSize - 1] = 0;
  return CStrFormat("Date: %s\r\nAuthorization: AWS %!:%s\r\n%s", date, accessKey, signature,
                    extraHeaders == nullptr ? "" : extraHeaders);
}

void S3Request::SignRequest(int32_t, const char*, const char* stringToSign, const char*, char output[kSignatureSize]) {
  uint8_t mac[20];
  HmacSha1(stringToSign, secretKey.c_str(), mac);
  Base64EncodeToBuffer(mac, sizeof mac, output);
}

// --- object operations -------------------------------------------------------------------

int64_t S3Request::ReadFile(const char* key, DataSink sink, HeaderCallback headerCallback, void* userData,
                            int64_t offset) {
  const CStr path = GetObjectPath(key);
  ReadState state;
  state.sink = sink;
  state.headerCallback = headerCallback;
  state.userData = userData;
  http.reuseConnection = true;

  int64_t start = offset;
  int64_t end = offset + readPieceSize_ - 1;
  for (;;) {
    CStr range = CStrFormat("Range:bytes=%lld-%lld", start, end);
    ZorvikHTTPResult result;
    MakeRequestWithCallbacks(
        [&] {
          const CStr headers =
              GetHeaders("GET", path.c_str(), pathStyle, range.IsEmpty() ? nullptr : range.c_str(), nullptr);
          http.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), path.c_str(), headers.c_str(), kReadTimeout,
                           nullptr, &state, ReadSink, nullptr, -1, ReadHeaders);
        },
        result,
        [&](uint8_t) {
          // An object without content refuses every range: read it whole.
          // Only from its start: past the start the whole object would be
          // handed on as the bytes from there.
          if (result.status != 416 || start != 0 || range.IsEmpty()) return false;
          range.Empty();
          return true;
        });
    if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("GET", path, result);
    ReportTransfer(kBytesReceived, result.bytesReceived);

    const int64_t next = offset + state.received;
    if (next >= state.totalLength) {
      http.reuseConnection = true;
      if (offset == 0) {
        uint8_t digest[16];
        FinishDigest(state.md5, digest);
        VerifyEtagHeaders(result.headers.c_str(), digest, nullptr);
      }
      return GetDateHeader(result.headers.c_str(), "Last-Modified:");
    }
    // A piece that brings nothing would be asked for again and again.
    if (result.bytesReceived == 0) {
      BaseStorageRequest::ThrowBadResult(ZV_FUNCTION_NAME, __LINE__, "GET (no data for the range)", path, result);
    }
    // Each later piece goes over a new connection.
    http.reuseConnection = false;
    http.DropCachedHandle();
    start = next;
    end = std::min(state.totalLength, next + readPieceSize_) - 1;
  }
}

int64_t S3Request::WriteFile(const char* key, int64_t contentLength, DataSource source, void* sourceData,
                             bool returnModifiedTime, const char* extraHeaders, CStr* etagOut) {
  const CStr path = GetObjectPath(key);
  ZorvikHTTPResult result;
  MakeRequestWithCallbacks(
      [&] {
        const CStr headers = GetHeaders("PUT", path.c_str(), pathStyle, extraHeaders, nullptr);
        http.MakeRequest(result, true, ZorvikHTTP::kPut, host.c_str(), path.c_str(), headers.c_str(), kWriteTimeout,
                         sourceData, nullptr, nullptr, source, contentLength);
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("PUT", path, result);
  ReportTransfer(kBytesSent, result.bytesSent);
  VerifyEtagHeaders(result.headers.c_str(), result.sentMD5, etagOut);
  return returnModifiedTime ? GetLastModifiedTime(key, nullptr, nullptr) : 0;
}

int64_t S3Request::UploadEmptyFile(const char* key, bool returnModifiedTime) {
  try {
    return WriteFile(key, 0, nullptr, nullptr, returnModifiedTime, nullptr, nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void S3Request::DeleteFileW(const char* key) { SignedDelete(GetObjectPath(key)); }

void S3Request::SignedDelete(const CStr& path) {
  ZorvikHTTPResult result;
  MakeRequestWithCallbacks(
      [&] {
        const CStr headers = GetHeaders("DELETE", path.c_str(), pathStyle, nullptr, nullptr);
        http.MakeDeleteRequest(result, host.c_str(), path.c_str(), headers.c_str());
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("DELETE", path, result);
}

void S3Request::Head(const CStr& path, ZorvikHTTPResult& result) {
  MakeRequestWithCallbacks(
      [&] {
        const CStr headers = GetHeaders("HEAD", path.c_str(), pathStyle, nullptr, nullptr);
        http.MakeRequest(result, true, ZorvikHTTP::kHead, host.c_str(), path.c_str(), headers.c_str(), kHeadTimeout);
      },
      result, nullptr);
}

CStr S3Request::GetFileHeaders(const char* key) {
  const CStr path = GetObjectPath(key);
  ZorvikHTTPResult result;
  Head(path, result);
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("HEAD", path, result);
  return result.headers;
}

int64_t S3Request::GetLastModifiedTime(const char* key, int64_t* sizeOut, CStr* etagOut) {
  const CStr path = GetObjectPath(key);
  ZorvikHTTPResult result;
  Head(path, result);
  if (IsHTTPSuccess(result.status)) {
    if (sizeOut != nullptr) *sizeOut = GetContentLength(result.headers.c_str());
    if (etagOut != nullptr && !ZorvikHTTP::GetETagHeader(result.headers.c_str(), *etagOut)) etagOut->Empty();
    return GetDateHeader(result.headers.c_str(), "Last-Modified:");
  }
  if (sizeOut != nullptr) *sizeOut = 0;
  if (result.status == 404) return -1;
  STORAGE_THROW_BAD_RESULT("HEAD", path, result);
}

CStr S3Request::GetObjectEtag(const char* key, int64_t* modifiedTimeOut) {
  const CStr path = GetObjectPath(key);
  ZorvikHTTPResult result;
  Head(path, result);
  if (result.status == 404) return CStr();
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("HEAD", path, result);
  CStr etag;
  if (!ZorvikHTTP::GetETagHeader(result.headers.c_str(), etag)) {
    ZV_THROW(xMissingContentVerification, "File missing Etag header: %!", path);
  }
  if (modifiedTimeOut != nullptr) *modifiedTimeOut = GetDateHeader(result.headers.c_str(), "Last-Modified:");
  return etag;
}

bool S3Request::CheckObjectExists(const char* key) {
  const CStr path = GetObjectPath(key);
  ZorvikHTTPResult result;
  Head(path, result);
  if (IsHTTPSuccess(result.status)) return true;
  if (result.status == 404) return false;
  STORAGE_THROW_BAD_RESULT("HEAD", path, result);
}

void S3Request::CopyFileW(const char* sourceKey, const char* destinationKey, const char* extraHeaders,
                          IdleCallback idle, void* idleData, S3Request* sourceRequest) {
  const S3Request& source = sourceRequest == nullptr ? *this : *sourceRequest;
  const CStr path = GetObjectPath(destinationKey);
  CStr lines("x-amz-copy-source: ");
  if (!source.pathStyle) {
    lines += '/';
    lines += source.bucket;
  }
  lines += source.pathPrefix;
  lines += URLEncode(sourceKey == nullptr ? "" : sourceKey, false, false);
  lines += "\r\n";
  if (extraHeaders != nullptr) lines += extraHeaders;
  lines += "x-amz-metadata-directive: REPLACE\r\n";

  ZorvikHTTPResult result;
  MakeRequestWithCallbacks(
      [&] {
        const CStr headers = GetHeaders("PUT", path.c_str(), pathStyle, lines.c_str(), nullptr);
        http.MakeRequest(result, true, ZorvikHTTP::kPut, host.c_str(), path.c_str(), headers.c_str(), kCopyTimeout,
                         nullptr, nullptr, nullptr, nullptr, 0, nullptr, false, nullptr, nullptr, idle, idleData);
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("PUT", path, result);

  // S3 can fail a copy after answering 200: only "CopyObjectResult" is success.
  ZXMLDocument document;
  if (document.Parse(result.body.c_str(), true) != 1) {
    ZV_THROW(xXMLParseFailed, "%s", ZXMLDocument::GetErrorString(document.GetLastError()));
  }
  const ZXMLElement* root = document.GetRoot();
  if (root == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Missing root element");
  if (CStrFormat("%sCopyObjectResult", kS3Namespace).Compare(root->GetName()) != 0) {
    STORAGE_THROW_BAD_RESULT("PUT", path, result);
  }
}
