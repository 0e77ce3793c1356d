// ZorvikHTTP: MakeRequest, its libcurl callbacks and the retry loop.
#include "net/ZorvikHTTP.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikTrace.h"
#include "net/RequestDeadline.h"
#include "net/TrustStoreCache.h"
#include "net/ZorvikOnlineCheck.h"
#include "net/ZorvikTextSetting.h"

namespace {

const char* const kProductName = "Zorvik Server Dazived";
constexpr int kProtocolMinorVersion = 97;
constexpr long long kWordSize = 64;

constexpr uint32_t kDeflateInputSize = 16384;
constexpr int64_t kBodyReserveLimit = 10485760;  // bodies announced below 10 MiB are reserved at once
constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kDNSCacheSeconds = 30;
constexpr int32_t kDeleteTimeout = 20;
constexpr uint32_t kFirstRetryBaseMs = 1000;
constexpr uint32_t kMinRetryWaitMs = 1000;
constexpr uint32_t kMaxRetryWaitMs = 5000;
const char* const kRequestFunction = "ZorvikHTTP::MakeRequest";

// Header lines that carry credentials: they go only to the host the caller
// named.
const char* const kCredentialHeaders[] = {
    "Authorization:", "Cookie:", "X-Storage-Token:", "X-Auth-Token:", "X-Auth-Key:"};

ZorvikTextSetting& CAFileSetting() {
  static ZorvikTextSetting path;
  return path;
}

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Streaming MD5 over OpenSSL's EVP interface; the digest of nothing when no
// byte was added.
class MD5Stream {
 public:
  MD5Stream() = default;
  MD5Stream(const MD5Stream&) = delete;
  MD5Stream& operator=(const MD5Stream&) = delete;
  ~MD5Stream() { EVP_MD_CTX_free(context_); }

  void Add(const void* bytes, size_t n) {
    if (!started_) Start();
    EVP_DigestUpdate(context_, bytes, n);
  }
  void Restart() { started_ = false; }
  void Finish(uint8_t digest[16]) {
    if (!started_) Start();
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    started_ = false;
  }

 private:
  void Start() {
    if (context_ == nullptr) context_ = EVP_MD_CTX_new();
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) throw std::bad_alloc();
    started_ = true;
  }

  EVP_MD_CTX* context_ = nullptr;
  bool started_ = false;
};

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

bool StartsWithNoCase(const CStr& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool IsCredentialHeader(const CStr& line) {
  for (const char* name : kCredentialHeaders) {
    if (StartsWithNoCase(line, name)) return true;
  }
  return false;
}

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Blocks that are not the final answer: their headers are dropped.
bool IsInterimStatus(int32_t status) { return status == 100 || status == 407 || IsRedirectStatus(status); }

// Scheme, host and port of a URL, for deciding whether a redirect leaves the
// host the caller named. Empty on a URL libcurl cannot read.
CStr OriginOf(const char* url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return CStr();
  CStr origin;
  if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin.Format("%s://%s:%s", scheme, host, port);
      origin.MakeLower();
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return origin;
}

bool IsHTTPURL(const char* url) { return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0; }

[[noreturn]] void ThrowTransportFailure(CURLcode code, const char* errorBuffer, const char* host) {
  const char* detail = errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      throw ZVException(ZVCode::xDNSLookupFailed, __FILE__, __LINE__, kRequestFunction, "xDNSLookupFailed",
                        "DNS lookup failed: %s [%s]", detail, host);
    case CURLE_COULDNT_CONNECT:
      throw ZVException(ZVCode::xConnectFailed, __FILE__, __LINE__, kRequestFunction, "xConnectFailed",
                        "HTTP connection failed: %s [%s]", detail, host);
    case CURLE_OPERATION_TIMEDOUT:
      throw ZVException(ZVCode::xSocketTimeout, __FILE__, __LINE__, kRequestFunction, "xSocketTimeout",
                        "HTTP connection timed out: %s", detail);
    case CURLE_SSL_CONNECT_ERROR:
    // libcurl reports an untrusted certificate or a host name that does not
    // match it as a failed peer verification: a failed TLS connection too.
    case CURLE_PEER_FAILED_VERIFICATION:
      throw ZVException(ZVCode::xSSLConnectFailed, __FILE__, __LINE__, kRequestFunction, "xSSLConnectFailed",
                        "HTTPS connection failed: %s [%s]", detail, host);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
      throw ZVException(ZVCode::xRecvDisconnected, __FILE__, __LINE__, kRequestFunction, "xRecvDisconnected",
                        "HTTP receive disconnected: %s", detail);
    case CURLE_SEND_ERROR:
      throw ZVException(ZVCode::xSendDisconnected, __FILE__, __LINE__, kRequestFunction, "xSendDisconnected",
                        "HTTP send disconnected: %s", detail);
    default:
      throw ZVException(ZVCode::xHTTPRequestFailed, __FILE__, __LINE__, kRequestFunction, "xHTTPRequestFailed",
                        "HTTP error (%d) %s: %s", static_cast<int>(code), curl_easy_strerror(code), errorBuffer);
  }
}

}  // namespace

