#include "monitor/model/GntpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/MD5Digest.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "net/ZorvikTextSetting.h"

namespace {

ZorvikTextSetting& ServerSetting() {
  static ZorvikTextSetting server(kGntpDefaultServer);
  return server;
}

// Appends one line: every CR standing before an LF inside it is removed, and
// the line is ended by CR LF.
void AppendLine(std::string& message, const CStr& line) {
  const std::string_view text = line.View();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    message.push_back(text[i]);
  }
  message.append("\r\n");
}

// "Identifier", "Length", an empty line, the bytes and CR LF.
void AppendResource(std::string& message, const GntpIcon& icon) {
  AppendLine(message, CStrFormat("Identifier: %!", icon.identifier));
  AppendLine(message, CStrFormat("Length: %ld", static_cast<long>(icon.bytes.size())));
  AppendLine(message, CStr());
  message.append(icon.bytes);
  message.append("\r\n");
}

// "<header>: x-growl-resource://<id>" for a read icon, else the path.
CStr IconHeader(const char* header, const GntpIcon& icon) {
  return icon.read ? CStrFormat("%s: x-growl-resource://%!", header, icon.identifier)
                   : CStrFormat("%s: %!", header, icon.path);
}

// Closes the socket when the exchange ends.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

void TraceSocketError(const char* step, int error) {
  ZTRACE(3, "GNTP %s: %! (%d)", step, FormatSystemError(error), error);
}

// Connects within limitMs; false (traced) when that fails.
bool ConnectWithin(const Socket& socket, const sockaddr_in& address, int limitMs) {
  const int fd = socket.Get();
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd waiting{fd, POLLOUT, 0};
      socklen_t length = sizeof error;
      const int ready = ::poll(&waiting, 1, limitMs);
      if (ready == 1) {
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      } else {
        error = ready == 0 ? ETIMEDOUT : errno;
      }
    }
  }
  if (error != 0) {
    TraceSocketError("connect", error);
    return false;
  }
  ::fcntl(fd, F_SETFL, flags);
  return true;
}

// Connects with the time limit, then blocking with send and receive limits.
bool Connect(const Socket& socket, const sockaddr_in& address) {
  if (!ConnectWithin(socket, address, kGntpSocketTimeoutMs)) return false;
  const int fd = socket.Get();
  timeval limit{kGntpSocketTimeoutMs / 1000, (kGntpSocketTimeoutMs % 1000) * 1000};
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    TraceSocketError("setsockopt", errno);
    return false;
  }
  return true;
}

bool SendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      TraceSocketError("send", errno);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

enum class LineResult { kLine, kEnd, kFailed };

// One reply line without its CR and LF. The end of the connection ends the
// line (kEnd when nothing was read).
LineResult ReadLine(int fd, std::string& line) {
  line.clear();
  for (;;) {
    char c = 0;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      TraceSocketError("recv", errno);
      return LineResult::kFailed;
    }
    if (n == 0) return line.empty() ? LineResult::kEnd : LineResult::kLine;
    if (c == '\n') return LineResult::kLine;
    if (c == '\r') continue;
    if (line.size() >= kGntpMaxReplyLine) {
      ZTRACE(3, "GNTP reply line longer than %d bytes", static_cast<int>(kGntpMaxReplyLine));
      return LineResult::kFailed;
    }
    line.push_back(c);
  }
}

}  // namespace

void GntpSetServer(const CStr& server) { ServerSetting().Set(server); }

CStr GntpGetServer() { return ServerSetting().Get(); }

