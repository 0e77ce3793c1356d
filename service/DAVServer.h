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
// a token is required) carried the right token. The accept thread takes
// every connection the system has queued as fast as they come (up to
// kAcceptBatch at a time), so a caller never waits in the listen backlog
// behind connections that send nothing; it looks at what each sent when it
// takes it, and after each batch, when more than the guest limit
// (kMaxGuests unless SetMaxGuests changed it) lack their head, closes the
// extras, the longest silent first (the one whose last byte it saw longest
// ago, or that never sent one; the oldest among equals; one found to have
// sent more since it last looked is heard now and stays). A dropped connection is answered 503 before it
// closes, so a caller that was merely slow to send is told, never left
// without an answer. A guest whose whole head is already there (a pending
// one: the head with the right token waits in its socket; one being read:
// its worker holds the whole head, or its socket does) has shown itself in
// all but name and is never dropped; while kShownGuestCeiling of those wait
// for a worker, new connections wait in the listen backlog; a worker takes
// such a caller before the older connections that have sent nothing. A
// request head must be complete within Waits::headDeadlineMs of its first
// byte, however slowly its bytes come. The descriptors held stay bounded:
// the guest limit, one batch, kShownGuestCeiling, and one per worker. Out
// of descriptors, the accept thread drops the longest silent half of the
// guests and goes on.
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
//      first. After each round of the accept thread at most the guest limit
//      of them lack their head (all but those it could not judge: a worker
//      was inside a receive), and at most one batch more arrive before the
//      next round. A guest's socket is open: a connection leaves the guest
//      list (ForgetGuest) before its socket is closed, so the accept thread
//      shuts down, answers, and peeks into, only sockets still open.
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
  // The system's queue of connections not yet accepted (the kernel may
  // shorten it to net.core.somaxconn): deep, so that a flood of connections
  // that the accept thread has not yet reached does not make the system
  // refuse a caller's.
  static constexpr int kListenBacklog = 4096;
  // Most connections without their head kept after each accept round (see
  // above), by default.
  static constexpr int32_t kMaxGuests = 512;
  // Connections accepted before the guests are judged again.
  static constexpr int32_t kAcceptBatch = 128;
  // Most guests with their whole head there waiting for a worker before the
  // accept thread pauses.
  static constexpr int32_t kShownGuestCeiling = 128;
  // How often the accept loop looks again while that many wait.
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
  // Connections that have not shown themselves yet, and the guests dropped
  // so far to make room for newer ones.
  int32_t GetGuestCount();
  int64_t GetDroppedGuests() const { return droppedGuests_.load(); }
  // The most guests without their head kept after an accept round (at
  // least 1); any time.
  void SetMaxGuests(int32_t count) { maxGuests_.store(count < 1 ? 1 : count); }
  int32_t GetMaxGuests() const { return maxGuests_.load(); }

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
  // Accepts one queued connection; false when none was there (or accept
  // failed).
  bool AcceptOne(int listener);
  // Sleeps about ms, ending early when stopping.
  void SleepUnlessStopping(int32_t ms) const;
  // The pool's worker function: serves the oldest pending connection whose
  // head the accept thread found there, else the oldest one.
  static void ServeNext(void* context);
  void Serve(DAVClient* client);
  void CloseListeners();
  // After an accept round: closes the longest silent guests beyond the
  // guest limit that lack their head; answers how many guests have their
  // whole head there (accept thread).
  int32_t DropSilentGuests();
  // Tells a dropped guest that was never served (its head not read) why it
  // goes, then closes it; the worker of one being read ends it.
  // unread: nobody has read from its socket yet (a pending guest).
  static void AnswerDroppedGuest(DAVClient* guest, bool unread);
  // Makes client the newest guest and appends it to the pending list,
  // looking once at what it has sent.
  void AdmitGuest(DAVClient* client);
  // Lets a pending guest whose whole head is there go first; caller holds
  // the pending list's lock.
  void MarkHeadWaiting(DAVClient* guest);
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
  // Pending connections the accept thread found with their whole head there
  // (guarded by the pending list's lock).
  int32_t headsWaiting_ = 0;
  // Connections being served (own lock).
  ZorvikList<DAVClient, ZFastMutex> active_;
  std::unique_ptr<WorkerThreadPool> pool_;
  std::atomic<int32_t> peakWorkers_{0};
  // Guests, oldest first (invariant 4).
  ZFastMutex guestLock_;
  std::deque<DAVClient*> guests_;
  std::atomic<int64_t> droppedGuests_{0};
  std::atomic<int32_t> maxGuests_{kMaxGuests};
  std::atomic<bool> connectionLogging_{true};
  bool tokenRequired_ = false;
  CStr token_;
  Waits waits_;
  Clock clock_;
  // Scratch of the accept thread: the bytes waiting in a guest's socket.
  std::unique_ptr<char[]> peek_;
};
