// The service's local endpoint: ZXR calls posted to "/xmlrpc" reach the
// dispatcher, from our transport and from curl, only with the access token.
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>
#include <string>
#include <thread>

#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "net/ZXRHTTPTransport.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/RunCommand.h"
#include "support/ScopedTempFolder.h"
#include "support/ThreadWaits.h"
#include "tests/service/DAVTestSupport.h"

namespace {

// The "return" of a response text, or the fault's exception code.
std::string ReturnOf(const std::string& text) {
  ZXRMethodResponse response;
  response.Deserialize(text.c_str());
  if (response.IsFault()) return "fault " + std::to_string(ZXRException(response.GetFaultString().c_str()).GetCode());
  return response.GetStringParam("return").c_str();
}

class ZVServiceServerTest : public ::testing::Test {
 protected:
  std::string Url(const char* path = "/xmlrpc") const {
    return "http://127.0.0.1:" + std::to_string(endpoint.port) + path;
  }
  // curl's output with the response heads (-i), posting the file at body.
  std::string Curl(const std::vector<std::string>& extra, const std::string& body) {
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-i", "--max-time", "10", "-H", "Content-Type: text/xml"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("--data-binary");
    argv.push_back("@" + folder.WriteFile("body", body));
    argv.push_back(Url());
    return RunCommand(argv);
  }
  std::string TokenHeader() const { return std::string("X-Zorvik-Token: ") + TestToken(); }

  ScopedTempFolder folder;
  ServiceEndpoint endpoint;
};

TEST_F(ZVServiceServerTest, TransportWithTheTokenGetsPong) {
  ZXRHTTPTransport transport("127.0.0.1", endpoint.port);
  transport.SetAccessToken(CStr(TestToken()));
  for (int i = 0; i < 3; ++i) {
    ZXRMethodCall call("Ping");
    call.Finish();
    ZXRMethodResponse response;
    transport.Perform(call, response, 10);
    EXPECT_STREQ(response.GetStringParam("return").c_str(), "pong");
  }
  EXPECT_EQ(endpoint.target.calls.load(), 3);

  // A fault of the handler comes back as the transport's exception.
  ZXRMethodCall fail("Fail");
  fail.Finish();
  ZXRMethodResponse response;
  EXPECT_EQ(CaughtFrom([&] { transport.Perform(fail, response, 10); }).GetCode(), 89);
}

TEST_F(ZVServiceServerTest, RequestsWithoutTheRightTokenAreRefusedBeforeTheirBody) {
  const std::string ping = CallText("Ping");
  const char* wrong = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeF";
  const std::string requests[] = {
      PostRequest("/xmlrpc", ping, "", nullptr),
      PostRequest("/xmlrpc", ping, "", wrong),
      PostRequest("/xmlrpc", ping, "", "0123"),
      PostRequest("/xmlrpc", ping, "", ""),
      "OPTIONS / HTTP/1.1\r\n\r\n",
      "LOCK / HTTP/1.1\r\nX-Zorvik-Token: x\r\n\r\n",
  };
  for (const std::string& request : requests) {
    RawConnection c(endpoint.port);
    c.Send(request);
    EXPECT_EQ(c.Read().status, 403) << request.substr(0, 80);
    EXPECT_TRUE(c.ClosedByServer()) << request.substr(0, 80);
  }
  // With Expect, the refusal comes instead of the 100 head: no body is read.
  RawConnection expecting(endpoint.port);
  expecting.Send("POST /xmlrpc HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 100\r\n\r\n");
  EXPECT_EQ(expecting.Read().status, 403);
  EXPECT_EQ(endpoint.target.calls.load(), 0);

  ZXRHTTPTransport transport("127.0.0.1", endpoint.port);
  ZXRMethodCall call("Ping");
  call.Finish();
  ZXRMethodResponse response;
  EXPECT_ANY_THROW(transport.Perform(call, response, 10));
  EXPECT_EQ(endpoint.target.calls.load(), 0);
}

TEST_F(ZVServiceServerTest, OnlyTheExactCallPathIsServed) {
  for (const char* path : {"/XMLRPC", "/xmlrpc/", "/", "/xmlrpc2"}) {
    RawConnection c(endpoint.port);
    c.Send(PostRequest(path, CallText("Ping")));
    const RawResponse r = c.Read();
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "Resource not found") << path;
    EXPECT_NE(r.head.find("Content-Type: text/plain\r\nContent-Length: 18\r\n"), std::string::npos) << r.head;
  }
  // "/xmlrpc" reached through a doubled slash is the call path.
  RawConnection c(endpoint.port);
  c.Send(PostRequest("//xmlrpc", CallText("Ping")));
  EXPECT_EQ(ReturnOf(c.Read().body), "pong");
}

