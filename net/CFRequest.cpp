// CFRequest: authentication, addressing and every operation on Cloud Files.
#include "net/CFRequest.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/ZFoundContainer.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikUtil.h"

namespace {

std::mutex& AuthURLLock() {
  static std::mutex lock;
  return lock;
}

CStr& AuthURLSetting() {
  static CStr url;
  return url;
}

CStr BuildHeaders(const CStr& token, const char* extraHeaders, int64_t now) {
  char date[kHTTPDateBufferSize];
  FormatHTTPDate(now, date);
  CStr headers =
      CStrFormat("Date: %s\r\nX-Storage-Token: %!\r\n%s", date, token, extraHeaders == nullptr ? "" : extraHeaders);
  if (extraHeaders == nullptr || std::strstr(extraHeaders, "Content-Type:") == nullptr) {
    headers += "Content-Type: application/octet-stream\r\n";
  }
  return headers;
}

CStr ObjectPath(const CStr& storagePath, const CStr& container, const char* name) {
  return CStrFormat("%!/%!/%!", storagePath, URLEncode(container.c_str(), false, false),
                    URLEncode(name == nullptr ? "" : name, false, false));
}

// The first child named name, compared without regard to case; null when none.
const ZXMLElement* ChildOf(const ZXMLElement* parent, const char* name) { return parent->FindChild(name); }

void ParseCFXmlOrThrow(ZXMLDocument& document, const char* body, const char* format) {
  if (document.Parse(body, false) != 1) {
    ZV_THROW(xXMLParseFailed, format, ZXMLDocument::GetErrorString(document.GetLastError()));
  }
  if (document.GetRoot() == nullptr) ZV_THROW(xBadXML, "%s", "Missing root element");
}

}  // namespace

CFRequest::CFRequest() { http.reuseConnection = true; }

CFRequest::~CFRequest() = default;

// --- authentication and addressing --------------------------------------------------------

void CFRequest::SetAuthURL(const CStr& url) {
  std::lock_guard<std::mutex> hold(AuthURLLock());
  AuthURLSetting() = url;
}

CStr CFRequest::GetAuthURL() {
  std::lock_guard<std::mutex> hold(AuthURLLock());
  return AuthURLSetting();
}

void CFRequest::Authenticate(const char* user, const char* key, bool useServiceNet) {
  const CStr url = GetAuthURL();
  CStr host;
  CStr path;
  bool https = false;
  if (url.IsEmpty() || !ZorvikHTTP::ParseURL(url.c_str(), host, path, https)) {
    ZV_THROW(xInvalidSettingsData, "%s", "No valid Cloud Files authentication URL is configured");
  }
  const CStr lines = CStrFormat("X-Auth-User: %s\r\nX-Auth-Key: %s\r\n", user == nullptr ? "" : user,
                                key == nullptr ? "" : key);
  ZorvikHTTPResult result;
  BaseStorageRequest::MakeRequestWithCallbacks(
      [&] {
        http.MakeRequest(result, https, ZorvikHTTP::kGet, host.c_str(), path.c_str(), lines.c_str(), kReadTimeout);
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status)) {
    ZorvikHTTPResult refusal;  // the status and body only
    refusal.status = result.status;
    refusal.body = result.body;
    STORAGE_THROW_BAD_RESULT("GET", path, refusal);
  }
  CStr storageURL;
  CStr token;
  const bool hasURL = ZorvikHTTP::GetHeaderValue("X-Storage-Url: ", result.headers.c_str(), storageURL);
  const bool hasToken = ZorvikHTTP::GetHeaderValue("X-Auth-Token: ", result.headers.c_str(), token) ||
                        ZorvikHTTP::GetHeaderValue("X-Storage-Token: ", result.headers.c_str(), token);
  if (!hasURL || !hasToken || token.IsEmpty() || std::strncmp(storageURL.c_str(), "https://", 8) != 0) {
    ZV_THROW(xHTTPBadResult, "%s", "The authentication answer holds no HTTPS storage URL and token");
  }
  SetAuthentication(storageURL.c_str() + 8, token.c_str(), useServiceNet);
}

void CFRequest::SetAuthentication(const char* storageURL, const char* token, bool useServiceNet) {
  CStr host;
  CStr path;
  bool https = false;
  const CStr url = CStrFormat("https://%s", storageURL == nullptr ? "" : storageURL);
  ZorvikHTTP::ParseURL(url.c_str(), host, path, https);
  if (useServiceNet) host = CStrFormat("%s%!", kServiceNetPrefix, host);
  std::lock_guard<std::mutex> hold(authLock_);
  authToken = token == nullptr ? "" : token;
  storageHost = host;
  storagePath = path;
  useSSL = true;
}

