// ZorvikHTTP: the one HTTP(S) client of the program.
//
// Every outgoing request of the service and of the monitor goes through
// MakeRequest: storage requests, the managed-storage server, the signing
// service, the account web services, the online check, the update feed, the
// change-notification channel, the ZXR transports and report submission.
// Each owner embeds one ZorvikHTTP, configures it (proxy, socket buffer
// sizes, bandwidth limiters, a few flags) and calls MakeRequest with a result
// record, a verb, host, path, extra header lines, a stall time-out and
// optional streaming callbacks. The answer comes back in a ZorvikHTTPResult;
// an HTTP error status is left there, never thrown (callers build their
// exception with ZVException::FromServerResponse). Transport failures are
// ZVExceptions with fixed codes and mark the process offline on the shared
// online check. MakeRequestWithRetry wraps a request in the retry policy
// (decorrelated jitter).
//
// Built on libcurl's easy interface (one easy handle per request, kept for
// the next request when reuseConnection is set), OpenSSL for TLS and MD5, and
// zlib for deflating request bodies on the fly.
//
// Guarantees:
//   1. TLS peer and host-name verification are always on. Trusted roots are
//      the system's CA store plus the certificates of the extra CA file
//      setting (SetExtraCAFile), when one is set.
//   2. Only http and https are spoken, also after a redirect. A redirect to
//      another scheme, host or port drops the credential header lines
//      (Authorization, Cookie, X-Storage-Token, X-Auth-Token, X-Auth-Key).
//   3. No secret reaches the trace: the level-5 transfer trace shows the
//      values of credential headers and of password and ticket parameters of
//      URLs as "[redacted]".
//   4. result.sentMD5 covers exactly the body bytes of the final request (a
//      rewind starts it again) and result.receivedMD5 every body byte
//      received for the final response.
//   5. An exception raised inside a callback wins over any libcurl error and
//      is thrown once, with the frame of MakeRequest added.
//   6. A body kept in result.body (no sink, or an answer other than 2xx)
//      never holds more than maxBodyInMemory bytes: a Content-Length above it
//      fails the request at once, a body that grows past it stops the
//      transfer, both with code 9 "xHTTPBadResult". Bodies handed to a sink
//      are not limited.
//
// Threads: MakeRequest may run on several threads at once on one client; only
// the exchange of the cached handle is locked. Owners change the
// configuration fields only while no request of the client runs.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "net/BandwidthLimiter.h"

class ZVException;

// What a sink is shown with every block of a response body.
struct TransferInfo {
  int64_t contentLength = -1;  // Content-Length of the response; -1 when absent, 0 for a 204
  int64_t totalLength = -1;    // the size after "/" in Content-Range, else contentLength
  void* userData = nullptr;    // the caller's pointer
};

// Receives the body of a 2xx response in blocks; may throw a ZVException to
// end the request.
using DataSink = void (*)(const char* data, uint32_t count, const TransferInfo& info);
// Fills buffer with the next body bytes (at most maximum; count gets how
// many). False is a failure ("xInsufficientData").
using DataSource = bool (*)(char* buffer, uint32_t& count, uint32_t maximum, void* sourceData);
// Called once when the final header block is complete.
using HeaderCallback = void (*)(int32_t status, int64_t totalLength, const CStr& headers, void* userData);
// Rewinds the body source to its start; false refuses.
using RewindCallback = bool (*)(void* rewindData);
// Called while the transfer runs; throws a ZVException to cancel it.
using IdleCallback = void (*)(void* idleData);

// A body source over memory (ReadFromBuffer, RewindBuffer).
struct BufferSource {
  const char* data = nullptr;
  int32_t remaining = 0;
  int32_t total = 0;
};

// What every request fills. MakeRequest resets status, the byte counts and
// the two texts at its start.
struct ZorvikHTTPResult {
  int32_t status = 0;         // final HTTP status; 500 when no response arrived
  int64_t bytesSent = 0;      // bytes taken from the body source (before deflate)
  int64_t bytesReceived = 0;  // bytes of a 2xx body handed to the sink
  CStr headers;               // the final header block, status line included, CR LF line ends
  CStr body;                  // the body when it was not handed to a sink
  uint8_t receivedMD5[16] = {};
  uint8_t sentMD5[16] = {};
};

// The one test of a successful answer: a 2xx status.
inline bool IsHTTPSuccess(int32_t status) { return status >= 200 && status <= 299; }

// A proxy as the HTTP client uses it. The settings tree fills it from its
// proxy group; the online check and one-off probes give it as a proxy URL
// ("scheme://user:password@host:port", the scheme and the credentials
// optional).
struct ZorvikProxySettings {
  enum Type : int32_t { kHTTP = 0, kHTTP10 = 1, kSOCKS4 = 2, kSOCKS5 = 3, kSOCKS4A = 4, kSOCKS5HostName = 5 };

