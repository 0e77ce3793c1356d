// The HTTP server's request handling over raw sockets: request lines, heads,
// limits, the WebDAV answers of the base connection and how responses are
// written.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "service/DAVClient.h"
#include "service/DAVServer.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/ThreadWaits.h"
#include "tests/service/DAVTestSupport.h"

namespace {

// What the recording connection saw of its last GET.
struct Seen {
  std::mutex lock;
  std::string path;
  std::string query;
  int version = 0;
  std::vector<std::string> writes;  // every socket write of the connection
};

class RecordingClient : public DAVClient {
 public:
  explicit RecordingClient(Seen& seen) : seen_(seen) {}

 protected:
  void OnGET() override {
    {
      std::lock_guard<std::mutex> hold(seen_.lock);
      seen_.path = GetPath();
      seen_.query = GetQuery();
      seen_.version = GetVersion();
    }
    if (GetPath() == "/large") {
      const std::string body(20000, 'L');
      SendResponse(200, "text/plain", body.c_str(), static_cast<int64_t>(body.size()), nullptr, 0, 0);
      return;
    }
    SendResponse(200, "text/plain", "seen", -1, nullptr, 0, 0);
  }
  void SendRaw(const char* bytes, size_t length, int32_t timeoutMs) override {
    {
      std::lock_guard<std::mutex> hold(seen_.lock);
      seen_.writes.emplace_back(bytes, length);
    }
    DAVClient::SendRaw(bytes, length, timeoutMs);
  }

 private:
  Seen& seen_;
};

class RecordingServer : public DAVServer {
 public:
  explicit RecordingServer(Seen& seen) : seen_(seen) {}
  ~RecordingServer() override { Stop(); }

 protected:
  DAVClient* NewClient() override { return new RecordingClient(seen_); }

 private:
  Seen& seen_;
};

class DAVServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetWaits(ShortWaits());
    server.Listen("127.0.0.1", 0);
    server.StartThreads();
    port = server.GetListeningPort(0);
  }

  RawResponse Ask(const std::string& request) {
    RawConnection c(port);
    c.Send(request);
    return c.Read();
  }

  Seen seen;
  RecordingServer server{seen};
  int port = 0;
};

TEST_F(DAVServerTest, RequestLineTable) {
  struct Case {
    std::string request;
    int status;
    std::string body;  // expected body, or empty for "seen"
  };
  const std::string longPath = "/" + std::string(51199, 'p');
  const Case cases[] = {
      {"GET a/b HTTP/1.1\r\n\r\n", 500, "Invalid Request: Path does not start with / (a/b HTTP/1.1)"},
      {"GET /" + std::string(51200, 'p') + " HTTP/1.1\r\n\r\n", 500,
       "Invalid Request: Path too long (51201) 51200 max path length"},
      {"GET\r\n\r\n", 500, "Invalid Request: End of path not found"},
      {"GET / HTTP/1.1\r\nNoColonHere\r\n\r\n", 500, "Invalid Request: Invalid HTTP header: NoColonHere"},
      {"GET / HTTP/1.1\r\nContent-Length: 5368709121\r\n\r\n", 500, "Invalid content length"},
      {"GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 500, "Invalid content length"},
      // PUT reads no body first: the largest length is accepted and the
      // handler answers.
      {"PUT / HTTP/1.1\r\nContent-Length: 5368709120\r\n\r\n", 405, ""},
      {"BREW / HTTP/1.1\r\n\r\n", 405, "Unknown request method"},
      {"DELETE / HTTP/1.1\r\n\r\n", 405, ""},
      {"UNLOCK / HTTP/1.1\r\n\r\n", 204, ""},
      {"PROPPATCH / HTTP/1.1\r\n\r\n", 200, ""},
      {"GET " + longPath + " HTTP/1.1\r\nEmpty:\r\n\r\n", 200, "seen"},
  };
  for (const Case& c : cases) {
    const RawResponse r = Ask(c.request);
    EXPECT_EQ(r.status, c.status) << c.request.substr(0, 60);
    EXPECT_EQ(r.body, c.body) << c.request.substr(0, 60);
  }
}

TEST_F(DAVServerTest, PathIsNormalisedAndQuerySplit) {
  struct Case {
    const char* line;
    const char* path;
    const char* query;
    int version;
  };
  const Case cases[] = {
      {"GET /a//b///c?x=1 HTTP/1.1", "/a/b/c", "x=1", 11},
      {"GET /a%20b+c%2Fd HTTP/1.1", "/a b+c/d", "", 11},
      {"GET /x%4 http/1.1", "/x%4", "", 11},
      {"GET /v HTTP/1.0", "/v", "", 10},
  };
  for (const Case& c : cases) {
    const RawResponse r = Ask(std::string(c.line) + "\r\nHost: h\r\n\r\n");
    ASSERT_EQ(r.status, 200) << c.line;
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.path, c.path) << c.line;
    EXPECT_EQ(seen.query, c.query) << c.line;
    EXPECT_EQ(seen.version, c.version) << c.line;
  }
}

