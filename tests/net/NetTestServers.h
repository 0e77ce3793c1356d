// The servers of the network tests, as the fixture net_servers started them
// (tests/support/net_test_servers.sh): their ports, the test CA, and the
// settings that point the process at them.
//
// A global test environment (NetTestServers.cpp) trusts the test CA and
// points the shared online check at the "OK" check server before the first
// test, so no test reaches beyond 127.0.0.1, and stops the online check's
// thread after the last one.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/CStr.h"

class NetTestServers {
 public:
  // Read once from $ZORVIK_NET_SERVERS/ports.env.
  static const NetTestServers& Get();

  bool Available() const { return !ports_.empty(); }
  // The port of a listener (PLAIN, TLS, UNTRUSTED, CHECK_OK, ..., SOCKS, PROXY).
  int Port(const char* name) const;
  // "127.0.0.1:<port>" of a listener.
  CStr Host(const char* name) const;
  // A value of ports.env (PROXY_USER, PROXY_PASSWORD).
  std::string Value(const char* name) const;
  std::string File(const char* name) const { return folder_ + "/" + name; }
  std::string CAFile() const { return File("ca.pem"); }

 private:
  NetTestServers();
  std::string folder_;
  std::map<std::string, std::string> ports_;
};

// Skips a test that needs the servers when it runs outside ctest.
#define REQUIRE_NET_SERVERS()                                                               \
  do {                                                                                      \
    if (!NetTestServers::Get().Available()) {                                               \
      GTEST_SKIP() << "needs the servers of the ctest fixture net_servers (run via ctest)"; \
    }                                                                                       \
  } while (0)

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int ClosedLocalPort();
