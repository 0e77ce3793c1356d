// BaseStorageRequest: the program's interface to the object store of one
// storage account.
//
// Online disks, the backup engine and the manager hold their storage through
// this interface only: read, write, delete and inspect objects, list objects
// and buckets, create, select and delete buckets. S3Request implements it for
// S3 (the user's own account and storage managed by the maker); the Cloud
// Files request for Cloud Files.
//
// The base carries what every implementation shares: the embedded HTTP client
// and its settings, the retrying request runner MakeRequestWithCallbacks with
// its clock-skew correction, the content check of an ETag against an MD5
// (VerifyEtagHeaders), two header readers, and the hand-over of transferred
// byte counts to a BandwidthReporter.
//
// Every request runs as a callable under MakeRequestWithCallbacks: up to five
// tries, each of which builds, dates and signs its request afresh, so that a
// try after a clock correction carries the corrected date.
//
// Invariants:
//   1. clockOffset is 0 until a reply proves the local clock wrong (a 403
//      "RequestTimeTooSkewed", or a 403 without body whose Date differs from
//      the corrected local clock by more than kClockSkewLimit seconds); it is
//      then replaced by server time - local time, and only from a time the
//      reply actually carried (never from a missing or unreadable one).
//   2. Every request is dated with the local clock plus clockOffset.
//   3. Byte counts reach the reporter only when it is another object than
//      this request.
//
// Threads: several threads may run operations on one request at once; each
// works on its own result record. clockOffset is shared (atomic). The set-up
// operations (proxy, limiters, buffer sizes, reporter, report bucket, bucket,
// clock) are for set-up time, not for requests in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/CStr.h"
#include "core/ZFoundFile.h"
#include "core/ZorvikList.h"
#include "net/BandwidthReporter.h"
#include "net/ZorvikHTTP.h"

// One entry of a listing: isPrefix 1 for a common prefix (a folder), 0 for an
// object; name relative to the bucket's prefix; size and ETag 0 and empty for
// a prefix; modifiedTime in Unix seconds. False ends the listing.
using ObjectListCallback = bool (*)(int32_t isPrefix, const char* name, int64_t size, int64_t modifiedTime,
                                    const char* etag, void* callbackData);

// Listings handed to the caller, who owns the list and its entries.
using FoundFileList = ZorvikList<ZFoundFile, ZNullMutex>;

// Empties the list, deleting every entry, then deletes the list; null is
// allowed.
void DeleteFoundFileList(FoundFileList* list);

class BaseStorageRequest : public BandwidthReporter {
 public:
  static constexpr uint8_t kRetryCount = 4;       // five tries in all
  static constexpr int64_t kClockSkewLimit = 120;  // seconds a HEAD's Date may differ
  static constexpr uint32_t kHeaderValueLimit = 254;

  // The local clock in Unix seconds; tests inject a skewed one.
  using Clock = std::function<int64_t()>;
  // How the deletion of a bucket's contents waits between tries of one
  // object; tests record the waits.
  using Sleeper = std::function<void(uint32_t ms)>;
  static constexpr int32_t kDeleteObjectRetries = 10;

  ~BaseStorageRequest() override;
  BaseStorageRequest(const BaseStorageRequest&) = delete;
  BaseStorageRequest& operator=(const BaseStorageRequest&) = delete;

  // --- as a BandwidthReporter ------------------------------------------------------
  // Forwards to the reporter unless the reporter is this request.
  void ReportBandwidth(int32_t reportBucketID, int32_t kind, int64_t bytes) override;

  // --- objects ("key" is relative to the selected bucket and its prefix) -------------
  // Unless said otherwise, a reply other than 2xx throws 9 "xHTTPBadResult"
  // built from the reply, with the operation as origin.

