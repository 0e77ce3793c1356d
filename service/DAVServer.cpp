#include "service/DAVServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "net/ZXRHTTPTransport.h"
#include "service/DAVClient.h"

DAVServer::DAVServer() = default;

DAVServer::~DAVServer() {
  // Subclasses stop in their own destructors when their connections use
  // their members; this catches a server that was never stopped.
  DAVServer::Stop();
}

void DAVServer::Listen(const char* address, int32_t port) {
  if (listeningCount_ >= kMaxListeners) ZV_THROW(xCreateSocketFailed, "Socket limit reached (%d)", listeningCount_);
  // Non-blocking: the accept thread takes connections until none is queued.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) ZV_THROW(xCreateSocketFailed, "Create socket for listen failed: %d", errno);
  const int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address, &where.sin_addr) != 1) {
    close(s);
    ZV_THROW(xBindSocketFailed, "Bind failed on %s:%d: %d", address, port, EINVAL);
  }
  if (bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    const int err = errno;
    close(s);
    ZV_THROW(xBindSocketFailed, "Bind failed on %s:%d: %d", address, port, err);
  }
  if (listen(s, kListenBacklog) != 0) {
    const int err = errno;
    close(s);
    ZV_THROW(xListenSocketFailed, "Listen failed: %d", err);
  }
  socklen_t size = sizeof where;
  int32_t bound = port;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&where), &size) == 0) bound = ntohs(where.sin_port);
  listeners_[listeningCount_].socket = s;
  listeners_[listeningCount_].port = bound;
  ++listeningCount_;
  ZTRACE(4, "Server running on %s:%d (%s) [%d->%d]", address, bound, "non-secure", 0, 0);
}

int32_t DAVServer::GetListeningPort(int32_t index) const {
  return index >= 0 && index < listeningCount_ ? listeners_[index].port : 0;
}

void DAVServer::RequireAccessToken(const CStr& token) {
  tokenRequired_ = true;
  token_ = token;
}

bool DAVServer::IsAccessTokenValid(const char* value) const {
  if (value == nullptr || token_.IsEmpty()) return false;
  const size_t length = std::strlen(value);
  if (length != token_.Length()) return false;
  return CRYPTO_memcmp(value, token_.c_str(), length) == 0;
}

void DAVServer::SetBodyLimits(const BodyLimits& limits) {
  const BodyLimits defaults;
  bodyLimits_.perBody = limits.perBody > 0 ? limits.perBody : defaults.perBody;
  bodyLimits_.held = limits.held > 0 ? limits.held : defaults.held;
}

void DAVServer::StartThreads() {
  stopping_.store(false);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) ZV_THROW(xCreateSocketFailed, "Create event loop failed: %d", errno);
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.ptr = &wake_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &watch);
  for (int32_t i = 0; i < listeningCount_; ++i) {
    watch.data.ptr = &listeners_[i];
    epoll_ctl(epoll_, EPOLL_CTL_ADD, listeners_[i].socket, &watch);
  }
  listenersWatched_ = true;
  acceptPausedUntil_ = 0;
  pool_ = std::make_unique<WorkerThreadPool>(&DAVServer::ServeNext, this, kMaxWorkers, CStr("DAVServerWorker"));
  WorkerThreadPool::StopTiming timing;
  timing.limitMs = waits_.workerStopLimitMs;
  pool_->SetStopTiming(timing);
  pool_->AddWorker();
  acceptThread_ = std::make_unique<AcceptThread>(*this);
  acceptThreadStarted_ = acceptThread_->Start();
}

void DAVServer::StopAcceptThread() {
  stopping_.store(true);
  Wake();
  if (acceptThreadStarted_) acceptThread_->Stop();
  acceptThreadStarted_ = false;
}

void DAVServer::Stop() {
  // The loop ends first and closes the connections it holds; a worker that
  // answers meanwhile closes its connection instead of handing it back.
  StopAcceptThread();
  if (pool_) pool_->StopAll();
  CloseListeners();
  // Requests no worker took, and connections handed back after the loop.
  while (DAVClient* client = pending_.RemoveHead()) delete client;
  std::vector<DAVClient*> returned;
  {
    ZScopedLock<ZFastMutex> hold(returnedLock_);
    returned.swap(returned_);
  }
  for (DAVClient* client : returned) delete client;
  for (DAVClient* client : loop_) delete client;
  loop_.clear();
  guests_.store(0);
  kept_.store(0);
  bodies_.store(0);
  if (epoll_ >= 0) close(epoll_);
  if (wake_ >= 0) close(wake_);
  epoll_ = wake_ = -1;
}

void DAVServer::Wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
    // Already signalled (the counter is full): the loop wakes anyway.
  }
}

