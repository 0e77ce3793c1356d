// A socket listening on 127.0.0.1 at a free port that never accepts: a
// connection to it is taken into its queue and gets no answer (a server
// that stalls, or a port that is busy). Closing it resets the queued
// connections, so a client waiting on one fails at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class LocalListener {
 public:
  LocalListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    socklen_t length = sizeof where;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &length) == 0) {
      port_ = ntohs(where.sin_port);
    }
  }
  ~LocalListener() { Close(); }
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // 0 when no socket could be made.
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};