  // Streams the object from offset into sink (may be null); headerCallback
  // (may be null) sees each reply's header block. A read from offset 0 checks
  // the ETag against the MD5 of every received byte. Answers Last-Modified.
  virtual int64_t ReadFile(const char* key, DataSink sink, HeaderCallback headerCallback, void* userData,
                           int64_t offset) = 0;
  // Uploads contentLength bytes from source, checks the reply's ETag against
  // the MD5 of the sent bytes and copies it to etagOut (may be null).
  // extraHeaders: header lines each ending in CR LF, or null. Answers
  // Last-Modified when returnModifiedTime, else 0.
  virtual int64_t WriteFile(const char* key, int64_t contentLength, DataSource source, void* sourceData,
                            bool returnModifiedTime, const char* extraHeaders, CStr* etagOut) = 0;
  // WriteFile with no content.
  virtual int64_t UploadEmptyFile(const char* key, bool returnModifiedTime) = 0;
  virtual void DeleteFileW(const char* key) = 0;
  // The header block of a HEAD.
  virtual CStr GetFileHeaders(const char* key) = 0;
  // Last-Modified of the object, -1 when it does not exist (sizeOut 0 then).
  // sizeOut and etagOut may be null.
  virtual int64_t GetLastModifiedTime(const char* key, int64_t* sizeOut, CStr* etagOut) = 0;
  // The whole ETag (an MD5 in hex, or another form such as S3's
  // "<hex>-<parts>"), empty when the object does not exist; a reply
  // without ETag throws 66 "xMissingContentVerification".
  virtual CStr GetObjectEtag(const char* key, int64_t* modifiedTimeOut) = 0;
  // True on 2xx, false on 404.
  virtual bool CheckObjectExists(const char* key) = 0;

  // --- listings and buckets ------------------------------------------------------------
  // A new list of the objects under prefix, owned by the caller; marker (may
  // be null) is where to start and receives where the listing stopped;
  // maximumCount 0 is all. Names are kept whole (AppendFoundObject).
  virtual FoundFileList* GetObjectList(const char* prefix, CStr* marker, int32_t maximumCount,
                                       const char* delimiter) = 0;
  // Pages through the listing, calling callback per entry. A page that
  // would be asked for again (its server does not move past the marker)
  // ends the listing with 121 "xInvalidMarker".
  virtual void GetObjectListCB(const char* prefix, ObjectListCallback callback, void* callbackData, CStr* marker,
                               int32_t maximumCount, const char* delimiter) = 0;
  virtual FoundFileList* GetBucketList() = 0;
  // Whether GetBucketList holds the bucket of the name (ListedBucketName)
  // exactly, letter case included.
  virtual bool CheckBucketExists(const char* bucketName);
  virtual bool IsBucketUS(const char* bucketName) = 0;
  // Selects the bucket (a name that may carry a prefix after "/") for every
  // later object operation.
  virtual void SetBucket(const char* bucketName, bool usLocation) = 0;
  virtual void CreateAndSetBucket(const char* bucketName, const char* location) = 0;
  virtual void DeleteEmptyBucket() = 0;
  virtual void DeleteBucketAndContents(const char* bucketName) = 0;

  // --- set-up ----------------------------------------------------------------------------
  // Null or empty: no proxy.
  virtual void SetProxyServer(const char* proxyURL);
  // Not owned; null: no limits.
  virtual void SetBandwidthLimiter(BandwidthLimiterPair* limiters);
  virtual void SetUseSSL(bool useSSL);
  virtual void SetSocketBufferSizes(int32_t receiveSize, int32_t sendSize);
  // Not owned; this request (the initial reporter) drops the counts.
  virtual void SetBandwidthReporter(BandwidthReporter* reporter);
  // Hands kind and bytes to the reporter under the report bucket id.
  virtual void ReportTransfer(int32_t kind, int64_t bytes);
  virtual void SetReportBucketID(int32_t bucketID);

