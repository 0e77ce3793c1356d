// The long-call runner on real threads, and the manager's calls it runs
// over the local transport against a stand-in endpoint that holds one
// method's answer: ended when the monitor leaves, kept alive when the
// transport is replaced under them. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/ZVException.h"
#include "core/ZXRTransport.h"
#include "monitor/model/LongCallRunner.h"
#include "net/ZXRHTTPTransport.h"
#include "service/ZVManagerProxy.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ThreadWaits.h"

namespace {

// The GUI thread's queue: workers post into it, the test thread runs it.
class LongCallQueue {
 public:
  LongCallRunner::Post Poster() {
    return [this](std::function<void()> then) {
      std::lock_guard<std::mutex> hold(lock_);
      queued_.push_back(std::move(then));
    };
  }
  size_t Size() {
    std::lock_guard<std::mutex> hold(lock_);
    return queued_.size();
  }
  // Runs what is queued now, on the calling (GUI) thread.
  void Run() {
    std::deque<std::function<void()>> taken;
    {
      std::lock_guard<std::mutex> hold(lock_);
      taken.swap(queued_);
    }
    for (auto& then : taken) then();
  }
  // Waits (bounded) for a worker's message and runs it.
  bool RunNext() {
    if (!WaitFor([this] { return Size() > 0; })) return false;
    Run();
    return true;
  }

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> queued_;
};

struct LongCallRecord {
  int doneCalls = 0;
  bool failed = false;
  std::string failure;
  LongCallRunner::Done Done() {
    return [this](const ZVException* e) {
      ++doneCalls;
      failed = e != nullptr;
      if (e != nullptr) failure = e->GetErrorDetails().c_str();
    };
  }
};

// The service's local endpoint, standing in: the answer to calls of one
// method waits at the gate (bounded); every other call gets an empty
// response at once.
class HoldingEndpoint {
 public:
  explicit HoldingEndpoint(const char* held)
      : held_(held),
        server_([this](const LoopbackHTTPRequest& request, LoopbackHTTPAnswer& answer) { Answer(request, answer); }) {}
  // Opens the gate first: the server's threads are joined after it.
  ~HoldingEndpoint() {
    gate.open = true;
    SetTransport(nullptr);
  }
  // Installs a new local transport to the endpoint as the process's.
  void InstallTransport() { SetTransport(new ZXRHTTPTransport("127.0.0.1", server_.Port())); }

  Gate gate;
  std::atomic<int> answered{0};  // held calls answered

 private:
  void Answer(const LoopbackHTTPRequest& request, LoopbackHTTPAnswer& answer) {
    const bool held = request.body.find(held_) != std::string::npos;
    if (held) gate.Pass();
    answer.contentType = "text/xml";
    answer.body = "<?xml version=\"1.0\"?><methodResponse><params></params></methodResponse>";
    if (held) answered.fetch_add(1);
  }

  std::string held_;
  LoopbackHTTPServer server_;
};

}  // namespace

// A finished call reports on the GUI thread and its worker is joined there;
// a failure arrives as the exception the call raised.
TEST(LongCallRunner, DoneAndFailureReachTheGuiThreadAndTheWorkerIsJoined) {
  LongCallQueue queue;
  LongCallRunner runner(queue.Poster());
  LongCallRecord ok;
  int result = 0;
  ASSERT_TRUE(runner.Start([&] { result = 42; }, ok.Done()));
  EXPECT_TRUE(runner.IsBusy());
  EXPECT_FALSE(runner.Start([] {}, nullptr));  // one at a time
  EXPECT_EQ(0, ok.doneCalls);                   // never inside the worker
  ASSERT_TRUE(queue.RunNext());
  EXPECT_EQ(1, ok.doneCalls);
  EXPECT_FALSE(ok.failed);
  EXPECT_EQ(42, result);
  EXPECT_FALSE(runner.IsBusy());
  EXPECT_EQ(0u, runner.WorkerCount());

  LongCallRecord bad;
  ASSERT_TRUE(runner.Start([] { ZV_THROW(xServiceTransport, "%s", "Transport error during mgr.FlushLogs"); },
                           bad.Done()));
  ASSERT_TRUE(queue.RunNext());
  EXPECT_EQ(1, bad.doneCalls);
  EXPECT_TRUE(bad.failed);
  EXPECT_NE(std::string::npos, bad.failure.find("mgr.FlushLogs")) << bad.failure;
  EXPECT_EQ(0u, runner.WorkerCount());
}

