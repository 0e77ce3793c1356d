// The local endpoint under floods a local user can make without the token:
// thousands of silent connections, and calls that inflate to a large share
// of the memory budget.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ZorvikMemoryBudget.h"
#include "service/DAVServer.h"
#include "support/ThreadWaits.h"
#include "tests/service/DAVTestSupport.h"

namespace {

// Waits long enough that only the guest limit bounds the silent ones here.
DAVServer::Waits FloodWaits() {
  DAVServer::Waits waits = ShortWaits();
  waits.requestIdleMs = 120000;
  waits.headDeadlineMs = 120000;
  waits.bodyReceiveMs = 120000;
  return waits;
}

// Thousands of connections that never send and come back whenever they are
// dropped, as any local user can hold them: the server takes them as fast as
// they come and closes the longest silent, so a caller with the token is
// neither refused by a full backlog nor queued behind them.
TEST(DAVServerFlood, TokenedPingIsAnsweredPromptlyWhileThousandsOfSilentConnectionsChurn) {
  constexpr int kSilent = 4500;
  // The attackers' sockets, the server's side of those it holds, and room.
  const DescriptorAllowance descriptors(kSilent + DAVServer::kMaxGuests + DAVServer::kYoungGuestAllowance +
                                        DAVServer::kAcceptBatch + DAVServer::kShownGuestCeiling +
                                        DAVServer::kMaxWorkers + 1024);
  if (!descriptors.Granted()) GTEST_SKIP() << "the descriptor limit does not allow " << kSilent << " connections";
  ServiceEndpoint endpoint(FloodWaits());
  DAVServer& server = endpoint.server;
  ReconnectingSilentGuests silent(endpoint.port, kSilent);
  // Every silent connection has been taken, and the server drops them.
  ASSERT_TRUE(WaitFor([&] { return server.GetDroppedGuests() >= kSilent; }, std::chrono::seconds(60)))
      << server.GetDroppedGuests() << " dropped";
  // Within a second in the program as built for release; a sanitizer
  // build runs the accept loop about three times slower, hence two.
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    RawConnection caller(endpoint.port);
    caller.Send(PostRequest("/xmlrpc", CallText("Ping")));
    EXPECT_TRUE(IsPong(caller.Read(2000))) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - start, ScaledLimit(std::chrono::seconds(2))) << i;
  }
  EXPECT_GT(silent.Reconnects(), kSilent);
  // The limit, the young ones spared beyond it, and one batch not yet judged.
  EXPECT_LE(server.GetGuestCount(),
            DAVServer::kMaxGuests + DAVServer::kYoungGuestAllowance + DAVServer::kAcceptBatch);
}

// A burst of callers with the token that each wait 250 ms between their
// connect and their request (a loaded machine): every one is answered.
TEST(DAVServerFlood, ABurstOfCallersThatWaitBeforeSendingIsAllAnswered) {
  constexpr int kCallers = 400;
  const DescriptorAllowance descriptors(2 * kCallers + 1024);
  if (!descriptors.Granted()) GTEST_SKIP() << "the descriptor limit does not allow " << kCallers << " connections";
  ServiceEndpoint endpoint(FloodWaits());
  std::vector<std::unique_ptr<RawConnection>> callers;
  for (int i = 0; i < kCallers; ++i) callers.push_back(std::make_unique<RawConnection>(endpoint.port));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // Each caller closes after its answer, so the workers go on to the next.
  for (auto& c : callers) c->Send(PostRequest("/xmlrpc", CallText("Ping"), "Connection: close\r\n"));
  int answered = 0;
  for (auto& c : callers) answered += IsPong(c->Read(ScaledMs(20000))) ? 1 : 0;
  EXPECT_EQ(answered, kCallers);
  EXPECT_EQ(endpoint.server.GetDroppedGuests(), 0);
}