  // --- shared operations -------------------------------------------------------------
  // Runs request (one MakeRequest on the client into result) under the HTTP
  // client's retry loop with kRetryCount retries. After a try that returned
  // normally, was not the last and was not retried as a server error, the
  // clock-skew rule is asked first, then shouldRetry (may be empty: no
  // retry) with the try index.
  void MakeRequestWithCallbacks(const std::function<void()>& request, ZorvikHTTPResult& result,
                                const std::function<bool(uint8_t tryIndex)>& shouldRetry);
  // The clock-skew rule on the reply of the try just made (invariant 1):
  // true when clockOffset was corrected and the request should go again.
  bool ShouldRetryWithTimeSkew(const ZorvikHTTPResult& result);
  // Checks the ETag of a header block ("ETag:", else "Etag:", at a line
  // start) against md5; etagOut (may be null) receives the whole value
  // without blanks and quotes. No ETag is accepted with a warning at trace
  // level 3, and so is one that is no MD5 of the content: an object stored in
  // parts (S3's "<hex>-<parts>", a value longer than an MD5 in quotes, or a
  // Swift manifest: "X-Static-Large-Object" or "X-Object-Manifest"). An ETag
  // of only quotes or blanks fails the assertion
  // "etagHeader[etagOffset] != 0" (89); any other ETag that is not the
  // digest throws 67 "xContentVerificationFailed".
  static void VerifyEtagHeaders(const char* headers, const uint8_t md5[16], CStr* etagOut);
  // The number after "Content-Length:"; 0 when absent or unreadable.
  static int64_t GetContentLength(const char* headers);
  // The date of the header named (with its colon, such as "Date:" or
  // "Last-Modified:") in Unix seconds; 0 when absent or unreadable.
  static int64_t GetDateHeader(const char* headers, const char* name);

  // --- listing callbacks -------------------------------------------------------------
  // Appends an entry (name, size, modified time) to the FoundFileList at
  // callbackData for every object; prefixes are skipped. A name the entry
  // cannot hold whole throws 13 "xInvalidFilename": a cut name would name
  // another object.
  static bool AppendFoundObject(int32_t isPrefix, const char* name, int64_t size, int64_t modifiedTime,
                                const char* etag, void* callbackData);
  // Deletes each object found through the BaseStorageRequest at
  // callbackData; after the i-th failure (i = 1 to kDeleteObjectRetries) it
  // waits i seconds and tries again, the next failure is thrown.
  static bool OnFoundDeleteObject(int32_t isPrefix, const char* name, int64_t size, int64_t modifiedTime,
                                  const char* etag, void* callbackData);
  void SetDeleteRetrySleep(Sleeper sleeper) { deleteRetrySleep_ = std::move(sleeper); }

  // Throws 9 "xHTTPBadResult" built from the reply ("verb path" as message),
  // with function as origin.
  [[noreturn]] static void ThrowBadResult(const char* function, int32_t line, const char* verb, const CStr& path,
                                          const ZorvikHTTPResult& result);

  // --- clock and client --------------------------------------------------------------
  // The local clock (the system's unless a test set one) and the corrected one.
  int64_t LocalNow() const;
  int64_t CorrectedNow() const { return LocalNow() + clockOffset.load(); }
  int32_t GetClockOffset() const { return clockOffset.load(); }
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  ZorvikHTTP& GetHTTP() { return http; }
  bool GetUseSSL() const { return useSSL; }
  int32_t GetReportBucketID() const { return reportBucketID; }

 protected:
  BaseStorageRequest();

  // The name as the account's bucket list shows it; the whole name unless an
  // implementation keeps more than the bucket in it.
  virtual CStr ListedBucketName(const char* bucketName) const;

  BandwidthReporter* reporter;  // not owned; this request initially
  ZorvikHTTP http;
  std::atomic<int32_t> clockOffset{0};  // seconds added to the local clock
  bool useSSL = false;
  int32_t reportBucketID = 0;

 private:
  Clock clock_;
  Sleeper deleteRetrySleep_;
};

#define STORAGE_THROW_BAD_RESULT(verb, path, result) \
  BaseStorageRequest::ThrowBadResult(ZV_FUNCTION_NAME, __LINE__, (verb), (path), (result))
