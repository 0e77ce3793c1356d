// ZorvikHTTP: socket buffer sizes, and the time-limited send and receive of
// the service's local HTTP server.
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "net/ZorvikHTTP.h"

namespace {

constexpr int32_t kSmallestBufferSize = 16384;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Waits until the socket is ready for the events or the time-out passes:
// 1 ready, 0 time-out, -1 failure (errno set).
int WaitForSocket(int socket, short events, int32_t timeoutSeconds) {
  pollfd entry{};
  entry.fd = socket;
  entry.events = events;
  const int timeoutMs = timeoutSeconds <= 0 ? 0 : timeoutSeconds * 1000;
  for (;;) {
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 ? 1 : ready;
  }
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads and waits that took longer than the time-out plus a second are
// worth a trace line.
void TraceIfSlow(int64_t startMs, int32_t timeout, const char* where, const char* statement) {
  const int64_t elapsed = NowMs() - startMs;
  if (elapsed > (int64_t{timeout} + 1) * 1000) {
    ZTRACE(3, "TC Fail: %s (%d) - %s", where, static_cast<int32_t>(elapsed), statement);
  }
}

}  // namespace

void ZorvikHTTP::SetSocketBufferSizes(int socket, int32_t& receiveSize, int32_t& sendSize) {
  while (sendSize >= kSmallestBufferSize &&
         setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendSize, sizeof sendSize) != 0) {
    sendSize /= 2;
  }
  while (receiveSize >= kSmallestBufferSize &&
         setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveSize, sizeof receiveSize) != 0) {
    receiveSize /= 2;
  }
}

void sendwithtimeout(SocketConnection& connection, const char* data, int32_t length, int32_t timeout) {
  int32_t sent = 0;
  while (sent < length) {
    int written = 0;
    bool blocked = false;
    int error = 0;
    if (connection.ssl != nullptr) {
      written = SSL_write(connection.ssl, data + sent, length - sent);
      if (written <= 0) {
        const int reason = SSL_get_error(connection.ssl, written);
        blocked = reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE;
        error = errno;
      }
    } else {
      written = static_cast<int>(send(connection.s, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL));
      if (written < 0) {
        error = errno;
        blocked = WouldBlock(error);
      }
    }
    if (written > 0) {
      sent += written;
      continue;
    }
    if (!blocked) ZV_THROW(xSendDisconnected, "Disconnected while sending (%d)", error);
    const int ready = WaitForSocket(connection.s, POLLIN | POLLOUT, timeout);
    if (ready == 0) ZV_THROW(xSocketTimeout, "%s", "Connection timeout while sending data");
    if (ready < 0) ZV_THROW(xSendDisconnected, "Send Select Error: %d", errno);
  }
}

int32_t recvwithtimeout(SocketConnection& connection, char* buffer, int32_t maximum, int32_t timeout,
                        bool throwOnTimeout) {
  for (bool waited = false;; waited = true) {
    const int64_t start = NowMs();
    int got = 0;
    bool blocked = false;
    int error = 0;
    if (connection.ssl != nullptr) {
      got = SSL_read(connection.ssl, buffer, maximum);
      TraceIfSlow(start, timeout, "recvwithtimeout (ssl)", "ret = SSL_read(si->ssl, buffer, maxlen);");
      if (got <= 0) {
        const int reason = SSL_get_error(connection.ssl, got);
        if (reason == SSL_ERROR_ZERO_RETURN) return 0;
        blocked = reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE;
        error = errno;
      }
    } else {
      got = static_cast<int>(recv(connection.s, buffer, static_cast<size_t>(maximum), 0));
      TraceIfSlow(start, timeout, "recvwithtimeout (nonssl)", "ret = recv(si->s, buffer, maxlen, 0);");
      if (got < 0) {
        error = errno;
        blocked = WouldBlock(error);
      }
    }
    if (got >= 0 && !blocked) return got;
    if (!blocked) ZV_THROW(xRecvDisconnected, "Disconnected while waiting for data (%d)", error);
    // Data that arrived after one wait is read; a second empty read after
    // a wait counts as the time-out.
    if (waited) break;
    const int64_t waitStart = NowMs();
    const int ready = WaitForSocket(connection.s, POLLIN, timeout);
    TraceIfSlow(waitStart, timeout, "recvwithtimeout (select)", "ret = select(FD_SETSIZE, &set, NULL, NULL, &tv);");
    if (ready == 0) break;
    if (ready < 0) ZV_THROW(xRecvDisconnected, "Disconnected while waiting for data (%d)", errno);
  }
  if (!throwOnTimeout) return -1;
  ZV_THROW(xSocketTimeout, "Connection timeout while waiting for data (%d)", timeout);
}
