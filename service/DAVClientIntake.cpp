// DAVClient: the loop's side of a connection (reading heads and bodies into
// the buffer, their deadlines) and the worker's (serving a whole request).
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "service/DAVClient.h"
#include "service/DAVServer.h"

namespace {

// Reads of one connection per readiness report before the loop turns to the
// others.
constexpr int kIntakeReadsPerTurn = 16;

}  // namespace

int64_t DAVClient::RecvRaw(char* buffer, size_t size, int32_t) {
  const ssize_t n = recv(socket_, buffer, size, MSG_DONTWAIT);
  if (n >= 0) return n;
  const int err = errno;
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return -1;
  ZV_THROW(xRecvDisconnected, "recv failed: %d", err);
}

DAVClient::LoopState DAVClient::StateInLoop() const {
  if (phase_ == 1) return kReceivingBody;
  return shown_ ? kKept : kGuest;
}

bool DAVClient::GrowBuffer(int64_t bound, bool head) {
  if (length_ + 1 < capacity_) return true;
  if (capacity_ > bound) return false;
  const int64_t target = std::min<int64_t>(capacity_ + std::max<int32_t>(capacity_ / 3, 16384), bound + 1);
  const int64_t heapBefore = buffer_ == inlineBuffer_ ? 0 : capacity_;
  if (!server_->MakeHeapRoom(this, target - heapBefore, head)) {
    refused_ = true;
    return false;
  }
  char* larger = new char[static_cast<size_t>(target)];
  std::memcpy(larger, buffer_, static_cast<size_t>(length_) + 1);
  if (buffer_ != inlineBuffer_) delete[] buffer_;
  buffer_ = larger;
  capacity_ = static_cast<int32_t>(target);
  server_->heapHeld_.fetch_add(target - heapBefore);
  heapCounted_ = target;
  if (head) {
    server_->headHeap_.fetch_add(target - heapBefore);
    headCounted_ += target - heapBefore;
  }
  return true;
}

void DAVClient::ShrinkBuffer() {
  if (buffer_ == inlineBuffer_ || length_ + 1 > kInlineBufferSize) return;
  std::memcpy(inlineBuffer_, buffer_, static_cast<size_t>(length_) + 1);
  delete[] buffer_;
  buffer_ = inlineBuffer_;
  capacity_ = kInlineBufferSize;
  server_->heapHeld_.fetch_sub(heapCounted_);
  server_->headHeap_.fetch_sub(headCounted_);
  heapCounted_ = 0;
  headCounted_ = 0;
}

DAVClient::Intake DAVClient::ReadAvailable(int64_t now) {
  const bool logging = server_->IsConnectionLoggingEnabled();
  for (int reads = 0; reads < kIntakeReadsPerTurn && !peerEnded_; ++reads) {
    // A head that came with body bytes is taken before more are read, so
    // that the body's bound, not the head's, holds for them.
    if (phase_ == 0 && FindHeadEnd(buffer_, length_, scanned_ - 2) >= 0 && TakeHead(now) == kEnded) return kEnded;
    if (phase_ == 0) scanned_ = length_;
    if (phase_ == 1 && BodyThere()) break;
    const bool head = phase_ == 0;
    const int64_t bound =
        head || bodyReadFirst_ ? kMaxHeadBuffer - 1 : headLength_ + server_->GetBodyLimits().perBody;
    if (!GrowBuffer(bound, head)) {
      if (refused_) return kEnded;
      if (head) {
        ZVException e(ZVCode::xInvalidHTTPRequest, __FILE__, __LINE__, "DAVClient::ReadAvailable",
                      "xInvalidHTTPRequest");
        ZREPORT(3, 1, e, "Request too long: %d > %d", length_, kMaxHeadBuffer);
        return kEnded;
      }
      // A body at its bound: the handler gets what came.
      break;
    }
    const size_t room = static_cast<size_t>(capacity_ - 1 - length_);
    int64_t n;
    try {
      n = RecvRaw(buffer_ + length_, room, 0);
    } catch (ZVException& e) {
      if (logging) ZREPORT(4, 1, e, "RIR: Client closed connection");
      peerEnded_ = true;
      break;
    }
    if (n < 0) break;
    if (n == 0) {
      if (logging) ZTRACE(4, "RIR: Client closed connection");
      peerEnded_ = true;
      break;
    }
    length_ += static_cast<int32_t>(n);
    buffer_[length_] = 0;
    lastHeardMs_ = now;
    if (phase_ == 1) bodyReceived_ += n;
    if (static_cast<size_t>(n) < room) break;
  }
  return Advance(now);
}

DAVClient::Intake DAVClient::Advance(int64_t now) {
  if (phase_ == 0) {
    // The head's deadline counts from its first byte, however slowly the
    // others come; before that byte the idle limit holds.
    if (length_ > 0 && headStartMs_ < 0) headStartMs_ = now;
    const int32_t end = FindHeadEnd(buffer_, length_, scanned_ - 2);
    if (end < 0) {
      scanned_ = length_;
      return peerEnded_ ? kEnded : kWaiting;
    }
    if (TakeHead(now) == kEnded) return kEnded;
  }
  if (BodyThere()) {
    if (bodyReadFirst_) bodyConsumed_ = contentLength_;
    return kWhole;
  }
  if (!peerEnded_) return kWaiting;
  // The caller went before its body's end: a handler that needs the body
  // whole never runs; another refuses what came.
  if (bodyReadFirst_) return kEnded;
  bodyCut_ = true;
  return kWhole;
}

