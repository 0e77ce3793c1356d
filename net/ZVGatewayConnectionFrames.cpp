// The frames of ZVGatewayConnection: posting a message as frames, cutting the
// receive stream into frames, and routing the complete messages.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikZipUtil.h"
#include "net/ZVGatewayConnection.h"

namespace {

constexpr uint32_t kHeaderBytes = ZVGatewayMessage::kHeaderLength;
// The magic as it is on the wire.
constexpr uint8_t kMagicBytes[4] = {0xBE, 0xEF, 0x00, 0x00};

// The body of one frame post: the header (in network order), then the
// payload taken straight from the message's contents.
struct FrameSource {
  ZVGatewayFrameHeader header;
  const char* payload = nullptr;
  uint32_t payloadLength = 0;
  uint32_t position = 0;
};

bool ReadFrame(char* buffer, uint32_t& count, uint32_t maximum, void* sourceData) {
  auto& source = *static_cast<FrameSource*>(sourceData);
  const uint32_t total = kHeaderBytes + source.payloadLength;
  if (source.position >= total) return false;
  count = 0;
  if (source.position < kHeaderBytes) {
    const uint32_t n = std::min(kHeaderBytes - source.position, maximum);
    std::memcpy(buffer, reinterpret_cast<const char*>(&source.header) + source.position, n);
    count = n;
    source.position += n;
  }
  if (count < maximum && source.position < total) {
    const uint32_t n = std::min(total - source.position, maximum - count);
    std::memcpy(buffer + count, source.payload + (source.position - kHeaderBytes), n);
    count += n;
    source.position += n;
  }
  return true;
}

bool RewindMessageDataStub(void* userData) {
  ZV_ASSERT(userData);
  static_cast<FrameSource*>(userData)->position = 0;
  return true;
}

// The number of leading header bytes that may be the magic: the first
// min(count, 4) bytes agree with it.
bool StartsLikeMagic(const uint8_t* bytes, uint32_t count) {
  return std::memcmp(bytes, kMagicBytes, std::min<uint32_t>(count, 4)) == 0;
}

// The first position after 0 from which the bytes may begin the magic (count
// when there is none).
uint32_t NextMagicCandidate(const uint8_t* bytes, uint32_t count) {
  for (uint32_t at = 1; at < count; ++at) {
    if (StartsLikeMagic(bytes + at, count - at)) return at;
  }
  return count;
}

}  // namespace

// --- sending ---------------------------------------------------------------------------

void ZVGatewayConnection::SendMessageW(ZVGatewayMessage& message) {
  ZScopedLock<ZFastMutex> hold(sendLock_);
  if (message.composedLength != message.contents.Length()) {
    throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, "ZVGatewayConnection::SendMessageW", "xAssertFailed",
                      nullptr, CStr("msg->composedLength == msg->contents.Len()"));
  }
  const CStr path = CStrFormat("/gateway/send?%!", sendQuery_);
  for (uint32_t offset = 0; offset < message.composedLength; offset += message.payloadLength) {
    message.payloadLength =
        static_cast<uint16_t>(std::min<uint32_t>(message.composedLength - offset, ZVGatewayMessage::kMaxPayloadLength));
    message.packetNumber = ++sendPacketCounter_;
    FrameSource source;
    source.header = message;
    source.header.SwapByteOrder();
    source.payload = message.contents.c_str() + offset;
    source.payloadLength = message.payloadLength;
    ZorvikHTTPResult result;
    for (int32_t attempt = 1;; ++attempt) {
      try {
        source.position = 0;
        sendClient_.MakeRequest(result, true, ZorvikHTTP::kPost, relayHost_.c_str(), path.c_str(), nullptr,
                                timing_.sendStallSeconds, &source, nullptr, nullptr, ReadFrame,
                                kHeaderBytes + source.payloadLength, nullptr, false, RewindMessageDataStub, &source,
                                OnSendIdle, this);
        break;
      } catch (ZVException& e) {
        e.AddStackFrame(__FILE__, __LINE__, "ZVGatewayConnection::SendMessageW");
        // A post the caller cancelled (its RequestDeadline) or a link being
        // ended is not tried again.
        if (attempt == kSendTries || e.FindCode(ZVCode::xOperationAborted) != nullptr || IsExitRequested()) {
          throw ZVException(e);
        }
        ZTRACE(3, "Posting gateway frame %d again: %!", message.packetNumber, ZVException::GetSummary(e));
      }
    }
    if (!IsHTTPSuccess(result.status)) {
      throw ZVException::FromServerResponse(
          ZVCode::xGatewayTransport, __FILE__, __LINE__, "ZVGatewayConnection::SendMessageW", "xGatewayTransport",
          "Gateway refused a message frame.", result.status, result.headers, result.body);
    }
  }
}

// --- receiving -------------------------------------------------------------------------

void ZVGatewayConnection::ReleaseMessage(ZVGatewayMessage* message) {
  // A reassembled message may have grown to megabytes: the pool keeps its
  // cells for the life of the link, not their large buffers.
  if (message->contents.Capacity() > kMaxPooledContents) {
    message->contents = CStr();
  } else {
    message->contents.Empty();
  }
  pool_.Free(message);
}

