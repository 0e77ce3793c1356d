// ZVGatewayMessage: one message of the relay gateway, and the 36-byte frame
// header it travels under.
//
// A message is split into frames of at most 65535 payload bytes; each frame
// is the header followed by its payload. Multi-byte header fields are
// big-endian on the wire; the address is copied byte for byte:
//
//   offset size field           value
//     0     4   magic           0xBEEF0000
//     4     2   headerLength    36 (never checked on receipt)
//     6     2   payloadLength   payload bytes of this frame, 0 to 65535
//     8     4   composedLength  length of the whole message contents
//    12    16   address         sending: the destination party or channel (all
//                               zero: the relay); receiving: the sending party
//                               (for a presence message, the channel)
//    28     1   packetNumber    frame sequence number on its connection, mod 256
//    29     1   protocol        1 relay control, 2 text (ZXR XML),
//                               3 matchmaker, 5 deflated text
//    30     2   kind            2 request, 3 response (8 to 11: matchmaker)
//    32     4   messageId       chosen by the requester; a response carries it
//
// Protocol 5 carries a zlib stream of a text; receivers inflate it and treat
// the message as protocol 2. Messages are cells of the connection's message
// pool; the same links serve the pool's free list and the connection's lists.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "net/ZVGatewayAddress.h"

// The frame header as it is laid out on the wire (in either byte order).
struct ZVGatewayFrameHeader {
  uint32_t magic = 0;
  uint16_t headerLength = 0;
  uint16_t payloadLength = 0;
  uint32_t composedLength = 0;
  ZVGatewayAddress address;
  uint8_t packetNumber = 0;
  uint8_t protocol = 0;
  uint16_t kind = 0;
  uint32_t messageId = 0;

  // Swaps the multi-byte fields between host and network order (the same
  // operation both ways).
  void SwapByteOrder();
};
static_assert(sizeof(ZVGatewayFrameHeader) == 36);

// Protocols.
inline constexpr uint8_t ZVGatewayProtocolControl = 1;
inline constexpr uint8_t ZVGatewayProtocolText = 2;
inline constexpr uint8_t ZVGatewayProtocolMatchmaker = 3;
inline constexpr uint8_t ZVGatewayProtocolDeflatedText = 5;
// Kinds.
inline constexpr uint16_t ZVGatewayKindRequest = 2;
inline constexpr uint16_t ZVGatewayKindResponse = 3;

class ZVGatewayMessage : public ZVGatewayFrameHeader {
 public:
  static constexpr uint32_t kMagic = 0xBEEF0000u;
  static constexpr uint16_t kHeaderLength = 36;
  static constexpr uint32_t kMaxPayloadLength = 65535;
  // Texts longer than this travel deflated.
  static constexpr uint32_t kDeflateAbove = 512;

  // An empty cell: zero header, empty contents.
  ZVGatewayMessage() = default;
  // A message to send: protocol 2 contents longer than 512 bytes are
  // deflated (protocol 5); magic, header length, composed length = the length
  // of the contents as sent, packet number and message id 0.
  ZVGatewayMessage(const ZVGatewayAddress& destination, uint8_t protocol, uint16_t kind, const CStr& contents);
  // Releases the contents.
  ~ZVGatewayMessage();
  ZVGatewayMessage(const ZVGatewayMessage&) = delete;
  ZVGatewayMessage& operator=(const ZVGatewayMessage&) = delete;

  // The header fields in host order, whatever order they are in now.
  void ToHostOrder();
  // The header fields in network order.
  void ToNetworkOrder();
  // Empty contents, zero header, network order (a cell about to collect a
  // frame from the wire).
  void ResetForReceive();
  // The header and contents of other (a reply handed to its sender).
  void CopyFrom(const ZVGatewayMessage& other);

  CStr contents;
  bool inNetworkOrder = false;
  ZVGatewayMessage* prev = nullptr;
  ZVGatewayMessage* next = nullptr;
};