// What one MakeRequest shares with its callbacks; lives on its stack.
struct ZorvikHTTP::TransferContext {
  TransferContext() = default;
  TransferContext(const TransferContext&) = delete;
  TransferContext& operator=(const TransferContext&) = delete;
  ~TransferContext() {
    if (deflateReady) deflateEnd(&zstream);
  }

  // The first exception of the request is kept; later ones are dropped.
  void Keep(const ZVException& e) {
    if (!kept) kept.reset(e.Clone());
  }
  void KeepUnexpected(const char* function) {
    if (!kept) {
      kept = std::make_unique<ZVException>(ZVCode::xFailed, __FILE__, __LINE__, function, "xFailed", nullptr,
                                           CStr("Unexpected failure inside a transfer callback"));
    }
  }
  // The body starts again from its first byte (a rewind).
  void RestartBody() {
    result->bytesSent = 0;
    sentMD5.Restart();
    if (deflateReady) deflateReset(&zstream);
    inputFill = 0;
    compressionState = 0;
  }

  ZorvikHTTPResult* result = nullptr;
  CURL* handle = nullptr;
  DataSink sink = nullptr;
  DataSource source = nullptr;
  HeaderCallback headerCallback = nullptr;
  RewindCallback rewind = nullptr;
  IdleCallback idle = nullptr;
  void* sourceData = nullptr;
  void* rewindData = nullptr;
  void* idleData = nullptr;
  int64_t contentLength = -1;  // the caller's: reading stops there
  TransferInfo info;           // the lengths of the response, shown to the sink
  int64_t maxBodyInMemory = 0;
  bool expectsBody = true;  // false for a HEAD request
  BandwidthLimiterPair* limiters = nullptr;
  bool verboseTrace = false;
  int32_t sendBufferSize = 0;
  int32_t receiveBufferSize = 0;
  bool proxyInUse = false;
  std::unique_ptr<ZVException> kept;
  MD5Stream receivedMD5;
  MD5Stream sentMD5;
  // Deflating the body: a 16384-byte input buffer; state 0 reading, 1 input
  // finished, 2 done.
  bool deflateReady = false;
  z_stream zstream{};
  std::unique_ptr<unsigned char[]> input;
  uint32_t inputFill = 0;
  int compressionState = 0;
  int64_t lastReadTime = 0;      // seconds
  int64_t lastReadDuration = 0;  // seconds
  // The byte counts the caller's RequestDeadline last saw.
  curl_off_t deadlineDownloaded = 0;
  curl_off_t deadlineUploaded = 0;
  // Called when the final header block is complete: true for a refusal
  // (status 300 or more) of an upload that has not taken its first body
  // byte from the source yet.
  bool StopForRefusal() const {
    return source != nullptr && result->status >= 300 && result->bytesSent == 0 && compressionState == 0 &&
           inputFill == 0;
  }
};