GntpIcon GntpReadIcon(const CStr& path) {
  GntpIcon icon;
  icon.path = path;
  if (path.IsEmpty()) return icon;
  struct stat info {};
  if (StatUTF8(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return icon;
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return icon;
  icon.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    icon.bytes.clear();
    return icon;
  }
  MD5Digest digest;
  digest.Update(icon.bytes.data(), icon.bytes.size());
  CStr hex;
  digest.Finish(hex);
  std::string upper(hex.View());
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  icon.identifier = CStr(upper.c_str());
  icon.read = true;
  return icon;
}

std::string GntpBuildRegister(const CStr& name, const GntpIcon& icon) {
  std::string message;
  AppendLine(message, CStrFormat("GNTP/1.0 REGISTER NONE %s", ""));
  AppendLine(message, CStrFormat("Application-Name: %s", kGntpApplicationName));
  if (!icon.path.IsEmpty()) AppendLine(message, IconHeader("Application-Icon", icon));
  AppendLine(message, CStrFormat("Notifications-Count: %d", 1));
  AppendLine(message, CStr());
  AppendLine(message, CStrFormat("Notification-Name: %!", name));
  AppendLine(message, CStrFormat("Notification-Display-Name: %!", name));
  AppendLine(message, CStr("Notification-Enabled: True"));
  if (!icon.path.IsEmpty()) AppendLine(message, IconHeader("Notification-Icon", icon));
  AppendLine(message, CStr());
  if (icon.read) AppendResource(message, icon);
  AppendLine(message, CStr());
  return message;
}

std::string GntpBuildNotify(const CStr& name, const CStr& title, const CStr& text, const GntpIcon& icon) {
  std::string message;
  AppendLine(message, CStrFormat("GNTP/1.0 NOTIFY NONE %s", ""));
  AppendLine(message, CStrFormat("Application-Name: %s", kGntpApplicationName));
  AppendLine(message, CStrFormat("Notification-Name: %!", name));
  AppendLine(message, CStrFormat("Notification-Title: %!", title));
  AppendLine(message, CStrFormat("Notification-Text: %!", text));
  if (icon.read) {
    AppendLine(message, IconHeader("Notification-Icon", icon));
    AppendLine(message, CStr());
    AppendResource(message, icon);
  } else if (!icon.path.IsEmpty()) {
    AppendLine(message, IconHeader("Notification-Icon", icon));
  }
  AppendLine(message, CStr());
  return message;
}

bool GntpResolveServer(const CStr& server, sockaddr_in& address) {
  std::string host(server.View());
  std::string port = std::to_string(kGntpDefaultPort);
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  char* end = nullptr;
  const long number = std::strtol(port.c_str(), &end, 10);
  if (host.empty() || port.empty() || *end != 0 || number < 1 || number > 65535) {
    ZTRACE(3, "GNTP server address not understood: %!", server);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (resolved != 0 || found == nullptr) {
    ZTRACE(3, "GNTP getaddrinfo %!: %s", server, ::gai_strerror(resolved));
    if (found != nullptr) ::freeaddrinfo(found);
    return false;
  }
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  return true;
}

bool GntpProbeServer(const CStr& server) {
  sockaddr_in address{};
  if (!GntpResolveServer(server, address)) return false;
  const Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket.Get() >= 0 && ConnectWithin(socket, address, kGntpProbeTimeoutMs);
}

int GntpExchange(const CStr& server, const std::string& message, const char* failureText) {
  sockaddr_in address{};
  if (!GntpResolveServer(server, address)) return -1;
  const Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.Get() < 0) {
    TraceSocketError("create socket", errno);
    return -1;
  }
  if (!Connect(socket, address) || !SendAll(socket.Get(), message)) return -1;
  std::string line;
  for (;;) {
    switch (ReadLine(socket.Get(), line)) {
      case LineResult::kFailed:
        return -1;
      case LineResult::kEnd:
        return 0;
      case LineResult::kLine:
        break;
    }
    if (line.empty()) return 0;
    static constexpr std::string_view kError = "GNTP/1.0 -ERROR";
    if (std::string_view(line).substr(0, kError.size()) == kError &&
        std::string_view(line).substr(kError.size(), 5) != " NONE") {
      ZTRACE(3, "%s: %s", failureText, line.c_str());
      return -1;
    }
  }
}

int GntpRegister(const CStr& name, const CStr& iconPath) {
  return GntpExchange(GntpGetServer(), GntpBuildRegister(name, GntpReadIcon(iconPath)), "failed to register notification");
}

int GntpNotify(const CStr& name, const CStr& title, const CStr& text, const CStr& iconPath) {
  return GntpExchange(GntpGetServer(), GntpBuildNotify(name, title, text, GntpReadIcon(iconPath)),
                      "failed to post notification");
}
