#include "net/ZorvikServerRequest.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/UpdateFileInfo.h"
#include "onlinedisk/types/ActiveOperation.h"

namespace {

// Transfer kinds of the managed-storage server in the bandwidth report.
constexpr int32_t kServerBytesReceived = 3;  // "plcrd"
constexpr int32_t kServerBytesSent = 4;      // "plcwr"

std::mutex& EuropeanHostLock() {
  static std::mutex lock;
  return lock;
}

CStr& EuropeanHostSetting() {
  static CStr host(ZorvikServerRequest::kDefaultEuropeanPlusServer);
  return host;
}

bool IsRetriedAtOnce(const ZVException& e) {
  return e.GetCode() == ZVCode::xSocketTimeout || e.GetCode() == ZVCode::xSendDisconnected;
}

void DigestBytes(MD5Digest& digest, uint8_t out[16]) {
  CStr hex;
  digest.Finish(hex);
  HexDecode(hex.c_str(), out, 16);
}

// What "startupdate" shares with its sink and idle callback.
struct StartUpdateProgress {
  ActiveOperation* operation = nullptr;
  CStr reply;
  int64_t expected = 1;

  int32_t Percent() const { return static_cast<int32_t>(static_cast<int64_t>(reply.Length()) * 100 / expected); }
};

void OnStartUpdateData(const char* data, uint32_t count, const TransferInfo& info) {
  auto& progress = *static_cast<StartUpdateProgress*>(info.userData);
  try {
    progress.reply.Append(data, count);
    progress.expected = info.totalLength > 0 ? info.totalLength : 1;
    if (progress.operation != nullptr) CopyProgress(progress.Percent(), progress.operation);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void OnStartUpdateIdle(void* context) {
  auto& progress = *static_cast<StartUpdateProgress*>(context);
  try {
    if (progress.operation != nullptr) CopyProgress(progress.Percent(), progress.operation);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// The state of one "resumeupload2" body.
struct ResumeUploadInfo {
  CStr prefix;  // the resume frame, sent before any file data
  int64_t bytesToDiscard = 0;
  CStr currentHash;
  MD5Digest fileDigest;
  MD5Digest heldDigest;  // the part the server holds, for the comparison
  DataSource source = nullptr;
  void* sourceData = nullptr;
};

void DiscardResumeData(ResumeUploadInfo& state) {
  try {
    char scratch[16384];
    while (state.bytesToDiscard > 0) {
      const auto wanted = static_cast<uint32_t>(std::min<int64_t>(state.bytesToDiscard, sizeof scratch));
      uint32_t count = 0;
      if (!state.source(scratch, count, wanted, state.sourceData)) {
        ZV_THROW(xInsufficientData, "%s", "Insufficient resume discard data");
      }
      count = std::min(count, wanted);
      state.fileDigest.Update(scratch, count);
      state.heldDigest.Update(scratch, count);
      state.bytesToDiscard -= count;
      if (count == 0) ZV_THROW(xInsufficientData, "%s", "Insufficient resume discard data");
    }
    if (!state.currentHash.IsEmpty()) {
      CStr held;
      state.heldDigest.Finish(held);
      if (held.Length() != state.currentHash.Length() ||
          std::memcmp(held.c_str(), state.currentHash.c_str(), held.Length()) != 0) {
        ZV_THROW(xResumeDataMismatch, "%s", "Local file different from server resume data");
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool GetResumeFileData(char* buffer, uint32_t& count, uint32_t wanted, void* context) {
  auto& state = *static_cast<ResumeUploadInfo*>(context);
  try {
    count = 0;
    if (!state.prefix.IsEmpty()) {
      count = std::min(wanted, state.prefix.Length());
      std::memcpy(buffer, state.prefix.c_str(), count);
      state.prefix.TrimLeftCount(count);
      return true;
    }
    const bool delivered = state.source(buffer, count, wanted, state.sourceData);
    if (delivered) state.fileDigest.Update(buffer, count);
    return delivered;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

}  // namespace

ZorvikServerRequest::ZorvikServerRequest() { http.reuseConnection = true; }

ZorvikServerRequest::~ZorvikServerRequest() = default;

void ZorvikServerRequest::SetEuropeanPlusServer(const CStr& host) {
  std::lock_guard<std::mutex> hold(EuropeanHostLock());
  EuropeanHostSetting() = host;
}

CStr ZorvikServerRequest::GetEuropeanPlusServer() {
  std::lock_guard<std::mutex> hold(EuropeanHostLock());
  return EuropeanHostSetting();
}

void ZorvikServerRequest::SetProxyServer(const char* proxyURL) { http.SetProxyURL(proxyURL != nullptr ? proxyURL : ""); }

void ZorvikServerRequest::SetSocketBufferSizes(int32_t receiveSize, int32_t sendSize) {
  http.receiveBufferSize = receiveSize;
  http.sendBufferSize = sendSize;
}

void ZorvikServerRequest::SetStorageRequest(BaseStorageRequest* request) { storageRequest = request; }

void ZorvikServerRequest::SetBandwidthLimiter(BandwidthLimiterPair* limiters) { http.bandwidthLimiters = limiters; }

void ZorvikServerRequest::SetPlusServer(const CStr& host) {
  ZV_ASSERT(!host.IsEmpty());
  const CStr chosen = std::strncmp(host.c_str(), "eu", 2) == 0 ? GetEuropeanPlusServer() : host;
  ZFastMutexLock hold(settingsLock_);
  plusServer = chosen;
}

CStr ZorvikServerRequest::GetPlusServer() const {
  ZFastMutexLock hold(settingsLock_);
  return plusServer;
}

void ZorvikServerRequest::SetLoginTicket(const CStr& ticket) {
  ZFastMutexLock hold(settingsLock_);
  loginTicket = ticket;
}

CStr ZorvikServerRequest::GetServerURL(const char* path, const char* machineKey) const {
  CStr ticket;
  {
    ZFastMutexLock hold(settingsLock_);
    ticket = loginTicket;
  }
  const int32_t bucketID = storageRequest != nullptr ? storageRequest->GetReportBucketID() : 0;
  return CStrFormat("%s?loginticket=%!&bucketid=%d&machinekey=%s", path, URLEncode(ticket.c_str(), false, true),
                    bucketID, machineKey != nullptr ? machineKey : "");
}

void ZorvikServerRequest::Sleep(uint32_t ms) {
  if (sleep_) {
    sleep_(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void ZorvikServerRequest::ThrowBadResult(const char* function, int32_t line, const char* operation,
                                         const ZorvikHTTPResult& result) {
  throw ZVException::FromServerResponse(ZVCode::xHTTPBadResult, __FILE__, line, function, "xHTTPBadResult",
                                        operation, result.status, result.headers, result.body);
}

#define THROW_BAD_RESULT(operation, result) ThrowBadResult(ZV_FUNCTION_NAME, __LINE__, (operation), (result))

void ZorvikServerRequest::ReportTransfer(int32_t kind, int64_t bytes) {
  if (storageRequest != nullptr) storageRequest->ReportTransfer(kind, bytes);
}

bool ZorvikServerRequest::StartUpdate(const char* machineKey, const char* storedName, UpdateInfo& info,
                                      ActiveOperation* operation) {
  try {
    const CStr url = GetServerURL("/zorviktools/startupdate", machineKey);
    const CStr host = GetPlusServer();
    ZorvikHTTPResult result;
    StartUpdateProgress progress;
    progress.operation = operation;
    for (int32_t i = 0; i <= kRetryCount; ++i) {
      progress.reply.Empty();
      progress.expected = 1;
      const CStr body = GetReadDescriptor(storedName);
      BufferSource buffer{body.c_str(), static_cast<int32_t>(body.Length()), static_cast<int32_t>(body.Length())};
      try {
        if (tryHook_) tryHook_("startupdate", i);
        http.MakeRequest(result, true, ZorvikHTTP::kPost, host.c_str(), url.c_str(), nullptr, 120, &buffer, &progress,
                         OnStartUpdateData, ZorvikHTTP::ReadFromBuffer, body.Length(), nullptr, false,
                         ZorvikHTTP::RewindBuffer, &buffer, OnStartUpdateIdle, &progress);
        ReportTransfer(kServerBytesReceived, result.bytesReceived);
      } catch (ZVException& e) {
        ReportTransfer(kServerBytesReceived, result.bytesReceived);
        if (IsRetriedAtOnce(e) && i < kRetryCount) continue;
        throw;
      }
      if (result.status == 500) continue;
      if (result.status == 403) return false;
      break;
    }
    // A reply that is not 2xx was not handed to the sink.
    const CStr& reply = IsHTTPSuccess(result.status) ? progress.reply : result.body;
    if (!IsHTTPSuccess(result.status) || reply.Length() < 4) THROW_BAD_RESULT("startupdate", result);
    const auto* bytes = reinterpret_cast<const uint8_t*>(reply.c_str());
    const uint32_t h = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    if (h > reply.Length() || h < 4) return false;
    const CStr xml(reply.c_str() + 4, h - 4, 0);
    const CStr table = h < reply.Length() ? CStr(reply.c_str() + h, reply.Length() - h, 0) : CStr();
    ZXMLDocument document;
    if (document.Parse(xml.c_str(), false) != 1) return false;
    return ParseUpdateInfo(info, document, table);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikServerRequest::UpdateFile(const char* machineKey, const char* name, UpdateInfo& info, int64_t fileSize,
                                     DataSource source, void* sourceData, ActiveOperation* operation,
                                     const char* extraHeaders, CStr& etag, bool compress, int64_t* bytesSent,
                                     bool& changed) {
  const CStr url = GetServerURL("/zorviktools/updatefile", machineKey);
  const CStr host = GetPlusServer();
  UpdateFileInfo state(this, info, fileSize, source, sourceData);
  state.WriteDescriptorRecord(GetWriteDescriptor(name, info, fileSize, extraHeaders));
  bool flushedEarly = false;
  state.Encode(true, flushedEarly);
  const auto timeout = static_cast<int32_t>(fileSize / 250000 + 180);
  ZorvikHTTPResult result;
  PutReportingBytes(result, host, url, timeout, &state, GetUpdateFileData, -1, compress, operation);
  if (bytesSent != nullptr) *bytesSent = result.bytesSent;
  uint8_t digest[16];
  if (result.status == 200 || result.status == 201) {
    DigestBytes(state.fileDigest, digest);
    BaseStorageRequest::VerifyEtagHeaders(result.headers.c_str(), digest, nullptr);
    ZorvikHTTP::GetETagHeader(result.headers.c_str(), etag);
    changed = true;
  } else if (result.status == 304) {
    DigestBytes(state.fileDigest, digest);
    etag = HexEncode(digest, 16);
    changed = false;
  } else {
    THROW_BAD_RESULT("updatefile", result);
  }
}

void ZorvikServerRequest::StartResume(const char* machineKey, const char* resumeKey, int64_t fileSize,
                                      ResumeInfo& info) {
  constexpr uint32_t kForbiddenWait = 3750;
  ZorvikHTTPResult result;
  try {
    for (int32_t i = 0; i <= kRetryCount; ++i) {
      const int32_t lastStatus = result.status;
      try {
        if (tryHook_) tryHook_("startresume", i);
        const CStr url = GetServerURL("/zorviktools/startresume", machineKey);
        const CStr body = GetResumeDescriptor(resumeKey, fileSize);
        const CStr host = GetPlusServer();
        http.MakeRequestFromBuffer(result, true, host.c_str(), url.c_str(), nullptr, body, nullptr, nullptr, 30);
      } catch (ZVException& e) {
        if (IsRetriedAtOnce(e) && i < kRetryCount) continue;
        if (lastStatus == 403 && i < kRetryCount) {
          Sleep(kForbiddenWait);
          continue;
        }
        throw;
      }
      if (result.status == 500) {
        if (i == kRetryCount) THROW_BAD_RESULT("startresume", result);
        continue;
      }
      if (result.status == 403) {
        if (i < kRetryCount) Sleep(kForbiddenWait);
        continue;
      }
      if (IsHTTPSuccess(result.status)) break;
      THROW_BAD_RESULT("startresume", result);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  info.resumeOffset = 0;
  if (result.body.IsEmpty()) return;
  ZXMLDocument document;
  if (document.Parse(result.body.c_str(), false) != 1) {
    ZV_THROW(xXMLParseFailed, "Failed to parse resume server data (%s): %!",
             ZXMLDocument::GetErrorString(document.GetLastError()), result.body);
  }
  const ZXMLElement* root = document.GetRoot();
  if (root == nullptr || root->GetNameLength() != 10 || std::memcmp(root->GetName(), "resumeinfo", 10) != 0) {
    ZV_THROW(xMissingResumeOffset, "Invalid resume server data (%s): %!",
             ZXMLDocument::GetErrorString(document.GetLastError()), result.body);
  }
  for (const ZXMLElement* child = root->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    const std::string_view childName(child->GetName(), child->GetNameLength());
    if (childName == "crypttype") {
      info.cryptType = child->GetText();
    } else if (childName == "cryptsalt") {
      info.cryptSalt = child->GetText();
    } else if (childName == "currenthash") {
      info.currentHash = child->GetText();
    } else if (childName == "resumeoffset") {
      info.resumeOffset = std::strtoll(child->GetText().c_str(), nullptr, 10);
    }
  }
}

void ZorvikServerRequest::ResumeUpload(const char* machineKey, const char* resumeKey, const char* name,
                                       const ResumeInfo& info, int64_t fileSize, DataSource source, void* sourceData,
                                       ActiveOperation* operation, const char* extraHeaders, CStr& etag,
                                       bool compress, int64_t* bytesUploaded) {
  try {
    const CStr url = GetServerURL("/zorviktools/resumeupload2", machineKey);
    const CStr host = GetPlusServer();
    ResumeUploadInfo state;
    state.prefix = GetResumeFrame(resumeKey, name, info, fileSize, extraHeaders);
    state.bytesToDiscard = info.resumeOffset;
    state.currentHash = info.currentHash;
    state.source = source;
    state.sourceData = sourceData;
    try {
      DiscardResumeData(state);
    } catch (ZVException& e) {
      if (e.GetCode() == ZVCode::xResumeDataMismatch) {
        const CStr clearURL = GetServerURL("/zorviktools/clearresumeupload", machineKey);
        const CStr body = GetResumeURL(resumeKey);
        ZorvikHTTPResult cleared;
        http.MakeRequestWithRetry(
            [&] {
              http.MakeRequestFromBuffer(cleared, true, host.c_str(), clearURL.c_str(), nullptr, body, nullptr,
                                         nullptr, 30);
            },
            cleared, kRetryCount, nullptr);
        if (!IsHTTPSuccess(cleared.status)) THROW_BAD_RESULT("clearresumeupload", cleared);
      }
      throw;
    }
    const int64_t contentLength = state.prefix.Length() + fileSize - info.resumeOffset;
    const auto timeout = static_cast<int32_t>(info.resumeOffset / 250000 + 180);
    ZorvikHTTPResult result;
    PutReportingBytes(result, host, url, timeout, &state, GetResumeFileData, contentLength, compress, operation);
    if (!IsHTTPSuccess(result.status)) THROW_BAD_RESULT("resumeupload2", result);
    if (bytesUploaded != nullptr) *bytesUploaded = fileSize - info.resumeOffset;
    uint8_t digest[16];
    DigestBytes(state.fileDigest, digest);
    BaseStorageRequest::VerifyEtagHeaders(result.headers.c_str(), digest, nullptr);
    ZorvikHTTP::GetETagHeader(result.headers.c_str(), etag);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikServerRequest::GetGCRequest(const char* name, const char* machineKey, const char* parameter,
                                       const char* value, ZorvikHTTPResult& result) {
  CStr url = GetServerURL(CStrFormat("/zorviktools/%s", name).c_str(), machineKey);
  url.AppendFormat("&%s=%s", parameter, value);
  const CStr host = GetPlusServer();
  http.MakeRequestWithRetry(
      [&] { http.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), url.c_str(), nullptr, 20); }, result,
      kRetryCount, nullptr);
  if (!IsHTTPSuccess(result.status)) THROW_BAD_RESULT(name, result);
}

CStr ZorvikServerRequest::GCStart(CStr& sessionID, const char* machineKey, const char* backupGUID) {
  // Only a successful reply names a session.
  ZorvikHTTPResult result;
  GetGCRequest("gcstart", machineKey, "backupguid", backupGUID, result);
  ZXMLDocument document;
  if (document.Parse(result.body.c_str(), false) != 1) {
    ZV_THROW(xXMLParseFailed, "Failed to parse GCStart XML: %!", result.body);
  }
  const ZXMLElement* element = document.FindElement(nullptr, "gcstart\\sessionid");
  if (element == nullptr) ZV_THROW(xBadXML, "GCStart XML missing sessionid: %!", result.body);
  sessionID = element->GetText();
  return sessionID;
}

void ZorvikServerRequest::PutReportingBytes(ZorvikHTTPResult& result, const CStr& host, const CStr& url,
                                            int32_t timeout, void* sourceData, DataSource source,
                                            int64_t contentLength, bool compress, ActiveOperation* operation) {
  http.MakeRequestWithRetry(
      [&] {
        try {
          http.MakeRequest(result, true, ZorvikHTTP::kPut, host.c_str(), url.c_str(), nullptr, timeout, sourceData,
                           nullptr, nullptr, source, contentLength, nullptr, compress, nullptr, nullptr,
                           OnActiveOperationIdle, operation);
        } catch (ZVException&) {
          ReportTransfer(kServerBytesSent, result.bytesSent);
          throw;
        }
        ReportTransfer(kServerBytesSent, result.bytesSent);
      },
      result, kRetryCount, nullptr);
}

bool ZorvikServerRequest::PostGCRequest(const char* path, const char* machineKey, const char* sessionID,
                                        const CStr& body) {
  CStr url = GetServerURL(path, machineKey);
  url.AppendFormat("&sessionid=%s", sessionID);
  const CStr host = GetPlusServer();
  ZorvikHTTPResult result;
  http.MakeRequestWithRetry(
      [&] { http.MakeRequestFromBuffer(result, true, host.c_str(), url.c_str(), nullptr, body, nullptr, nullptr, 300); },
      result, kRetryCount, nullptr);
  return result.status < 300;
}

bool ZorvikServerRequest::GCDownloadAndRepackChunk(const char* machineKey, const char* sessionID,
                                                   const char* instructions, const char* chunkName) {
  ZTRACE(5, "Backup: Sending chunk repack request to server for \"%s\"", chunkName);
  return PostGCRequest("/zorviktools/gcdownload", machineKey, sessionID, GetChunkDownloadXML(chunkName, instructions));
}

bool ZorvikServerRequest::GCUploadChunk(const char* machineKey, const char* sessionID, int64_t chunkID,
                                        const char* chunkName) {
  ZTRACE(5, "Backup: Sending chunk upload request to server for \"%s\"", chunkName);
  return PostGCRequest("/zorviktools/gcupload", machineKey, sessionID, GetChunkUploadXML(chunkID, chunkName));
}

void ZorvikServerRequest::GCComplete(const char* machineKey, const char* sessionID) {
  ZorvikHTTPResult result;
  GetGCRequest("gccomplete", machineKey, "sessionid", sessionID, result);
}
