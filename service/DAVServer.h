// DAVServer: the program's small HTTP/1.1 server with a few WebDAV verbs.
//
// It listens on up to five TCP endpoints. One thread ("DAVServer") runs an
// event loop (epoll) that accepts connections and reads every request head
// and body; a pool of at most 50 workers ("DAVServerWorker") handles whole
// requests, through one DAVClient per connection made by NewClient. The
// service's local endpoint (ZVServiceServer) is a subclass whose connections
// carry ZXR calls.
//
// No worker ever waits for a caller: a connection goes to a worker only once
// its whole request (head and body) is in its buffer, or once the loop gave
// up on the body (its time ran out, the caller closed, it passed the body
// limit): the handler then reads what came and refuses the rest as an
// incomplete body. After the answer a kept-alive connection goes back to the
// loop, which waits for its next request. So silent, dripping, idle and slow
// connections cost a descriptor and their bytes, never a worker.
//
// Lifecycle: constructed (not listening) -> Listen (once per endpoint) ->
// StartThreads (accepting and serving) -> Stop. A server that never listened
// stops harmlessly. Stop ends the loop (closing the connections it holds),
// then waits for the workers (bounded, 29,999 ms by default); a kept-alive
// connection whose answer a worker sends while the server stops is closed.
//
// An access token, when required, is checked on every request as soon as
// its head is read, before its body is (DAVClient): a request without the
// header, or with a wrong value, is answered 403 and its connection closed.
//
// Connections waiting for a request head are bounded, so that nobody on the
// machine can keep a caller with the token waiting: a guest is a connection
// that has not yet sent a whole request head with the token; a kept-alive
// connection waiting for its next head counts beside the guests. The loop
// takes every connection the system has queued as fast as they come (up to
// kAcceptBatch at a time, so a caller never waits in the listen backlog
// behind connections that send nothing), and after each batch, when more
// than the guest limit (kMaxGuests unless SetMaxGuests changed it) wait for
// a head, closes the extras: those that arrived kGuestGraceMs ago or more
// first (a caller's thread may lose the processor between its connect and its
// head), guests before kept-alive connections, the longest silent first (the
// one whose last byte came longest ago, or that never sent one; the oldest
// among equals). Younger ones go only when more than kYoungGuestAllowance of
// them are held beyond the limit. A dropped connection is answered 503 before
// it closes, so a caller that was merely slow to send is told, never left
// without an answer (the program's transport tries again). Out of
// descriptors, the longest silent half of them goes. While
// kShownGuestCeiling whole requests wait for a worker, new connections wait
// in the listen backlog.
//
// Requests are bounded in time and memory while the loop reads them: a head
// must be complete within Waits::headDeadlineMs of its first byte (408
// otherwise); a connection silent for Waits::requestIdleMs between requests
// is closed. A body may take Waits::bodyGraceMs plus one second per
// Waits::bodyMinBytesPerSecond bytes received, never more than
// Waits::bodyDeadlineMs in all (on the server's clock), and no silence of
// Waits::bodyReceiveMs; a slower one is refused as incomplete. A body is
// buffered up to the per-body limit (SetBodyLimits; a longer one goes to its
// handler with what came, which refuses it); what all connections in the
// loop hold beyond their 16 KiB inline buffers is bounded by the held limit
// (heads by kMaxHeadHeap of it): at the bound the connection that holds the
// most is refused with 503 and closed. At most kMaxBodies bodies are read at
// once; beyond, the one that has made the least progress is refused so.
//
// Invariants:
//   1. A connection is in exactly one of: the loop (its socket watched, only
//      the loop thread touches it), the pending list (a whole request waits
//      for a worker), the active list (a worker serves it), the returned list
//      (answered and kept alive, on its way back to the loop), or deleted.
//      The thread that holds it there is the only one that reads, closes or
//      deletes it, whatever its handler throws.
//   2. At most kMaxWorkers workers run; a worker is started only when a
//      request is handed over and no idle worker is left unclaimed.
//   3. stopping_ is set before the loop thread is joined and never cleared
//      until the next StartThreads; after the loop has ended, a connection is
//      never handed back to it (the returned list is emptied by Stop).
//   4. guests_ + kept_ + bodies_ count the loop's connections by their state
//      (DAVClient::LoopState); heapHeld_ is the sum of every connection's
//      counted heap bytes (DAVClient::heapCounted_).
//
// Threads: Listen, StartThreads and Stop are called by the owner on one
// thread. The pending and active lists have their own locks, the returned
// list its own; none is held while another is taken. The counters, the
// stopping flag and the logging flag are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/WorkerThreadPool.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"

class DAVClient;