ZorvikHTTP::ZorvikHTTP() {
  InitialiseCurlOnce();
  std::snprintf(userAgent, sizeof userAgent, "%s HTTP/%d (%lld-bit)", kProductName, kProtocolMinorVersion, kWordSize);
  retrySleep_ = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

ZorvikHTTP::~ZorvikHTTP() {
  reuseConnection = false;
  DropCachedHandle();
}

void ZorvikHTTP::DropCachedHandle() {
  CURL* handle = nullptr;
  {
    ZFastMutexLock hold(handleLock_);
    handle = cachedHandle_;
    cachedHandle_ = nullptr;
  }
  if (handle != nullptr) curl_easy_cleanup(handle);
}

void ZorvikHTTP::SetRetrySleep(std::function<void(uint32_t ms)> sleep) { retrySleep_ = std::move(sleep); }

void ZorvikHTTP::SetExtraCAFile(const CStr& path) { CAFileSetting().Set(path); }

CStr ZorvikHTTP::GetExtraCAFile() { return CAFileSetting().Get(); }

CURL* ZorvikHTTP::TakeHandle() {
  CURL* handle = nullptr;
  if (reuseConnection) {
    ZFastMutexLock hold(handleLock_);
    handle = cachedHandle_;
    cachedHandle_ = nullptr;
  }
  if (handle == nullptr) handle = curl_easy_init();
  if (handle == nullptr) ZV_THROW(xHTTPRequestFailed, "HTTP error (%d) %s: %s", 0, "no easy handle", "");
  return handle;
}

void ZorvikHTTP::ReturnHandle(CURL* handle, int32_t status) {
  if (reuseConnection && status != 500) {
    curl_easy_reset(handle);
    ZFastMutexLock hold(handleLock_);
    if (cachedHandle_ != nullptr) curl_easy_cleanup(cachedHandle_);
    cachedHandle_ = handle;
  } else {
    curl_easy_cleanup(handle);
  }
}

// --- callbacks -----------------------------------------------------------------

namespace {

// A reply body kept in memory would pass maximum bytes.
[[noreturn]] void ThrowBodyTooLarge(uint64_t maximum) {
  ZV_THROW(xHTTPBadResult, "Reply body too large to keep in memory (more than %llu bytes)",
           static_cast<unsigned long long>(maximum));
}

}  // namespace

size_t ZorvikHTTP::OnCURLWriteReceivedData(char* data, size_t size, size_t count, void* context) {
  auto& ctx = *static_cast<TransferContext*>(context);
  const size_t n = size * count;
  if (n == 0) return 0;
  try {
    if (ctx.limiters != nullptr) ctx.limiters->download.Throttle(static_cast<int32_t>(n), false);
    ctx.receivedMD5.Add(data, n);
    ZorvikHTTPResult& result = *ctx.result;
    if (ctx.sink != nullptr && IsHTTPSuccess(result.status)) {
      result.bytesReceived += static_cast<int64_t>(n);
      ctx.sink(data, static_cast<uint32_t>(n), ctx.info);
      return n;
    }
    CStr& body = result.body;
    const uint64_t length = body.Length();
    const auto maximum = static_cast<uint64_t>(ctx.maxBodyInMemory);
    if (length + n > maximum) ThrowBodyTooLarge(maximum);
    if (length == 0 && ctx.info.totalLength >= 1 && ctx.info.totalLength < kBodyReserveLimit) {
      body.Reserve(static_cast<uint32_t>(ctx.info.totalLength + 10));
      body.ReleaseBuffer(0);
    } else if (length + n > body.Capacity()) {
      const uint64_t grown = std::min<uint64_t>({(length + n) * 3 / 2, maximum, UINT32_MAX - 16});
      body.Reserve(static_cast<uint32_t>(std::max<uint64_t>(grown, length + n)));
      body.ReleaseBuffer(static_cast<int32_t>(length));
    }
    body.Append(data, n);
    return n;
  } catch (ZVException& e) {
    ctx.Keep(e);
  } catch (...) {
    ctx.KeepUnexpected("ZorvikHTTP::OnCURLWriteReceivedData");
  }
  return 0;
}

uint32_t ZorvikHTTP::ReadSource(TransferContext& ctx, char* buffer, uint32_t maximum) {
  const int64_t before = NowSeconds();
  uint32_t got = 0;
  if (!ctx.source(buffer, got, maximum, ctx.sourceData)) {
    if (ctx.deflateReady) ZV_THROW(xInsufficientData, "%s", "Failed to get data for sending");
    ZV_THROW(xInsufficientData, "Failed to get data for sending [%lld/%lld]", ctx.result->bytesSent, ctx.contentLength);
  }
  ZV_ASSERT(got <= maximum);
  const int64_t after = NowSeconds();
  ctx.lastReadTime = after;
  ctx.lastReadDuration = after - before;
  ctx.sentMD5.Add(buffer, got);
  ctx.result->bytesSent += got;
  return got;
}

namespace {

// The server answered while the body was still being sent (raised in the
// read callback named by function).
[[noreturn]] void ThrowSendCutoff(const char* function, const ZorvikHTTPResult& result, int64_t lastReadTime,
                                  int64_t lastReadDuration, int64_t contentLength) {
  const CStr message = CStrFormat("Got headers while sending data (%d ST / %d GD [%lld/%lld])",
                                  static_cast<int32_t>(NowSeconds() - lastReadTime),
                                  static_cast<int32_t>(lastReadDuration), result.bytesSent, contentLength);
  throw ZVException::FromServerResponse(ZVCode::xSendCutoff, __FILE__, __LINE__, function, "xSendCutoff",
                                        message.c_str(), result.status, result.headers, result.body);
}

}  // namespace

size_t ZorvikHTTP::OnCURLReadDataToSend(char* buffer, size_t size, size_t count, void* context) {
  auto& ctx = *static_cast<TransferContext*>(context);
  ZorvikHTTPResult& result = *ctx.result;
  if (ctx.contentLength != -1 && result.bytesSent >= ctx.contentLength) return 0;
  if (ctx.source == nullptr) return CURL_READFUNC_ABORT;
  try {
    if (result.status != 0) {
      ThrowSendCutoff(ZV_FUNCTION_NAME, result, ctx.lastReadTime, ctx.lastReadDuration, ctx.contentLength);
    }
    uint64_t n = std::min<uint64_t>(size * count, UINT32_MAX);
    if (ctx.contentLength != -1) n = std::min<uint64_t>(n, static_cast<uint64_t>(ctx.contentLength - result.bytesSent));
    if (ctx.limiters != nullptr) {
      n = static_cast<uint64_t>(
          ctx.limiters->upload.Throttle(static_cast<int32_t>(std::min<uint64_t>(n, INT32_MAX)), true));
    }
    return ReadSource(ctx, buffer, static_cast<uint32_t>(n));
  } catch (ZVException& e) {
    ctx.Keep(e);
  } catch (...) {
    ctx.KeepUnexpected("ZorvikHTTP::OnCURLReadDataToSend");
  }
  return CURL_READFUNC_ABORT;
}

size_t ZorvikHTTP::OnCURLReadDataToSendAndZ(char* buffer, size_t size, size_t count, void* context) {
  auto& ctx = *static_cast<TransferContext*>(context);
  ZorvikHTTPResult& result = *ctx.result;
  if (ctx.source == nullptr) return CURL_READFUNC_ABORT;
  if (ctx.compressionState == 2) return 0;
  const uInt room = static_cast<uInt>(std::min<size_t>(size * count, UINT32_MAX));
  z_stream& z = ctx.zstream;
  z.next_out = reinterpret_cast<Bytef*>(buffer);
  z.avail_out = room;
  try {
    while (z.avail_out == room) {
      if (ctx.compressionState == 0 && ctx.inputFill < kDeflateInputSize) {
        if (result.status != 0) {
          ThrowSendCutoff(ZV_FUNCTION_NAME, result, ctx.lastReadTime, ctx.lastReadDuration, ctx.contentLength);
        }
        uint32_t want = kDeflateInputSize - ctx.inputFill;
        if (ctx.contentLength != -1) {
          want = static_cast<uint32_t>(std::min<int64_t>(want, ctx.contentLength - result.bytesSent));
        }
        const uint32_t got =
            want == 0 ? 0 : ReadSource(ctx, reinterpret_cast<char*>(ctx.input.get()) + ctx.inputFill, want);
        // The bytes of the last read belong to the body too, also when they
        // complete it.
        ctx.inputFill += got;
        if (got == 0 || (ctx.contentLength != -1 && result.bytesSent >= ctx.contentLength)) {
          ctx.compressionState = 1;
        }
      }
      z.next_in = ctx.input.get();
      z.avail_in = ctx.inputFill;
      const int status = deflate(&z, ctx.compressionState == 1 ? Z_FINISH : Z_SYNC_FLUSH);
      if (status == Z_STREAM_ERROR) ZV_THROW(xDeflateError, "Deflate failed (%d)", status);
      std::memmove(ctx.input.get(), z.next_in, z.avail_in);
      ctx.inputFill = z.avail_in;
      if (status == Z_STREAM_END) {
        ctx.compressionState = 2;
        break;
      }
    }
    const uint32_t produced = room - z.avail_out;
    if (ctx.limiters != nullptr) ctx.limiters->upload.Throttle(static_cast<int32_t>(produced), false);
    return produced;
  } catch (ZVException& e) {
    ctx.Keep(e);
  } catch (...) {
    ctx.KeepUnexpected("ZorvikHTTP::OnCURLReadDataToSendAndZ");
  }
  return CURL_READFUNC_ABORT;
}

void ZorvikHTTP::ParseHeaders(TransferContext& ctx) {
  ZorvikHTTPResult& result = *ctx.result;
  const char* blank = std::strchr(result.headers.c_str(), ' ');
  if (blank == nullptr) ZV_THROW(xParseHeaderFailed, "%s", "Failed to find result string");
  result.status = static_cast<int32_t>(std::strtol(blank + 1, nullptr, 10));
  RequestDeadline::NoteAnswer();  // the storage answers, whatever it says
  CStr value;
  int64_t length = -1;
  if (GetHeaderValue("Content-Length:", result.headers.c_str(), value)) {
    length = std::strtoll(value.c_str(), nullptr, 10);
  } else if (result.status == 204) {
    length = 0;
  }
  ctx.info.contentLength = length;
  ctx.info.totalLength = length;
  if (GetHeaderValue("Content-Range:", result.headers.c_str(), value)) {
    const char* slash = std::strchr(value.c_str(), '/');
    if (slash != nullptr) ctx.info.totalLength = std::strtoll(slash + 1, nullptr, 10);
  }
}

size_t ZorvikHTTP::OnCURLHeader(char* line, size_t size, size_t count, void* context) {
  auto& ctx = *static_cast<TransferContext*>(context);
  const size_t n = size * count;
  try {
    ZorvikHTTPResult& result = *ctx.result;
    const bool blockEnd = (n == 2 && line[0] == '\r' && line[1] == '\n') || (n == 1 && line[0] == '\n');
    if (!blockEnd) {
      result.headers.Append(line, n);
      return n;
    }
    ParseHeaders(ctx);
    if (result.status == 307) curl_easy_setopt(ctx.handle, CURLOPT_FORBID_REUSE, 1L);
    if (IsInterimStatus(result.status) ||
        (ctx.proxyInUse && strcasestr(result.headers.c_str(), "connection established") != nullptr)) {
      result.headers.Empty();
      result.status = 0;
      ctx.info.contentLength = 0;
      ctx.info.totalLength = 0;
      return n;
    }
    // A refusal before the first body byte: libcurl stops sending (and
    // closes the connection once the answer is read) instead of offering the
    // body to the read callback.
    if (ctx.StopForRefusal()) curl_easy_setopt(ctx.handle, CURLOPT_KEEP_SENDING_ON_ERROR, 0L);
    // A body to keep in memory that is announced larger than allowed fails
    // before its first byte. (A HEAD answer announces a body it never sends.)
    const bool kept = ctx.sink == nullptr || result.status < 200 || result.status > 299;
    if (kept && ctx.expectsBody && ctx.info.contentLength > ctx.maxBodyInMemory) {
      ThrowBodyTooLarge(static_cast<uint64_t>(ctx.maxBodyInMemory));
    }
    if (ctx.headerCallback != nullptr) {
      ctx.headerCallback(result.status, ctx.info.totalLength, CStr(result.headers), ctx.info.userData);
    }
    return n;
  } catch (ZVException& e) {
    ctx.Keep(e);
  } catch (...) {
    ctx.KeepUnexpected("ZorvikHTTP::OnCURLHeader");
  }
  return 0;
}

int ZorvikHTTP::OnCURLSeek(void* context, curl_off_t offset, int origin) {
  auto& ctx = *static_cast<TransferContext*>(context);
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  if (ctx.rewind == nullptr) return CURL_SEEKFUNC_FAIL;
  try {
    if (!ctx.rewind(ctx.rewindData)) return CURL_SEEKFUNC_FAIL;
  } catch (ZVException& e) {
    ctx.Keep(e);
    return CURL_SEEKFUNC_FAIL;
  } catch (...) {
    ctx.KeepUnexpected("ZorvikHTTP::OnCURLSeek");
    return CURL_SEEKFUNC_FAIL;
  }
  ctx.RestartBody();
  return CURL_SEEKFUNC_OK;
}

int ZorvikHTTP::OnCURLProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& ctx = *static_cast<TransferContext*>(context);
  try {
    if (RequestDeadline* deadline = RequestDeadline::Current()) {
      if (downloaded != ctx.deadlineDownloaded || uploaded != ctx.deadlineUploaded) {
        ctx.deadlineDownloaded = downloaded;
        ctx.deadlineUploaded = uploaded;
        deadline->Progress();
      }
      deadline->Check();
    }
    if (ctx.idle == nullptr) return 0;
    ctx.idle(ctx.idleData);
    return 0;
  } catch (ZVException& e) {
    ctx.Keep(e);
  } catch (...) {
    ctx.KeepUnexpected("ZorvikHTTP::OnCURLProgress");
  }
  return 1;
}

