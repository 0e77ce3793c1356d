// S3ZorvikServerRequest: the managed-storage server's client for online
// disks on S3. It describes each object to the server by its object URL
// (the bare object path for a path-style bucket, else "http://" + host +
// path) and the signed S3 header block of the online disk's S3Request; a
// resume key is described in key form (pathPrefix + the key with "/" as
// %2f and a blank as "+"). The copy needs no server request: S3 copies
// server-side itself.
//
// Invariants:
//   1. storageRequest is an S3Request whenever a descriptor is built or a
//      copy runs (asserted, 89 otherwise).
//   2. Every descriptor is signed when built (fresh date).
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "net/ZorvikServerRequest.h"

class S3Request;

class S3ZorvikServerRequest : public ZorvikServerRequest {
 public:
  S3ZorvikServerRequest() = default;

  // S3Request::CopyFileW with the same keys, headers and source request (an
  // S3Request, or null); while it runs the progress callback is called with
  // -1, so that it can abort the copy.
  void CopyFileW(const char* sourceName, const char* destinationName, const char* destinationHeaders,
                 CopyProgressCallback progress, void* progressContext, BaseStorageRequest* sourceRequest) override;
  CStr GetReadDescriptor(const char* name) override;
  CStr GetWriteDescriptor(const char* name, const UpdateInfo& info, int64_t size, const char* extraHeaders) override;
  CStr GetResumeURL(const char* resumeKey) override;
  CStr GetResumeDescriptor(const char* resumeKey, int64_t size) override;
  CStr GetResumeFrame(const char* resumeKey, const char* name, const ResumeInfo& info, int64_t size,
                      const char* extraHeaders) override;
  CStr GetChunkUploadXML(int64_t chunkID, const char* name) override;
  CStr GetChunkDownloadXML(const char* name, const char* instructions) override;

  // The object URL of a name and its key form.
  CStr GetObjectURL(const char* name);
  CStr GetKeyForm(const char* name);

 private:
  S3Request& Storage() const;
  // The signed header block of verb on name's object path.
  CStr Headers(const char* verb, const char* name, const char* extraHeaders);
};