class DAVServer {
 public:
  static constexpr int32_t kMaxListeners = 5;
  static constexpr int32_t kMaxWorkers = 50;
  // The system's queue of connections not yet accepted (the kernel may
  // shorten it to net.core.somaxconn): deep, so that a flood of connections
  // that the loop has not yet reached does not make the system refuse a
  // caller's.
  static constexpr int kListenBacklog = 4096;
  // Most connections waiting for a head kept after each accept round (see
  // above), by default.
  static constexpr int32_t kMaxGuests = 512;
  // How long a new connection (or one back from its answer) is spared while
  // older ones can go, and how many such young ones may be held beyond the
  // guest limit.
  static constexpr int32_t kGuestGraceMs = 1000;
  static constexpr int32_t kYoungGuestAllowance = 1024;
  // Connections accepted before the guests are judged again, and batches
  // accepted before the loop reads what the others sent.
  static constexpr int32_t kAcceptBatch = 128;
  static constexpr int32_t kAcceptBatchesPerRound = 4;
  // Most whole requests waiting for a worker before the loop stops
  // accepting.
  static constexpr int32_t kShownGuestCeiling = 128;
  // How often the loop looks again while that many wait.
  static constexpr int32_t kFullRetryMs = 10;
  // Most request bodies read at once.
  static constexpr int32_t kMaxBodies = 256;
  // Most heap bytes that request heads (beyond the inline buffers) may hold
  // together.
  static constexpr int64_t kMaxHeadHeap = int64_t{32} << 20;

  // Milliseconds on a steady clock; the default reads std::chrono's.
  using Clock = std::function<int64_t()>;

  // The waits of the server and its connections, in milliseconds. Tests
  // shorten them; the defaults are the program's.
  struct Waits {
    int32_t acceptPollMs = 1000;       // the loop looks at its clocks at least this often
    int32_t acceptRetryMs = 500;       // after a failed accept
    int32_t idleListenMs = 100;        // the loop's sleep while nothing listens
    int32_t receivePollMs = 1000;      // how often the loop looks at the connections' clocks
    int32_t requestIdleMs = 20000;     // silence before a request ends its connection
    int32_t headDeadlineMs = 5000;     // a request head, from its first byte to its end
    int32_t bodyReceiveMs = 45000;     // silence within a body; a send
    int32_t bodyGraceMs = 5000;        // waiting for a body before its rate counts
    int32_t bodyMinBytesPerSecond = 16384;  // each such amount earns a body one more second
    int32_t bodyDeadlineMs = 120000;   // waiting for a whole body, however fast it comes
    uint32_t workerStopLimitMs = 29999;  // how long Stop waits for the workers
  };

  // Bounds on the bytes the loop buffers (0: the default).
  struct BodyLimits {
    int64_t perBody = (int64_t{64} << 20) + (int64_t{1} << 20);  // one request body, raw
    int64_t held = int64_t{256} << 20;  // all connections' buffers beyond the inline ones
  };

  DAVServer();
  // Stops the server when it still runs.
  virtual ~DAVServer();
  DAVServer(const DAVServer&) = delete;
  DAVServer& operator=(const DAVServer&) = delete;

  // Adds one listening socket on a dotted IPv4 address and port (0: a free
  // port, see GetListeningPort). Throws 3 "xCreateSocketFailed" ("Socket
  // limit reached (%d)", "Create socket for listen failed: %d"), 45
  // "xBindSocketFailed" ("Bind failed on %s:%d: %d", with errno) or 46
  // "xListenSocketFailed" ("Listen failed: %d").
  void Listen(const char* address, int32_t port);
  // Starts the loop thread and the first worker.
  void StartThreads();
  // Stops accepting, closes the connections waiting for a request, stops
  // the workers and closes the listening sockets.
  virtual void Stop();

  // Requires the header "X-Zorvik-Token" with this value on every request.
  // Call before StartThreads.
  void RequireAccessToken(const CStr& token);
  bool IsAccessTokenRequired() const { return tokenRequired_; }
  // Constant-time comparison with the required token; false for a null or
  // wrong value.
  bool IsAccessTokenValid(const char* value) const;

  // Before StartThreads.
  void SetWaits(const Waits& waits) { waits_ = waits; }
  const Waits& GetWaits() const { return waits_; }
  void SetBodyLimits(const BodyLimits& limits);
  const BodyLimits& GetBodyLimits() const { return bodyLimits_; }
  // Before StartThreads: the clock of the bodies' deadlines (tests move it).
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  int64_t NowMs() const;

  bool IsStopping() const { return stopping_.load(); }
  bool IsConnectionLoggingEnabled() const { return connectionLogging_.load(); }
  void SetConnectionLogging(bool on) { connectionLogging_.store(on); }

  int32_t GetListeningCount() const { return listeningCount_; }
  // The bound port of listener index (0 to count - 1).
  int32_t GetListeningPort(int32_t index) const;
  // Whole requests waiting for a worker, and connections being served.
  int32_t GetPendingCount() { return pending_.GetCount(); }
  int32_t GetActiveCount() { return active_.GetCount(); }
  int32_t GetRunningWorkers() const { return pool_ ? pool_->GetRunningWorkers() : 0; }
  // The most workers that ran at once since StartThreads.
  int32_t GetPeakWorkers() const { return peakWorkers_.load(); }
  // In the loop: connections that have not shown themselves yet, kept-alive
  // connections waiting for their next head, and bodies being received.
  int32_t GetGuestCount() const { return guests_.load(); }
  int32_t GetKeptCount() const { return kept_.load(); }
  int32_t GetBodyCount() const { return bodies_.load(); }
  // Connections closed to make room for others (guests, kept-alive ones and
  // bodies), and the loop's heap bytes.
  int64_t GetDroppedGuests() const { return droppedGuests_.load(); }
  int64_t GetHeapHeld() const { return heapHeld_.load(); }
  // The most connections waiting for a head kept after an accept round (at
  // least 1); any time.
  void SetMaxGuests(int32_t count) { maxGuests_.store(count < 1 ? 1 : count); }
  int32_t GetMaxGuests() const { return maxGuests_.load(); }

