#include "service/DAVServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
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

void DAVServer::StartThreads() {
  stopping_.store(false);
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
  if (acceptThreadStarted_) acceptThread_->Stop();
  acceptThreadStarted_ = false;
}

void DAVServer::Stop() {
  StopAcceptThread();
  if (pool_) pool_->StopAll();
  CloseListeners();
  // Connections accepted after the last worker took one: nobody serves them.
  for (;;) {
    DAVClient* client;
    {
      ZScopedLock<ZFastMutex> hold(pending_.GetLock());
      client = pending_.RemoveHead();
      if (client != nullptr) {
        client->isPending_ = false;
        if (client->headWaiting_) --headsWaiting_;
        client->headWaiting_ = false;
      }
    }
    if (client == nullptr) break;
    client->Close();
    delete client;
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

void DAVServer::AcceptLoop() {
  while (!stopping_.load()) {
    if (listeningCount_ == 0) {
      SleepUnlessStopping(waits_.idleListenMs);
      continue;
    }
    pollfd ready[kMaxListeners];
    for (int32_t i = 0; i < listeningCount_; ++i) ready[i] = pollfd{listeners_[i].socket, POLLIN, 0};
    if (poll(ready, static_cast<nfds_t>(listeningCount_), waits_.acceptPollMs) <= 0) {
      // Guests a round could not judge (a worker was inside a receive) are
      // judged again while nothing new arrives.
      if (GetGuestCount() > maxGuests_.load()) DropSilentGuests();
      continue;
    }
    bool full = false;
    for (int32_t i = 0; i < listeningCount_ && !stopping_.load() && !full; ++i) {
      if ((ready[i].revents & POLLIN) == 0) continue;
      // Everything queued, a batch at a time: nobody waits in the backlog
      // behind connections that only hold a place.
      bool more = true;
      while (more && !full && !stopping_.load()) {
        for (int32_t n = 0; n < kAcceptBatch && more; ++n) more = AcceptOne(ready[i].fd);
        // Callers with their head there wait for workers: the next ones
        // wait in the backlog until some are served.
        full = DropSilentGuests() >= kShownGuestCeiling;
      }
    }
    if (full) SleepUnlessStopping(kFullRetryMs);
  }
}

bool DAVServer::AcceptOne(int listener) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int s = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) {
    const int err = errno;
    // Nothing (more) queued, or a connection that went away before accept.
    if (err == EAGAIN || err == EWOULDBLOCK) return false;
    if (err == ECONNABORTED || err == EINTR) return true;
    ZTRACE(3, "RAL: Accept failed (%d)", err);
    // Out of descriptors: the longest silent half of the guests make room,
    // and the queue is taken on at once.
    if ((err == EMFILE || err == ENFILE) && GetGuestCount() > 1) {
      const int32_t limit = maxGuests_.load();
      maxGuests_.store(std::max<int32_t>(1, GetGuestCount() / 2));
      DropSilentGuests();
      maxGuests_.store(limit);
      return false;
    }
    SleepUnlessStopping(waits_.acceptRetryMs);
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
  AdmitGuest(client);
  pool_->HandOverJob();
  int32_t running = pool_->GetRunningWorkers();
  int32_t peak = peakWorkers_.load();
  while (running > peak && !peakWorkers_.compare_exchange_weak(peak, running)) {
  }
  return true;
}

int32_t DAVServer::GetGuestCount() {
  ZScopedLock<ZFastMutex> hold(guestLock_);
  return static_cast<int32_t>(guests_.size());
}

int32_t DAVServer::DropSilentGuests() {
  std::vector<DAVClient*> closeNow;
  int32_t shown = 0;
  {
    ZScopedLock<ZFastMutex> hold(guestLock_);
    // Held throughout: no worker takes a pending guest while it is judged.
    ZScopedLock<ZFastMutex> holdPending(pending_.GetLock());
    std::vector<DAVClient*> lacking;
    lacking.reserve(guests_.size());
    for (DAVClient* guest : guests_) {
      // Seen with its whole head there already: never judged again.
      if (guest->headWaiting_ || guest->headThere_.load()) {
        ++shown;
        continue;
      }
      lacking.push_back(guest);
    }
    const size_t limit = static_cast<size_t>(maxGuests_.load());
    if (lacking.size() <= limit) return shown;
    size_t excess = lacking.size() - limit;
    // The longest silent first; stable, so the oldest first among equals.
    std::stable_sort(lacking.begin(), lacking.end(),
                     [](const DAVClient* a, const DAVClient* b) { return a->lastHeardMs_ < b->lastHeardMs_; });
    // Only as many are looked at as must go, and those found to have sent
    // something since the last look (heard now: they stay).
    const int64_t now = SteadyMs();
    std::vector<DAVClient*> victims;
    for (DAVClient* guest : lacking) {
      if (victims.size() >= excess) break;
      const GuestProgress progress = ProgressOf(guest);
      if (progress.headThere) {
        ++shown;
        MarkHeadWaiting(guest);
        --excess;
        continue;
      }
      // One whose worker is inside a receive is moving bytes: heard now.
      if (progress.unsure || progress.sent != guest->heardBytes_) {
        if (!progress.unsure) guest->heardBytes_ = progress.sent;
        guest->lastHeardMs_ = now;
        continue;
      }
      victims.push_back(guest);
    }
    for (DAVClient* victim : victims) {
      victim->isGuest_ = false;
      droppedGuests_.fetch_add(1);
      if (victim->isPending_) {
        // No worker has it: it goes now, and the worker its job wakes finds
        // the next one (or none).
        pending_.Remove(victim);
        victim->isPending_ = false;
        closeNow.push_back(victim);
      } else {
        // Its worker is reading its head: the socket is still open (it was
        // a guest), and the worker's next receive sees the end.
        AnswerDroppedGuest(victim, false);
        victim->Interrupt();
      }
    }
    guests_.erase(std::remove_if(guests_.begin(), guests_.end(), [](const DAVClient* g) { return !g->isGuest_; }),
                  guests_.end());
  }
  for (DAVClient* victim : closeNow) {
    AnswerDroppedGuest(victim, true);
    victim->Close();
    delete victim;
  }
  return shown;
}

void DAVServer::MarkHeadWaiting(DAVClient* guest) {
  if (!guest->isPending_ || guest->headWaiting_) return;
  guest->headWaiting_ = true;
  ++headsWaiting_;
}

void DAVServer::AnswerDroppedGuest(DAVClient* guest, bool unread) {
  static constexpr char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 1\r\n\r\n";
  // What a pending guest sent of a head is read away first: a socket closed
  // with unread bytes is reset, and a reset may take the answer with it.
  // (A worker reads what one being served sends.)
  char scratch[4096];
  for (int reads = 0; unread && reads < 8 && recv(guest->socket_, scratch, sizeof scratch, MSG_DONTWAIT) > 0;
       ++reads) {
  }
  if (send(guest->socket_, kBusy, sizeof kBusy - 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    ZTRACE(5, "RAL: No answer to a dropped connection (%d)", errno);
  }
}

void DAVServer::AdmitGuest(DAVClient* client) {
  ZScopedLock<ZFastMutex> hold(guestLock_);
  client->isGuest_ = true;
  client->lastHeardMs_ = SteadyMs();
  guests_.push_back(client);
  ZScopedLock<ZFastMutex> holdPending(pending_.GetLock());
  client->isPending_ = true;
  pending_.Append(client);
  // What it sent while it waited to be accepted: a caller whose head is
  // there goes to the next free worker.
  const GuestProgress progress = ProgressOf(client);
  client->heardBytes_ = progress.sent;
  if (progress.headThere) MarkHeadWaiting(client);
}

DAVServer::GuestProgress DAVServer::ProgressOf(DAVClient* guest) {
  constexpr int32_t kPeekBytes = DAVClient::kInlineBufferSize;
  if (!peek_) peek_ = std::make_unique<char[]>(kPeekBytes);
  GuestProgress progress;
  if (guest->isPending_) {
    // Nobody has read from its socket: all it sent waits there.
    const ssize_t n = recv(guest->socket_, peek_.get(), kPeekBytes, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return progress;
    progress.sent = n;
    progress.headThere = IsShownHead(peek_.get(), static_cast<int32_t>(n));
    return progress;
  }
  // Its worker reads the head: what it holds, then what waits in the
  // socket, read between two equal even values of the receive counter.
  constexpr int kTries = 20;
  for (int tries = 0; tries < kTries; ++tries) {
    const uint32_t before = guest->receiving_.load();
    if ((before & 1U) != 0) {
      std::this_thread::yield();
      continue;
    }
    const ssize_t n = recv(guest->socket_, peek_.get(), kPeekBytes, MSG_PEEK | MSG_DONTWAIT);
    const int32_t held = guest->headReceived_.load();
    const bool there = guest->headThere_.load();
    if (guest->receiving_.load() != before) continue;
    progress.sent = held + (n > 0 ? n : 0);
    // A whole head in the socket: the worker reads it at once and answers.
    progress.headThere = there || (n > 0 && DAVClient::FindHeadEnd(peek_.get(), static_cast<int32_t>(n), 0) >= 0);
    return progress;
  }
  // Its worker is inside a receive (and may have lost the processor there):
  // counted as lacking its head, but not judged now.
  progress.unsure = true;
  return progress;
}

bool DAVServer::IsShownHead(const char* text, int32_t length) const {
  const int32_t end = DAVClient::FindHeadEnd(text, length, 0);
  if (end < 0) return false;
  if (!tokenRequired_) return true;
  // The header lines after the request line, as ParseHeaders reads them:
  // the first token header with a value counts.
  const size_t nameLength = std::strlen(kLocalEndpointTokenHeader);
  const char* at = static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end)));
  const char* const stop = text + end;
  while (at != nullptr && at + 1 < stop) {
    const char* line = at + 1;
    at = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(stop - line)));
    const char* lineEnd = at != nullptr ? at : stop;
    if (lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(lineEnd - line)));
    if (colon == nullptr || static_cast<size_t>(colon - line) != nameLength ||
        strncasecmp(line, kLocalEndpointTokenHeader, nameLength) != 0) {
      continue;
    }
    const char* value = colon + 1;
    if (value < lineEnd && *value == ' ') ++value;
    if (value == lineEnd) continue;
    return IsAccessTokenValid(std::string(value, static_cast<size_t>(lineEnd - value)).c_str());
  }
  return false;
}

