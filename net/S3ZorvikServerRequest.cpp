#include "net/S3ZorvikServerRequest.h"

#include "core/ZorvikUtil.h"
#include "net/CFZorvikServerRequest.h"
#include "net/S3Request.h"

namespace {

struct CopyIdleAdapter {
  CopyProgressCallback progress = nullptr;
  void* context = nullptr;
};

void OnS3CopyIdle(void* data) {
  auto& adapter = *static_cast<CopyIdleAdapter*>(data);
  if (adapter.progress != nullptr) adapter.progress(-1, adapter.context);
}

}  // namespace

S3Request& S3ZorvikServerRequest::Storage() const {
  auto* request = dynamic_cast<S3Request*>(storageRequest);
  ZV_ASSERT(request != nullptr);
  return *request;
}

CStr S3ZorvikServerRequest::GetObjectURL(const char* name) {
  S3Request& storage = Storage();
  const CStr path = storage.GetObjectPath(name);
  if (storage.IsPathStyle()) return path;
  return CStrFormat("http://%!%!", storage.GetHost(), path);
}

CStr S3ZorvikServerRequest::GetKeyForm(const char* name) {
  CStr key(Storage().GetPathPrefix());
  key += URLEncode(name == nullptr ? "" : name, true, true);
  return key;
}

CStr S3ZorvikServerRequest::Headers(const char* verb, const char* name, const char* extraHeaders) {
  S3Request& storage = Storage();
  return storage.GetHeaders(verb, storage.GetObjectPath(name).c_str(), storage.IsPathStyle(), extraHeaders, nullptr);
}

CStr S3ZorvikServerRequest::GetReadDescriptor(const char* name) {
  return CStrFormat("%!\r\n%!", GetObjectURL(name), Headers("GET", name, nullptr));
}

CStr S3ZorvikServerRequest::GetWriteDescriptor(const char* name, const UpdateInfo& info, int64_t size,
                                               const char* extraHeaders) {
  return CStrFormat("%!\n%lld\n%!\n%!", info.updateKey, size, GetObjectURL(name), Headers("PUT", name, extraHeaders));
}

CStr S3ZorvikServerRequest::GetResumeURL(const char* resumeKey) { return GetKeyForm(resumeKey); }

CStr S3ZorvikServerRequest::GetResumeDescriptor(const char* resumeKey, int64_t size) {
  return CStrFormat("%!\n%lld", GetKeyForm(resumeKey), size);
}

CStr S3ZorvikServerRequest::GetResumeFrame(const char* resumeKey, const char* name, const ResumeInfo& info,
                                           int64_t size, const char* extraHeaders) {
  CStr frame = CStrFormat("0000%lld\n%lld\n%!\n%!\n%!", info.resumeOffset, size, GetKeyForm(resumeKey),
                          GetObjectURL(name), Headers("PUT", name, extraHeaders));
  WriteResumeFrameLength(frame);
  return frame;
}

CStr S3ZorvikServerRequest::GetChunkUploadXML(int64_t chunkID, const char* name) {
  return CStrFormat("<upload><chunkid>%lld</chunkid><path>%!</path><headers>%!</headers></upload>", chunkID,
                    XMLEncode(GetObjectURL(name).c_str()), XMLEncode(Headers("PUT", name, nullptr).c_str()));
}

CStr S3ZorvikServerRequest::GetChunkDownloadXML(const char* name, const char* instructions) {
  return CStrFormat("<download><path>%!</path><headers>%!</headers><instructions>%!</instructions></download>",
                    XMLEncode(GetObjectURL(name).c_str()), XMLEncode(Headers("GET", name, nullptr).c_str()),
                    XMLEncode(instructions == nullptr ? "" : instructions));
}

void S3ZorvikServerRequest::CopyFileW(const char* sourceName, const char* destinationName,
                                      const char* destinationHeaders, CopyProgressCallback progress,
                                      void* progressContext, BaseStorageRequest* sourceRequest) {
  try {
    S3Request* source = nullptr;
    if (sourceRequest != nullptr) {
      source = dynamic_cast<S3Request*>(sourceRequest);
      ZV_ASSERT(source != nullptr);
    }
    CopyIdleAdapter adapter{progress, progressContext};
    Storage().CopyFileW(sourceName, destinationName, destinationHeaders, OnS3CopyIdle, &adapter, source);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