TEST_F(ZVServiceServerTest, KeptConnectionServesSeveralCalls) {
  RawConnection c(endpoint.port);
  for (int i = 0; i < 3; ++i) {
    c.Send(PostRequest("/xmlrpc", CallText("Ping")));
    const RawResponse r = c.Read();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.head.find("Content-Type: text/xml\r\n"), std::string::npos);
    EXPECT_EQ(ReturnOf(r.body), "pong");
  }
}

TEST_F(ZVServiceServerTest, ExpectContinueGetsTheInterimHeadBeforeTheBodyIsSent) {
  RawConnection c(endpoint.port);
  const std::string body = CallText("Ping");
  c.Send(std::string("POST /xmlrpc HTTP/1.1\r\nX-Zorvik-Token: ") + TestToken() +
         "\r\nExpect: 100-continue\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n");
  const RawResponse interim = c.Read();
  EXPECT_EQ(interim.status, 100);
  EXPECT_EQ(interim.head.rfind("HTTP/1.1 100 Continue\r\nServer: Zorvik DAV\r\n", 0), 0u) << interim.head;
  EXPECT_NE(interim.head.find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(interim.head.find("Content-Type"), std::string::npos);
  EXPECT_EQ(endpoint.target.calls.load(), 0);
  c.Send(body);
  EXPECT_EQ(ReturnOf(c.Read().body), "pong");
}

TEST_F(ZVServiceServerTest, CurlDeflatedChunkedAndExpectingBodies) {
  const std::string ping = CallText("Ping");
  const std::string token = TokenHeader();
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string body;
    std::string expected;  // a text the output holds
  };
  const Case cases[] = {
      {"deflate", {"-H", token, "-H", "Content-Encoding: deflate"}, DeflatedBody(ping), "<string>pong</string>"},
      {"chunked",
       {"-H", token, "-H", "Transfer-Encoding: chunked", "-H", "X-Expected-Entity-Length: 1"},
       ping,
       "<string>pong</string>"},
      {"chunked and deflated",
       {"-H", token, "-H", "Transfer-Encoding: chunked", "-H", "X-Expected-Entity-Length: 1", "-H",
        "Content-Encoding: deflate"},
       DeflatedBody(ping),
       "<string>pong</string>"},
      {"chunked without the expected length", {"-H", token, "-H", "Transfer-Encoding: chunked"}, ping,
       "HTTP/1.1 411 Length Required"},
      {"expect", {"-H", token, "-H", "Expect: 100-continue"}, ping, "HTTP/1.1 100 Continue"},
      {"without token", {"-H", "Expect: 100-continue"}, ping, "HTTP/1.1 403 _"},
  };
  for (const Case& c : cases) {
    const std::string out = Curl(c.extra, c.body);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << ": " << out;
  }
  // Every case with the token but the 411 was served; the others never
  // reached the dispatcher.
  EXPECT_EQ(endpoint.target.calls.load(), 4);
  const std::string expect = Curl({"-H", token, "-H", "Expect: 100-continue"}, ping);
  EXPECT_NE(expect.find("<string>pong</string>"), std::string::npos) << expect;
}