CFRequest::Target CFRequest::Snapshot() const {
  std::lock_guard<std::mutex> hold(authLock_);
  return Target{storageHost, storagePath, authToken};
}

CStr CFRequest::GetStorageHost() const { return Snapshot().host; }

CStr CFRequest::GetStoragePath() const { return Snapshot().path; }

CStr CFRequest::GetHeaders(const char* extraHeaders) {
  return BuildHeaders(Snapshot().token, extraHeaders, CorrectedNow());
}

CStr CFRequest::GetObjectURL(const char* name, bool absolute) {
  const Target target = Snapshot();
  const CStr path = ObjectPath(target.path, container, name);
  return absolute ? CStrFormat("https://%!%!", target.host, path) : path;
}

void CFRequest::MakeRequestWithCallbacks(const std::function<void()>& request, ZorvikHTTPResult& result,
                                         const std::function<bool(uint8_t tryIndex)>& shouldRetry) {
  BaseStorageRequest::MakeRequestWithCallbacks(request, result, [&](uint8_t tryIndex) {
    if (result.status == 404) return true;
    return shouldRetry ? shouldRetry(tryIndex) : false;
  });
}

void CFRequest::SetUseSSL(bool) {}

// --- objects --------------------------------------------------------------------------------

int64_t CFRequest::ReadFile(const char* key, DataSink sink, HeaderCallback headerCallback, void* userData,
                            int64_t offset) {
  ZorvikHTTPResult result;
  CStr url;
  MakeRequestWithCallbacks(
      [&] {
        const Target target = Snapshot();
        url = ObjectPath(target.path, container, key);
        const CStr headers = BuildHeaders(target.token, nullptr, CorrectedNow());
        http.MakeRequest(result, true, ZorvikHTTP::kGet, target.host.c_str(), url.c_str(), headers.c_str(),
                         kReadTimeout, nullptr, userData, sink, nullptr, -1, headerCallback, false, nullptr,
                         nullptr, nullptr, nullptr, offset);
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("GET", url, result);
  ReportTransfer(kBytesReceived, result.bytesReceived);
  if (offset == 0) VerifyEtagHeaders(result.headers.c_str(), result.receivedMD5, nullptr);
  return GetDateHeader(result.headers.c_str(), "Last-Modified:");
}

int64_t CFRequest::WriteFile(const char* key, int64_t contentLength, DataSource source, void* sourceData,
                             bool returnModifiedTime, const char* extraHeaders, CStr* etagOut) {
  ZorvikHTTPResult result;
  CStr url;
  MakeRequestWithCallbacks(
      [&] {
        const Target target = Snapshot();
        url = ObjectPath(target.path, container, key);
        const CStr headers = BuildHeaders(target.token, extraHeaders, CorrectedNow());
        http.MakeRequest(result, true, ZorvikHTTP::kPut, target.host.c_str(), url.c_str(), headers.c_str(),
                         kWriteTimeout, sourceData, nullptr, nullptr, source, contentLength);
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("PUT", url, result);
  ReportTransfer(kBytesSent, result.bytesSent);
  VerifyEtagHeaders(result.headers.c_str(), result.sentMD5, etagOut);
  return returnModifiedTime ? GetDateHeader(result.headers.c_str(), "Last-Modified:") : 0;
}

int64_t CFRequest::UploadEmptyFile(const char* key, bool returnModifiedTime) {
  try {
    return WriteFile(key, 0, nullptr, nullptr, returnModifiedTime, nullptr, nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void CFRequest::DeleteFileW(const char* key) {
  ZorvikHTTPResult result;
  CStr url;
  MakeRequestWithCallbacks(
      [&] {
        const Target target = Snapshot();
        url = ObjectPath(target.path, container, key);
        const CStr headers = BuildHeaders(target.token, nullptr, CorrectedNow());
        http.MakeDeleteRequest(result, target.host.c_str(), url.c_str(), headers.c_str());
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status) && result.status != 404) STORAGE_THROW_BAD_RESULT("DELETE", url, result);
}

void CFRequest::Head(const char* key, ZorvikHTTPResult& result, CStr& url) {
  MakeRequestWithCallbacks(
      [&] {
        const Target target = Snapshot();
        url = ObjectPath(target.path, container, key);
        const CStr headers = BuildHeaders(target.token, nullptr, CorrectedNow());
        http.MakeRequest(result, useSSL, ZorvikHTTP::kHead, target.host.c_str(), url.c_str(), headers.c_str(),
                         kHeadTimeout);
      },
      result, nullptr);
}

CStr CFRequest::GetFileHeaders(const char* key) {
  ZorvikHTTPResult result;
  CStr url;
  Head(key, result, url);
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("HEAD", url, result);
  return result.headers;
}

int64_t CFRequest::GetLastModifiedTime(const char* key, int64_t* sizeOut, CStr* etagOut) {
  ZorvikHTTPResult result;
  CStr url;
  Head(key, result, url);
  if (IsHTTPSuccess(result.status)) {
    if (sizeOut != nullptr) *sizeOut = GetContentLength(result.headers.c_str());
    if (etagOut != nullptr && !ZorvikHTTP::GetETagHeader(result.headers.c_str(), *etagOut)) etagOut->Empty();
    return GetDateHeader(result.headers.c_str(), "Last-Modified:");
  }
  if (result.status == 404) {
    if (sizeOut != nullptr) *sizeOut = 0;
    return -1;
  }
  STORAGE_THROW_BAD_RESULT("HEAD", url, result);
}

CStr CFRequest::GetObjectEtag(const char* key, int64_t* modifiedTimeOut) {
  ZorvikHTTPResult result;
  CStr url;
  Head(key, result, url);
  if (result.status == 404) return CStr();
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("HEAD", url, result);
  CStr etag;
  if (!ZorvikHTTP::GetETagHeader(result.headers.c_str(), etag)) {
    ZV_THROW(xMissingContentVerification, "File missing Etag header: %!", url);
  }
  if (modifiedTimeOut != nullptr) *modifiedTimeOut = GetDateHeader(result.headers.c_str(), "Last-Modified:");
  return etag;
}

bool CFRequest::CheckObjectExists(const char* key) {
  ZorvikHTTPResult result;
  CStr url;
  Head(key, result, url);
  if (IsHTTPSuccess(result.status)) return true;
  if (result.status == 404) return false;
  STORAGE_THROW_BAD_RESULT("HEAD", url, result);
}

// --- listings and containers ----------------------------------------------------------------

void CFRequest::GetObjectListCB(const char* prefix, ObjectListCallback callback, void* callbackData, CStr*,
                                int32_t maximumCount, const char*) {
  CStr marker;
  int32_t delivered = 0;
  int64_t received = 0;
  const int32_t limit = maximumCount >= kListPageSize ? maximumCount : kListPageSize;
  const CStr encodedPrefix = URLEncode(prefix == nullptr ? "" : prefix, true, true);
  try {
    for (;;) {
      const CStr pageMarker = marker;
      ZorvikHTTPResult result;
      CStr path;
      MakeRequestWithCallbacks(
          [&] {
            const Target target = Snapshot();
            path = CStrFormat("%!/%!?format=xml&limit=%d&marker=%!&prefix=%!", target.path,
                              URLEncode(container.c_str(), false, false), limit,
                              URLEncode(marker.c_str(), true, true), encodedPrefix);
            const CStr headers = BuildHeaders(target.token, nullptr, CorrectedNow());
            http.MakeRequest(result, true, ZorvikHTTP::kGet, target.host.c_str(), path.c_str(), headers.c_str(),
                             kReadTimeout);
          },
          result, nullptr);
      if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("GET", path, result);
      received += result.bytesReceived;

      // Names may hold bytes the parser would change or refuse: CR (line
      // ends are read as LF) becomes a character reference; 0x05, which XML
      // refuses even as a reference, becomes the escaped reference that the
      // document model turns back into the byte.
      CStr body(result.body);
      body.ReplaceAll("\r", "&#x0d;");
      body.ReplaceAll("\x05", "&amp;#x05;");
      ZXMLDocument document;
      ParseCFXmlOrThrow(document, body.c_str(), "XML Parse Error: %s");

      int32_t pageEntries = 0;
      bool goOn = true;
      for (const ZXMLElement* child = document.GetRoot()->GetFirstChild(); goOn && child != nullptr;
           child = child->GetNextSibling()) {
        if (std::strcmp(child->GetName(), "object") != 0) continue;
        ++pageEntries;
        const ZXMLElement* name = ChildOf(child, "name");
        const ZXMLElement* modified = ChildOf(child, "last_modified");
        const ZXMLElement* bytes = ChildOf(child, "bytes");
        const ZXMLElement* hash = ChildOf(child, "hash");
        if (name == nullptr || modified == nullptr || bytes == nullptr || hash == nullptr) continue;
        marker = name->GetText();
        goOn = callback(0, marker.c_str(), std::strtoll(bytes->GetText().c_str(), nullptr, 10),
                        ParseISODate(modified->GetText().c_str()), hash->GetText().c_str(), callbackData);
        ++delivered;
      }
      if (!goOn || pageEntries != limit || (maximumCount != 0 && delivered >= maximumCount)) break;
      // A full page must end past the marker it was asked for, or the same
      // page would be asked for again and again.
      if (std::strcmp(marker.c_str(), pageMarker.c_str()) <= 0) {
        ZV_THROW(xInvalidMarker, "Full listing page does not move past the marker \"%!\"", pageMarker);
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  ReportTransfer(kBytesReceived, received);
}

FoundFileList* CFRequest::GetObjectList(const char* prefix, CStr* marker, int32_t maximumCount,
                                        const char* delimiter) {
  auto* list = new FoundFileList();
  try {
    GetObjectListCB(prefix, AppendFoundObject, list, marker, maximumCount, delimiter);
  } catch (ZVException& e) {
    DeleteFoundFileList(list);
    ZV_RETHROW(e);
  }
  return list;
}

FoundFileList* CFRequest::GetBucketList() {
  auto* list = new FoundFileList();
  try {
    ZorvikHTTPResult result;
    CStr path;
    MakeRequestWithCallbacks(
        [&] {
          const Target target = Snapshot();
          path = CStrFormat("%!?format=xml", target.path);
          const CStr headers = BuildHeaders(target.token, nullptr, CorrectedNow());
          http.MakeRequest(result, true, ZorvikHTTP::kGet, target.host.c_str(), path.c_str(), headers.c_str(),
                           kReadTimeout);
        },
        result, nullptr);
    if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("GET", path, result);
    ZXMLDocument document;
    ParseCFXmlOrThrow(document, result.body.c_str(), "%s");
    for (const ZXMLElement* child = document.GetRoot()->GetFirstChild(); child != nullptr;
         child = child->GetNextSibling()) {
      if (std::strcmp(child->GetName(), "container") != 0) continue;
      const ZXMLElement* name = ChildOf(child, "name");
      const ZXMLElement* bytes = ChildOf(child, "bytes");
      const ZXMLElement* count = ChildOf(child, "count");
      if (name == nullptr || bytes == nullptr || count == nullptr) continue;
      auto* entry = new ZFoundContainer();
      std::snprintf(entry->fileName, sizeof entry->fileName, "%s", name->GetText().c_str());
      entry->fileSize = std::strtoll(bytes->GetText().c_str(), nullptr, 10);
      entry->objectCount = static_cast<int32_t>(std::strtol(count->GetText().c_str(), nullptr, 10));
      list->Append(entry);
    }
  } catch (ZVException& e) {
    DeleteFoundFileList(list);
    ZV_RETHROW(e);
  }
  return list;
}

bool CFRequest::IsBucketUS(const char*) { return true; }

void CFRequest::SetBucket(const char* bucketName, bool) { container = bucketName == nullptr ? "" : bucketName; }

void CFRequest::CreateAndSetBucket(const char* bucketName, const char*) {
  SetBucket(bucketName, true);
  ZorvikHTTPResult result;
  CStr path;
  MakeRequestWithCallbacks(
      [&] {
        const Target target = Snapshot();
        path = CStrFormat("%!/%!", target.path, URLEncode(container.c_str(), false, false));
        const CStr headers = BuildHeaders(target.token, nullptr, CorrectedNow());
        http.MakeRequest(result, true, ZorvikHTTP::kPut, target.host.c_str(), path.c_str(), headers.c_str(),
                         kWriteTimeout, nullptr, nullptr, nullptr, nullptr, 0);
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("PUT", path, result);
}

void CFRequest::DeleteEmptyBucket() {
  ZorvikHTTPResult result;
  CStr path;
  MakeRequestWithCallbacks(
      [&] {
        const Target target = Snapshot();
        path = CStrFormat("%!/%!", target.path, URLEncode(container.c_str(), false, false));
        const CStr headers = BuildHeaders(target.token, nullptr, CorrectedNow());
        http.MakeDeleteRequest(result, target.host.c_str(), path.c_str(), headers.c_str());
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status) && result.status != 404) STORAGE_THROW_BAD_RESULT("DELETE", path, result);
}

void CFRequest::DeleteBucketContents() {
  try {
    GetObjectListCB("", OnFoundDeleteObject, this, nullptr, 0, nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void CFRequest::DeleteBucketAndContents(const char* bucketName) {
  if (!CheckBucketExists(bucketName)) return;
  try {
    SetBucket(bucketName, true);
    DeleteBucketContents();
    DeleteEmptyBucket();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
