#include "net/CFZorvikServerRequest.h"

#include <cstring>

#include "core/ZorvikUtil.h"
#include "net/CFRequest.h"

void WriteResumeFrameLength(CStr& frame) {
  const uint32_t n = frame.Length();
  ZV_ASSERT(n >= 4);
  const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                          static_cast<char>(n)};
  std::memcpy(frame.Reserve(n), length, 4);
  frame.ReleaseBuffer(static_cast<int32_t>(n));
}

CFRequest& CFZorvikServerRequest::Storage() const {
  auto* request = dynamic_cast<CFRequest*>(storageRequest);
  ZV_ASSERT(request != nullptr);
  return *request;
}

CStr CFZorvikServerRequest::GetReadDescriptor(const char* name) {
  CFRequest& storage = Storage();
  return CStrFormat("%!\r\n%!", storage.GetObjectURL(name, true), storage.GetHeaders(nullptr));
}

CStr CFZorvikServerRequest::GetWriteDescriptor(const char* name, const UpdateInfo& info, int64_t size,
                                               const char* extraHeaders) {
  CFRequest& storage = Storage();
  return CStrFormat("%!\n%lld\n%!\n%!", info.updateKey, size, storage.GetObjectURL(name, true),
                    storage.GetHeaders(extraHeaders));
}

CStr CFZorvikServerRequest::GetResumeURL(const char* resumeKey) { return Storage().GetObjectURL(resumeKey, true); }

CStr CFZorvikServerRequest::GetResumeDescriptor(const char* resumeKey, int64_t size) {
  return CStrFormat("%!\n%lld", Storage().GetObjectURL(resumeKey, true), size);
}

CStr CFZorvikServerRequest::GetResumeFrame(const char* resumeKey, const char* name, const ResumeInfo& info,
                                           int64_t size, const char* extraHeaders) {
  CFRequest& storage = Storage();
  CStr frame = CStrFormat("0000%lld\n%lld\n%!\n%!\n%!", info.resumeOffset, size, storage.GetObjectURL(resumeKey, true),
                          storage.GetObjectURL(name, true), storage.GetHeaders(extraHeaders));
  WriteResumeFrameLength(frame);
  return frame;
}

CStr CFZorvikServerRequest::GetChunkUploadXML(int64_t chunkID, const char* name) {
  CFRequest& storage = Storage();
  return CStrFormat("<upload><chunkid>%lld</chunkid><path>%!</path><headers>%!</headers></upload>", chunkID,
                    XMLEncode(storage.GetObjectURL(name, true).c_str()), XMLEncode(storage.GetHeaders(nullptr).c_str()));
}

CStr CFZorvikServerRequest::GetChunkDownloadXML(const char* name, const char* instructions) {
  CFRequest& storage = Storage();
  return CStrFormat("<download><path>%!</path><headers>%!</headers><instructions>%!</instructions></download>",
                    XMLEncode(storage.GetObjectURL(name, true).c_str()), XMLEncode(storage.GetHeaders(nullptr).c_str()),
                    XMLEncode(instructions == nullptr ? "" : instructions));
}

void CFZorvikServerRequest::OnCopyData(const char* data, uint32_t length, const TransferInfo& info) {
  auto& record = *static_cast<CopyProgressRecord*>(info.userData);
  try {
    record.reply.Append(data, length);
    record.count += static_cast<int32_t>(length);
    if (record.progress != nullptr) record.progress(record.count, record.context);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  if (length > 0 && std::memchr(data, 'X', length) != nullptr) {
    ZV_THROW(xRemoteFileCopyFailed, "the server reported a failed copy after %d bytes", record.count);
  }
}

void CFZorvikServerRequest::OnCopyIdle(void* context) {
  auto& record = *static_cast<CopyProgressRecord*>(context);
  try {
    if (record.progress != nullptr) record.progress(record.count, record.context);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void CFZorvikServerRequest::CopyFileW(const char* sourceName, const char* destinationName,
                                      const char* destinationHeaders, CopyProgressCallback progress,
                                      void* progressContext, BaseStorageRequest* sourceRequest) {
  try {
    CFRequest& destination = Storage();
    CFRequest* source = &destination;
    if (sourceRequest != nullptr) {
      source = dynamic_cast<CFRequest*>(sourceRequest);
      ZV_ASSERT(source != nullptr);
    }
    const CStr sourceURL = source->GetObjectURL(sourceName, true);
    const CStr destinationURL = destination.GetObjectURL(destinationName, true);
    const CStr url = GetServerURL("/zorviktools/copy", "");
    const CStr host = GetPlusServer();
    for (int32_t i = 0; i <= kRetryCount; ++i) {
      const CStr body = CStrFormat("%!\r\n%!\r\n%!\r\n%!\r\n", sourceURL, source->GetHeaders(nullptr), destinationURL,
                                   destination.GetHeaders(destinationHeaders));
      CopyProgressRecord record;
      record.progress = progress;
      record.context = progressContext;
      BufferSource buffer{body.c_str(), static_cast<int32_t>(body.Length()), static_cast<int32_t>(body.Length())};
      ZorvikHTTPResult result;
      try {
        http.MakeRequest(result, true, ZorvikHTTP::kPost, host.c_str(), url.c_str(), nullptr, kCopyTimeout, &buffer,
                         &record, OnCopyData, ZorvikHTTP::ReadFromBuffer, body.Length(), nullptr, false,
                         ZorvikHTTP::RewindBuffer, &buffer, OnCopyIdle, &record);
      } catch (ZVException& e) {
        if ((e.IsNetworkError() || e.GetCode() == ZVCode::xRemoteFileCopyFailed) && i < kRetryCount) continue;
        throw;
      }
      if (result.status == 200 || result.status == 201) return;
      if (result.status == 500 && i < kRetryCount) continue;
      ThrowBadResult(ZV_FUNCTION_NAME, __LINE__, "copy", result);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