int ZorvikHTTP::OnCURLSocketOption(void* context, curl_socket_t socket, curlsocktype purpose) {
  auto& ctx = *static_cast<TransferContext*>(context);
  if (purpose == CURLSOCKTYPE_IPCXN) SetSocketBufferSizes(socket, ctx.receiveBufferSize, ctx.sendBufferSize);
  return CURL_SOCKOPT_OK;
}

int ZorvikHTTP::OnCURLDebug(CURL*, curl_infotype type, char* data, size_t size, void* context) {
  auto& ctx = *static_cast<TransferContext*>(context);
  if (!ctx.verboseTrace) return 0;
  const char* prefix = nullptr;
  switch (type) {
    case CURLINFO_TEXT:
      prefix = "INFO: ";
      break;
    case CURLINFO_HEADER_IN:
      prefix = "IN: ";
      break;
    case CURLINFO_HEADER_OUT:
      prefix = "OUT: ";
      break;
    default:
      return 0;
  }
  try {
    CStr text(data, size, 0);
    text.TrimRight("\n\r ");
    ZTRACE(LEVEL_VERBOSE, "HTTP %s%!", prefix, RedactHTTPTraceText(text));
  } catch (...) {
    // A line that cannot be traced is not worth failing the request for.
  }
  return 0;
}

