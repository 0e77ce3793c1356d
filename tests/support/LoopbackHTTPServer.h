// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests and
// benchmarks that need a real socket peer: each request (headers, a body of
// Content-Length bytes, "Expect: 100-continue" honoured) goes to a handler
// that fills the status, content type and body of the answer, and may have
// a long body streamed without holding it, announce another length or none.
// Connections are kept open between requests; each has its own thread.
// Header-only, so that benchmarks can use it without the test libraries.
//
// LoopbackXmlRpcHandler wraps a ZXRDispatcher the way the service's local
// endpoint does: POST "/xmlrpc" with a ZXR call, answered "text/xml" with
// the response, or with a fault when the call raises.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "core/ZVException.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodResponse.h"

struct LoopbackHTTPRequest {
  std::string method;
  std::string path;
  std::string headers;  // the header block without the request line
  std::string body;
};

struct LoopbackHTTPAnswer {
  static constexpr int64_t kNoLength = -2;

  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
  // Bytes streamed after body, in pieces, until they are all sent or the
  // peer leaves: byte i of them is i % 251.
  int64_t streamed = 0;
  // The Content-Length announced: -1 for the true length (body and streamed
  // bytes), kNoLength for none. The connection closes after an answer whose
  // length was not announced truly.
  int64_t declaredLength = -1;
};

class LoopbackHTTPServer {
 public:
  using Handler = std::function<void(const LoopbackHTTPRequest& request, LoopbackHTTPAnswer& answer)>;

  explicit LoopbackHTTPServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~LoopbackHTTPServer() {
    stop_.store(true);
    acceptor_.join();
    std::lock_guard<std::mutex> hold(lock_);
    for (std::thread& t : connections_) t.join();
    close(listener_);
  }
  LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
  LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

  int Port() const { return port_; }
  int RequestCount() const { return requests_.load(); }
  // Streamed bytes sent so far, over all answers.
  int64_t StreamedBytes() const { return streamedBytes_.load(); }

 private:
  static constexpr int kPollMs = 20;
  // A multiple of 251, so that the pattern runs on across pieces.
  static constexpr size_t kStreamPiece = 251 * 4096;

  void AcceptLoop() {
    while (!stop_.load()) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, kPollMs) <= 0) continue;
      const int s = accept(listener_, nullptr, nullptr);
      if (s < 0) continue;
      std::lock_guard<std::mutex> hold(lock_);
      connections_.emplace_back([this, s] { Serve(s); });
    }
  }

  // Reads at least one byte more into buffer; false when the peer closed or
  // the server stops.
  bool ReadMore(int s, std::string& buffer) {
    for (;;) {
      if (stop_.load()) return false;
      pollfd p{s, POLLIN, 0};
      const int ready = poll(&p, 1, kPollMs);
      if (ready == 0) continue;
      if (ready < 0) return false;
      char piece[65536];
      const ssize_t n = recv(s, piece, sizeof piece, 0);
      if (n <= 0) return false;
      buffer.append(piece, static_cast<size_t>(n));
      return true;
    }
  }

  static bool SendAll(int s, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = send(s, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Sends count pattern bytes; false when the peer left or the server stops.
  bool Stream(int s, int64_t count) {
    std::string piece(kStreamPiece, '\0');
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i % 251);
    size_t at = 0;
    while (count > 0) {
      if (stop_.load()) return false;
      pollfd p{s, POLLOUT, 0};
      const int ready = poll(&p, 1, kPollMs);
      if (ready == 0) continue;
      if (ready < 0 || (p.revents & (POLLERR | POLLHUP)) != 0) return false;
      const size_t want = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(piece.size() - at)));
      const ssize_t n = send(s, piece.data() + at, want, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      count -= n;
      streamedBytes_.fetch_add(n);
      at = (at + static_cast<size_t>(n)) % piece.size();
    }
    return true;
  }

  static std::string HeaderValue(const std::string& headers, const char* name) {
    const size_t nameLength = std::strlen(name);
    size_t at = 0;
    while (at < headers.size()) {
      const size_t end = headers.find("\r\n", at);
      const std::string line = headers.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.size() > nameLength && line[nameLength] == ':' && strncasecmp(line.c_str(), name, nameLength) == 0) {
        const size_t value = line.find_first_not_of(' ', nameLength + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
      }
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return std::string();
  }

  void Serve(int s) {
    std::string buffer;
    for (;;) {
      size_t headerEnd;
      while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!ReadMore(s, buffer)) {
          close(s);
          return;
        }
      }
      LoopbackHTTPRequest request;
      const size_t lineEnd = buffer.find("\r\n");
      const std::string line = buffer.substr(0, lineEnd);
      const size_t space = line.find(' ');
      request.method = line.substr(0, space);
      request.path = line.substr(space + 1, line.rfind(' ') - space - 1);
      request.headers = buffer.substr(lineEnd + 2, headerEnd + 2 - (lineEnd + 2));
      buffer.erase(0, headerEnd + 4);
      const size_t length = std::strtoul(HeaderValue(request.headers, "Content-Length").c_str(), nullptr, 10);
      if (strcasecmp(HeaderValue(request.headers, "Expect").c_str(), "100-continue") == 0 &&
          !SendAll(s, "HTTP/1.1 100 Continue\r\n\r\n")) {
        break;
      }
      while (buffer.size() < length) {
        if (!ReadMore(s, buffer)) {
          close(s);
          return;
        }
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
      requests_.fetch_add(1);
      LoopbackHTTPAnswer answer;
      handler_(request, answer);
      const bool head = request.method == "HEAD";
      const int64_t total = static_cast<int64_t>(answer.body.size()) + answer.streamed;
      std::string reply =
          "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\nContent-Type: " + answer.contentType;
      if (answer.declaredLength == LoopbackHTTPAnswer::kNoLength) {
        reply += "\r\nConnection: close";
      } else {
        reply += "\r\nContent-Length: " + std::to_string(answer.declaredLength >= 0 ? answer.declaredLength : total);
      }
      reply += "\r\n\r\n";
      if (!head) reply += answer.body;
      if (!SendAll(s, reply)) break;
      if (!head && answer.streamed > 0 && !Stream(s, answer.streamed)) break;
      if (answer.declaredLength != -1 && answer.declaredLength != total) break;
    }
    close(s);
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int64_t> streamedBytes_{0};
  std::thread acceptor_;
  std::mutex lock_;
  std::list<std::thread> connections_;
};

// The service's local endpoint over a dispatcher and its default target.
inline LoopbackHTTPServer::Handler LoopbackXmlRpcHandler(ZXRDispatcher& dispatcher, ZXRCallable* target) {
  return [&dispatcher, target](const LoopbackHTTPRequest& request, LoopbackHTTPAnswer& answer) {
    if (request.method != "POST" || request.path != "/xmlrpc") {
      answer.status = 404;
      answer.body = "no such path";
      return;
    }
    answer.contentType = "text/xml";
    try {
      const CStr text = dispatcher.HandleRequestXml(target, request.body.c_str());
      answer.body.assign(text.c_str(), text.Length());
    } catch (const ZVException& e) {
      ZXRMethodResponse fault;
      fault.SetFault(SerializeExceptionXml(e).c_str());
      answer.body.assign(fault.GetText().c_str(), fault.GetText().Length());
    }
  };
}
