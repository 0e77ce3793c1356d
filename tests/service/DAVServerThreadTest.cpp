// The HTTP server's threads: the worker pool's bound, Stop while connections
// wait, and handlers that throw.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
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

// Waits long enough that only the guest cap and the body's time bound an
// attacker here.
DAVServer::Waits PatientWaits() {
  DAVServer::Waits waits = ShortWaits();
  waits.requestIdleMs = 120000;
  waits.headDeadlineMs = 120000;
  waits.bodyReceiveMs = 120000;
  return waits;
}

// count connections that have each sent bytes.
std::vector<std::unique_ptr<RawConnection>> OpenSending(int port, int count, const std::string& bytes) {
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < count; ++i) {
    connections.push_back(std::make_unique<RawConnection>(port));
    connections.back()->Send(bytes);
  }
  return connections;
}

// Calls that stay in their handler until the target is released, one on
// each worker.
std::vector<std::unique_ptr<RawConnection>> HoldEveryWorker(ServiceEndpoint& endpoint) {
  endpoint.target.released.store(false);
  auto holders = OpenSending(endpoint.port, DAVServer::kMaxWorkers, PostRequest("/xmlrpc", CallText("Hold")));
  if (!Eventually([&] { return endpoint.target.holding.load() == DAVServer::kMaxWorkers; }, 20000)) {
    ADD_FAILURE() << endpoint.target.holding.load() << " calls held";
  }
  return holders;
}

TEST(DAVServerThreads, FiftyFirstRequestWaitsForAFreeWorker) {
  ServiceEndpoint endpoint(PatientWaits());
  auto holders = HoldEveryWorker(endpoint);
  RawConnection last(endpoint.port);
  last.Send(PostRequest("/xmlrpc", CallText("Ping")));
  EXPECT_TRUE(Eventually([&] { return endpoint.server.GetPendingCount() == 1; }));
  EXPECT_FALSE(last.Read(200).complete);
  EXPECT_EQ(endpoint.server.GetRunningWorkers(), DAVServer::kMaxWorkers);

  endpoint.target.released.store(true);  // the held calls end: a worker takes the waiting one
  EXPECT_TRUE(IsPong(last.Read()));
  for (auto& h : holders) EXPECT_TRUE(IsPong(h->Read()));
  EXPECT_LE(endpoint.server.GetPeakWorkers(), DAVServer::kMaxWorkers);
}

// Kept-alive connections that went idle after their answer hold no worker:
// fifty-five of them wait in the loop while a fresh caller is answered.
TEST(DAVServerThreads, IdleKeptConnectionsHoldNoWorker) {
  ServiceEndpoint endpoint(PatientWaits());
  constexpr int kKept = DAVServer::kMaxWorkers + 5;
  auto kept = OpenSending(endpoint.port, kKept, PostRequest("/xmlrpc", CallText("Ping")));
  for (auto& k : kept) ASSERT_TRUE(IsPong(k->Read()));
  ASSERT_TRUE(Eventually([&] { return endpoint.server.GetKeptCount() == kKept; }));
  EXPECT_EQ(endpoint.server.GetActiveCount(), 0);
  RawConnection fresh(endpoint.port);
  fresh.Send(PostRequest("/xmlrpc", CallText("Ping")));
  EXPECT_TRUE(IsPong(fresh.Read(ScaledMs(2000))));
  // Each kept one is served again on its own connection.
  for (auto& k : kept) {
    k->Send(PostRequest("/xmlrpc", CallText("Ping")));
    EXPECT_TRUE(IsPong(k->Read()));
  }
  EXPECT_LT(endpoint.server.GetPeakWorkers(), kKept);
}

TEST(DAVServerThreads, StopEndsIdleKeptConnectionsWithinOneReceiveWait) {
  ServiceEndpoint endpoint;
  RawConnection idle(endpoint.port);
  idle.Send(PostRequest("/xmlrpc", CallText("Ping")));
  ASSERT_EQ(idle.Read().status, 200);
  RawConnection silent(endpoint.port);  // connected, nothing sent
  ASSERT_TRUE(Eventually([&] { return endpoint.server.GetKeptCount() == 1 && endpoint.server.GetGuestCount() == 1; }));

  const auto start = std::chrono::steady_clock::now();
  endpoint.server.Stop();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The loop wakes at once; the bound leaves room for a loaded machine.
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
  // The kept connection waits in the loop for its next call.
  EXPECT_TRUE(Eventually([&] { return endpoint.server.GetKeptCount() == 1 && endpoint.server.GetActiveCount() == 0; }));
}