void DAVServer::CloseListeners() {
  for (Listener& l : listeners_) {
    if (l.socket >= 0) close(l.socket);
    l = Listener();
  }
  listeningCount_ = 0;
}

DAVClient* DAVServer::NewClient() { return new DAVClient(); }

int64_t DAVServer::SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t DAVServer::NowMs() const { return clock_ ? clock_() : SteadyMs(); }

void DAVServer::SleepUnlessStopping(int32_t ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int32_t>(ms, 20)));
  }
}

void DAVServer::WatchListeners(bool on) {
  if (on == listenersWatched_) return;
  epoll_event watch{};
  watch.events = on ? static_cast<uint32_t>(EPOLLIN) : 0U;
  for (int32_t i = 0; i < listeningCount_; ++i) {
    watch.data.ptr = &listeners_[i];
    epoll_ctl(epoll_, EPOLL_CTL_MOD, listeners_[i].socket, &watch);
  }
  listenersWatched_ = on;
}

void DAVServer::AcceptLoop() {
  std::vector<epoll_event> ready(256);
  const int32_t clockStep = std::max<int32_t>(1, std::min(waits_.receivePollMs, waits_.acceptPollMs));
  int64_t lastClocks = SteadyMs();
  std::vector<DAVClient*> buried;
  while (!stopping_.load()) {
    if (listeningCount_ == 0) {
      SleepUnlessStopping(waits_.idleListenMs);
      continue;
    }
    int64_t now = SteadyMs();
    // While many whole requests wait for a worker, new connections wait in
    // the listen backlog.
    WatchListeners(pending_.GetCount() < kShownGuestCeiling && now >= acceptPausedUntil_);
    const int32_t timeout = listenersWatched_ ? clockStep : std::min(clockStep, kFullRetryMs);
    const int n = epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), timeout);
    now = SteadyMs();
    TakeReturned(now);
    for (int i = 0; i < n && !stopping_.load(); ++i) {
      void* tag = ready[static_cast<size_t>(i)].data.ptr;
      if (tag == &wake_) {
        uint64_t count = 0;
        if (read(wake_, &count, sizeof count) < 0) {
          // Nothing to take: another read emptied it.
        }
        continue;
      }
      if (tag >= static_cast<void*>(listeners_) && tag < static_cast<void*>(listeners_ + kMaxListeners)) {
        const int listener = static_cast<Listener*>(tag)->socket;
        // What is queued, a batch at a time, so nobody waits in the backlog
        // behind connections that only hold a place; a few batches a round,
        // so the bytes of those taken are read between them.
        bool more = true;
        for (int32_t batch = 0; batch < kAcceptBatchesPerRound && more && !stopping_.load() &&
                                pending_.GetCount() < kShownGuestCeiling;
             ++batch) {
          for (int32_t k = 0; k < kAcceptBatch && more; ++k) more = AcceptOne(listener, now);
          DropSilentGuests(maxGuests_.load(), now, true);
        }
        continue;
      }
      auto* client = static_cast<DAVClient*>(tag);
      if (!client->gone_) Settle(client, client->ReadAvailable(now));
    }
    if (now - lastClocks >= clockStep) {
      lastClocks = now;
      CheckClocks(now);
      // Connections an earlier round spared while they were young.
      DropSilentGuests(maxGuests_.load(), now, true);
    }
    if (bodies_.load() > kMaxBodies) DropSlowBodies();
    // Closed this round: no event of this round names them any more.
    buried.swap(graveyard_);
    for (DAVClient* client : buried) delete client;
    buried.clear();
  }
  for (DAVClient* client : graveyard_) delete client;
  graveyard_.clear();
  for (DAVClient* client : loop_) {
    client->loopState_ = DAVClient::kOutside;
    delete client;
  }
  loop_.clear();
  guests_.store(0);
  kept_.store(0);
  bodies_.store(0);
}

bool DAVServer::AcceptOne(int listener, int64_t now) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int s = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) {
    const int err = errno;
    // Nothing (more) queued, or a connection that went away before accept.
    if (err == EAGAIN || err == EWOULDBLOCK) return false;
    if (err == ECONNABORTED || err == EINTR) return true;
    ZTRACE(3, "RAL: Accept failed (%d)", err);
    // Out of descriptors: the longest silent half of the connections waiting
    // for a head make room, and the queue is taken on at once.
    const int32_t waiting = guests_.load() + kept_.load();
    if ((err == EMFILE || err == ENFILE) && waiting > 1) {
      DropSilentGuests(std::max<int32_t>(1, waiting / 2), now, false);
      return false;
    }
    acceptPausedUntil_ = now + waits_.acceptRetryMs;
    return false;
  }
  // The body follows the head in a second write: without this, Nagle's rule
  // holds it until the peer's delayed acknowledgement of the head.
  const int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  const int32_t peerPort = ntohs(peer.sin_port);
  if (connectionLogging_.load()) ZTRACE(4, "RAL: Client connected: %s:%d", text, peerPort);
  DAVClient* client = NewClient();
  client->Attach(this, s, CStrFormat("%s:%d", text, peerPort));
  AddToLoop(client, now);
  // What it sent while it waited to be accepted is read at once: a caller
  // whose request is there goes to a worker now.
  if (!client->gone_) Settle(client, client->ReadAvailable(now));
  return true;
}

