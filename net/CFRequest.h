// CFRequest: the storage request for Cloud Files containers.
//
// Online disks whose account type is Cloud Files own one each. Every
// operation of the storage-request interface is one HTTPS exchange with the
// Cloud Files REST interface on the storage host, authorised by the storage
// token in "X-Storage-Token": object reads and writes with their ETag checks,
// HEAD queries, the flat container listing in pages of 500, the account's
// container list, and container creation and deletion.
//
// The owner hands the storage URL and token over with SetAuthentication
// (the online disk from its settings and login ticket); Authenticate gets
// both from the account's authentication service first (version 1.0: the
// user and key in "X-Auth-User" and "X-Auth-Key", the answer in
// "X-Storage-Url" and "X-Auth-Token").
//
// Addressing: an object's URL is storagePath + "/" + container + "/" +
// URLEncode(name) ("/" kept, a blank %20) on storageHost; with ServiceNet
// the host carries the prefix "snet-".
//
// Every request runs through MakeRequestWithCallbacks, which also retries a
// 404 (a fresh object may not be visible at once): a missing object takes
// five tries, with the HTTP client's waits between them, before the
// operation decides.
//
// Invariants:
//   1. storageHost, storagePath and authToken change together, under
//      authLock_, only through SetAuthentication; each try of a request reads
//      the three as one snapshot, so a request running across a renewal
//      never mixes an old host with a new token.
//   2. The token and the key reach no trace, exception text or reply header
//      copied into an exception; the HTTP client's trace masks both headers.
//   3. useSSL is false until SetAuthentication, true afterwards; SetUseSSL
//      does not change it.
//
// Threads: as BaseStorageRequest; SetAuthentication may run while requests
// run (invariant 1). The container is for set-up time.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/CStr.h"
#include "net/BaseStorageRequest.h"

class CFRequest : public BaseStorageRequest {
 public:
  static constexpr int32_t kListPageSize = 500;
  // Stall limits of the requests, seconds.
  static constexpr int32_t kReadTimeout = 20;
  static constexpr int32_t kWriteTimeout = 180;
  static constexpr int32_t kHeadTimeout = 10;
  static constexpr const char* kServiceNetPrefix = "snet-";

  CFRequest();
  ~CFRequest() override;

  // The authentication service's URL ("https://host[:port]/path") for
  // Authenticate; process-wide, empty until configured.
  static void SetAuthURL(const CStr& url);
  static CStr GetAuthURL();

  // Version 1.0 authentication at the configured URL: GET with the user
  // (sent unchanged) and key; any 2xx answer carrying "X-Storage-Url" and
  // "X-Auth-Token" (or "X-Storage-Token") is taken and handed to
  // SetAuthentication with useServiceNet. A refusal throws 9
  // "xHTTPBadResult"; an answer without the two headers, or a storage URL
  // that is not HTTPS, throws 9 without the reply's headers.
  void Authenticate(const char* user, const char* key, bool useServiceNet);

  // storageURL: "host[:port][/path]" (no scheme). Sets useSSL.
  void SetAuthentication(const char* storageURL, const char* token, bool useServiceNet);

  // "Date:", "X-Storage-Token:", the extra lines (each ending in CR LF; may
  // be null), and "Content-Type: application/octet-stream" unless the extra
  // lines hold "Content-Type:".
  CStr GetHeaders(const char* extraHeaders);
  // storagePath/container/URLEncode(name); with "https://" and storageHost
  // in front when absolute.
  CStr GetObjectURL(const char* name, bool absolute);

  // The base's runner with a predicate of its own: a try that ended with 404
  // goes again; otherwise shouldRetry (may be empty) decides.
  void MakeRequestWithCallbacks(const std::function<void()>& request, ZorvikHTTPResult& result,
                                const std::function<bool(uint8_t tryIndex)>& shouldRetry);

  int64_t ReadFile(const char* key, DataSink sink, HeaderCallback headerCallback, void* userData,
                   int64_t offset) override;
  int64_t WriteFile(const char* key, int64_t contentLength, DataSource source, void* sourceData,
                    bool returnModifiedTime, const char* extraHeaders, CStr* etagOut) override;
  int64_t UploadEmptyFile(const char* key, bool returnModifiedTime) override;
  void DeleteFileW(const char* key) override;
  CStr GetFileHeaders(const char* key) override;
  int64_t GetLastModifiedTime(const char* key, int64_t* sizeOut, CStr* etagOut) override;
  CStr GetObjectEtag(const char* key, int64_t* modifiedTimeOut) override;
  bool CheckObjectExists(const char* key) override;

  // Flat listings: the marker is neither read nor written, the delimiter is
  // ignored, no entry is a prefix. Pages of 500 (or of maximumCount when
  // that is larger) until a page holds other than exactly that many
  // "object" entries, the callback answers false, or maximumCount entries
  // (0: no limit) were delivered. A full page whose last name does not lie
  // past the marker it was asked with throws 121 "xInvalidMarker".
  FoundFileList* GetObjectList(const char* prefix, CStr* marker, int32_t maximumCount,
                               const char* delimiter) override;
  void GetObjectListCB(const char* prefix, ObjectListCallback callback, void* callbackData, CStr* marker,
                       int32_t maximumCount, const char* delimiter) override;
  // Entries are ZFoundContainer (name, byte count, object count).
  FoundFileList* GetBucketList() override;
  // Always true.
  bool IsBucketUS(const char* bucketName) override;
  void SetBucket(const char* bucketName, bool usLocation) override;
  // The location is ignored.
  void CreateAndSetBucket(const char* bucketName, const char* location) override;
  void DeleteEmptyBucket() override;
  void DeleteBucketAndContents(const char* bucketName) override;
  void SetUseSSL(bool useSSL) override;

  CStr GetStorageHost() const;
  CStr GetStoragePath() const;
  const CStr& GetContainer() const { return container; }

 private:
  struct Target {
    CStr host;
    CStr path;
    CStr token;
  };
  Target Snapshot() const;
  // One HEAD of the object into result, under the runner.
  void Head(const char* key, ZorvikHTTPResult& result, CStr& url);
  void DeleteBucketContents();

  mutable std::mutex authLock_;
  CStr storagePath;
  CStr authToken;
  CStr container;
  CStr storageHost;
};