// A guest limit far below the program's, so that a few hundred connections
// show what thousands do to the program.
constexpr int32_t kTestGuestLimit = 16;

TEST(DAVServerThreads, TokenedCallerIsServedWhileSlowAndSilentGuestsHoldTheCap) {
  // Neither wait ends an attacker here: only the guest cap bounds them.
  DAVServer::Waits waits = ShortWaits();
  waits.requestIdleMs = 120000;
  waits.headDeadlineMs = 120000;
  ServiceEndpoint endpoint(waits);
  endpoint.server.SetMaxGuests(kTestGuestLimit);
  constexpr int kSlow = 60;
  constexpr int kSilent = 200;
  std::vector<std::unique_ptr<RawConnection>> attackers;
  for (int i = 0; i < kSlow + kSilent; ++i) {
    attackers.push_back(std::make_unique<RawConnection>(endpoint.port));
    if (i < kSlow) attackers.back()->Send("POST /xmlrpc HTTP/1.1\r\n");
  }
  DAVServer& server = endpoint.server;
  ASSERT_TRUE(Eventually(
      [&] {
        return server.GetDroppedGuests() + server.GetGuestCount() == kSlow + kSilent &&
               server.GetGuestCount() == kTestGuestLimit;
      },
      ScaledMs(20000)));
  EXPECT_LE(server.GetPendingCount(), kTestGuestLimit);
  // A dropped guest a worker was reading stays on the active list until that
  // worker sees its socket shut down; then only the cap remains.
  EXPECT_TRUE(Eventually([&] { return server.GetActiveCount() <= kTestGuestLimit; }));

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

  // Every guest dropped for a newer one was closed, and the server still
  // holds at most the cap.
  int closed = 0;
  for (auto& a : attackers) closed += a->ClosedByServer(50) ? 1 : 0;  // the open ones cost 50 ms each
  EXPECT_GE(closed, kSlow + kSilent - kTestGuestLimit);
  EXPECT_LE(server.GetGuestCount(), kTestGuestLimit);
  EXPECT_LE(server.GetPendingCount(), kTestGuestLimit);
}

TEST(DAVServerThreads, TokenedCallersWaitingForAWorkerAreNeverDropped) {
  ServiceEndpoint endpoint(PatientWaits());
  DAVServer& server = endpoint.server;
  server.SetMaxGuests(kTestGuestLimit);
  auto holders = HoldEveryWorker(endpoint);
  constexpr int kCallers = 40;
  auto callers = OpenSending(endpoint.port, kCallers, PostRequest("/xmlrpc", CallText("Ping")));
  ASSERT_TRUE(Eventually([&] { return server.GetPendingCount() + server.GetDroppedGuests() == kCallers; }));
  EXPECT_EQ(server.GetDroppedGuests(), 0);
  EXPECT_EQ(server.GetGuestCount(), 0);
  endpoint.target.released.store(true);
  for (int i = 0; i < kCallers; ++i) EXPECT_TRUE(IsPong(callers[static_cast<size_t>(i)]->Read())) << i;
}

TEST(DAVServerThreads, FortyTokenedPingsAtOnceAreAllAnswered) {
  ServiceEndpoint endpoint(PatientWaits());
  constexpr int kCallers = 40;
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&] {
        RawConnection c(endpoint.port);
        c.Send(PostRequest("/xmlrpc", CallText("Ping")));
        if (IsPong(c.Read(ScaledMs(10000)))) answered.fetch_add(1);
      });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(answered.load(), kCallers) << "round " << round;
  }
  EXPECT_EQ(endpoint.server.GetDroppedGuests(), 0);
}

