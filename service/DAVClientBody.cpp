// DAVClient: request bodies (plain, chunked, deflated), the socket and the
// dispatch of a request to its handler.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "service/DAVClient.h"
#include "service/DAVServer.h"

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A read slower than this is traced as a "TC Fail".
constexpr int64_t kSlowReadMs = 46000;

}  // namespace

void DAVClient::SendRaw(const char* bytes, size_t length, int32_t timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  while (length > 0) {
    const ssize_t n = send(socket_, bytes, length, MSG_NOSIGNAL);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      ZV_THROW(xSendDisconnected, "send failed: %d", errno);
    }
    const int64_t left = end - NowMs();
    if (left <= 0) ZV_THROW(xSocketTimeout, "%s", "send timed out");
    pollfd p{socket_, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
  }
}

void DAVClient::ShortBody() const {
  ZV_THROW(xInsufficientData, "Incomplete incoming data stream: the body ended after %lld of %lld bytes",
           static_cast<long long>(bodyConsumed_), static_cast<long long>(contentLength_));
}

bool DAVClient::IsPeerGone() const {
  if (socket_ < 0) return true;
  pollfd p{socket_, POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool DAVClient::GetSocketData(char* buffer, int32_t* count, int32_t maximum) {
  *count = 0;
  const int64_t start = NowMs();
  const bool more = deflated_ ? GetInflatedSocketData(buffer, count, maximum) : GetRawData(buffer, count, maximum);
  const int64_t took = NowMs() - start;
  if (took > kSlowReadMs) {
    ZTRACE(3, "TC Fail: %s read took %lld ms", deflated_ ? "deflated" : (chunked_ ? "chunked" : "plain"), took);
  }
  return more;
}

bool DAVClient::GetRawData(char* buffer, int32_t* count, int32_t maximum) {
  return chunked_ ? GetChunkedSocketData(buffer, count, maximum) : GetStandardSocketData(buffer, count, maximum);
}

bool DAVClient::GetStandardSocketData(char* buffer, int32_t* count, int32_t maximum) {
  *count = 0;
  if (bodyConsumed_ >= contentLength_ || maximum <= 0) return false;
  const int64_t want = std::min<int64_t>(maximum, contentLength_ - bodyConsumed_);
  int64_t n;
  if (bufferedBodyAt_ < length_) {
    n = std::min<int64_t>(want, length_ - bufferedBodyAt_);
    std::memcpy(buffer, buffer_ + bufferedBodyAt_, static_cast<size_t>(n));
    bufferedBodyAt_ += static_cast<int32_t>(n);
  } else {
    // The loop gave up on the body before its end: what arrived is not the
    // request, it is refused, never handled.
    ShortBody();
  }
  bodyConsumed_ += n;
  *count = static_cast<int32_t>(n);
  return true;
}

bool DAVClient::BufferLine(int32_t* at, size_t* length) const {
  const char* start = buffer_ + *at;
  const char* end = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(length_ - *at)));
  if (end == nullptr) return false;
  size_t n = static_cast<size_t>(end - start);
  if (n > 0 && start[n - 1] == '\r') --n;
  *length = n;
  *at = static_cast<int32_t>(end - buffer_) + 1;
  return true;
}

bool DAVClient::ChunkLine(CStr* line) {
  const int32_t start = chunkAt_;
  size_t n = 0;
  // The body ends inside a chunk line: nothing more comes.
  if (!BufferLine(&chunkAt_, &n)) return false;
  *line = CStr(buffer_ + start, n, 0);
  return true;
}

bool DAVClient::ReadChunkHead() {
  CStr line;
  if (!ChunkLine(&line)) return false;
  // The CR LF that ends the previous chunk.
  if (line.IsEmpty() && bodyConsumed_ > 0 && !ChunkLine(&line)) return false;
  char* end = nullptr;
  const long long size = std::strtoll(line.c_str(), &end, 16);
  if (end == line.c_str() || size < 0) ZV_THROW(xInvalidHTTPRequest, "Invalid chunk size: %!",
                                                     CutForTrace(line.c_str(), line.Length()));
  if (size == 0) {
    // The last chunk: trailer lines up to the empty line.
    while (ChunkLine(&line) && !line.IsEmpty()) {
    }
    chunkEnded_ = true;
    contentLength_ = bodyConsumed_;
    return false;
  }
  chunkLeft_ = size;
  contentLength_ += size;
  return true;
}

