// ZorvikServerRequest: the client of the managed-storage server, which works
// on the objects of an online disk inside the storage service on the
// client's behalf. Four kinds of work, each a short series of HTTPS requests
// under "/zorviktools/":
//   - block-level update: "startupdate" reports the stored version's block
//     checksums, "updatefile" streams changed data and references to
//     unchanged blocks (UpdateFileInfo);
//   - resumable upload: "startresume" says how much of an interrupted upload
//     the server holds, "resumeupload2" sends the rest, "clearresumeupload"
//     makes it forget the held part;
//   - server-side garbage collection: "gcstart", "gcdownload", "gcupload",
//     "gccomplete";
//   - server-side copy ("copy").
// The server reaches the storage service itself; the subclasses describe
// each object to it (descriptors: URL and credential headers) for their
// storage kind. Every use is an accelerator: on failure the online disk does
// the work itself.
//
// Every request goes over HTTPS, since the query carries the login ticket;
// the ticket never reaches the trace (the HTTP client redacts "ticket"
// parameters).
//
// Invariants:
//   1. plusServer is never set empty; a host beginning with "eu" is replaced
//      by the European host setting.
//   2. loginTicket and plusServer are read and replaced under settingsLock_,
//      so requests running on other threads see either the old or the new
//      value, never a torn one.
//
// Threads: no lock around operations; each keeps its state in locals.
#pragma once

#include <cstdint>
#include <functional>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZVException.h"
#include "net/BaseStorageRequest.h"
#include "net/UpdateInfo.h"
#include "net/ZorvikHTTP.h"

struct ActiveOperation;

// What "startresume" reports.
struct ResumeInfo {
  CStr cryptType;
  CStr cryptSalt;
  CStr currentHash;  // MD5 of the held bytes, 32 lower-case hex digits, or empty
  int64_t resumeOffset = 0;  // bytes the server holds; 0: nothing to resume
};

// The progress callback of a copy: a figure, or -1 when none is known; may
// throw to abort.
using CopyProgressCallback = void (*)(int32_t progress, void* context);

class ZorvikServerRequest {
 public:
  static constexpr const char* kDefaultEuropeanPlusServer = "eu.plus.zorvik.com";
  static constexpr uint8_t kRetryCount = 4;

  virtual ~ZorvikServerRequest();
  ZorvikServerRequest(const ZorvikServerRequest&) = delete;
  ZorvikServerRequest& operator=(const ZorvikServerRequest&) = delete;

  // --- set-up ----------------------------------------------------------------------
  virtual void SetProxyServer(const char* proxyURL);
  virtual void SetSocketBufferSizes(int32_t receiveSize, int32_t sendSize);
  virtual void SetStorageRequest(BaseStorageRequest* request);
  virtual void SetBandwidthLimiter(BandwidthLimiterPair* limiters);

  // --- per storage kind ----------------------------------------------------------------
  virtual void CopyFileW(const char* sourceName, const char* destinationName, const char* destinationHeaders,
                         CopyProgressCallback progress, void* progressContext,
                         BaseStorageRequest* sourceRequest) = 0;
  virtual CStr GetReadDescriptor(const char* name) = 0;
  virtual CStr GetWriteDescriptor(const char* name, const UpdateInfo& info, int64_t size,
                                  const char* extraHeaders) = 0;
  virtual CStr GetResumeURL(const char* resumeKey) = 0;
  virtual CStr GetResumeDescriptor(const char* resumeKey, int64_t size) = 0;
  virtual CStr GetResumeFrame(const char* resumeKey, const char* name, const ResumeInfo& info, int64_t size,
                              const char* extraHeaders) = 0;
  virtual CStr GetChunkUploadXML(int64_t chunkID, const char* name) = 0;
  virtual CStr GetChunkDownloadXML(const char* name, const char* instructions) = 0;