TEST(DAVServerThreads, TokenedCallerIsAnsweredWhileReconnectingGuestsChurnTheCap) {
  ServiceEndpoint endpoint(PatientWaits());
  DAVServer& server = endpoint.server;
  server.SetMaxGuests(kTestGuestLimit);
  auto holders = HoldEveryWorker(endpoint);
  // Forty slow guests that never finish their head, then twenty silent ones
  // that come back whenever they are dropped.
  auto slow = OpenSending(endpoint.port, 40, "POST /xmlrpc HTTP/1.1\r\n");
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int round = 0; round < 20000 && !stop.load(); ++round) {
      for (auto& c : slow) c->Send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  ReconnectingSilentGuests silent(endpoint.port, 20);

  // The caller waits for a worker while the silent guests churn through
  // the cap far more often than it holds guests.
  RawConnection caller(endpoint.port);
  caller.Send(PostRequest("/xmlrpc", CallText("Ping")));
  const int64_t droppedBefore = server.GetDroppedGuests();
  EXPECT_TRUE(Eventually([&] { return server.GetDroppedGuests() >= droppedBefore + 4 * kTestGuestLimit; },
                         ScaledMs(20000)));
  endpoint.target.released.store(true);
  EXPECT_TRUE(IsPong(caller.Read(ScaledMs(10000))));

  // With free workers too, callers keep being answered during the attack.
  for (int i = 0; i < 5; ++i) {
    RawConnection next(endpoint.port);
    next.Send(PostRequest("/xmlrpc", CallText("Ping")));
    EXPECT_TRUE(IsPong(next.Read(ScaledMs(10000)))) << i;
  }
  EXPECT_GT(silent.Reconnects(), 0);
  stop.store(true);
  trickle.join();
}

TEST(DAVServerThreads, PingIsAnsweredWhileFiftyFiveSlowBodiesTrickle) {
  std::atomic<int64_t> now{0};
  DAVServer::Waits waits = PatientWaits();
  waits.bodyGraceMs = 1000;
  waits.bodyMinBytesPerSecond = 100;
  waits.bodyDeadlineMs = 30000;
  ServiceEndpoint endpoint(waits, [&] { return now.load(); });
  DAVServer& server = endpoint.server;
  constexpr int kSlow = DAVServer::kMaxWorkers + 5;
  const std::string head = "POST /xmlrpc HTTP/1.1\r\nContent-Type: text/xml\r\nX-Zorvik-Token: " +
                           std::string(TestToken()) + "\r\nContent-Length: 100000\r\n\r\n<";
  auto slow = OpenSending(endpoint.port, kSlow, head);
  // Their heads are read (no longer guests); the loop waits for their
  // bodies, no worker does.
  ASSERT_TRUE(Eventually([&] { return server.GetBodyCount() == kSlow && server.GetGuestCount() == 0; }));
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int round = 0; round < 20000 && !stop.load(); ++round) {
      for (auto& c : slow) c->Send("a");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  EXPECT_EQ(server.GetActiveCount(), 0);
  RawConnection caller(endpoint.port);
  caller.Send(PostRequest("/xmlrpc", CallText("Ping")));
  EXPECT_TRUE(IsPong(caller.Read(ScaledMs(2000))));
  // Their time runs out: the clock moves far faster than a byte each 10 ms
  // earns them.
  std::thread ticks([&] {
    for (int i = 0; i < 20000 && !stop.load(); ++i) {
      now.fetch_add(waits.bodyDeadlineMs / 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_TRUE(Eventually([&] { return server.GetBodyCount() == 0; }));
  stop.store(true);
  trickle.join();
  ticks.join();
  // Each slow caller was refused with the reason, its connection closed.
  for (auto& c : slow) {
    const RawResponse r = c->Read(ScaledMs(5000));
    EXPECT_NE(r.body.find("Incomplete incoming data stream"), std::string::npos) << r.body.substr(0, 300);
    EXPECT_TRUE(c->ClosedByServer());
  }
  EXPECT_EQ(endpoint.target.calls.load(), 1);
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
  // Past the limit only by small calls' first bytes.
  EXPECT_LE(budget.GetPeak(), budget.GetCeiling());
  EXPECT_GT(budget.GetPeak(), 3 << 20);
  EXPECT_EQ(budget.GetHeld(), 0);
  // The memory is back: a call alone is answered.
  RawConnection alone(endpoint.port);
  alone.Send(request);
  EXPECT_NE(alone.Read(ScaledMs(30000)).body.find("pong"), std::string::npos);
}

}  // namespace