// Token holders that send most of large bodies and then stop: what the
// loop buffers stays within the held limit (the connection holding the most
// is answered 503 when another needs room), a caller's small call is
// answered meanwhile, and every byte is given back once they are gone.
TEST(DAVServerFlood, BodiesBufferedWholeStayWithinTheHeldLimit) {
  DAVServer::BodyLimits limits;
  limits.perBody = 2 << 20;
  limits.held = 4 << 20;
  ServiceEndpoint endpoint(FloodWaits(), nullptr, limits);
  DAVServer& server = endpoint.server;
  const std::string head = "POST /xmlrpc HTTP/1.1\r\nContent-Type: text/xml\r\nX-Zorvik-Token: " +
                           std::string(TestToken()) + "\r\nContent-Length: 2000000\r\n\r\n<";
  constexpr int kLarge = 6;
  std::vector<std::unique_ptr<RawConnection>> large;
  for (int i = 0; i < kLarge; ++i) {
    large.push_back(std::make_unique<RawConnection>(endpoint.port));
    large.back()->Send(head + std::string(1500000, 'a'));
    ASSERT_TRUE(WaitFor([&] { return server.GetBodyCount() + server.GetDroppedGuests() == i + 1; })) << i;
  }
  // Two or three bodies of 1.5 MB fit in 4 MiB; the others were refused.
  EXPECT_TRUE(WaitFor([&] { return server.GetDroppedGuests() >= kLarge - 3; }));
  EXPECT_LE(server.GetHeapHeld(), limits.held);
  int closed = 0;
  for (auto& c : large) closed += c->ClosedByServer(100) ? 1 : 0;
  EXPECT_EQ(closed, server.GetDroppedGuests());
  RawConnection small(endpoint.port);
  small.Send(PostRequest("/xmlrpc", CallText("Ping")));
  EXPECT_TRUE(IsPong(small.Read()));
  large.clear();
  EXPECT_TRUE(WaitFor([&] { return server.GetHeapHeld() == 0 && server.GetBodyCount() == 0; }));
}

// More slow bodies than the loop reads at once: those that have sent least
// are refused with 503, the others go on, a caller's call is answered.
TEST(DAVServerFlood, BodiesBeyondTheirCountAreRefusedLeastProgressedFirst) {
  constexpr int kSlow = DAVServer::kMaxBodies + 20;
  const DescriptorAllowance descriptors(2 * kSlow + 1024);
  if (!descriptors.Granted()) GTEST_SKIP() << "the descriptor limit does not allow " << kSlow << " connections";
  ServiceEndpoint endpoint(FloodWaits());
  DAVServer& server = endpoint.server;
  const std::string head = "POST /xmlrpc HTTP/1.1\r\nContent-Type: text/xml\r\nX-Zorvik-Token: " +
                           std::string(TestToken()) + "\r\nContent-Length: 100000\r\n\r\n<";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(endpoint.port));
    // The first twenty have sent more than the rest.
    slow.back()->Send(head + (i < 20 ? std::string(1000, 'a') : std::string()));
  }
  ASSERT_TRUE(WaitFor([&] { return server.GetDroppedGuests() == 20 && server.GetBodyCount() == DAVServer::kMaxBodies; }))
      << server.GetDroppedGuests() << " dropped, " << server.GetBodyCount() << " bodies";
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(slow[static_cast<size_t>(i)]->ClosedByServer(10)) << i;
  RawConnection caller(endpoint.port);
  caller.Send(PostRequest("/xmlrpc", CallText("Ping")));
  EXPECT_TRUE(IsPong(caller.Read()));
}

// A Ping whose attribute makes it inflate to bytes, deflated as a token
// holder could send it; or plain.
std::string PingOfSize(size_t bytes, bool deflated) {
  std::string call = CallText("Ping");
  call.insert(call.find("<params") + 7, " a=\"" + std::string(bytes, 'a') + "\"");
  return deflated ? PostRequest("/xmlrpc", DeflatedBody(call), "Content-Encoding: deflate\r\n")
                  : PostRequest("/xmlrpc", call);
}

// The dispatcher's default limits scaled down sixteen times.
ZXRDispatcher::Limits SixteenthLimits() {
  ZXRDispatcher::Limits limits;
  limits.maxRequestBytes = 8 << 20;
  limits.maxHeldBytes = 16 << 20;
  return limits;
}

