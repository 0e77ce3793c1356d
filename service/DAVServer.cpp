#include "service/DAVServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "service/DAVClient.h"

DAVServer::DAVServer() = default;

DAVServer::~DAVServer() {
  // Subclasses stop in their own destructors when their connections use
  // their members; this catches a server that was never stopped.
  DAVServer::Stop();
}

void DAVServer::Listen(const char* address, int32_t port) {
  if (listeningCount_ >= kMaxListeners) ZV_THROW(xCreateSocketFailed, "Socket limit reached (%d)", listeningCount_);
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
      if (client != nullptr) client->isPending_ = false;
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
    if (poll(ready, static_cast<nfds_t>(listeningCount_), waits_.acceptPollMs) <= 0) continue;
    for (int32_t i = 0; i < listeningCount_ && !stopping_.load(); ++i) {
      if ((ready[i].revents & POLLIN) != 0) AcceptOne(ready[i].fd);
    }
  }
}

void DAVServer::AcceptOne(int listener) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int s = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) {
    const int err = errno;
    // Another poll round sees a connection that went away before accept.
    if (err == EAGAIN || err == EWOULDBLOCK || err == ECONNABORTED) return;
    ZTRACE(3, "RAL: Accept failed (%d)", err);
    SleepUnlessStopping(waits_.acceptRetryMs);
    return;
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
}

int32_t DAVServer::GetGuestCount() {
  ZScopedLock<ZFastMutex> hold(guestLock_);
  return static_cast<int32_t>(guests_.size());
}

void DAVServer::AdmitGuest(DAVClient* client) {
  DAVClient* closeNow = nullptr;
  {
    ZScopedLock<ZFastMutex> hold(guestLock_);
    if (static_cast<int32_t>(guests_.size()) >= kMaxGuests) {
      DAVClient* oldest = guests_.front();
      guests_.pop_front();
      oldest->isGuest_ = false;
      droppedGuests_.fetch_add(1);
      ZScopedLock<ZFastMutex> holdPending(pending_.GetLock());
      if (oldest->isPending_) {
        // No worker has it: it goes now, and the worker its job wakes finds
        // the next one (or none).
        pending_.Remove(oldest);
        oldest->isPending_ = false;
        closeNow = oldest;
      } else {
        // Its worker is reading its head: the socket is still open (it
        // was a guest), and the worker's next receive sees the end.
        oldest->Interrupt();
      }
    }
    client->isGuest_ = true;
    guests_.push_back(client);
    ZScopedLock<ZFastMutex> holdPending(pending_.GetLock());
    client->isPending_ = true;
    pending_.Append(client);
  }
  if (closeNow != nullptr) {
    closeNow->Close();
    delete closeNow;
  }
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
  DAVClient* client;
  {
    ZScopedLock<ZFastMutex> hold(server->pending_.GetLock());
    client = server->pending_.RemoveHead();
    if (client != nullptr) client->isPending_ = false;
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
