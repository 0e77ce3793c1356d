#include "net/ZVGatewayMessage.h"

#include <arpa/inet.h>

#include "core/ZorvikZipUtil.h"

CStr ZVGatewayAddress::ToHex() const {
  static const char kDigits[] = "0123456789abcdef";
  char text[33];
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  text[32] = 0;
  return CStr(text);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ZVGatewayAddress::FromHex(const char* text, uint32_t length) {
  if (length != 32) return false;
  uint8_t read[16];
  for (int i = 0; i < 16; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    read[i] = static_cast<uint8_t>(high * 16 + low);
  }
  std::memcpy(bytes, read, 16);
  return true;
}

void ZVGatewayFrameHeader::SwapByteOrder() {
  // ntohl and htonl are the same swap.
  magic = htonl(magic);
  headerLength = htons(headerLength);
  payloadLength = htons(payloadLength);
  composedLength = htonl(composedLength);
  kind = htons(kind);
  messageId = htonl(messageId);
}

ZVGatewayMessage::ZVGatewayMessage(const ZVGatewayAddress& destination, uint8_t protocol, uint16_t kind,
                                   const CStr& text)
    : contents(text) {
  if (protocol == ZVGatewayProtocolText && contents.Length() > kDeflateAbove) {
    contents = DeflateCStr(contents);
    protocol = ZVGatewayProtocolDeflatedText;
  }
  magic = kMagic;
  headerLength = kHeaderLength;
  payloadLength = 0;
  composedLength = contents.Length();
  address = destination;
  packetNumber = 0;
  this->protocol = protocol;
  this->kind = kind;
  messageId = 0;
}

ZVGatewayMessage::~ZVGatewayMessage() {}

void ZVGatewayMessage::ToHostOrder() {
  if (!inNetworkOrder) return;
  SwapByteOrder();
  inNetworkOrder = false;
}

void ZVGatewayMessage::ToNetworkOrder() {
  if (inNetworkOrder) return;
  SwapByteOrder();
  inNetworkOrder = true;
}

void ZVGatewayMessage::ResetForReceive() {
  static_cast<ZVGatewayFrameHeader&>(*this) = ZVGatewayFrameHeader();
  contents.Empty();
  inNetworkOrder = true;
}

void ZVGatewayMessage::CopyFrom(const ZVGatewayMessage& other) {
  static_cast<ZVGatewayFrameHeader&>(*this) = static_cast<const ZVGatewayFrameHeader&>(other);
  contents = other.contents;
  inNetworkOrder = other.inNetworkOrder;
}