CURLcode ZorvikHTTP::LoadExtraCACertificates(CURL*, void* sslContext, void*) {
  X509_STORE* store = TrustStoreCache::Acquire(GetExtraCAFile());
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);  // takes our reference
  return CURLE_OK;
}

// --- MakeRequest -----------------------------------------------------------------

namespace {

// The options that depend on the verb; declaredLength -1 when unknown.
void ApplyVerb(CURL* handle, int32_t verb, int64_t declaredLength) {
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  switch (verb) {
    case ZorvikHTTP::kPut:
      curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
      if (declaredLength != -1)
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(declaredLength));
      break;
    case ZorvikHTTP::kPost:
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      if (declaredLength != -1)
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(declaredLength));
      break;
    case ZorvikHTTP::kDelete:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case ZorvikHTTP::kHead:
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
      break;
    default:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
  }
}

// The header list of one request: the caller's lines (credentials only for
// the host the caller named), then Content-Encoding and Expect.
HeaderList BuildHeaderList(const ZorvikStringArray* lines, bool withCredentials, bool compress, int32_t verb,
                           bool proxyInUse, bool allowExpectContinue) {
  curl_slist* list = nullptr;
  auto add = [&list](const char* line) {
    curl_slist* grown = curl_slist_append(list, line);
    if (grown == nullptr) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = grown;
  };
  const int32_t count = lines == nullptr ? 0 : lines->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const CStr& line = *const_cast<ZorvikStringArray*>(lines)->GetAt(i);
    if (!withCredentials && IsCredentialHeader(line)) continue;
    add(line.c_str());
  }
  if (compress) add("Content-Encoding: deflate");
  const bool expectAllowed = !proxyInUse && allowExpectContinue;
  if (verb == ZorvikHTTP::kPost) add(expectAllowed ? "Expect: 100-continue" : "Expect:");
  if (verb == ZorvikHTTP::kPut && !expectAllowed) add("Expect:");
  return HeaderList(list);
}

