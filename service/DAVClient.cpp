// DAVClient: the request loop and the parsing of request heads.
#include "service/DAVClient.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/ZXRHTTPTransport.h"
#include "service/DAVServer.h"

namespace {

std::atomic<uint64_t> connectionCounter{0};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hex digits decoded in place; a "%" without two following
// characters ends the decoding; "+" stays.
void DecodePercentEscapes(std::string& path) {
  const size_t n = path.size();
  size_t out = 0;
  size_t i = 0;
  for (; i < n; ++i) {
    if (path[i] == '%') {
      if (i + 2 >= n) break;
      const int high = HexValue(path[i + 1]);
      const int low = HexValue(path[i + 2]);
      if (high >= 0 && low >= 0) {
        path[out++] = static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    path[out++] = path[i];
  }
  for (; i < n; ++i) path[out++] = path[i];
  path.resize(out);
}

}  // namespace

DAVClient::DAVClient() : connectionId_(connectionCounter.fetch_add(1) + 1) { inlineBuffer_[0] = 0; }

DAVClient::~DAVClient() {
  Close();
  if (inflateOpen_) inflateEnd(&inflate_);
  delete[] inflateInput_;
  if (buffer_ != inlineBuffer_) delete[] buffer_;
  if (server_ != nullptr && heapCounted_ > 0) {
    server_->heapHeld_.fetch_sub(heapCounted_);
    server_->headHeap_.fetch_sub(headCounted_);
  }
}

void DAVClient::Attach(DAVServer* server, int socket, const CStr& peer) {
  server_ = server;
  socket_ = socket;
  peer_ = peer;
  length_ = 0;
  buffer_[0] = 0;
}

void DAVClient::Close() {
  if (socket_ < 0) return;
  shutdown(socket_, SHUT_RDWR);
  close(socket_);
  socket_ = -1;
}

int32_t DAVClient::FindHeadEnd(const char* data, int32_t length, int32_t from) {
  for (int32_t i = from < 0 ? 0 : from; i < length; ++i) {
    if (data[i] != '\n') continue;
    if (i + 1 < length && data[i + 1] == '\n') return i + 2;
    if (i + 2 < length && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return -1;
}

CStr DAVClient::CutForTrace(const char* text, size_t length) {
  if (length <= kTraceCut) return CStr(text, length, 0);
  CStr cut(text, kTraceCut, 0);
  cut.Append("...", 3);
  return cut;
}

int32_t DAVClient::NextRequestOffset() const {
  if (chunked_) return chunkStarted_ ? chunkAt_ : headLength_;
  if (bodyReadFirst_) return static_cast<int32_t>(headLength_ + contentLength_);
  return bufferedBodyAt_;
}

void DAVClient::ResetRequest(int32_t keepFrom) {
  phase_ = 0;
  method_ = kUnknown;
  methodLength_ = 0;
  path_.clear();
  query_.clear();
  hasQuery_ = false;
  version_ = 10;
  keepAlive_ = false;
  headers_.clear();
  headLength_ = 0;
  chunked_ = false;
  deflated_ = false;
  contentLength_ = 0;
  bodyConsumed_ = 0;
  chunkLeft_ = 0;
  chunkStarted_ = false;
  chunkEnded_ = false;
  chunkAt_ = 0;
  bufferedBodyAt_ = 0;
  bodyReadFirst_ = false;
  if (inflateOpen_) inflateEnd(&inflate_);
  inflateOpen_ = false;
  inflateFill_ = 0;
  inflateState_ = kMoreInput;
  if (keepFrom >= 0 && keepFrom < length_) {
    length_ -= keepFrom;
    std::memmove(buffer_, buffer_ + keepFrom, static_cast<size_t>(length_));
  } else {
    length_ = 0;
  }
  buffer_[length_] = 0;
  responseStarted_ = false;
  collectHead_ = false;
  head_.clear();
  headStartMs_ = -1;
  scanned_ = 0;
  bodyStartMs_ = 0;
  bodyReceived_ = 0;
  bodyCut_ = false;
  scanAt_ = 0;
  scanLeft_ = 0;
  scanEndOfData_ = false;
  scanTrailer_ = false;
  scanDone_ = false;
}

bool DAVClient::SetUpBody(bool bodyFirst) {
  if (server_->IsAccessTokenRequired() && !server_->IsAccessTokenValid(GetHeader(kLocalEndpointTokenHeader, nullptr))) {
    ZTRACE(3, "RIR: Refused request without a valid access token from %!", peer_);
    SendError(403, "Forbidden");
    return false;
  }
  if (strcasecmp(GetHeader("Transfer-Encoding", ""), "chunked") != 0) {
    // strtoull takes a negative value as a number far above the bound.
    const uint64_t length = std::strtoull(GetHeader("Content-Length", "0"), nullptr, 10);
    if (length > static_cast<uint64_t>(kMaxContentLength)) {
      SendError(500, "Invalid content length");
      return false;
    }
    contentLength_ = static_cast<int64_t>(length);
  } else {
    if (bodyFirst) {
      SendError(411, "Invalid transfer encoding");
      return false;
    }
    chunked_ = true;
  }
  if (strcasecmp(GetHeader("Content-Encoding", ""), "deflate") == 0) {
    std::memset(&inflate_, 0, sizeof inflate_);
    if (inflateInit(&inflate_) != Z_OK) ZV_THROW(xInflateError, "Inflate returned error (%d): %s", -4, "init");
    inflateOpen_ = true;
    deflated_ = true;
    if (inflateInput_ == nullptr) inflateInput_ = new char[kInflateInputSize];
    inflateFill_ = 0;
    inflateState_ = kMoreInput;
  }
  if (strcasecmp(GetHeader("Expect", ""), "100-continue") == 0) {
    if (!AcceptsExpectContinue()) return false;
    responseStarted_ = true;
    collectHead_ = true;
    SendStatusLine(100);
    SendHeaders(nullptr, 0, 0);
    collectHead_ = false;
    SendData("\r\n", 2);
  }
  const char* connection = GetHeader("Connection", "");
  if (version_ == 11) {
    keepAlive_ = FindTextNoCase(connection, "close") == nullptr;
  } else {
    keepAlive_ = std::strstr(connection, "keep-alive") != nullptr || std::strstr(connection, "Keep-Alive") != nullptr;
  }
  return true;
}

int32_t DAVClient::MethodCode(const char* method, size_t length) {
  static const struct {
    const char* name;
    int32_t code;
  } kMethods[] = {{"HEAD", kHead},     {"GET", kGet},         {"PROPFIND", kPropfind}, {"PROPPATCH", kProppatch},
                  {"MKCOL", kMkcol},   {"DELETE", kDelete},   {"PUT", kPut},           {"COPY", kCopy},
                  {"MOVE", kMove},     {"LOCK", kLock},       {"UNLOCK", kUnlock},     {"OPTIONS", kOptions},
                  {"POST", kPost}};
  for (const auto& m : kMethods) {
    if (std::strlen(m.name) == length && std::memcmp(m.name, method, length) == 0) return m.code;
  }
  return kUnknown;
}

void DAVClient::ParseHeaders() {
  const char* data = buffer_;
  const size_t lineLength = std::strcspn(data, "\r\n");
  if (data[lineLength] == 0) ZV_THROW(xInvalidHTTPRequest, "%s", "End of request not found");
  const char* lineEnd = data + lineLength;
  const char* blank = static_cast<const char*>(std::memchr(data, ' ', lineLength));
  if (blank == nullptr) ZV_THROW(xInvalidHTTPRequest, "%s", "End of path not found");
  methodLength_ = static_cast<int32_t>(blank - data);
  method_ = MethodCode(data, static_cast<size_t>(blank - data));
  const char* pathStart = blank + 1;
  if (pathStart >= lineEnd || *pathStart != '/') {
    ZV_THROW(xInvalidHTTPRequest, "Path does not start with / (%!)",
             CutForTrace(pathStart, static_cast<size_t>(lineEnd - pathStart)));
  }
  const char* pathEnd = static_cast<const char*>(std::memchr(pathStart, ' ', static_cast<size_t>(lineEnd - pathStart)));
  version_ = 10;
  if (pathEnd == nullptr) {
    pathEnd = lineEnd;
  } else {
    const CStr version(pathEnd + 1, static_cast<size_t>(lineEnd - pathEnd - 1), 0);
    version_ = strcasecmp(version.c_str(), "http/1.1") == 0 ? 11 : 10;
  }
  const int64_t pathLength = pathEnd - pathStart;
  if (pathLength > kMaxPathLength) {
    ZV_THROW(xInvalidHTTPRequest, "Path too long (%d) %d max path length", static_cast<int32_t>(pathLength),
             kMaxPathLength);
  }
  // Runs of slashes become one; the query string follows the first "?".
  std::string& path = path_;
  path.reserve(static_cast<size_t>(pathLength));
  for (const char* p = pathStart; p < pathEnd; ++p) {
    if (*p == '?') {
      hasQuery_ = true;
      query_.assign(p + 1, static_cast<size_t>(pathEnd - p - 1));
      break;
    }
    if (*p == '/' && !path.empty() && path.back() == '/') continue;
    path.push_back(*p);
  }
  DecodePercentEscapes(path);
  if (!IsValidUTF8(path.c_str())) {
    const CStr converted = LocaleToUTF8(path.c_str());
    ZTRACE(3, "ParseHeaders: Invalid UTF (converted): %! -> %!", CutForTrace(path.data(), path.size()),
           CutForTrace(converted.c_str(), converted.Length()));
    path.assign(converted.c_str(), converted.Length());
  }

  // Header lines up to the first empty line. Names and values are cut to
  // NUL-terminated texts in place once the whole head has been read.
  const char* at = lineEnd;
  if (*at == '\r') ++at;
  if (*at == '\n') ++at;
  for (;;) {
    const size_t length = std::strcspn(at, "\r\n");
    if (length == 0) {
      if (at[0] == '\r' && at[1] == '\n') {
        at += 2;
      } else if (at[0] == '\n') {
        at += 1;
      }
      break;
    }
    const char* colon = static_cast<const char*>(std::memchr(at, ':', length));
    if (colon == nullptr) ZV_THROW(xInvalidHTTPRequest, "Invalid HTTP header: %!", CutForTrace(at, length));
    const char* value = colon + 1;
    if (value < at + length && *value == ' ') ++value;
    if (at[length] == 0) {
      ZV_THROW(xInvalidHTTPRequest, "Invalid HTTP header value: %!: %!",
               CutForTrace(at, static_cast<size_t>(colon - at)),
               CutForTrace(value, static_cast<size_t>(at + length - value)));
    }
    if (value < at + length) {
      headers_.push_back(HeaderRef{static_cast<uint32_t>(at - data), static_cast<uint32_t>(colon - data),
                                   static_cast<uint32_t>(value - data), static_cast<uint32_t>(at + length - data)});
    }
    at += length;
    if (*at == '\r') ++at;
    if (*at == '\n') ++at;
  }
  headLength_ = static_cast<int32_t>(at - data);
  for (const HeaderRef& h : headers_) {
    buffer_[h.nameEnd] = 0;
    buffer_[h.valueEnd] = 0;
  }
}

const char* DAVClient::GetHeader(const char* name, const char* defaultValue) const {
  for (const HeaderRef& h : headers_) {
    if (strcasecmp(buffer_ + h.name, name) == 0) return buffer_ + h.value;
  }
  return defaultValue;
}