 protected:
  // Makes the connection object of one accepted socket; owned by the server.
  virtual DAVClient* NewClient();
  // Sets stopping and joins the loop thread when it was started.
  virtual void StopAcceptThread();

 private:
  friend class DAVClient;

  class AcceptThread : public AsyncThread {
   public:
    explicit AcceptThread(DAVServer& server) : AsyncThread("DAVServer"), server_(server) {}
    ~AcceptThread() override { Stop(); }

   protected:
    void ExecuteAsyncThread() override { server_.AcceptLoop(); }

   private:
    DAVServer& server_;
  };

  struct Listener {
    int socket = -1;
    int32_t port = 0;
  };

  void AcceptLoop();
  // Accepts one queued connection; false when none was there (or accept
  // failed).
  bool AcceptOne(int listener, int64_t now);
  // Watches the listeners while requests may be taken, else not.
  void WatchListeners(bool on);
  // Sleeps about ms, ending early when stopping.
  void SleepUnlessStopping(int32_t ms) const;
  // The pool's worker function: serves the oldest whole request.
  static void ServeNext(void* context);
  // Runs one request; true when the connection is kept for the next.
  bool Serve(DAVClient* client);
  void CloseListeners();

  // Loop thread: a connection joins, leaves, or has moved on.
  void AddToLoop(DAVClient* client, int64_t now);
  void RemoveFromLoop(DAVClient* client);
  // Acts on what the connection's intake said (DAVClient::Intake).
  void Settle(DAVClient* client, int intake);
  // Closes and deletes a connection the loop held (or a worker returned).
  void Discard(DAVClient* client);
  // Connections answered and kept alive, back from the workers.
  void TakeReturned(int64_t now);
  // Every connection's deadlines.
  void CheckClocks(int64_t now);
  // Closes the connections waiting for a head beyond limit (see above);
  // young ones are spared only when spareYoung.
  void DropSilentGuests(int32_t limit, int64_t now, bool spareYoung);
  // Refuses bodies beyond kMaxBodies, the least progressed first.
  void DropSlowBodies();
  // Lets asking hold bytes more heap (heads up to kMaxHeadHeap); refuses
  // the connection that holds the most until there is room. False when
  // asking must go itself.
  bool MakeHeapRoom(DAVClient* asking, int64_t bytes, bool head);
  // Answers 503 and closes (loop thread), counted as dropped.
  void Refuse(DAVClient* client);
  // Tells a connection that goes without being served why.
  static void AnswerBusy(DAVClient* client);
  // A worker hands a kept-alive connection back.
  void ReturnToLoop(DAVClient* client);
  void Wake();
  static int64_t SteadyMs();
  // Counts a connection's state in the loop (DAVClient::LoopState).
  void CountState(DAVClient* client, int state);

  std::atomic<bool> stopping_{false};
  Listener listeners_[kMaxListeners];
  int32_t listeningCount_ = 0;
  std::unique_ptr<AcceptThread> acceptThread_;
  bool acceptThreadStarted_ = false;
  // The loop's epoll set and the descriptor that wakes it.
  int epoll_ = -1;
  int wake_ = -1;
  bool listenersWatched_ = false;
  int64_t acceptPausedUntil_ = 0;
  // The loop's connections (loop thread only; each knows its index), and
  // those it closed this round, deleted at its end.
  std::vector<DAVClient*> loop_;
  std::vector<DAVClient*> graveyard_;
  // Whole requests waiting for a worker, oldest first (own lock).
  ZorvikList<DAVClient, ZFastMutex> pending_;
  // Connections being served (own lock).
  ZorvikList<DAVClient, ZFastMutex> active_;
  // Kept-alive connections on their way back to the loop.
  ZFastMutex returnedLock_;
  std::vector<DAVClient*> returned_;
  std::unique_ptr<WorkerThreadPool> pool_;
  std::atomic<int32_t> peakWorkers_{0};
  std::atomic<int32_t> guests_{0};
  std::atomic<int32_t> kept_{0};
  std::atomic<int32_t> bodies_{0};
  std::atomic<int64_t> heapHeld_{0};
  std::atomic<int64_t> headHeap_{0};
  std::atomic<int64_t> droppedGuests_{0};
  std::atomic<int32_t> maxGuests_{kMaxGuests};
  std::atomic<bool> connectionLogging_{true};
  bool tokenRequired_ = false;
  CStr token_;
  Waits waits_;
  BodyLimits bodyLimits_;
  Clock clock_;
};