long CurlProxyType(int32_t type) {
  switch (type) {
    case ZorvikProxySettings::kHTTP10:
      return CURLPROXY_HTTP_1_0;
    case ZorvikProxySettings::kSOCKS4:
      return CURLPROXY_SOCKS4;
    case ZorvikProxySettings::kSOCKS5:
      return CURLPROXY_SOCKS5;
    case ZorvikProxySettings::kSOCKS4A:
      return CURLPROXY_SOCKS4A;
    case ZorvikProxySettings::kSOCKS5HostName:
      return CURLPROXY_SOCKS5_HOSTNAME;
    default:
      return CURLPROXY_HTTP;
  }
}

}  // namespace

void ZorvikHTTP::MakeRequest(ZorvikHTTPResult& result, bool useSSL, int32_t verb, const char* host, const char* path,
                             const char* extraHeaders, int32_t timeout, void* sourceData, void* userData, DataSink sink,
                             DataSource source, int64_t contentLength, HeaderCallback headerCallback, bool compress,
                             RewindCallback rewind, void* rewindData, IdleCallback idle, void* idleData,
                             int64_t resumeOffset) {
  const RequestDeadline::Request bounded;
  const ZorvikProxySettings proxySettings = proxy;
  result.headers.Empty();
  result.body.Empty();
  result.status = 0;
  result.bytesSent = 0;
  result.bytesReceived = 0;

  TransferContext ctx;
  ctx.result = &result;
  ctx.sink = sink;
  ctx.source = source;
  ctx.headerCallback = headerCallback;
  ctx.rewind = rewind;
  ctx.idle = idle;
  ctx.sourceData = sourceData;
  ctx.rewindData = rewindData;
  ctx.idleData = idleData;
  ctx.contentLength = contentLength;
  ctx.info.userData = userData;
  ctx.maxBodyInMemory = maxBodyInMemory;
  ctx.expectsBody = verb != kHead;
  ctx.limiters = bandwidthLimiters;
  ctx.verboseTrace = verboseTrace;
  ctx.sendBufferSize = sendBufferSize;
  ctx.receiveBufferSize = receiveBufferSize;
  ctx.proxyInUse = proxySettings.IsEnabled();
  int64_t declaredLength = contentLength;
  if (compress) {
    if (deflateInit(&ctx.zstream, Z_BEST_COMPRESSION) != Z_OK) ZV_THROW(xDeflateError, "%s", "Deflate failed to start");
    ctx.deflateReady = true;
    ctx.input = std::make_unique<unsigned char[]>(kDeflateInputSize);
    declaredLength = -1;
  }

  CURL* handle = TakeHandle();
  ctx.handle = handle;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(handle, CURLOPT_SSL_CIPHER_LIST, "TLSv1.2");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Redirects are followed below, so that credentials stay with their host.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnCURLWriteReceivedData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, compress ? OnCURLReadDataToSendAndZ : OnCURLReadDataToSend);
  curl_easy_setopt(handle, CURLOPT_READDATA, &ctx);
  curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, OnCURLSeek);
  curl_easy_setopt(handle, CURLOPT_SEEKDATA, &ctx);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnCURLHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &ctx);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, OnCURLSocketOption);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &ctx);
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, OnCURLDebug);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &ctx);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnCURLProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &ctx);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 0L);
  // A body the server refuses while it is being sent keeps being offered, so
  // the read callback sees the answer and ends the request as a cut-off.
  curl_easy_setopt(handle, CURLOPT_KEEP_SENDING_ON_ERROR, 1L);
  {
    std::lock_guard<std::recursive_mutex> traceLock(ZorvikTraceLock());
    const bool verbose = verboseTrace && zorvikDebugLevel.load() >= LEVEL_VERBOSE;
    curl_easy_setopt(handle, CURLOPT_VERBOSE, verbose ? 1L : 0L);
  }
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  if (ctx.proxyInUse) {
    curl_easy_setopt(handle, CURLOPT_PROXY, proxySettings.host.c_str());
    if (proxySettings.port != 0) curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxySettings.port));
    curl_easy_setopt(handle, CURLOPT_PROXYTYPE, CurlProxyType(proxySettings.type));
    if (!proxySettings.user.IsEmpty()) {
      curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxySettings.user.c_str());
      curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxySettings.password.c_str());
      curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
  } else {
    curl_easy_setopt(handle, CURLOPT_PROXY, "");  // not even one from the environment
  }
  if (resumeOffset != 0) curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(RequestDeadline::StallSeconds(timeout)));
  // Connecting (the TLS handshake included) has a limit of its own, which a
  // caller's bound on stalls (RequestDeadline) can only shorten.
  const int64_t connectMs = RequestDeadline::StallSeconds(static_cast<int32_t>(kConnectTimeoutSeconds)) * 1000L;
  curl_easy_setopt(
      handle, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(std::max<int64_t>(1, std::min(connectMs, RequestDeadline::RemainingMs(connectMs)))));
  curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, kDNSCacheSeconds);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, LoadExtraCACertificates);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl loads no CA file itself: every connection gets the shared store
  // of the system's and the extra CA certificates (TrustStoreCache), built
  // again when the setting or a file changed, so a change holds from the
  // next connection on.
  curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, sendPathAsIs ? 1L : 0L);

  std::unique_ptr<ZorvikStringArray> lines(extraHeaders == nullptr ? nullptr : CStr(extraHeaders).Split("\r\n", false));
  CStr url = CStrFormat("%s://%s%s", useSSL ? "https" : "http", host, path);
  const CStr origin = OriginOf(url.c_str());
  CURLcode code = CURLE_OK;
  bool bodyDropped = false;  // a redirect turned the request into a GET
  for (long redirects = 0;; ++redirects) {
    HeaderList headerList = BuildHeaderList(lines.get(), OriginOf(url.c_str()) == origin, compress, verb,
                                            ctx.proxyInUse, allowExpectContinue);
    ApplyVerb(handle, verb, declaredLength);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    code = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    if (code != CURLE_OK || ctx.kept) break;

    long answered = 0;
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answered);
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (result.status != 0 || !IsRedirectStatus(answered) || location == nullptr) break;
    if (redirects == kMaxRedirects) {
      code = CURLE_TOO_MANY_REDIRECTS;
      std::snprintf(errorBuffer, sizeof errorBuffer, "Maximum (%ld) redirects followed", kMaxRedirects);
      break;
    }
    if (!IsHTTPURL(location)) {
      code = CURLE_UNSUPPORTED_PROTOCOL;
      std::snprintf(errorBuffer, sizeof errorBuffer, "Redirect to a scheme other than http or https refused");
      break;
    }
    url = location;
    // As browsers and libcurl do: 303 asks for a GET, and so does a 301 or
    // 302 after a POST; otherwise the method and the body go again.
    if (verb != kHead && (answered == 303 || ((answered == 301 || answered == 302) && verb == kPost))) {
      verb = kGet;
      bodyDropped = true;
    } else if (verb == kPut || verb == kPost) {
      if (result.bytesSent != 0 || ctx.compressionState != 0 || ctx.inputFill != 0) {
        bool rewound = false;
        try {
          rewound = rewind != nullptr && rewind(rewindData);
        } catch (ZVException& e) {
          ctx.Keep(e);
          break;
        }
        if (!rewound) {
          code = CURLE_SEND_FAIL_REWIND;
          std::snprintf(errorBuffer, sizeof errorBuffer, "Rewinding the body for a redirect failed");
          break;
        }
        ctx.RestartBody();
      }
    }
    result.headers.Empty();
    result.body.Empty();
    result.bytesReceived = 0;
    ctx.receivedMD5.Restart();
  }

  if (result.status == 0) result.status = 500;
  ctx.receivedMD5.Finish(result.receivedMD5);
  ctx.sentMD5.Finish(result.sentMD5);
  ReturnHandle(handle, result.status);

  if (ctx.kept) {
    ctx.kept->AddStackFrame(__FILE__, __LINE__, kRequestFunction);
    throw ZVException(*ctx.kept);
  }
  if (code != CURLE_OK) {
    if (marksOffline) ZorvikOnlineCheck::GetShared().MarkOffline();
    ThrowTransportFailure(code, errorBuffer, host);
  }
  if (contentLength == -1 || bodyDropped) return;
  if (IsHTTPSuccess(result.status) && result.bytesSent != contentLength) {
    ZV_THROW_SERVER_RESPONSE(xSendCutoff, "Got headers with remaining data", result.status, result.headers,
                             result.body);
  }
  // An answer that came while the body was being sent, after which libcurl
  // stopped sending by itself (the answer closed the connection): the same
  // cut-off as when the read callback sees it. A refusal before any body
  // byte (after "Expect: 100-continue") stays a plain status.
  if (result.bytesSent > 0 && result.bytesSent < contentLength) {
    ThrowSendCutoff(kRequestFunction, result, ctx.lastReadTime, ctx.lastReadDuration, contentLength);
  }
}

