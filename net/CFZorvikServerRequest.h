// CFZorvikServerRequest: the managed-storage server's client for online
// disks on Cloud Files. It describes each object to the server by its
// absolute URL and the Cloud Files header block (date, storage token,
// content type) of the online disk's CFRequest, and copies objects through
// the server's "copy" request, whose reply is a stream of progress bytes in
// which an "X" means the copy failed.
//
// The descriptors carry the storage token to the server (that is their
// purpose); they reach no trace or exception text from here.
//
// Invariants:
//   1. storageRequest is a CFRequest whenever a descriptor is built or a
//      copy runs (asserted, 89 otherwise).
//   2. Every try of a copy builds its header blocks anew (fresh date) and
//      starts a fresh progress record.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "net/ZorvikServerRequest.h"

class CFRequest;

class CFZorvikServerRequest : public ZorvikServerRequest {
 public:
  static constexpr int32_t kCopyTimeout = 400;  // stall limit of a copy, seconds

  CFZorvikServerRequest() = default;

  // Copies sourceName (of sourceRequest, a CFRequest, when given; else of the
  // storage request) to destinationName through the server, in five tries.
  // A 500 or a failed copy ("X", 60) or a network failure tries again; a
  // last failure throws 9 "xHTTPBadResult" (any other status at once), 60
  // "xRemoteFileCopyFailed" or the network code; whatever the progress
  // callback throws ends the copy.
  void CopyFileW(const char* sourceName, const char* destinationName, const char* destinationHeaders,
                 CopyProgressCallback progress, void* progressContext, BaseStorageRequest* sourceRequest) override;
  // absolute URL "\r\n" header block
  CStr GetReadDescriptor(const char* name) override;
  // updateKey "\n" size "\n" absolute URL "\n" header block with extraHeaders
  CStr GetWriteDescriptor(const char* name, const UpdateInfo& info, int64_t size, const char* extraHeaders) override;
  CStr GetResumeURL(const char* resumeKey) override;
  // absolute URL of the key "\n" size
  CStr GetResumeDescriptor(const char* resumeKey, int64_t size) override;
  // 32-bit big-endian total length, resumeOffset "\n" size "\n" key URL "\n"
  // name URL "\n" header block with extraHeaders.
  CStr GetResumeFrame(const char* resumeKey, const char* name, const ResumeInfo& info, int64_t size,
                      const char* extraHeaders) override;
  CStr GetChunkUploadXML(int64_t chunkID, const char* name) override;
  CStr GetChunkDownloadXML(const char* name, const char* instructions) override;

  // What a copy's sink and idle callback share.
  struct CopyProgressRecord {
    CopyProgressCallback progress = nullptr;
    void* context = nullptr;
    int32_t count = 0;  // reply bytes received so far
    CStr reply;
  };
  // The copy's DataSink (info.userData is the record): appends, reports the
  // count, then throws 60 when the piece holds an "X".
  static void OnCopyData(const char* data, uint32_t length, const TransferInfo& info);
  // The copy's IdleCallback: reports the count.
  static void OnCopyIdle(void* record);

 private:
  CFRequest& Storage() const;
};

// Writes the frame's total length as a 32-bit big-endian number over its
// first four bytes (shared by both storage kinds).
void WriteResumeFrameLength(CStr& frame);