void ZVGatewayConnection::SetSenderAdmission(std::function<bool(const ZVGatewayAddress&)> admitted) {
  admitted_ = std::move(admitted);
}

bool ZVGatewayConnection::IsAdmitted(const ZVGatewayAddress& sender) const {
  // The relay's own address writes short control texts: it shares the
  // strangers' budget (a relay is outside our control too).
  return !admitted_ || (!sender.IsZero() && admitted_(sender));
}

bool ZVGatewayConnection::IsStranger(const ZVGatewayAddress& sender) const {
  return !sender.IsZero() && !IsAdmitted(sender);
}

int32_t ZVGatewayConnection::PartialCountLocked(bool admitted) {
  int32_t count = 0;
  for (ZVGatewayMessage* m = partialMessages_.GetHead(); m != nullptr; m = partialMessages_.Next(m)) {
    if (IsAdmitted(m->address) == admitted) ++count;
  }
  return count;
}

void ZVGatewayConnection::DropOldestPartialLocked(bool admitted) {
  for (ZVGatewayMessage* m = partialMessages_.GetHead(); m != nullptr; m = partialMessages_.Next(m)) {
    if (IsAdmitted(m->address) != admitted) continue;
    partialMessages_.Remove(m);
    ReleaseMessage(m);
    return;
  }
}

int64_t ZVGatewayConnection::PartialBytesLocked(bool unadmittedOnly) {
  int64_t bytes = 0;
  for (ZVGatewayMessage* m = partialMessages_.GetHead(); m != nullptr; m = partialMessages_.Next(m)) {
    if (!unadmittedOnly || !IsAdmitted(m->address)) bytes += m->contents.Length();
  }
  return bytes;
}

int64_t ZVGatewayConnection::GetPartialMessageBytes(bool unadmittedOnly) {
  ZScopedLock<ZFastMutex> hold(partialMessages_.GetLock());
  return PartialBytesLocked(unadmittedOnly);
}

void ZVGatewayConnection::DropUnadmittedPartialsLocked() {
  ZVGatewayMessage* m = partialMessages_.GetHead();
  while (m != nullptr) {
    ZVGatewayMessage* following = partialMessages_.Next(m);
    if (!IsAdmitted(m->address)) {
      partialMessages_.Remove(m);
      ReleaseMessage(m);
    }
    m = following;
  }
}

void ZVGatewayConnection::DropIncomingFrame() {
  if (incoming_ != nullptr) ReleaseMessage(incoming_);
  incoming_ = nullptr;
  incomingCount_ = 0;
}

void ZVGatewayConnection::OnReceiveData(const char* data, uint32_t length) {
  SetConnected();
  bool resyncing = false;
  while (length > 0) {
    if (incoming_ == nullptr || incomingCount_ == 0) {
      while (length > 0 && *data == ' ') {
        ++data;
        --length;
      }
      if (length == 0) break;
    }
    if (incoming_ == nullptr) {
      incoming_ = pool_.Alloc();
      incoming_->ResetForReceive();
      incomingCount_ = 0;
    }
    ZVGatewayMessage* frame = incoming_;
    if (incomingCount_ < kHeaderBytes) {
      auto* header = reinterpret_cast<uint8_t*>(static_cast<ZVGatewayFrameHeader*>(frame));
      const uint32_t n = std::min(kHeaderBytes - incomingCount_, length);
      std::memcpy(header + incomingCount_, data, n);
      incomingCount_ += n;
      data += n;
      length -= n;
      if (!StartsLikeMagic(header, incomingCount_)) {
        // Resynchronise: the magic may begin anywhere after the first byte,
        // also among the header bytes collected already.
        const uint32_t at = NextMagicCandidate(header, incomingCount_);
        std::memmove(header, header + at, incomingCount_ - at);
        incomingCount_ -= at;
        resyncing = true;
        continue;
      }
      if (resyncing && incomingCount_ >= 4) {
        ZTRACE(3, "%s", "Gateway corruption detected, stream resync successful");
        resyncing = false;
      }
      if (incomingCount_ < kHeaderBytes) continue;
      frame->ToHostOrder();
      if (frame->payloadLength != 0) frame->contents = CStr::WithCapacity(frame->payloadLength);
    }
    const uint32_t total = kHeaderBytes + frame->payloadLength;
    const uint32_t n = std::min(total - incomingCount_, length);
    if (n > 0) {
      // Any party can send such payloads: said once per connection, not per frame.
      if (*data == 0 && !zeroByteWarned_.exchange(true)) std::fputs("WARNING: Appending 0 byte to contents!\n", stderr);
      frame->contents.Append(data, n);
      incomingCount_ += n;
      data += n;
      length -= n;
    }
    if (incomingCount_ == total) {
      incoming_ = nullptr;
      incomingCount_ = 0;
      HandleReceivedMessage(frame);
    }
  }
  if (resyncing) ZTRACE(3, "%s", "Gateway corruption detected, data dropped");
}