TEST_F(ZVServiceServerTest, ChunkedBodyInSmallPiecesKeepsTheConnection) {
  const std::string body = CallText("Ping");
  // Chunks of 7 bytes with an extension on the first head, every piece sent
  // apart so that chunk heads arrive cut.
  std::string chunked;
  for (size_t at = 0; at < body.size(); at += 7) {
    const std::string piece = body.substr(at, 7);
    char head[32];
    std::snprintf(head, sizeof head, at == 0 ? "%zx;name=value\r\n" : "%zx\r\n", piece.size());
    chunked += head + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  RawConnection c(endpoint.port);
  for (int round = 0; round < 2; ++round) {
    c.Send(std::string("POST /xmlrpc HTTP/1.1\r\nX-Zorvik-Token: ") + TestToken() +
           "\r\nTransfer-Encoding: chunked\r\nX-Expected-Entity-Length: 1\r\n\r\n");
    for (size_t at = 0; at < chunked.size(); at += 5) {
      c.Send(chunked.substr(at, 5));
      if (at % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const RawResponse r = c.Read();
    EXPECT_EQ(r.status, 200) << round;
    EXPECT_EQ(ReturnOf(r.body), "pong") << round;
  }
  // A chunked body the handler never reads is discarded; the connection
  // serves the next request.
  c.Send(std::string("POST /elsewhere HTTP/1.1\r\nX-Zorvik-Token: ") + TestToken() +
         "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(c.Read().status, 404);
  c.Send(PostRequest("/xmlrpc", body));
  EXPECT_EQ(ReturnOf(c.Read().body), "pong");
  EXPECT_EQ(endpoint.target.calls.load(), 3);
}

TEST_F(ZVServiceServerTest, CutOrBrokenDeflatedBodyGivesAFault) {
  const std::string deflated = DeflatedBody(CallText("Ping"));
  struct Case {
    std::string body;
    const char* fault;
  };
  const Case cases[] = {
      {deflated.substr(0, deflated.size() / 2), "fault 7"},
      {"not a deflate stream at all", "fault 78"},
  };
  for (const Case& c : cases) {
    RawConnection connection(endpoint.port);
    connection.Send(PostRequest("/xmlrpc", c.body, "Content-Encoding: deflate\r\n"));
    const RawResponse r = connection.Read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(ReturnOf(r.body), c.fault);
  }
  EXPECT_EQ(endpoint.target.calls.load(), 0);
}

TEST(ZVServiceServerBodies, ShortBodiesAndPipelinedRequestsTable) {
  // A body wait short enough that the short-body cases end at once.
  DAVServer::Waits waits = ShortWaits();
  waits.bodyReceiveMs = 150;
  ServiceEndpoint endpoint(waits);
  ZXRDispatcher::Limits limits;
  limits.maxRequestBytes = 1 << 20;
  endpoint.dispatcher.SetLimits(limits);
  std::string bomb = CallText("Ping");  // 4 MiB of attribute, a few KiB deflated
  bomb.insert(bomb.find("<params") + 7, " a=\"" + std::string(4 << 20, 'a') + "\"");
  const std::string ping = PostRequest("/xmlrpc", CallText("Ping"));
  const std::string pingBody = CallText("Ping");
  std::string chunkedPing = "POST /xmlrpc HTTP/1.1\r\nX-Zorvik-Token: " + std::string(TestToken()) +
                            "\r\nTransfer-Encoding: chunked\r\nX-Expected-Entity-Length: 1\r\n\r\n";
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", pingBody.size());
  chunkedPing += size + pingBody + "\r\n0\r\n\r\n";
  std::string shortPing = ping;
  shortPing.replace(shortPing.find("Content-Length: "), std::string("Content-Length: ").size(), "Content-Length: 9");
  struct Case {
    const char* name;
    std::string sent;          // all in one write
    std::vector<std::string> replies;  // "pong", "fault <code>" or "status <n>", in order
    int calls;                 // calls the target ran
  };
  const Case cases[] = {
      {"two calls in one packet", ping + ping, {"pong", "pong"}, 2},
      {"three calls, the middle one deflated", ping + PostRequest("/xmlrpc", DeflatedBody(pingBody),
                                                                  "Content-Encoding: deflate\r\n") + ping,
       {"pong", "pong", "pong"}, 3},
      {"a chunked call, then a plain one", chunkedPing + ping, {"pong", "pong"}, 2},
      {"a call, then one without the token", ping + PostRequest("/xmlrpc", pingBody, "", nullptr),
       {"pong", "status 403"}, 1},
      // A "9" before the length: far more than is sent. Refused after the
      // body wait, never run on what arrived.
      {"a body shorter than its length", shortPing, {"fault 7"}, 0},
      {"a deflated body inflating past the request limit",
       PostRequest("/xmlrpc", DeflatedBody(bomb), "Content-Encoding: deflate\r\n"), {"fault 37"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = endpoint.target.calls.load();
    RawConnection connection(endpoint.port);
    connection.Send(c.sent);
    for (const std::string& expected : c.replies) {
      const RawResponse r = connection.Read(ScaledMs(5000));
      ASSERT_TRUE(r.complete) << expected;
      EXPECT_EQ(r.status == 200 ? ReturnOf(r.body) : "status " + std::to_string(r.status), expected);
    }
    EXPECT_EQ(endpoint.target.calls.load() - before, c.calls);
  }
}

// A plain call of several mebibytes written at once (head and body in one
// stream, past the head's 1 MiB bound): read whole and answered, and the
// buffer it needed is given back.
TEST(ZVServiceServerBodies, APlainCallOfSeveralMebibytesIsAnswered) {
  ServiceEndpoint endpoint;
  std::string call = CallText("Ping");
  call.insert(call.find("<params") + 7, " a=\"" + std::string(3 << 20, 'a') + "\"");
  RawConnection caller(endpoint.port);
  caller.Send(PostRequest("/xmlrpc", call));
  EXPECT_TRUE(IsPong(caller.Read(ScaledMs(20000))));
  EXPECT_TRUE(WaitFor([&] { return endpoint.server.GetHeapHeld() == 0; }));
  caller.Send(PostRequest("/xmlrpc", CallText("Ping")));
  EXPECT_TRUE(IsPong(caller.Read()));
}

// Runs calls through a dispatcher and counts the body bytes its reader gave.
class CountingRequestHandler : public ZVServiceRequestHandler {
 public:
  CStr HandleCall(ZVServiceClient&, ZXRDispatcher::Reader reader, void* context) override {
    reader_ = reader;
    context_ = context;
    try {
      CStr reply = dispatcher.HandleRequestStream(&target, &CountingRequestHandler::Read, this);
      ended.store(true);
      return reply;
    } catch (...) {
      ended.store(true);
      throw;
    }
  }
  void OnCallerClosed(ZVServiceClient&) override {}

  ZXRDispatcher dispatcher;
  PingCallable target;
  std::atomic<int64_t> delivered{0};
  std::atomic<bool> ended{false};

 private:
  static bool Read(char* buffer, int32_t* count, int32_t maximum, void* context) {
    auto* self = static_cast<CountingRequestHandler*>(context);
    const bool more = self->reader_(buffer, count, maximum, self->context_);
    self->delivered.fetch_add(*count);
    return more;
  }
  ZXRDispatcher::Reader reader_ = nullptr;
  void* context_ = nullptr;
};

TEST(ZVServiceServerBodies, ACallWhoseCallerHasGoneStopsAtItsNextPiece) {
  CountingRequestHandler handler;
  ZVServiceServer server(&handler, CStr(TestToken()));
  server.SetWaits(ShortWaits());
  server.Open(0);
  // 48 MiB of call (under the request limit) in about 50 KiB deflated.
  const int64_t size = int64_t{48} << 20;
  std::string call = CallText("Ping");
  call.insert(call.find("<params") + 7, " a=\"" + std::string(static_cast<size_t>(size), 'a') + "\"");
  const std::string body = DeflatedBody(call);
  {
    RawConnection caller(server.GetListeningPort(0));
    caller.Send(PostRequest("/xmlrpc", body, "Content-Encoding: deflate\r\n"));
  }  // and gone before its answer
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(20000));
  while (!handler.ended.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(handler.ended.load());
  EXPECT_LT(handler.delivered.load(), size / 2);
  EXPECT_EQ(handler.target.calls.load(), 0);
  EXPECT_EQ(handler.dispatcher.GetMemoryBudget().GetHeld(), 0);
}

TEST_F(ZVServiceServerTest, RequestBodiesNeverReachTheTrace) {
  RecordingEventSink sink;
  TraceLevelScope level(5);
  ZXRMethodCall call("SetConfig");
  call.AddParam("config", "<settings password=\"Sw0rdfish-secret\"/>");
  call.Finish();
  RawConnection c(endpoint.port);
  c.Send(PostRequest("/xmlrpc", call.GetText().c_str()));
  EXPECT_EQ(c.Read().status, 200);
  c.Send("OPTIONS /after HTTP/1.1\r\n\r\n");  // the first request's lines are written by now
  EXPECT_EQ(c.Read().status, 403);
  bool sawRequestLine = false;
  for (const std::string& line : sink.lines()) {
    EXPECT_EQ(line.find("Sw0rdfish"), std::string::npos) << line;
    EXPECT_EQ(line.find(TestToken()), std::string::npos) << line;
    if (line.find("RIR: Got request: POST /xmlrpc HTTP/1.1") != std::string::npos) sawRequestLine = true;
  }
  EXPECT_TRUE(sawRequestLine);
}

TEST_F(ZVServiceServerTest, EndpointAnswersOnLoopbackOnly) {
  EXPECT_TRUE(RawConnection(endpoint.port, "127.0.0.1").Connected());
  EXPECT_FALSE(RawConnection(endpoint.port, "127.0.0.2").Connected());
}

}  // namespace
