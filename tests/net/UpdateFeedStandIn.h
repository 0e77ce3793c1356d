// The update-feed stand-in of the network tests: a TLS feed server of its
// own for each test, made by the net_servers fixture's server process from a
// scenario (JSON; see UpdateFeedServer in tests/support/net_test_server.py)
// and closed when the object goes. It serves "/updatecheck.aspx" and the
// installer files, and records every request it sees.
#pragma once

#include <string>
#include <vector>

#include "core/CStr.h"

class UpdateFeedStandIn {
 public:
  // The path of the scenario's installer unless it names another.
  static constexpr const char* kInstallerPath = "/downloads/ZorvikSetup.exe";

  explicit UpdateFeedStandIn(const std::string& scenarioJSON = "{}");
  ~UpdateFeedStandIn();
  UpdateFeedStandIn(const UpdateFeedStandIn&) = delete;
  UpdateFeedStandIn& operator=(const UpdateFeedStandIn&) = delete;

  bool Ok() const { return port_ > 0; }
  // "127.0.0.1:<port>"
  CStr Host() const;
  // The requests seen, oldest first: "GET /path?query".
  std::vector<std::string> Requests() const;
  // How many requests went to path (the query not counted).
  int CountOf(const std::string& path) const;

 private:
  int port_ = 0;
};

// The content of an installer file of the stand-in: size pattern bytes
// (byte i is i % 251).
std::string InstallerBytes(size_t size);
