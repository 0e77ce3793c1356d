// The HTTP server's threads: the worker pool's bound, Stop while connections
// wait, and handlers that throw.
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "service/DAVClient.h"
#include "service/DAVServer.h"
#include "tests/service/DAVTestSupport.h"
#include "support/TestTimeScale.h"

namespace {

// Waits up to limitMs for condition; true when it held.
template <class F>
bool Eventually(F condition, int limitMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::milliseconds(limitMs));
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// POST "/zv" throws a ZVException, "/std" a standard exception, "/int" an
// int; any other path answers "pong".
class ThrowingClient : public DAVClient {
 protected:
  void OnPOST() override {
    const std::string& path = GetPath();
    if (path == "/zv") ZV_THROW(xAssertFailed, "%s", "handler failed");
    if (path == "/std") throw std::runtime_error("handler failed");
    if (path == "/int") throw 7;
    SendResponse(200, "text/plain", "pong", -1, nullptr, 0, 0);
  }
};

class ThrowingServer : public DAVServer {
 public:
  ~ThrowingServer() override { Stop(); }

 protected:
  DAVClient* NewClient() override { return new ThrowingClient(); }
};

std::string Post(const char* path) { return std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n"; }

TEST(DAVServerThreads, FiftyFirstClientWaitsForAFreeWorker) {
  // The kept connections must outlast opening all fifty, which takes
  // seconds under ThreadSanitizer on a loaded machine; the short idle wait
  // would end the first ones before the last opens.
  DAVServer::Waits waits = ShortWaits();
  waits.requestIdleMs = 120000;
  ServiceEndpoint endpoint(waits);
  const std::string ping = PostRequest("/xmlrpc", CallText("Ping"));
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < DAVServer::kMaxWorkers; ++i) {
    clients.push_back(std::make_unique<RawConnection>(endpoint.port));
    clients.back()->Send(ping);
    ASSERT_EQ(clients.back()->Read().status, 200) << i;
  }
  // Fifty kept connections hold fifty workers.
  RawConnection last(endpoint.port);
  last.Send(ping);
  EXPECT_TRUE(Eventually([&] { return endpoint.server.GetPendingCount() == 1; }));
  EXPECT_FALSE(last.Read(200).complete);
  EXPECT_EQ(endpoint.server.GetRunningWorkers(), DAVServer::kMaxWorkers);

  clients.front().reset();  // one client leaves: its worker takes the waiting one
  const RawResponse r = last.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("pong"), std::string::npos);
  EXPECT_LE(endpoint.server.GetPeakWorkers(), DAVServer::kMaxWorkers);
  EXPECT_EQ(endpoint.server.GetRunningWorkers(), DAVServer::kMaxWorkers);
}

TEST(DAVServerThreads, StopEndsIdleKeptConnectionsWithinOneReceiveWait) {
  ServiceEndpoint endpoint;
  RawConnection idle(endpoint.port);
  idle.Send(PostRequest("/xmlrpc", CallText("Ping")));
  ASSERT_EQ(idle.Read().status, 200);
  RawConnection silent(endpoint.port);  // connected, nothing sent
  ASSERT_TRUE(Eventually([&] { return endpoint.server.GetActiveCount() == 2; }));

  const auto start = std::chrono::steady_clock::now();
  endpoint.server.Stop();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The receive wait is 20 ms here (1 s in the program); the bound leaves
  // room for a loaded machine.
  EXPECT_LT(took.count(), 1500);
  EXPECT_TRUE(idle.ClosedByServer(1000));
  EXPECT_TRUE(silent.ClosedByServer(1000));
  EXPECT_EQ(endpoint.server.GetActiveCount(), 0);
  EXPECT_FALSE(RawConnection(endpoint.port).Connected());
}

TEST(DAVServerThreads, ThrowingHandlersCloseOnlyTheirConnection) {
  ThrowingServer server;
  server.SetWaits(ShortWaits());
  server.Listen("127.0.0.1", 0);
  server.StartThreads();
  const int port = server.GetListeningPort(0);
  const char* failing[] = {"/zv", "/std", "/int"};
  // Sixty failing calls, ten connections at a time.
  for (int batch = 0; batch < 6; ++batch) {
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 10; ++i) {
      clients.push_back(std::make_unique<RawConnection>(port));
      clients.back()->Send(Post(failing[(batch * 10 + i) % 3]));
    }
    for (auto& c : clients) {
      EXPECT_TRUE(c->ClosedByServer());
      EXPECT_FALSE(c->Read(10).complete);
    }
  }
  EXPECT_TRUE(Eventually([&] { return server.GetActiveCount() == 0 && server.GetPendingCount() == 0; }));
  RawConnection ping(port);
  ping.Send(Post("/ping"));
  EXPECT_EQ(ping.Read().body, "pong");
  EXPECT_LE(server.GetPeakWorkers(), DAVServer::kMaxWorkers);
  EXPECT_GE(server.GetRunningWorkers(), 1);
}