DAVClient::Intake DAVClient::TakeHead(int64_t now) {
  ZTRACE(5, "RIR: Got request: %!", CutForTrace(buffer_, std::strcspn(buffer_, "\r\n")));
  try {
    ParseHeaders();
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "RIR: Failed to parse headers");
    SendError(500, CStrFormat("%s: %!", "Invalid Request", e.GetErrorDetails()).c_str());
    return kEnded;
  }
  ZTRACE(5, "RIR: Valid request: %! %!", CutForTrace(buffer_, static_cast<size_t>(methodLength_)),
         CutForTrace(path_.data(), path_.size()));
  const bool bodyFirst = ReadsBodyFirst();
  if (!SetUpBody(bodyFirst)) return kEnded;
  // A whole head with the token: no longer a guest.
  shown_ = true;
  phase_ = 1;
  bufferedBodyAt_ = headLength_;
  scanAt_ = headLength_;
  bodyStartMs_ = server_->NowMs();
  bodyReceived_ = std::max<int64_t>(length_ - headLength_, 0);
  lastHeardMs_ = now;
  // What the head made the buffer grow by now holds the body.
  server_->headHeap_.fetch_sub(headCounted_);
  headCounted_ = 0;
  if (bodyFirst && !chunked_ && contentLength_ > 0) {
    bodyReadFirst_ = true;
    if (headLength_ + contentLength_ >= kMaxHeadBuffer) {
      ZVException e(ZVCode::xInvalidHTTPRequest, __FILE__, __LINE__, "DAVClient::TakeHead", "xInvalidHTTPRequest");
      ZREPORT(3, 1, e, "Request too long: %lld > %d", static_cast<long long>(headLength_ + contentLength_),
              kMaxHeadBuffer);
      return kEnded;
    }
  }
  return kWaiting;
}

bool DAVClient::BodyThere() {
  const int64_t perBody = server_->GetBodyLimits().perBody;
  const int64_t raw = length_ - headLength_;
  if (chunked_) return ScanChunks() || raw >= perBody;
  return raw >= (bodyReadFirst_ ? contentLength_ : std::min(contentLength_, perBody));
}

bool DAVClient::ScanChunks() {
  while (!scanDone_) {
    if (scanLeft_ > 0) {
      const int64_t take = std::min<int64_t>(scanLeft_, length_ - scanAt_);
      scanAt_ += static_cast<int32_t>(take);
      scanLeft_ -= take;
      if (scanLeft_ > 0) return false;
      scanEndOfData_ = true;
    }
    const char* start = buffer_ + scanAt_;
    size_t n = 0;
    if (!BufferLine(&scanAt_, &n)) return false;
    if (scanTrailer_) {
      // Trailer lines up to the empty line.
      if (n == 0) scanDone_ = true;
      continue;
    }
    // The CR LF that ends a chunk's data.
    if (n == 0 && scanEndOfData_) {
      scanEndOfData_ = false;
      continue;
    }
    scanEndOfData_ = false;
    const std::string line(start, n);
    char* digitsEnd = nullptr;
    const long long size = std::strtoll(line.c_str(), &digitsEnd, 16);
    if (digitsEnd == line.c_str() || size < 0) {
      // Malformed: the handler's read refuses it.
      scanDone_ = true;
    } else if (size == 0) {
      scanTrailer_ = true;
    } else {
      scanLeft_ = size;
    }
  }
  return true;
}

DAVClient::Intake DAVClient::CheckClocks(int64_t now) {
  const DAVServer::Waits& waits = server_->GetWaits();
  const bool logging = server_->IsConnectionLoggingEnabled();
  if (phase_ == 0) {
    if (headStartMs_ >= 0 && now - headStartMs_ >= waits.headDeadlineMs) {
      ZTRACE(3, "RIR: Request head from %! not complete within %d ms: %!", peer_, waits.headDeadlineMs,
             CutForTrace(buffer_, std::strcspn(buffer_, "\r\n")));
      SendError(408, "Request head not complete in time");
      return kEnded;
    }
    if (now - lastHeardMs_ >= waits.requestIdleMs) {
      if (logging) ZTRACE(4, "RIR: Client closed connection");
      return kEnded;
    }
    return kWaiting;
  }
  if (phase_ != 1) return kWaiting;
  const int64_t rate = std::max<int32_t>(waits.bodyMinBytesPerSecond, 1);
  const int64_t earned = std::min<int64_t>(waits.bodyGraceMs + bodyReceived_ * 1000 / rate, waits.bodyDeadlineMs);
  const int64_t took = server_->NowMs() - bodyStartMs_;
  if (took >= earned) {
    ZTRACE(3, "RIR: Request body from %! too slow: %lld bytes in %lld ms", peer_,
           static_cast<long long>(bodyReceived_), static_cast<long long>(took));
  } else if (now - lastHeardMs_ >= waits.bodyReceiveMs) {
    if (logging) ZTRACE(4, "RIR: Client closed connection");
  } else {
    return kWaiting;
  }
  if (bodyReadFirst_) return kEnded;
  bodyCut_ = true;
  return kWhole;
}

bool DAVClient::Serve() {
  phase_ = 2;
  const bool consumed = ProcessRequest();
  if (inflateOpen_) {
    inflateEnd(&inflate_);
    inflateOpen_ = false;
  }
  return consumed && !bodyCut_ && keepAlive_ && !server_->IsStopping() && socket_ >= 0;
}

void DAVClient::NextRequest() {
  ResetRequest(NextRequestOffset());
  ShrinkBuffer();
}