// Cancel frees the GUI at once; the call's late end is dropped (done never
// runs, what it filled is released by the worker) and only then is the
// worker joined. A new call may start while the abandoned one still runs.
TEST(LongCallRunner, CancelDropsTheLateResult) {
  LongCallQueue queue;
  LongCallRunner runner(queue.Poster());
  Gate gate;
  LongCallRecord abandoned;
  auto filled = std::make_shared<std::string>();
  ASSERT_TRUE(runner.Start(
      [&gate, filled] {
        gate.Pass();
        *filled = "late listing";
      },
      abandoned.Done()));
  ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));
  runner.Cancel();
  EXPECT_FALSE(runner.IsBusy());
  EXPECT_EQ(1u, runner.WorkerCount());

  LongCallRecord next;
  ASSERT_TRUE(runner.Start([] {}, next.Done()));
  ASSERT_TRUE(queue.RunNext());
  EXPECT_EQ(1, next.doneCalls);
  EXPECT_EQ(1u, runner.WorkerCount());  // the abandoned one still runs

  gate.open = true;
  ASSERT_TRUE(queue.RunNext());
  EXPECT_EQ(0, abandoned.doneCalls);
  EXPECT_EQ(0u, runner.WorkerCount());
}

// Shutting down while a call runs waits for it and joins the worker; its
// message, run afterwards, does nothing, also once the runner is gone.
TEST(LongCallRunner, ShutdownWhileRunningJoinsAndIgnoresTheLateMessage) {
  LongCallQueue queue;
  LongCallRecord record;
  Gate gate;
  {
    LongCallRunner runner(queue.Poster());
    ASSERT_TRUE(runner.Start([&gate] { gate.Pass(); }, record.Done()));
    ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));
    std::thread opener([&gate] { gate.open = true; });
    runner.Shutdown();
    opener.join();
    EXPECT_EQ(0u, runner.WorkerCount());
    EXPECT_FALSE(runner.IsBusy());
    EXPECT_FALSE(runner.Start([] {}, record.Done()));
    queue.Run();
    EXPECT_EQ(0, record.doneCalls);
  }
  LongCallQueue later;
  Gate second;
  {
    LongCallRunner runner(later.Poster());
    ASSERT_TRUE(runner.Start([&second] { second.Pass(); }, record.Done()));
    ASSERT_TRUE(WaitFor([&] { return second.arrived.load() == 1; }));
    second.open = true;
  }  // the destructor joins
  ASSERT_EQ(1u, later.Size());
  later.Run();
  EXPECT_EQ(0, record.doneCalls);
}

// Leaving while a call waits for the service: the runner's interrupt ends
// the call on the transport it runs on, so Shutdown returns before the
// service answers (it answers only once the gate opens).
TEST(LongCallRunner, ShutdownEndsACallWaitingOnTheServiceTransport) {
  HoldingEndpoint endpoint("mgr.FlushLogs");
  endpoint.InstallTransport();
  ZVManagerProxy proxy(nullptr);
  LongCallQueue queue;
  LongCallRecord record;
  LongCallRunner runner(queue.Poster(), [] { EndTransportCalls(); });
  ASSERT_TRUE(runner.Start([&proxy] { proxy.FlushLogs(); }, record.Done()));
  ASSERT_TRUE(WaitFor([&] { return endpoint.gate.arrived.load() == 1; }));
  runner.Shutdown();
  EXPECT_EQ(0, endpoint.answered.load());
  EXPECT_EQ(0u, runner.WorkerCount());
  queue.Run();
  EXPECT_EQ(0, record.doneCalls);
}

// The process's transport replaced while a call runs on it: the call keeps
// the transport it started on and gets the service's answer.
TEST(ServiceTransport, ACallOutlivesTheReplacementOfItsTransport) {
  HoldingEndpoint endpoint("mgr.FlushLogs");
  endpoint.InstallTransport();
  ZVManagerProxy proxy(nullptr);
  std::string failure = "(none yet)";
  std::thread caller([&] {
    try {
      proxy.FlushLogs();
      failure.clear();
    } catch (const ZVException& e) {
      failure = e.GetErrorDetails().c_str();
    }
  });
  EXPECT_TRUE(WaitFor([&] { return endpoint.gate.arrived.load() == 1; }));
  endpoint.InstallTransport();
  endpoint.gate.open = true;
  caller.join();
  EXPECT_EQ("", failure);
  EXPECT_EQ(1, endpoint.answered.load());
}
