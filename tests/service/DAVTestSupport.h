// Helpers of the local HTTP server tests: a raw socket client that writes
// exactly the bytes a test gives, a callable that answers "Ping", and the
// service endpoint over a dispatcher with short waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ZVException.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "service/DAVServer.h"
#include "service/ZVServiceRequestHandler.h"
#include "service/ZVServiceServer.h"
#include "support/TestTimeScale.h"

// A bound on how long a test waits for something that should come at once,
// stretched by ZORVIK_TEST_TIME_SCALE (a number, 1 when unset) on slow
// machines.
inline int ScaledMs(int ms) {
  const char* scale = std::getenv("ZORVIK_TEST_TIME_SCALE");
  const double factor = scale != nullptr ? std::atof(scale) : 1.0;
  return factor > 1.0 ? static_cast<int>(ms * factor) : ms;
}

// Waits short enough that no test sits out the program's seconds.
inline DAVServer::Waits ShortWaits() {
  DAVServer::Waits waits;
  waits.acceptPollMs = 20;
  waits.receivePollMs = 20;
  waits.requestIdleMs = 3000;
  waits.bodyReceiveMs = 3000;
  waits.workerStopLimitMs = 5000;
  return waits;
}

struct RawResponse {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
  bool complete = false;  // a whole response (head and Content-Length bytes) arrived
};

// One TCP connection that sends bytes as given and reads responses.
class RawConnection {
 public:
  explicit RawConnection(int port, const char* address = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &where.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return connected_; }

  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Reads one response (head, then Content-Length bytes); waits at most
  // limitMs in all.
  RawResponse Read(int limitMs = 5000) {
    RawResponse r;
    const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::milliseconds(limitMs));
    size_t headEnd;
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore(end)) return r;
    }
    r.head = pending_.substr(0, headEnd + 2);
    pending_.erase(0, headEnd + 4);
    r.status = std::atoi(r.head.c_str() + 9);
    size_t length = 0;
    const size_t at = r.head.find("Content-Length: ");
    if (at != std::string::npos) length = std::strtoul(r.head.c_str() + at + 16, nullptr, 10);
    while (pending_.size() < length) {
      if (!ReadMore(end)) return r;
    }
    r.body = pending_.substr(0, length);
    pending_.erase(0, length);
    r.complete = true;
    return r;
  }

  // True when the server closed the connection within limitMs (bytes that
  // arrive first are kept for Read).
  bool ClosedByServer(int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::milliseconds(limitMs));
    while (ReadMore(end)) {
    }
    return closed_;
  }

 private:
  bool ReadMore(std::chrono::steady_clock::time_point end) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char piece[65536];
      const ssize_t n = recv(fd_, piece, sizeof piece, 0);
      if (n <= 0) {
        closed_ = true;
        return false;
      }
      pending_.append(piece, static_cast<size_t>(n));
      return true;
    }
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

// Answers "Ping" with "return" "pong", "Fail" with a ZVException of code 89
// and "Crash" with an exception that is not one; counts every call.
class PingCallable : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    calls.fetch_add(1);
    if (call.GetMethodName() == "Fail") ZV_THROW(xAssertFailed, "%s", "failing on purpose");
    if (call.GetMethodName() == "Crash") throw std::runtime_error("not a ZVException");
    response.AddParam("return", "pong");
  }
  std::atomic<int> calls{0};
};

inline std::string CallText(const char* method) {
  ZXRMethodCall call(method);
  call.Finish();
  return std::string(call.GetText().c_str(), call.GetText().Length());
}

inline const char* TestToken() { return "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"; }

// A POST of body to path with the test token (or the token given) and extra
// header lines.
inline std::string PostRequest(const std::string& path, const std::string& body, const std::string& extra = "",
                               const char* token = TestToken()) {
  std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";
  if (token != nullptr) r += std::string("X-Zorvik-Token: ") + token + "\r\n";
  r += extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

// The service's endpoint on a free port of 127.0.0.1 over a dispatcher whose
// default target answers "Ping".
struct ServiceEndpoint {
  explicit ServiceEndpoint(const DAVServer::Waits& waits = ShortWaits(), DAVServer::Clock clock = nullptr)
      : handler(dispatcher, &target), server(&handler, CStr(TestToken())) {
    server.SetWaits(waits);
    if (clock) server.SetClock(std::move(clock));
    server.Open(0);
    port = server.GetListeningPort(0);
  }
  ZXRDispatcher dispatcher;
  PingCallable target;
  ZVDispatcherRequestHandler handler;
  ZVServiceServer server;
  int port = 0;
};

inline bool IsPong(const RawResponse& r) { return r.status == 200 && r.body.find("pong") != std::string::npos; }

// The text deflated (zlib format), as a body with "Content-Encoding: deflate".
inline std::string DeflatedBody(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
            Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

// Keeps connections that send nothing open: one the server answered or
// closed is opened again at once, until stopped (at most rounds sweeps).
// Connects do not wait: one the system has not taken yet stays in its
// place until it is taken or fails.
class ReconnectingSilentGuests {
 public:
  ReconnectingSilentGuests(int port, int count) : port_(port), epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    for (int i = 0; i < count; ++i) Open();
    thread_ = std::thread([this] { Run(); });
  }
  ~ReconnectingSilentGuests() {
    stop_.store(true);
    thread_.join();
    for (int fd : open_) close(fd);
    close(epoll_);
  }
  int64_t Reconnects() const { return reconnects_.load(); }

 private:
  void Open() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    epoll_event watch{};
    watch.events = EPOLLIN | EPOLLRDHUP;
    watch.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch);
    open_.insert(fd);
  }
  void Run() {
    std::vector<epoll_event> ready(256);
    for (int sweep = 0; sweep < 1000000 && !stop_.load(); ++sweep) {
      const int n = epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), 5);
      for (int i = 0; i < n; ++i) {
        const int fd = ready[static_cast<size_t>(i)].data.fd;
        // Answered or closed: a silent guest comes back at once.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        open_.erase(fd);
        close(fd);
        Open();
        reconnects_.fetch_add(1);
      }
    }
  }

  const int port_;
  const int epoll_;
  std::unordered_set<int> open_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> reconnects_{0};
  std::thread thread_;
};

// Raises the soft limit of open descriptors to at least count for the
// test's life; false when the hard limit does not allow it.
class DescriptorAllowance {
 public:
  explicit DescriptorAllowance(rlim_t count) {
    if (getrlimit(RLIMIT_NOFILE, &before_) != 0) return;
    if (before_.rlim_cur >= count) {
      granted_ = true;
      return;
    }
    if (before_.rlim_max != RLIM_INFINITY && before_.rlim_max < count) return;
    rlimit raised = before_;
    raised.rlim_cur = count;
    granted_ = setrlimit(RLIMIT_NOFILE, &raised) == 0;
    changed_ = granted_;
  }
  ~DescriptorAllowance() {
    if (changed_) setrlimit(RLIMIT_NOFILE, &before_);
  }
  bool Granted() const { return granted_; }

 private:
  rlimit before_{};
  bool granted_ = false;
  bool changed_ = false;
};