void ZorvikHTTP::MakeRequestFromBuffer(ZorvikHTTPResult& result, bool useSSL, const char* host, const char* path,
                                       const char* extraHeaders, const CStr& body, DataSink sink, void* userData,
                                       int32_t timeout, IdleCallback idle, void* idleData) {
  BufferSource buffer;
  buffer.data = body.c_str();
  buffer.remaining = static_cast<int32_t>(body.Length());
  buffer.total = buffer.remaining;
  MakeRequest(result, useSSL, kPost, host, path, extraHeaders, timeout, &buffer, userData, sink, ReadFromBuffer,
              body.Length(), nullptr, false, RewindBuffer, &buffer, idle, idleData, 0);
}

void ZorvikHTTP::MakeDeleteRequest(ZorvikHTTPResult& result, const char* host, const char* path,
                                   const char* extraHeaders) {
  MakeRequest(result, true, kDelete, host, path, extraHeaders, kDeleteTimeout);
}

void ZorvikHTTP::MakeRequestWithRetry(const std::function<void()>& request, ZorvikHTTPResult& result,
                                      uint8_t retryCount, const std::function<bool(uint8_t tryIndex)>& shouldRetry) {
  std::random_device seed;
  std::mt19937 generator(seed());
  uint32_t previous = kFirstRetryBaseMs;
  RequestDeadline::Retries tries;
  for (uint32_t j = 0; j <= retryCount; ++j) {
    if (j > 0) {
      std::uniform_int_distribution<uint32_t> draw(kMinRetryWaitMs, 3 * previous);
      const uint32_t wait = std::min(draw(generator), kMaxRetryWaitMs);
      RequestDeadline::CheckCurrent();
      const int64_t pause = RequestDeadline::PauseMs(wait);
      retrySleep_(static_cast<uint32_t>(std::min<int64_t>(pause, RequestDeadline::RemainingMs(pause))));
      previous = wait;
    }
    try {
      request();
    } catch (ZVException& e) {
      if (e.IsNetworkError() && j < retryCount && result.bytesSent == 0 && result.bytesReceived == 0) {
        ZTRACE(4, "HTTP request failed (%!), trying again (%d of %d)", e.GetCodeString(), static_cast<int>(j + 2),
               static_cast<int>(retryCount) + 1);
        continue;
      }
      if (e.IsNetworkError() && j == retryCount) tries.GaveUp();
      ZV_RETHROW(e);
    }
    if (j == retryCount) return;
    if (result.status >= 500 && result.status <= 599 && result.bytesSent == 0) continue;
    if (shouldRetry && shouldRetry(static_cast<uint8_t>(j))) continue;
    return;
  }
}

// --- stock callbacks -----------------------------------------------------------------

bool ZorvikHTTP::ReadFromBuffer(char* buffer, uint32_t& count, uint32_t maximum, void* bufferSource) {
  auto& source = *static_cast<BufferSource*>(bufferSource);
  if (source.remaining <= 0) return false;
  count = std::min(static_cast<uint32_t>(source.remaining), maximum);
  std::memcpy(buffer, source.data, count);
  source.data += count;
  source.remaining -= static_cast<int32_t>(count);
  return true;
}

bool ZorvikHTTP::RewindBuffer(void* bufferSource) {
  auto& source = *static_cast<BufferSource*>(bufferSource);
  source.data -= source.total - source.remaining;
  source.remaining = source.total;
  return true;
}

bool ZorvikHTTP::ReadFromFile(char* buffer, uint32_t& count, uint32_t maximum, void* file) {
  count = static_cast<uint32_t>(std::fread(buffer, 1, maximum, static_cast<FILE*>(file)));
  return count != 0;
}
