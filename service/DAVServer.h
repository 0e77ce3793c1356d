// DAVServer: the program's small HTTP/1.1 server with a few WebDAV verbs.
//
// It listens on up to five TCP endpoints, accepts connections on one thread
// ("DAVServer") and serves each connection from its first byte to its close
// on one worker of a pool of at most 50 ("DAVServerWorker"), through one
// DAVClient made by NewClient. The service's local endpoint (ZVServiceServer)
// is a subclass whose connections carry ZXR calls.
//
// Lifecycle: constructed (not listening) -> Listen (once per endpoint) ->
// StartThreads (accepting and serving) -> Stop. A server that never listened
// stops harmlessly. Stop waits for the accept thread, then for the workers
// (bounded, 29,999 ms by default); connections in progress notice the stop in
// their next receive wait and close.
//
// An access token, when required, is checked on every request before its
// body is read (DAVClient): a request without the header, or with a wrong
// value, is answered 403 and its connection closed.
//
// Callers that have not shown themselves are bounded, so that nobody on the
// machine can keep a caller with the token waiting: a connection is a guest
// from its accept until its first request head has been read whole and (when
// a token is required) carried the right token. A guest whose whole head is
// already there (a pending one: the head with the right token waits in its
// socket; one being read: its worker holds the whole head, or its socket
// does) has shown itself in all but name and is never dropped. Of the other
// guests at most kMaxGuests exist at once: before one more is accepted, the
// one that has sent the fewest bytes (the oldest among equals) is dropped (a
// pending one is closed at once, one being read is shut down and its worker
// ends it). A guest is never dropped within Waits::guestGraceMs of its
// accept, so that callers who connect at once all have the time to send;
// while no guest may be dropped, new connections wait in the listen backlog.
// Guests with their head there are kept beyond kMaxGuests up to
// kGuestCeiling in all. A request head must be complete within
// Waits::headDeadlineMs of its first byte, however slowly its bytes come.
// Pending connections are guests, so the pending list and the descriptors
// held stay bounded: kGuestCeiling plus one per worker.
//
// Request bodies are bounded in time as a whole: the worker may wait for a
// body's bytes Waits::bodyGraceMs plus one second per
// Waits::bodyMinBytesPerSecond bytes received, never more than
// Waits::bodyDeadlineMs in all, measured on the server's clock (the time the
// handler spends on what it has read is not the caller's). A caller that
// sends slower is cut off (the body is refused as incomplete), so slow
// callers cannot keep every worker.
//
// Invariants:
//   1. A connection is in exactly one of: the pending list (accepted, no
//      worker yet), the active list (a worker serves it), or deleted. Only the
//      worker that took it from the pending list serves, closes and deletes
//      it, whatever its handler throws.
//   2. At most kMaxWorkers workers run; a worker is started only when a
//      connection is handed over and no idle worker is left unclaimed.
//   3. stopping_ is set before the accept thread is joined and never cleared
//      until the next StartThreads; every receive wait reads it.
//   4. guests_ holds exactly the connections whose guest flag is set, oldest
//      first, never more than kGuestCeiling, and never more than kMaxGuests
//      that lacked their head when the last one was accepted. A guest's
//      socket is open: a connection leaves the guest list (ForgetGuest)
//      before its socket is closed, so the accept thread shuts down, and
//      peeks into, only sockets still open.
//
// Threads: Listen, StartThreads and Stop are called by the owner on one
// thread. The two lists have their own locks; the guest lock may be taken
// before the pending list's lock, never the other way round. The stopping
// flag and the logging flag are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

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
  static constexpr int kListenBacklog = 500;
  // Most connections that have not shown themselves yet (see above).
  static constexpr int32_t kMaxGuests = 16;
  // Most guests in all, counting those whose whole head is already there.
  static constexpr int32_t kGuestCeiling = 128;
  // How often the accept loop looks again while there is no room for a guest.
  static constexpr int32_t kFullRetryMs = 10;

  // Milliseconds on a steady clock; the default reads std::chrono's.
  using Clock = std::function<int64_t()>;

  // The waits of the server and its connections, in milliseconds. Tests
  // shorten them; the defaults are the program's.
  struct Waits {
    int32_t acceptPollMs = 1000;       // the accept loop looks at stopping this often
    int32_t acceptRetryMs = 500;       // after a failed accept
    int32_t idleListenMs = 100;        // the accept loop's sleep while nothing listens
    int32_t receivePollMs = 1000;      // one receive wait of a connection
    int32_t requestIdleMs = 20000;     // silence before a request ends its connection
    int32_t headDeadlineMs = 5000;     // a request head, from its first byte to its end
    int32_t guestGraceMs = 250;        // a new guest's time to send before it may be dropped
    int32_t bodyReceiveMs = 45000;     // a body read or a send
    int32_t bodyGraceMs = 5000;        // waiting for a body before its rate counts
    int32_t bodyMinBytesPerSecond = 16384;  // each such amount earns a body one more second
    int32_t bodyDeadlineMs = 120000;   // waiting for a whole body, however fast it comes
    uint32_t workerStopLimitMs = 29999;  // how long Stop waits for the workers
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
  // Starts the accept thread and the first worker.
  void StartThreads();
  // Stops accepting, stops the workers, closes the listening sockets and the
  // connections still pending.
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
  // Before StartThreads: the clock of the bodies' deadlines (tests move it).
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  int64_t NowMs() const;

  bool IsStopping() const { return stopping_.load(); }
  bool IsConnectionLoggingEnabled() const { return connectionLogging_.load(); }
  void SetConnectionLogging(bool on) { connectionLogging_.store(on); }

  int32_t GetListeningCount() const { return listeningCount_; }
  // The bound port of listener index (0 to count - 1).
  int32_t GetListeningPort(int32_t index) const;
  int32_t GetPendingCount() { return pending_.GetCount(); }
  int32_t GetActiveCount() { return active_.GetCount(); }
  int32_t GetRunningWorkers() const { return pool_ ? pool_->GetRunningWorkers() : 0; }
  // The most workers that ran at once since StartThreads.
  int32_t GetPeakWorkers() const { return peakWorkers_.load(); }
  // Connections that have not shown themselves yet (at most kMaxGuests), and
  // the guests dropped so far to make room for newer ones.
  int32_t GetGuestCount();
  int64_t GetDroppedGuests() const { return droppedGuests_.load(); }

  // Called by a connection: it has shown a complete head with the token, or
  // it is about to close its socket. Harmless for a connection that is no
  // guest.
  void ForgetGuest(DAVClient* client);

 protected:
  // Makes the connection object of one accepted socket; owned by the server.
  virtual DAVClient* NewClient();
  // Sets stopping and joins the accept thread when it was started.
  virtual void StopAcceptThread();

 private:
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
  void AcceptOne(int listener);
  // Sleeps about ms, ending early when stopping.
  void SleepUnlessStopping(int32_t ms) const;
  // The pool's worker function: serves the oldest pending connection.
  static void ServeNext(void* context);
  void Serve(DAVClient* client);
  void CloseListeners();
  // Before an accept: drops the guest that has sent the fewest bytes when
  // kMaxGuests lack their head; false when there is no room and none may be
  // dropped yet (accept thread).
  bool MakeRoomForGuest();
  // Makes client the newest guest and appends it to the pending list.
  void AdmitGuest(DAVClient* client);
  static int64_t SteadyMs();
  // What a guest has sent so far (bytes its worker holds and bytes waiting
  // in its socket), and whether its whole head is there; caller holds the
  // guest lock and the pending list's lock.
  struct GuestProgress {
    int64_t sent = 0;
    bool headThere = false;
    bool unsure = false;  // bytes were moving the whole time it was looked at
  };
  GuestProgress ProgressOf(DAVClient* guest);
  // True when text holds a whole request head that carries the right token
  // (any whole head when no token is required).
  bool IsShownHead(const char* text, int32_t length) const;

  std::atomic<bool> stopping_{false};
  Listener listeners_[kMaxListeners];
  int32_t listeningCount_ = 0;
  std::unique_ptr<AcceptThread> acceptThread_;
  bool acceptThreadStarted_ = false;
  // Accepted connections waiting for a worker, oldest first (own lock).
  ZorvikList<DAVClient, ZFastMutex> pending_;
  // Connections being served (own lock).
  ZorvikList<DAVClient, ZFastMutex> active_;
  std::unique_ptr<WorkerThreadPool> pool_;
  std::atomic<int32_t> peakWorkers_{0};
  // Guests, oldest first (invariant 4).
  ZFastMutex guestLock_;
  std::deque<DAVClient*> guests_;
  std::atomic<int64_t> droppedGuests_{0};
  std::atomic<bool> connectionLogging_{true};
  bool tokenRequired_ = false;
  CStr token_;
  Waits waits_;
  Clock clock_;
  // Scratch of the accept thread: the bytes waiting in a guest's socket.
  std::unique_ptr<char[]> peek_;
};
