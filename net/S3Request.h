// S3Request: the storage request for S3 buckets.
//
// Online disks on the user's own S3 account and on storage managed by the
// maker own one each; the first sign with the user's secret key, the second
// through the remote signer. This file holds addressing (path style for US
// buckets, host style otherwise), the signing of every request with
// signature version 2 (GetHeaders), and the object operations: read in
// pieces, write with the ETag check, HEAD queries, delete and server-side
// copy. Every S3 request goes over HTTPS, whatever useSSL says, to the S3
// endpoint (a process-wide setting; tests point it at a stand-in).
//
// Addressing, for the online disk name "bucket" or "bucket/prefix":
//   path style: host = endpoint,          pathPrefix = "/" + E(name) + "/"
//   host style: host = bucket.endpoint,   pathPrefix = "/" + E(bucketPrefix)
// E is URLEncode as for keys ("/" kept, a blank %20), so a prefix goes on
// the wire encoded like the keys below it. An object's path is pathPrefix +
// E(key); the signed resource is that path in path style, "/" + bucket +
// path in host style: S3's canonical resource in both. The HTTP client sends
// the path as built (dot segments included), so what is signed is what is
// sent.
//
// Invariants:
//   1. host, bucket, bucketPrefix, pathPrefix and pathStyle are rebuilt
//      together, from one name, by SetBucket.
//   2. Every try of every request is dated (local clock + clock offset) and
//      signed anew inside its request callable.
//   3. accessKey and secretKey hold at most kKeyLength characters; the secret
//      key reaches no trace, exception or header (only its signatures do).
//   4. A ReadFile that returns normally has handed the sink exactly the bytes
//      from its offset to the object's end, in order, each once.
//
// Threads: as BaseStorageRequest. A read in several pieces switches the
// client's connection reuse off between pieces, which other requests running
// on the same object at that moment also see.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "net/BaseStorageRequest.h"
#include "net/S3RequestSigner.h"

class S3Request : public BaseStorageRequest, public S3RequestSigner {
 public:
  static constexpr const char* kDefaultS3Endpoint = "s3.amazonaws.com";
  // The namespace of S3's XML documents, as the XML model prefixes names.
  static constexpr const char* kS3Namespace = "http://s3.amazonaws.com/doc/2006-03-01/";
  static constexpr uint32_t kKeyLength = 100;
  static constexpr uint32_t kMaxBucketNameLength = 255;
  static constexpr int64_t kReadPieceSize = 104857600;  // 100 MiB per ranged GET
  // Stall limits of the requests, seconds.
  static constexpr int32_t kReadTimeout = 20;
  static constexpr int32_t kWriteTimeout = 180;
  static constexpr int32_t kHeadTimeout = 10;
  static constexpr int32_t kCopyTimeout = 40000;

  // Unconfigured: no bucket, no keys; reuses connections; its own reporter
  // and signer.
  S3Request();
  ~S3Request() override;

  // The S3 endpoint setting ("name" or "name:port"); process-wide. Read when
  // a bucket is selected.
  static void SetS3Endpoint(const CStr& host);
  static CStr GetS3Endpoint();

  // Copies both keys, each cut to kKeyLength characters.
  void SetCredentials(const char* accessKey, const char* secretKey);
  // Who signs (not owned); null: this request.
  void SetSigner(S3RequestSigner* signer);

  // The complete header block of one request: "Date:", "Authorization:" and
  // the extra header lines (each ending in CR LF; a last line without CR LF
  // is sent but not signed), in any order. The x-amz- lines are signed in
  // S3's canonical form (CanonicalAmzHeaders). The resource is signed as
  // given when resourceIsFull, else after "/" and the bucket. Throws what the
  // signer throws, with this frame.
  CStr GetHeaders(const char* verb, const char* resource, bool resourceIsFull, const char* extraHeaders,
                  const char* requestText);

  // The x-amz- part of the string to sign for the header lines (the same
  // walk as GetHeaders): names in lower case, sorted, values without the
  // blanks around them, the values of a repeated name joined with ",", one
  // "name:value\n" per name.
  static CStr CanonicalAmzHeaders(const char* extraHeaders);