  int32_t type = kHTTP;
  CStr host;         // name or address; empty means no proxy
  int32_t port = 0;  // 0: none given (libcurl's default for the type)
  CStr user;         // empty: no proxy authentication
  CStr password;

  bool IsEnabled() const { return !host.IsEmpty(); }

  // The scheme names: "http", "http10", "socks4", "socks5", "socks4a",
  // "socks5hn". Any other text (letter case counts) is HTTP.
  static int32_t TypeFromScheme(const char* scheme);
  static const char* SchemeOfType(int32_t type);
  // Reads a proxy URL: the scheme before "://" (none: HTTP), credentials
  // before the last "@" (user up to the first ":", the password after it),
  // then the host and an optional ":port". An empty URL is no proxy.
  static ZorvikProxySettings FromURL(const char* url);
  // The URL form: "scheme://host:port" or "scheme://user:password@host:port";
  // empty without a proxy.
  CStr GetProxyURL() const;
};

// A connection of the service's local HTTP server, for the socket helpers.
struct SocketConnection {
  int s = -1;
  SSL* ssl = nullptr;  // null for a plain connection
};

class ZorvikHTTP {
 public:
  enum Verb : int32_t { kGet = 0, kPut = 1, kPost = 2, kDelete = 3, kHead = 4 };

  ZorvikHTTP();
  ~ZorvikHTTP();
  ZorvikHTTP(const ZorvikHTTP&) = delete;
  ZorvikHTTP& operator=(const ZorvikHTTP&) = delete;

  // --- configuration: set while no request of this client runs --------------
  bool verboseTrace = true;         // libcurl's transfer trace at trace level 5
  // Keep the easy handle (and its connection) for the next request. The one
  // setting that may change while requests run (a storage read in pieces
  // switches it off and on).
  std::atomic<bool> reuseConnection{false};
  bool allowExpectContinue = true;  // uploads may use "Expect: 100-continue"
  // Send the path exactly as given: no removal of "." and ".." segments.
  // Storage requests switch it on, since an object name may hold such
  // segments and the signature covers the path as built.
  bool sendPathAsIs = false;
  int32_t sendBufferSize = 0;       // SO_SNDBUF wished; below 16384 keeps the system's
  int32_t receiveBufferSize = 0;    // SO_RCVBUF wished, same rule
  char userAgent[128] = {};
  BandwidthLimiterPair* bandwidthLimiters = nullptr;  // not owned; null: no limits
  ZorvikProxySettings proxy;
  // The most bytes of a reply body kept in memory (result.body). Far above
  // any listing page or service reply; object reads go to a sink instead.
  static constexpr int64_t kDefaultMaxBodyInMemory = int64_t{64} << 20;
  int64_t maxBodyInMemory = kDefaultMaxBodyInMemory;
  // A transport failure marks the process offline on the shared online
  // check; the online check's own clients clear this, since they report
  // their result themselves.
  bool marksOffline = true;

  void SetProxyURL(const char* url) { proxy = ZorvikProxySettings::FromURL(url); }
  // The proxy in URL form.
  CStr GetProxyServer() const { return proxy.GetProxyURL(); }

  // Closes the kept connection, if any: the next request connects anew.
  void DropCachedHandle();

  // How MakeRequestWithRetry waits between tries; tests record the waits.
  void SetRetrySleep(std::function<void(uint32_t ms)> sleep);

  // --- requests ----------------------------------------------------------------
  // One request: verb (Verb) to http(s)://host path, host may carry ":port",
  // path starts with "/" and holds the query. extraHeaders: header lines
  // separated by CR and/or LF (empty lines dropped), or null. timeout: the
  // stall limit in seconds (less than 1 byte a second for that long fails the
  // request); connecting may take 10 s. contentLength: the body length, -1
  // when unknown. compress: deflate the body on the fly. resumeOffset: the
  // first byte wanted, 0 for all.
  // Throws on transport failures and on failures inside callbacks; an HTTP
  // error status is left in result.
  void MakeRequest(ZorvikHTTPResult& result, bool useSSL, int32_t verb, const char* host, const char* path,
                   const char* extraHeaders, int32_t timeout, void* sourceData = nullptr, void* userData = nullptr,
                   DataSink sink = nullptr, DataSource source = nullptr, int64_t contentLength = -1,
                   HeaderCallback headerCallback = nullptr, bool compress = false, RewindCallback rewind = nullptr,
                   void* rewindData = nullptr, IdleCallback idle = nullptr, void* idleData = nullptr,
                   int64_t resumeOffset = 0);
  // A POST of the whole text.
  void MakeRequestFromBuffer(ZorvikHTTPResult& result, bool useSSL, const char* host, const char* path,
                             const char* extraHeaders, const CStr& body, DataSink sink, void* userData, int32_t timeout,
                             IdleCallback idle = nullptr, void* idleData = nullptr);
  // A DELETE over HTTPS with a 20 s stall limit.
  void MakeDeleteRequest(ZorvikHTTPResult& result, const char* host, const char* path, const char* extraHeaders);