void ZVGatewayConnection::HandleReceivedMessage(ZVGatewayMessage* frame) {
  frame->ToHostOrder();
  const uint8_t expected = static_cast<uint8_t>(lastReceivedPacket_.load() + 1);
  if (frame->packetNumber < expected) {
    ZTRACE(3, "Rejected gateway message: packetNumber=%d != expected=%d", frame->packetNumber, expected);
    ReleaseMessage(frame);
    return;
  }
  lastReceivedPacket_.store(frame->packetNumber);
  if (frame->contents.Length() > frame->composedLength || frame->composedLength > kMaxMessageLength) {
    ZTRACE(4, "Dropped gateway message %u: %u bytes in a message of %u", frame->messageId, frame->contents.Length(),
           frame->composedLength);
    ReleaseMessage(frame);
    return;
  }
  if (frame->protocol == ZVGatewayProtocolControl && frame->kind == ZVGatewayKindRequest) UpdatePresence(*frame);
  // A sender not admitted gets what the handshake needs: messages of one
  // plain frame. Its longer or deflated messages are dropped unread, so it
  // can neither make the link hold them nor inflate them (a few kilobytes
  // on the wire may inflate to 64 MiB); the relay's own short texts are
  // never deflated either.
  if ((frame->protocol == ZVGatewayProtocolDeflatedText && !IsAdmitted(frame->address)) ||
      (frame->contents.Length() < frame->composedLength && IsStranger(frame->address))) {
    ZTRACE(4, "Dropped gateway message %u of a sender not admitted: protocol %d, %u bytes", frame->messageId,
           frame->protocol, frame->composedLength);
    ReleaseMessage(frame);
    return;
  }

  ZVGatewayMessage* message = frame;
  if (message->contents.Length() < message->composedLength) {
    message = Reassemble(frame);
    if (message == nullptr) return;
  }
  if (message->protocol == ZVGatewayProtocolDeflatedText) {
    try {
      message->contents = InflateCStr(message->contents, kMaxMessageLength);
      message->composedLength = message->contents.Length();
      message->protocol = ZVGatewayProtocolText;
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ZVGatewayConnection::HandleReceivedMessage");
      ZREPORT(3, 2, e, "%s", "Error decompressing gateway message.");
      ReleaseMessage(message);
      return;
    }
  }
  if (message->kind == ZVGatewayKindResponse) {
    DeliverResponse(message);
    return;
  }
  CallHandlers(message);
  ReleaseMessage(message);
}

ZVGatewayMessage* ZVGatewayConnection::Reassemble(ZVGatewayMessage* frame) {
  ZScopedLock<ZFastMutex> hold(partialMessages_.GetLock());
  // Strangers on the relay share a small budget: whoever has not proved
  // anything cannot make the link hold megabytes of unfinished messages.
  if (!IsAdmitted(frame->address) &&
      PartialBytesLocked(true) + frame->contents.Length() > kUnadmittedPartialBytes) {
    ZTRACE(4, "Dropped the partial gateway messages of senders not admitted: more than %u bytes",
           kUnadmittedPartialBytes);
    DropUnadmittedPartialsLocked();
    ReleaseMessage(frame);
    return nullptr;
  }
  for (ZVGatewayMessage* m = partialMessages_.GetHead(); m != nullptr; m = partialMessages_.Next(m)) {
    if (m->messageId != frame->messageId || m->address != frame->address) continue;
    if (frame->contents.Length() > m->composedLength - m->contents.Length()) {
      ZTRACE(4, "Dropped gateway message %u: more bytes than its length %u", m->messageId, m->composedLength);
      partialMessages_.Remove(m);
      ReleaseMessage(m);
      ReleaseMessage(frame);
      return nullptr;
    }
    m->contents.Append(frame->contents);
    ReleaseMessage(frame);
    if (m->contents.Length() < m->composedLength) return nullptr;
    partialMessages_.Remove(m);
    return m;
  }
  // Admitted senders' unfinished messages and everyone else's are counted
  // apart: a stranger's many small ones never displace a guest's call.
  const bool admitted = IsAdmitted(frame->address);
  for (int32_t n = PartialCountLocked(admitted); n >= kMaxPartialMessages; --n) DropOldestPartialLocked(admitted);
  partialMessages_.Append(frame);
  return nullptr;
}

void ZVGatewayConnection::DeliverResponse(ZVGatewayMessage* message) {
  {
    std::lock_guard<std::mutex> hold(responseLock_);
    Waiter* waiter = waiters_.GetHead();
    while (waiter != nullptr && !waiter->Accepts(message->messageId, message->address)) waiter = waiters_.Next(waiter);
    bool waited = waiter != nullptr;
    // One reply per sender: a second one before the first was taken is dropped.
    for (ZVGatewayMessage* m = responses_.GetHead(); m != nullptr && waited; m = responses_.Next(m)) {
      waited = !waiter->Accepts(m->messageId, m->address);
    }
    if (waited) {
      responses_.Append(message);
      responseArrived_.notify_all();
      return;
    }
  }
  ZTRACE(4, "Dropped gateway response %u from %!: no sender waits for it", message->messageId,
         message->address.ToHex());
  ReleaseMessage(message);
}