  // --- operations ----------------------------------------------------------------------
  // Asserts a host (89); one beginning with "eu" selects the European host.
  void SetPlusServer(const CStr& host);
  CStr GetPlusServer() const;
  void SetLoginTicket(const CStr& ticket);
  // path + "?loginticket=..&bucketid=..&machinekey=.." (the ticket encoded).
  CStr GetServerURL(const char* path, const char* machineKey) const;

  // True when the server returned block checksums the encoder can use.
  bool StartUpdate(const char* machineKey, const char* storedName, UpdateInfo& info, ActiveOperation* operation);
  void UpdateFile(const char* machineKey, const char* name, UpdateInfo& info, int64_t fileSize, DataSource source,
                  void* sourceData, ActiveOperation* operation, const char* extraHeaders, CStr& etag,
                  bool compress, int64_t* bytesSent, bool& changed);
  void StartResume(const char* machineKey, const char* resumeKey, int64_t fileSize, ResumeInfo& info);
  void ResumeUpload(const char* machineKey, const char* resumeKey, const char* name, const ResumeInfo& info,
                    int64_t fileSize, DataSource source, void* sourceData, ActiveOperation* operation,
                    const char* extraHeaders, CStr& etag, bool compress, int64_t* bytesUploaded);
  CStr GCStart(CStr& sessionID, const char* machineKey, const char* backupGUID);
  bool GCDownloadAndRepackChunk(const char* machineKey, const char* sessionID, const char* instructions,
                                const char* chunkName);
  bool GCUploadChunk(const char* machineKey, const char* sessionID, int64_t chunkID, const char* chunkName);
  void GCComplete(const char* machineKey, const char* sessionID);

  // The European host setting (process-wide).
  static void SetEuropeanPlusServer(const CStr& host);
  static CStr GetEuropeanPlusServer();

  ZorvikHTTP& GetHTTP() { return http; }
  // How StartResume waits after a 403; tests record the waits.
  void SetSleep(std::function<void(uint32_t ms)> sleep) { sleep_ = std::move(sleep); }
  // Called at the start of every try of StartUpdate and StartResume with the
  // operation's name ("startupdate", "startresume") and the try (0 to 4). It
  // may throw as the transport would: tests inject socket time-outs and
  // disconnections that a stand-in server cannot cause without real waits.
  void SetTryHook(std::function<void(const char* operation, int32_t attempt)> hook) { tryHook_ = std::move(hook); }

 protected:
  ZorvikServerRequest();

  void Sleep(uint32_t ms);
  // 9 "xHTTPBadResult" from the reply.
  [[noreturn]] static void ThrowBadResult(const char* function, int32_t line, const char* operation,
                                          const ZorvikHTTPResult& result);
  void ReportTransfer(int32_t kind, int64_t bytes);
  // A GET of "/zorviktools/<name>" + "&parameter=value" under the retry
  // loop; a status other than 2xx throws 9.
  void GetGCRequest(const char* name, const char* machineKey, const char* parameter, const char* value,
                    ZorvikHTTPResult& result);
  // A PUT of the upload source to url under the retry loop (compressed when
  // asked, the operation's idle check while it runs); every try reports the
  // bytes it sent, whether it ended normally or threw.
  void PutReportingBytes(ZorvikHTTPResult& result, const CStr& host, const CStr& url, int32_t timeout,
                         void* sourceData, DataSource source, int64_t contentLength, bool compress,
                         ActiveOperation* operation);
  // A POST of body to path + "&sessionid=" under the retry loop; true below 300.
  bool PostGCRequest(const char* path, const char* machineKey, const char* sessionID, const CStr& body);

  ZorvikHTTP http;
  CStr plusServer;
  CStr loginTicket;
  BaseStorageRequest* storageRequest = nullptr;  // not owned

 private:
  mutable ZFastMutex settingsLock_;
  std::function<void(uint32_t ms)> sleep_;
  std::function<void(const char* operation, int32_t attempt)> tryHook_;
};
