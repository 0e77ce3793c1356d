// Reply bodies the HTTP client keeps in memory are bounded; bodies handed to
// a sink are not. Against the in-process loopback server, which streams long
// bodies without holding them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/ZVException.h"
#include "net/ZorvikHTTP.h"
#include "support/CaughtException.h"
#include "support/LoopbackHTTPServer.h"

namespace {

constexpr int64_t kTenGB = int64_t{10} << 30;
// What a failed request may have held at most.
constexpr uint32_t kHeldLimit = 100u << 20;

// Counts what a sink gets and checks the loopback server's pattern on it.
struct Counted {
  int64_t bytes = 0;
  bool patternHolds = true;
};

void CountSink(const char* data, uint32_t count, const TransferInfo& info) {
  auto* counted = static_cast<Counted*>(info.userData);
  for (uint32_t i = 0; i < count; i += 997) {
    if (static_cast<uint8_t>(data[i]) != (counted->bytes + i) % 251) counted->patternHolds = false;
  }
  counted->bytes += count;
}

std::string Host(const LoopbackHTTPServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }

TEST(HTTPBodyLimit, ABodyKeptInMemoryEndsTheRequestAtTheCap) {
  const struct {
    const char* label;
    int status;
    bool withSink;
    int64_t declaredLength;
  } cases[] = {
      {"listing announcing 10 GB", 200, false, -1},
      {"listing of 10 GB without a length", 200, false, LoopbackHTTPAnswer::kNoLength},
      {"error body announcing 10 GB to a request with a sink", 500, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoopbackHTTPServer server([&c](const LoopbackHTTPRequest&, LoopbackHTTPAnswer& answer) {
      answer.status = c.status;
      answer.contentType = "application/xml";
      answer.streamed = kTenGB;
      answer.declaredLength = c.declaredLength;
    });
    ZorvikHTTP http;
    http.marksOffline = false;
    ZorvikHTTPResult result;
    Counted counted;
    const ZVException e = CaughtFrom([&] {
      http.MakeRequest(result, false, ZorvikHTTP::kGet, Host(server).c_str(), "/bucket?list-type=2", nullptr, 20,
                       nullptr, &counted, c.withSink ? CountSink : nullptr);
    });
    EXPECT_EQ(e.GetCode(), 9);
    EXPECT_EQ(e.GetErrorDetails(), "Reply body too large to keep in memory (more than 67108864 bytes)");
    EXPECT_LE(result.body.Length(), ZorvikHTTP::kDefaultMaxBodyInMemory);
    EXPECT_LT(result.body.Capacity(), kHeldLimit);
    EXPECT_EQ(counted.bytes, 0);
    // The server stopped soon after the client did.
    EXPECT_LT(server.StreamedBytes(), kHeldLimit + (int64_t{64} << 20));
  }
}

TEST(HTTPBodyLimit, BodiesUpToTheCapAndHeadAnswersAreKept) {
  LoopbackHTTPServer server([](const LoopbackHTTPRequest& request, LoopbackHTTPAnswer& answer) {
    answer.streamed = request.path == "/object" ? kTenGB : 4096;
    if (request.path == "/undeclared") answer.declaredLength = LoopbackHTTPAnswer::kNoLength;
  });
  ZorvikHTTP http;
  http.maxBodyInMemory = 4096;
  ZorvikHTTPResult result;
  for (const char* path : {"/declared", "/undeclared"}) {
    SCOPED_TRACE(path);
    http.MakeRequest(result, false, ZorvikHTTP::kGet, Host(server).c_str(), path, nullptr, 20);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body.Length(), 4096u);
  }
  // The size of a large object, asked with HEAD: announced, never sent.
  http.MakeRequest(result, false, ZorvikHTTP::kHead, Host(server).c_str(), "/object", nullptr, 20);
  EXPECT_EQ(result.status, 200);
  CStr length;
  ASSERT_TRUE(ZorvikHTTP::GetHeaderValue("Content-Length: ", result.headers.c_str(), length));
  EXPECT_EQ(length, "10737418240");
}

TEST(HTTPBodyLimit, AStreamedObjectReadIsNotCapped) {
  // 200 MiB over loopback: a fraction of a second.
  constexpr int64_t kObject = int64_t{200} << 20;
  LoopbackHTTPServer server([](const LoopbackHTTPRequest&, LoopbackHTTPAnswer& answer) {
    answer.contentType = "application/octet-stream";
    answer.streamed = kObject;
  });
  ZorvikHTTP http;
  ZorvikHTTPResult result;
  Counted counted;
  http.MakeRequest(result, false, ZorvikHTTP::kGet, Host(server).c_str(), "/bucket/object", nullptr, 20, nullptr,
                   &counted, CountSink);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(counted.bytes, kObject);
  EXPECT_EQ(result.bytesReceived, kObject);
  EXPECT_TRUE(counted.patternHolds);
  EXPECT_TRUE(result.body.IsEmpty());
}

}  // namespace
