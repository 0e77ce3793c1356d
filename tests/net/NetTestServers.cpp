#include "NetTestServers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "net/ZorvikHTTP.h"
#include "net/ZorvikOnlineCheck.h"

NetTestServers::NetTestServers() {
  const char* folder = std::getenv("ZORVIK_NET_SERVERS");
  if (folder == nullptr) return;
  folder_ = folder;
  std::ifstream file(File("ports.env"));
  std::string line;
  while (std::getline(file, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) ports_[line.substr(0, equals)] = line.substr(equals + 1);
  }
}

const NetTestServers& NetTestServers::Get() {
  static const NetTestServers servers;
  return servers;
}

int NetTestServers::Port(const char* name) const { return std::atoi(Value(name).c_str()); }

CStr NetTestServers::Host(const char* name) const { return CStrFormat("127.0.0.1:%d", Port(name)); }

std::string NetTestServers::Value(const char* name) const {
  const auto found = ports_.find(name);
  return found == ports_.end() ? std::string() : found->second;
}

int ClosedLocalPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

namespace {

class NetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const NetTestServers& servers = NetTestServers::Get();
    if (servers.Available()) {
      ZorvikHTTP::SetExtraCAFile(CStr(servers.CAFile().c_str()));
      ZorvikOnlineCheck::SetOnlineCheckHost(servers.Host("CHECK_OK"));
    } else {
      // Never the maker's real host from a test.
      ZorvikOnlineCheck::SetOnlineCheckHost(CStrFormat("127.0.0.1:%d", ClosedLocalPort()));
    }
  }
  void TearDown() override { ZorvikOnlineCheck::GetShared().Stop(); }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new NetEnvironment);

}  // namespace