TEST_F(DAVServerTest, KeepAliveFollowsVersionAndConnectionHeader) {
  struct Case {
    const char* request;
    bool kept;
  };
  const Case cases[] = {
      {"GET /a HTTP/1.1\r\n\r\n", true},
      {"GET /a HTTP/1.1\r\nConnection: Close\r\n\r\n", false},
      {"GET /a\r\n\r\n", false},  // no version: HTTP/1.0
      {"GET /a HTTP/1.0\r\n\r\n", false},
      {"GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    RawConnection connection(port);
    connection.Send(c.request);
    EXPECT_EQ(connection.Read().status, 200) << c.request;
    if (c.kept) {
      connection.Send("GET /second HTTP/1.1\r\n\r\n");
      EXPECT_EQ(connection.Read().status, 200) << c.request;
    } else {
      EXPECT_TRUE(connection.ClosedByServer()) << c.request;
    }
  }
}

TEST_F(DAVServerTest, ResponseHeadLeavesInOneWriteWithASmallBody) {
  const RawResponse small = Ask("GET /h HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(small.complete);
  const RawResponse large = Ask("GET /large HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(large.complete);
  EXPECT_EQ(large.body.size(), 20000u);
  std::lock_guard<std::mutex> hold(seen.lock);
  ASSERT_EQ(seen.writes.size(), 3u);
  const std::string& head = seen.writes[0];
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\nServer: Zorvik DAV\r\nDate: ", 0), 0u) << head;
  EXPECT_NE(head.find(" GMT\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nseen"), std::string::npos) << head;
  // A large body follows its head in a second write.
  EXPECT_EQ(seen.writes[1].substr(seen.writes[1].size() - 4), "\r\n\r\n");
  EXPECT_EQ(seen.writes[2], std::string(20000, 'L'));
}

TEST_F(DAVServerTest, ReasonPhrases) {
  EXPECT_STREQ(DAVClient::ReasonPhrase(100), "Continue");
  EXPECT_STREQ(DAVClient::ReasonPhrase(207), "Multi-Status");
  EXPECT_STREQ(DAVClient::ReasonPhrase(408), "Request Time-out");
  EXPECT_STREQ(DAVClient::ReasonPhrase(416), "Requested range not satisfiable");
  EXPECT_STREQ(DAVClient::ReasonPhrase(403), "_");
  EXPECT_STREQ(DAVClient::ReasonPhrase(599), "_");
}

TEST_F(DAVServerTest, OptionsAndLockAnswerTheWebDAVDefaults) {
  const RawResponse options = Ask("OPTIONS / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(options.status, 200);
  EXPECT_NE(options.head.find("Content-Type: text/html\r\nContent-Length: 0\r\nMS-Author-Via: DAV\r\n"
                              "DASL: <DAV:sql>\r\nDAV: 1, 2\r\nPublic: OPTIONS, TRACE,"),
            std::string::npos)
      << options.head;

  const std::string lockBody =
      "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:shared/></D:lockscope>"
      "<D:locktype><D:write/></D:locktype><D:owner><D:href>mailto:a&amp;b</D:href></D:owner></D:lockinfo>";
  const RawResponse lock = Ask("LOCK /f HTTP/1.1\r\nTimeout: Second-60\r\nContent-Length: " +
                               std::to_string(lockBody.size()) + "\r\n\r\n" + lockBody);
  EXPECT_EQ(lock.status, 200);
  EXPECT_NE(lock.head.find("Content-Type: text/xml; charset=\"utf-8\""), std::string::npos);
  EXPECT_NE(lock.head.find("Lock-Token: <opaquelocktoken:e71d4fae-5dec-22d6-fea5-00a0"), std::string::npos);
  EXPECT_NE(lock.body.find("<a:lockscope><a:shared/></a:lockscope><a:depth>Infinity</a:depth>"
                           "<a:owner><a:href>mailto:a&amp;b</a:href></a:owner><a:timeout>Second-60</a:timeout>"),
            std::string::npos)
      << lock.body;

  const RawResponse bare = Ask("LOCK /f HTTP/1.1\r\nDepth: 0\r\n\r\n");
  EXPECT_NE(bare.body.find("<a:locktype><a:write/></a:locktype><a:lockscope><a:exclusive/></a:lockscope>"
                           "<a:depth>0</a:depth><a:owner><a:href>http://"),
            std::string::npos)
      << bare.body;
  // Every lock gets a token of its own.
  const auto token = [](const RawResponse& r) { return r.head.substr(r.head.find("Lock-Token:")); };
  EXPECT_NE(token(lock), token(bare));
}

TEST_F(DAVServerTest, HeadLargerThanOneMebibyteClosesTheConnection) {
  RawConnection c(port);
  // Past the buffer's largest size (about 1.4 MB after its last growth);
  // closed by the limit, well before the idle wait of 3 s.
  c.Send("GET / HTTP/1.1\r\nX-Big: " + std::string(1500000, 'b'));
  EXPECT_TRUE(c.ClosedByServer(2000));
  EXPECT_FALSE(c.Read(100).complete);
}

TEST_F(DAVServerTest, SilentConnectionEndsAfterTheIdleLimit) {
  DAVServer::Waits waits = ShortWaits();
  waits.requestIdleMs = 100;
  RecordingServer quick(seen);
  quick.SetWaits(waits);
  quick.Listen("127.0.0.1", 0);
  quick.StartThreads();
  RawConnection c(quick.GetListeningPort(0));
  c.Send("GET /a HTTP/1.1\r\n");  // an unfinished head
  EXPECT_TRUE(c.ClosedByServer(3000));
}

TEST_F(DAVServerTest, SlowHeadIsAnswered408AtItsDeadline) {
  DAVServer::Waits waits = ShortWaits();
  waits.headDeadlineMs = 200;  // the idle limit (3 s) never passes between two bytes
  RecordingServer quick(seen);
  quick.SetWaits(waits);
  quick.Listen("127.0.0.1", 0);
  quick.StartThreads();
  RawConnection c(quick.GetListeningPort(0));
  c.Send("POST /xmlrpc HTTP/1.1\r\n");
  RawResponse r;
  // One byte each 20 ms, never the end of the head: only the deadline ends it.
  for (int i = 0; i < 1000 && !r.complete; ++i) {
    c.Send("X");
    r = c.Read(20);
  }
  EXPECT_EQ(r.status, 408);
  EXPECT_TRUE(c.ClosedByServer());
  EXPECT_EQ(quick.GetGuestCount(), 0);
}

TEST(DAVServerBodyTime, SlowOrEndlessBodiesAreRefusedOnTheServerClock) {
  std::atomic<int64_t> now{0};
  DAVServer::Waits waits = ShortWaits();
  waits.bodyReceiveMs = 120000;  // only the body's time ends these
  waits.bodyGraceMs = 1000;
  waits.bodyMinBytesPerSecond = 100;
  waits.bodyDeadlineMs = 30000;
  ServiceEndpoint endpoint(waits, [&] { return now.load(); });
  const std::string head = "POST /xmlrpc HTTP/1.1\r\nContent-Type: text/xml\r\nX-Zorvik-Token: " +
                           std::string(TestToken()) + "\r\nContent-Length: 100000\r\n\r\n";
  struct Case {
    const char* what;
    size_t bodyBytes;  // sent with the head
    int64_t clockMoves;
    bool refused;
  };
  const Case cases[] = {
      {"nothing after its grace", 0, 1001, true},
      {"nothing within its grace", 0, 999, false},
      {"10 bytes earn 100 ms more", 10, 1099, false},
      {"a fast body past the deadline", 10000, 30001, true},
  };
  for (const Case& c : cases) {
    // The previous case's connection is gone.
    ASSERT_TRUE(WaitFor([&] {
      return endpoint.server.GetActiveCount() == 0 && endpoint.server.GetBodyCount() == 0;
    })) << c.what;
    now.store(0);
    RawConnection caller(endpoint.port);
    caller.Send(head + (c.bodyBytes > 0 ? "<" + std::string(c.bodyBytes - 1, 'a') : std::string()));
    // Its head was read (the body's time runs) once its body is awaited.
    ASSERT_TRUE(WaitFor([&] {
      return endpoint.server.GetBodyCount() == 1 && endpoint.server.GetGuestCount() == 0;
    })) << c.what;
    now.store(c.clockMoves);
    if (c.refused) {
      // Time the handler spends on what came is not the caller's: should the
      // move have fallen there, the clock goes on a millisecond at a time.
      std::atomic<bool> answered{false};
      std::thread ticks([&] {
        for (int i = 0; i < 20000 && !answered.load(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          now.fetch_add(1);
        }
      });
      const RawResponse r = caller.Read();
      answered.store(true);
      ticks.join();
      EXPECT_NE(r.body.find("Incomplete incoming data stream"), std::string::npos) << c.what;
    } else {
      // Still read: its connection stays open until the caller leaves.
      EXPECT_FALSE(caller.ClosedByServer(100)) << c.what;
    }
  }
}

TEST_F(DAVServerTest, MalformedAndHugeRequestsAddOnlyBoundedTraceLines) {
  RecordingEventSink sink;
  TraceLevelScope level(5);
  const std::string huge(600000, 'a');
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"GET /" + huge + " HTTP/1.1\r\n\r\n", 500},               // path too long
      {"GET " + huge + " HTTP/1.1\r\n\r\n", 500},                // no leading slash
      {"GET / HTTP/1.1\r\n" + huge + "\r\n\r\n", 500},         // header without a colon
      {"GET /" + std::string(40000, 'p') + " HTTP/1.1\r\n\r\n", 200},  // long but valid
  };
  for (const Case& c : cases) {
    const RawResponse r = Ask(c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_LT(r.body.size(), 1000u);
  }
  ASSERT_FALSE(sink.lines().empty());
  for (const std::string& line : sink.lines()) EXPECT_LT(line.size(), 2000u) << line.substr(0, 300);
  for (const auto& report : sink.reports()) EXPECT_LT(report.message.size() + report.details.size(), 2000u);
}

TEST(DAVServerListen, LimitsAndFailures) {
  DAVServer server;
  for (int i = 0; i < DAVServer::kMaxListeners; ++i) server.Listen("127.0.0.1", 0);
  const ZVException sixth = CaughtFrom([&] { server.Listen("127.0.0.1", 0); });
  EXPECT_EQ(sixth.GetCode(), 3);
  EXPECT_STREQ(sixth.GetErrorDetails().c_str(), "Socket limit reached (5)");

  DAVServer other;
  const int busy = server.GetListeningPort(0);
  const ZVException taken = CaughtFrom([&] { other.Listen("127.0.0.1", busy); });
  EXPECT_EQ(taken.GetCode(), 45);
  EXPECT_EQ(std::string(taken.GetErrorDetails().c_str()),
            "Bind failed on 127.0.0.1:" + std::to_string(busy) + ": " + std::to_string(EADDRINUSE));
  // A server that never started stops harmlessly, and the failed Listen left
  // nothing behind.
  EXPECT_EQ(other.GetListeningCount(), 0);
  other.Stop();
  server.Stop();
  EXPECT_EQ(server.GetListeningCount(), 0);
}

}  // namespace