TEST(DAVServerThreads, ServiceHandlerFailuresDoNotStopTheEndpoint) {
  ServiceEndpoint endpoint;
  for (int i = 0; i < 20; ++i) {
    RawConnection c(endpoint.port);
    c.Send(PostRequest("/xmlrpc", CallText(i % 2 == 0 ? "Crash" : "Fail")));
    if (i % 2 == 0) {
      EXPECT_TRUE(c.ClosedByServer());  // not a ZVException: the connection ends
    } else {
      EXPECT_NE(c.Read().body.find("<fault>"), std::string::npos);  // a ZVException: a fault
    }
  }
  RawConnection c(endpoint.port);
  c.Send(PostRequest("/xmlrpc", CallText("Ping")));
  EXPECT_NE(c.Read().body.find("pong"), std::string::npos);
  EXPECT_TRUE(Eventually([&] { return endpoint.server.GetActiveCount() == 1; }));
}

TEST(DAVServerThreads, TokenedCallerIsServedWhileSlowAndSilentGuestsHoldTheCap) {
  // Neither wait ends an attacker here: only the guest cap bounds them.
  DAVServer::Waits waits = ShortWaits();
  waits.requestIdleMs = 120000;
  waits.headDeadlineMs = 120000;
  ServiceEndpoint endpoint(waits);
  constexpr int kSlow = 60;
  constexpr int kSilent = 200;
  std::vector<std::unique_ptr<RawConnection>> attackers;
  for (int i = 0; i < kSlow + kSilent; ++i) {
    attackers.push_back(std::make_unique<RawConnection>(endpoint.port));
    if (i < kSlow) attackers.back()->Send("POST /xmlrpc HTTP/1.1\r\n");
  }
  DAVServer& server = endpoint.server;
  ASSERT_TRUE(Eventually([&] { return server.GetDroppedGuests() + server.GetGuestCount() == kSlow + kSilent; },
                         ScaledMs(20000)));
  EXPECT_EQ(server.GetGuestCount(), DAVServer::kMaxGuests);
  EXPECT_LE(server.GetPendingCount(), DAVServer::kMaxGuests);
  // A dropped guest a worker was reading stays on the active list until that
  // worker sees its socket shut down; then only the cap remains.
  EXPECT_TRUE(Eventually([&] { return server.GetActiveCount() <= DAVServer::kMaxGuests; }));

  // The slow ones go on sending a byte at a time while a caller with the
  // token pings.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int round = 0; round < 500 && !stop.load(); ++round) {
      for (int i = 0; i < kSlow; ++i) attackers[static_cast<size_t>(i)]->Send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  RawConnection caller(endpoint.port);
  caller.Send(PostRequest("/xmlrpc", CallText("Ping")));
  const RawResponse r = caller.Read(ScaledMs(2000));
  stop.store(true);
  trickle.join();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("pong"), std::string::npos);

  // Every guest dropped for a newer one was closed, the caller's own
  // arrival dropped one more, and the server still holds at most the cap.
  int closed = 0;
  for (auto& a : attackers) closed += a->ClosedByServer(50) ? 1 : 0;  // the open ones cost 50 ms each
  EXPECT_GE(closed, kSlow + kSilent - DAVServer::kMaxGuests + 1);
  EXPECT_LE(server.GetGuestCount(), DAVServer::kMaxGuests);
  EXPECT_LE(server.GetPendingCount(), DAVServer::kMaxGuests);
}

std::string DeflatedBody(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
            Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

TEST(DAVServerThreads, SixteenInflatingCallsAtOnceStayWithinTheMemoryCap) {
  ServiceEndpoint endpoint;
  ZXRDispatcher::Limits limits;
  limits.maxRequestBytes = 8 << 20;
  limits.maxHeldBytes = 24 << 20;
  endpoint.dispatcher.SetLimits(limits);
  // Each call is a Ping carrying 3 MiB of attribute in a few KiB deflated:
  // a body and a document of that size.
  std::string call = CallText("Ping");
  call.insert(call.find("<params") + 7, " a=\"" + std::string(3 << 20, 'a') + "\"");
  const std::string request = PostRequest("/xmlrpc", DeflatedBody(call), "Content-Encoding: deflate\r\n");
  constexpr int kCalls = 16;
  std::vector<std::string> replies(kCalls);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] {
      RawConnection c(endpoint.port);
      c.Send(request);
      replies[static_cast<size_t>(i)] = c.Read(ScaledMs(30000)).body;
    });
  }
  for (std::thread& t : callers) t.join();
  for (const std::string& reply : replies) {
    // Answered, or refused with the reason: never left without an answer.
    const bool answered = reply.find("pong") != std::string::npos;
    const bool refused = reply.find("the calls in progress hold the most memory") != std::string::npos;
    EXPECT_TRUE(answered || refused) << reply.substr(0, 300);
  }
  const ZorvikMemoryBudget& budget = endpoint.dispatcher.GetMemoryBudget();
  EXPECT_LE(budget.GetPeak(), limits.maxHeldBytes);
  EXPECT_GT(budget.GetPeak(), 3 << 20);
  EXPECT_EQ(budget.GetHeld(), 0);
  // The memory is back: a call alone is answered.
  RawConnection alone(endpoint.port);
  alone.Send(request);
  EXPECT_NE(alone.Read(ScaledMs(30000)).body.find("pong"), std::string::npos);
}

}  // namespace
