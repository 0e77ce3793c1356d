// Fuzzes the receive side of the relay connection: the input is a stream of
// the long poll, handed over in pieces whose length the first byte chooses
// (0: all at once). Whatever arrives must give messages, a clean drop or
// nothing; after the stream every message cell is back in the pool or held
// by the frame being collected and the partial messages, of which there are
// at most 32.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ZorvikTrace.h"
#include "net/ZVGatewayConnection.h"

namespace {

class TouchingHandler : public ZVGatewayMessageHandler {
 public:
  void OnGatewayMessage(ZVGatewayConnection&, ZVGatewayMessage& message) override {
    if (message.contents.Length() != message.composedLength) abort();
    for (uint32_t i = 0; i < message.contents.Length(); i += 4096) sum += static_cast<uint8_t>(message.contents[i]);
  }
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorvikDebugLevel = 3;  // the trace lines of corrupt input are formatted too
  if (size == 0) return 0;
  const size_t piece = data[0] == 0 ? size : data[0];
  ++data;
  --size;
  TouchingHandler handler;
  ZVGatewayConnection connection;
  for (int protocol : {1, 2, 3, 5}) connection.RegisterMessageHandler(protocol, &handler);
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = std::min(piece, size - at);
    connection.OnReceiveData(reinterpret_cast<const char*>(data) + at, static_cast<uint32_t>(n));
  }
  if (connection.GetPartialMessageCount() > ZVGatewayConnection::kMaxPartialMessages) abort();
  if (connection.GetResponseCount() != 0) abort();  // nobody waits for a response
  const int32_t held = connection.GetPoolTotalCells() - connection.GetPoolFreeCount();
  if (held > connection.GetPartialMessageCount() + 1) abort();
  return 0;
}