bool DAVClient::GetChunkedSocketData(char* buffer, int32_t* count, int32_t maximum) {
  *count = 0;
  if (!chunkStarted_) {
    chunkAt_ = headLength_;
    chunkStarted_ = true;
  }
  if (chunkEnded_ || maximum <= 0) return false;
  if (chunkLeft_ == 0 && !ReadChunkHead()) {
    if (!chunkEnded_) ShortBody();
    return false;
  }
  const int64_t want = std::min<int64_t>(maximum, chunkLeft_);
  int64_t n;
  if (chunkAt_ < length_) {
    n = std::min<int64_t>(want, length_ - chunkAt_);
    std::memcpy(buffer, buffer_ + chunkAt_, static_cast<size_t>(n));
    chunkAt_ += static_cast<int32_t>(n);
  } else {
    ShortBody();
  }
  chunkLeft_ -= n;
  bodyConsumed_ += n;
  *count = static_cast<int32_t>(n);
  return true;
}

bool DAVClient::GetInflatedSocketData(char* buffer, int32_t* count, int32_t maximum) {
  *count = 0;
  if (inflateState_ == kStreamEnded || maximum <= 0) return false;
  inflate_.next_out = reinterpret_cast<Bytef*>(buffer);
  inflate_.avail_out = static_cast<uInt>(maximum);
  while (inflate_.avail_out > 0) {
    if (inflate_.avail_in == 0 && inflateState_ == kMoreInput) {
      int32_t n = 0;
      if (GetRawData(inflateInput_, &n, kInflateInputSize) && n > 0) {
        inflate_.next_in = reinterpret_cast<Bytef*>(inflateInput_);
        inflate_.avail_in = static_cast<uInt>(n);
      } else {
        inflateState_ = kRawEnded;
      }
    }
    const int result = inflate(&inflate_, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      inflateState_ = kStreamEnded;
      break;
    }
    if (result == Z_OK) continue;
    if (result == Z_BUF_ERROR && inflate_.avail_in == 0) {
      if (inflateState_ == kMoreInput) continue;
      if (static_cast<int32_t>(inflate_.avail_out) < maximum) break;
      ZV_THROW(xInsufficientData, "%s", "Incomplete incoming data stream");
    }
    ZV_THROW(xInflateError, "Inflate returned error (%d): %s", result,
             inflate_.msg != nullptr ? inflate_.msg : "unknown");
  }
  *count = maximum - static_cast<int32_t>(inflate_.avail_out);
  return *count > 0 || inflateState_ != kStreamEnded;
}

bool DAVClient::ProcessRequest() {
  try {
    switch (method_) {
      case kHead: OnHEAD(); break;
      case kGet: OnGET(); break;
      case kPropfind: OnPROPFIND(); break;
      case kProppatch: OnPROPPATCH(); break;
      case kMkcol: OnMKCOL(); break;
      case kDelete: OnDELETE(); break;
      case kPut: OnPUT(); break;
      case kCopy: OnCOPY(); break;
      case kMove: OnMOVE(); break;
      case kLock: OnLOCK(); break;
      case kUnlock: OnUNLOCK(); break;
      case kOptions: OnOPTIONS(); break;
      case kPost: OnPOST(); break;
      default: SendError(405, "Unknown request method"); break;
    }
  } catch (ZVException& e) {
    if (e.GetCode() != kNotConfiguredInWebClient) ZV_RETHROW(e);
    ZTRACE(3, "Not configured in web client: %!", ZVException::GetSummary(e));
  }
  if (keepAlive_ && chunked_ && !chunkEnded_) {
    try {
      DiscardRestOfBody();
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "DAVClient::ProcessRequestCleanup");
      throw;
    }
  }
  return bodyConsumed_ >= contentLength_;
}

void DAVClient::DiscardRestOfBody() {
  char piece[1024];
  int32_t n = 0;
  while (GetRawData(piece, &n, sizeof piece)) {
  }
}