void DAVServer::AddToLoop(DAVClient* client, int64_t now) {
  client->sendsWait_ = false;
  client->arrivedMs_ = now;
  client->lastHeardMs_ = now;
  client->loopIndex_ = static_cast<int32_t>(loop_.size());
  loop_.push_back(client);
  CountState(client, client->StateInLoop());
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.ptr = client;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, client->socket_, &watch) != 0) {
    ZTRACE(3, "RAL: Cannot watch a connection (%d)", errno);
    Discard(client);
  }
}

void DAVServer::RemoveFromLoop(DAVClient* client) {
  if (client->loopIndex_ < 0) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, client->socket_, nullptr);
  const size_t at = static_cast<size_t>(client->loopIndex_);
  loop_[at] = loop_.back();
  loop_[at]->loopIndex_ = static_cast<int32_t>(at);
  loop_.pop_back();
  client->loopIndex_ = -1;
  CountState(client, DAVClient::kOutside);
}

void DAVServer::CountState(DAVClient* client, int state) {
  const auto counter = [this](int s) -> std::atomic<int32_t>* {
    switch (s) {
      case DAVClient::kGuest: return &guests_;
      case DAVClient::kKept: return &kept_;
      case DAVClient::kReceivingBody: return &bodies_;
      default: return nullptr;
    }
  };
  if (client->loopState_ == state) return;
  if (auto* before = counter(client->loopState_)) before->fetch_sub(1);
  if (auto* after = counter(state)) after->fetch_add(1);
  client->loopState_ = static_cast<DAVClient::LoopState>(state);
}

void DAVServer::Settle(DAVClient* client, int intake) {
  if (client->gone_) return;
  switch (intake) {
    case DAVClient::kWaiting:
      CountState(client, client->StateInLoop());
      return;
    case DAVClient::kWhole: {
      RemoveFromLoop(client);
      client->sendsWait_ = true;
      pending_.Append(client);
      pool_->HandOverJob();
      const int32_t running = pool_->GetRunningWorkers();
      int32_t peak = peakWorkers_.load();
      while (running > peak && !peakWorkers_.compare_exchange_weak(peak, running)) {
      }
      return;
    }
    default:
      // No room for its bytes: told so, and counted with the dropped.
      if (client->refused_) {
        Refuse(client);
      } else {
        Discard(client);
      }
      return;
  }
}

void DAVServer::Discard(DAVClient* client) {
  RemoveFromLoop(client);
  client->Close();
  client->gone_ = true;
  graveyard_.push_back(client);
}

void DAVServer::Refuse(DAVClient* client) {
  droppedGuests_.fetch_add(1);
  AnswerBusy(client);
  Discard(client);
}