  // As an S3RequestSigner: Base64 of HmacSha1(stringToSign, secretKey), 28
  // characters.
  void SignRequest(int32_t bucketID, const char* accessKey, const char* stringToSign, const char* requestText,
                   char output[kSignatureSize]) override;

  // A name longer than kMaxBucketNameLength throws 29 "xInvalidSettingsData".
  void SetBucket(const char* bucketName, bool usLocation) override;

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

  // Server-side copy of sourceKey (of sourceRequest's bucket, this request's
  // when null) to destinationKey. The copy's metadata is replaced by the
  // extra header lines (may be null). idle (may be null) is called while the
  // copy runs. A copy that S3 fails after answering 200 (an error document
  // instead of "CopyObjectResult") throws 9 "xHTTPBadResult"; a body that is
  // no XML 10 "xXMLParseFailed".
  void CopyFileW(const char* sourceKey, const char* destinationKey, const char* extraHeaders, IdleCallback idle,
                 void* idleData, S3Request* sourceRequest);

  // Listings and bucket operations.
  FoundFileList* GetObjectList(const char* prefix, CStr* marker, int32_t maximumCount,
                               const char* delimiter) override;
  void GetObjectListCB(const char* prefix, ObjectListCallback callback, void* callbackData, CStr* marker,
                       int32_t maximumCount, const char* delimiter) override;
  FoundFileList* GetBucketList() override;
  bool IsBucketUS(const char* bucketName) override;
  void CreateAndSetBucket(const char* bucketName, const char* location) override;
  void DeleteEmptyBucket() override;
  void DeleteBucketAndContents(const char* bucketName) override;
  // The folders directly under the selected bucket (its common prefixes
  // under "/"), without their trailing "/"; a new list owned by the caller.
  FoundFileList* GetSubBuckets();

  // The object path of a key: pathPrefix + URLEncode(key).
  CStr GetObjectPath(const char* key) const;

  // What one page of a bucket listing gave.
  struct ListingPage {
    bool truncated = false;  // "IsTruncated" starts with "T" or "t"
    bool stopped = false;    // the callback answered false
    int32_t entries = 0;     // keys and prefixes handed to the callback
    CStr lastDelivered;      // the full key or prefix handed on last
    // Where the next page starts: "NextMarker" when the page has one, else
    // the greatest key or prefix of the page (whatever their order in the
    // document).
    CStr nextMarker;
  };
  // Parses one ListBucketResult page and hands each "Contents" (with Key,
  // LastModified, Size and ETag) and "CommonPrefixes" (with Prefix) to
  // callback in document order, names without their first
  // length-of-bucketPrefix characters, ETags without their quotes. Throws
  // 10 "xXMLParseFailed" for a body that is no XML, 11 "xBadXML" without
  // "ListBucketResult".
  static void ParseListingPage(const CStr& body, const CStr& bucketPrefix, ObjectListCallback callback,
                               void* callbackData, ListingPage& page);

  const CStr& GetHost() const { return host; }
  const CStr& GetBucket() const { return bucket; }
  const CStr& GetBucketPrefix() const { return bucketPrefix; }
  const CStr& GetPathPrefix() const { return pathPrefix; }
  bool IsPathStyle() const { return pathStyle; }
  const CStr& GetAccessKey() const { return accessKey; }

  // Size of the pieces ReadFile asks for; tests make it small.
  void SetReadPieceSize(int64_t size) { readPieceSize_ = size; }

 private:
  // The bucket part of a name: up to the first "/" after its first character.
  CStr ListedBucketName(const char* bucketName) const override;
  // One HEAD of the object path into result, under the runner.
  void Head(const CStr& path, ZorvikHTTPResult& result);
  // A signed DELETE of the path; a status outside 2xx throws 9.
  void SignedDelete(const CStr& path);

  CStr pathPrefix;
  CStr accessKey;
  CStr secretKey;
  S3RequestSigner* signer;
  CStr host;
  CStr bucket;
  CStr bucketPrefix;
  bool pathStyle = true;
  int64_t readPieceSize_ = kReadPieceSize;
};