void DAVServer::ForgetGuest(DAVClient* client) {
  ZScopedLock<ZFastMutex> hold(guestLock_);
  if (!client->isGuest_) return;
  client->isGuest_ = false;
  for (auto at = guests_.begin(); at != guests_.end(); ++at) {
    if (*at == client) {
      guests_.erase(at);
      break;
    }
  }
}

void DAVServer::ServeNext(void* context) {
  auto* server = static_cast<DAVServer*>(context);
  DAVClient* client = nullptr;
  {
    ZScopedLock<ZFastMutex> hold(server->pending_.GetLock());
    // A caller whose head is there goes before older connections that have
    // sent nothing.
    if (server->headsWaiting_ > 0) {
      for (DAVClient* c = server->pending_.GetHead(); c != nullptr && client == nullptr; c = server->pending_.Next(c)) {
        if (c->headWaiting_) client = c;
      }
    }
    if (client != nullptr) {
      server->pending_.Remove(client);
    } else {
      client = server->pending_.RemoveHead();
    }
    if (client != nullptr) {
      client->isPending_ = false;
      if (client->headWaiting_) {
        client->headWaiting_ = false;
        --server->headsWaiting_;
      }
    }
  }
  if (client == nullptr) return;
  server->active_.Append(client);
  server->Serve(client);
  server->active_.Remove(client);
  delete client;
}

void DAVServer::Serve(DAVClient* client) {
  // Whatever a handler throws ends this connection only: the worker goes on
  // serving the others (invariant 1).
  try {
    client->RecvIncomingRequest();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "DAVServer::Serve");
    ZREPORT(3, 2, e, "DAVServer: request handler failed; connection closed");
  } catch (const std::exception& e) {
    ZTRACE(3, "DAVServer: request handler failed (%s); connection closed", e.what());
  } catch (...) {
    ZTRACE(3, "DAVServer: request handler failed; connection closed");
  }
  client->Close();
}