void DAVServer::AnswerBusy(DAVClient* client) {
  static constexpr char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 1\r\n\r\n";
  // What it sent is read away first: a socket closed with unread bytes is
  // reset, and a reset may take the answer with it.
  char scratch[4096];
  for (int reads = 0; reads < 8 && recv(client->socket_, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++reads) {
  }
  if (send(client->socket_, kBusy, sizeof kBusy - 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    ZTRACE(5, "RAL: No answer to a dropped connection (%d)", errno);
  }
}

void DAVServer::CheckClocks(int64_t now) {
  const std::vector<DAVClient*> all = loop_;
  for (DAVClient* client : all) {
    if (client->gone_) continue;
    const int intake = client->CheckClocks(now);
    if (intake != DAVClient::kWaiting) Settle(client, intake);
  }
}

void DAVServer::DropSilentGuests(int32_t limit, int64_t now, bool spareYoung) {
  const int32_t waiting = guests_.load() + kept_.load();
  if (waiting <= limit) return;
  std::vector<DAVClient*> lacking;
  lacking.reserve(static_cast<size_t>(waiting));
  for (DAVClient* client : loop_) {
    if (!client->gone_ && client->phase_ == 0) lacking.push_back(client);
  }
  if (lacking.size() <= static_cast<size_t>(limit)) return;
  const auto young = [&](const DAVClient* c) { return spareYoung && now - c->arrivedMs_ < kGuestGraceMs; };
  // Old before young, guests before kept-alive connections, the longest
  // silent first, the oldest among equals.
  std::sort(lacking.begin(), lacking.end(), [&](const DAVClient* a, const DAVClient* b) {
    if (young(a) != young(b)) return !young(a);
    if (a->shown_ != b->shown_) return !a->shown_;
    if (a->lastHeardMs_ != b->lastHeardMs_) return a->lastHeardMs_ < b->lastHeardMs_;
    return a->connectionId_ < b->connectionId_;
  });
  const size_t excess = lacking.size() - static_cast<size_t>(limit);
  size_t old = 0;
  while (old < lacking.size() && !young(lacking[old])) ++old;
  const size_t dropOld = std::min(excess, old);
  // Young ones beyond the limit stay up to the allowance.
  const size_t youngBeyond = excess - dropOld;
  const size_t dropYoung = youngBeyond > static_cast<size_t>(kYoungGuestAllowance)
                               ? youngBeyond - static_cast<size_t>(kYoungGuestAllowance)
                               : 0;
  for (size_t i = 0; i < dropOld; ++i) Refuse(lacking[i]);
  for (size_t i = 0; i < dropYoung; ++i) Refuse(lacking[old + i]);
}

void DAVServer::DropSlowBodies() {
  std::vector<DAVClient*> bodies;
  for (DAVClient* client : loop_) {
    if (!client->gone_ && client->phase_ == 1) bodies.push_back(client);
  }
  if (bodies.size() <= static_cast<size_t>(kMaxBodies)) return;
  // The fewest bytes first, the oldest among equals.
  std::sort(bodies.begin(), bodies.end(), [](const DAVClient* a, const DAVClient* b) {
    if (a->bodyReceived_ != b->bodyReceived_) return a->bodyReceived_ < b->bodyReceived_;
    return a->connectionId_ < b->connectionId_;
  });
  const size_t excess = bodies.size() - static_cast<size_t>(kMaxBodies);
  for (size_t i = 0; i < excess; ++i) Refuse(bodies[i]);
}

bool DAVServer::MakeHeapRoom(DAVClient* asking, int64_t bytes, bool head) {
  for (;;) {
    const bool headRoom = !head || headHeap_.load() + bytes <= kMaxHeadHeap;
    if (headRoom && heapHeld_.load() + bytes <= bodyLimits_.held) return true;
    // The loop's connection that holds the most (of heads, when those are
    // at their bound) goes; the asking one, when it is that one.
    DAVClient* largest = nullptr;
    int64_t most = 0;
    for (DAVClient* client : loop_) {
      if (client->gone_) continue;
      const int64_t held = headRoom ? client->heapCounted_ : client->headCounted_;
      if (held > most) {
        most = held;
        largest = client;
      }
    }
    if (largest == nullptr || largest == asking) return false;
    Refuse(largest);
  }
}

void DAVServer::TakeReturned(int64_t now) {
  std::vector<DAVClient*> back;
  {
    ZScopedLock<ZFastMutex> hold(returnedLock_);
    back.swap(returned_);
  }
  for (DAVClient* client : back) {
    AddToLoop(client, now);
    // Its next request may be in its buffer already (pipelined).
    if (!client->gone_) Settle(client, client->Advance(now));
  }
}

void DAVServer::ReturnToLoop(DAVClient* client) {
  {
    ZScopedLock<ZFastMutex> hold(returnedLock_);
    // Once stopping, the loop takes nothing back (invariant 3).
    if (!stopping_.load()) {
      returned_.push_back(client);
      client = nullptr;
    }
  }
  if (client != nullptr) {
    delete client;
    return;
  }
  Wake();
}

void DAVServer::ServeNext(void* context) {
  auto* server = static_cast<DAVServer*>(context);
  DAVClient* client = server->pending_.RemoveHead();
  if (client == nullptr) return;
  server->active_.Append(client);
  const bool keep = server->Serve(client);
  server->active_.Remove(client);
  if (keep) {
    client->NextRequest();
    server->ReturnToLoop(client);
  } else {
    delete client;
  }
}

bool DAVServer::Serve(DAVClient* client) {
  // Whatever a handler throws ends this connection only: the worker goes on
  // serving the others (invariant 1).
  const bool logging = connectionLogging_.load();
  try {
    if (client->Serve()) return true;
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "DAVServer::Serve");
    ZREPORT(3, 2, e, "DAVServer: request handler failed; connection closed");
  } catch (const std::exception& e) {
    ZTRACE(3, "DAVServer: request handler failed (%s); connection closed", e.what());
  } catch (...) {
    ZTRACE(3, "DAVServer: request handler failed; connection closed");
  }
  if (logging) ZTRACE(4, "RIR: Closing client connection");
  client->Close();
  return false;
}