  // Runs request (one MakeRequest into result) up to retryCount + 1 times.
  // Before try j > 0 it waits d ms, d drawn from [1000, 3 x previous wait]
  // (the first "previous" is 1000) and capped at 5000. A network error is
  // retried only while no byte moved; a 5xx status only while no body byte
  // was sent; any other answer when shouldRetry (may be empty) says so for
  // the try index. Anything else ends the loop: an exception is rethrown
  // with this frame, a status stays in result.
  void MakeRequestWithRetry(const std::function<void()>& request, ZorvikHTTPResult& result, uint8_t retryCount,
                            const std::function<bool(uint8_t tryIndex)>& shouldRetry);

  // --- stock callbacks -----------------------------------------------------------
  // A DataSource over a BufferSource; false when nothing remains.
  static bool ReadFromBuffer(char* buffer, uint32_t& count, uint32_t maximum, void* bufferSource);
  // Rewinds a BufferSource to its start; always true.
  static bool RewindBuffer(void* bufferSource);
  // A DataSource over an open FILE; false when nothing was read.
  static bool ReadFromFile(char* buffer, uint32_t& count, uint32_t maximum, void* file);

  // --- header blocks -------------------------------------------------------------
  // The text after name (found at the start of a line, ignoring case; callers
  // pass the name with its colon and one blank) up to the next CR, untrimmed.
  // False when absent, ending the block, or when no CR follows.
  static bool GetHeaderValue(const char* name, const char* headers, CStr& value);
  // The whole ETag value without the blanks and double quotes around it
  // (an MD5 in hex, or another form such as S3's "<hex>-<parts>").
  static bool GetETagHeader(const char* headers, CStr& value);

  // "http://" or "https://" URLs only: host up to the first "/" after the
  // scheme, the path from there ("/" when there is none).
  static bool ParseURL(const char* url, CStr& host, CStr& path, bool& https);

  // Sets SO_SNDBUF, then SO_RCVBUF, for sizes of 16384 or more, halving a
  // refused size (stored back) while it stays 16384 or more.
  static void SetSocketBufferSizes(int socket, int32_t& receiveSize, int32_t& sendSize);

  // The extra CA file setting (PEM certificates trusted beside the system's
  // store); empty for none. Process-wide.
  static void SetExtraCAFile(const CStr& path);
  static CStr GetExtraCAFile();

 private:
  struct TransferContext;

  CURL* TakeHandle();
  void ReturnHandle(CURL* handle, int32_t status);

  static size_t OnCURLWriteReceivedData(char* data, size_t size, size_t count, void* context);
  static size_t OnCURLReadDataToSend(char* buffer, size_t size, size_t count, void* context);
  static size_t OnCURLReadDataToSendAndZ(char* buffer, size_t size, size_t count, void* context);
  static size_t OnCURLHeader(char* line, size_t size, size_t count, void* context);
  static int OnCURLSeek(void* context, curl_off_t offset, int origin);
  static int OnCURLProgress(void* context, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                            curl_off_t uploaded);
  static int OnCURLSocketOption(void* context, curl_socket_t socket, curlsocktype purpose);
  static int OnCURLDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* context);
  static CURLcode LoadExtraCACertificates(CURL* handle, void* sslContext, void* context);
  static void ParseHeaders(TransferContext& context);
  static uint32_t ReadSource(TransferContext& context, char* buffer, uint32_t maximum);

  ZFastMutex handleLock_;
  CURL* cachedHandle_ = nullptr;
  std::function<void(uint32_t ms)> retrySleep_;
};

// Writes all bytes, waiting at most timeout seconds whenever the socket
// would block. Throws 55 "xSocketTimeout" on a time-out, 6
// "xSendDisconnected" when the connection fails.
void sendwithtimeout(SocketConnection& connection, const char* data, int32_t length, int32_t timeout);
// Reads once; waits at most timeout seconds for data when none is there.
// Answers the bytes read (0 when the peer closed), or -1 after a time-out
// when throwOnTimeout is false. Throws 55 "xSocketTimeout" (time-out) or 43
// "xRecvDisconnected".
int32_t recvwithtimeout(SocketConnection& connection, char* buffer, int32_t maximum, int32_t timeout,
                        bool throwOnTimeout);

// A trace text with the values of credential headers (Authorization,
// Proxy-Authorization, Cookie, Set-Cookie, X-Storage-Token, X-Auth-Token,
// X-Auth-Key) and of URL parameters whose names contain "password" or
// "ticket" replaced by "[redacted]".
CStr RedactHTTPTraceText(const CStr& text);
