#include "service/SystemdNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/ZorvikTrace.h"

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0;
}

}  // namespace

bool IsRunningUnderSystemd() { return IsSet("NOTIFY_SOCKET") || IsSet("INVOCATION_ID"); }

bool SystemdNotify(const CStr& state) {
  ZTRACE(4, "Service state: %s", state.c_str());
  const char* socketName = std::getenv("NOTIFY_SOCKET");
  if (socketName == nullptr || (socketName[0] != '/' && socketName[0] != '@')) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(socketName);
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketName, length);
  if (address.sun_path[0] == '@') address.sun_path[0] = 0;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const socklen_t addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const ssize_t sent = sendto(fd, state.c_str(), state.Length(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), addressLength);
  close(fd);
  return sent == static_cast<ssize_t>(state.Length());
}