// Six callers keep sending calls that inflate to 60/256 of the memory
// budget while a call of 4/256 of it (a large "SetConfig") comes twenty
// times: each fits the budget on its own, so it waits for room and is
// answered, every time. (The program's sizes scaled down sixteen times.)
TEST(DAVServerFlood, ACallThatFitsTheBudgetWaitsForRoomWhileLargeCallsRun) {
  ServiceEndpoint endpoint;
  endpoint.dispatcher.SetLimits(SixteenthLimits());
  const std::string large = PingOfSize(size_t{60} << 16, true);
  const std::string settingsSized = PingOfSize(size_t{4} << 16, false);
  constexpr int kLargeCallers = 6;
  std::atomic<bool> stop{false};
  std::atomic<int> largeAnswered{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kLargeCallers; ++i) {
    callers.emplace_back([&] {
      for (int round = 0; round < 1000 && !stop.load(); ++round) {
        RawConnection c(endpoint.port);
        c.Send(large);
        if (IsPong(c.Read(ScaledMs(60000)))) largeAnswered.fetch_add(1);
      }
    });
  }
  // The large calls fill the budget before the first small one comes.
  const ZorvikMemoryBudget& budget = endpoint.dispatcher.GetMemoryBudget();
  EXPECT_TRUE(WaitFor([&] { return budget.GetWaits() > 0; }, std::chrono::seconds(60)));
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    RawConnection c(endpoint.port);
    c.Send(settingsSized);
    const RawResponse r = c.Read(ScaledMs(60000));
    EXPECT_TRUE(IsPong(r)) << i << ": " << r.body.substr(0, 1500);
    answered += IsPong(r) ? 1 : 0;
  }
  stop.store(true);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(answered, 20);
  EXPECT_GT(largeAnswered.load(), 0);
  EXPECT_LE(budget.GetPeak(), budget.GetCeiling());
  EXPECT_EQ(budget.GetHeld(), 0);
}

// One call that inflates to 60/256 of the budget (its need then fills
// nearly all of it), then one whose body comes at 20 KiB/s: meanwhile the
// owner's kept connection polls and a settings-sized call (4/256 of the
// budget) comes on a connection of its own, and each is answered at once.
// (The program's sizes scaled down sixteen times.)
TEST(DAVServerFlood, TheOwnersSmallCallsAreAnsweredAfterALargeCallAndDuringASlowBody) {
  ServiceEndpoint endpoint;
  endpoint.dispatcher.SetLimits(SixteenthLimits());
  const ZorvikMemoryBudget& budget = endpoint.dispatcher.GetMemoryBudget();

  RawConnection owner(endpoint.port);
  owner.Send(PostRequest("/xmlrpc", CallText("Ping")));
  ASSERT_TRUE(IsPong(owner.Read()));
  {
    RawConnection large(endpoint.port);
    large.Send(PingOfSize(size_t{60} << 16, true));
    ASSERT_TRUE(IsPong(large.Read(ScaledMs(60000))));
  }
  EXPECT_EQ(budget.GetHeld(), 0);

  // The slow body: its head and first KiB, then a KiB every 50 ms.
  const std::string slowCall = PingOfSize(size_t{1} << 20, false);
  const size_t bodyStart = slowCall.find("\r\n\r\n") + 4;
  RawConnection slow(endpoint.port);
  slow.Send(slowCall.substr(0, bodyStart + 1024));
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (size_t at = bodyStart + 1024; at < slowCall.size() && !stop.load(); at += 1024) {
      slow.Send(slowCall.substr(at, 1024));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  // Its body is on the way: the endpoint's loop holds it, so it takes no
  // worker and no share of the budget until it is whole.
  EXPECT_TRUE(WaitFor([&] { return endpoint.server.GetBodyCount() > 0; }));
  EXPECT_EQ(budget.GetHeld(), 0);

  const std::string poll = PostRequest("/xmlrpc", CallText("Ping"));
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    owner.Send(poll);
    EXPECT_TRUE(IsPong(owner.Read(ScaledMs(1000)))) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - start, ScaledLimit(std::chrono::seconds(1))) << i;
  }
  const auto start = std::chrono::steady_clock::now();
  RawConnection settings(endpoint.port);
  settings.Send(PingOfSize(size_t{4} << 16, false));
  EXPECT_TRUE(IsPong(settings.Read(ScaledMs(2000))));
  EXPECT_LT(std::chrono::steady_clock::now() - start, ScaledLimit(std::chrono::seconds(2)));

  stop.store(true);
  trickle.join();
}

}  // namespace
