// Sessions of the stand-ins for the maker's web services
// (tests/support/maker_test_server.py, started with the CTest fixtures
// net_servers and swift_peer): each session is a TLS server of its own on 127.0.0.1 that
// plays one service (options, account, signing, reports, events) with the state the
// test gives it as JSON, and records the requests it receives.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/CStr.h"

// One request as the stand-in received it.
struct RecordedRequest {
  std::string method;
  std::string path;  // with the query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string note;  // what the service noted on the request (empty: nothing)

  // The path without the query.
  std::string Resource() const;
  // The URL-decoded value of a query parameter; "<absent>" when missing.
  std::string Param(const char* name) const;
  bool HasParam(const char* name) const;
  // The value of a header (name compared ignoring case); empty when absent.
  std::string Header(const char* name) const;
};

class MakerSession {
 public:
  // Makes a session of the service with the state (JSON text).
  MakerSession(const char* service, const std::string& stateJson);
  // Closes the session.
  ~MakerSession();
  MakerSession(const MakerSession&) = delete;
  MakerSession& operator=(const MakerSession&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:<port>".
  CStr Host() const;
  // Every request received so far, oldest first.
  std::vector<RecordedRequest> Requests() const;
  // Appends faults (a JSON list) answered before the service sees a request.
  void AddFaults(const std::string& faultsJson);
  // Appends events with given sequence numbers to a channel (events service).
  void AddEvents(const std::string& channel, const std::string& eventsJson);

  static bool Available();

 private:
  int port_ = 0;
};

// The stand-ins a configured service reaches, a session each: the account
// service (accountsJson: its whole state), the published options and online
// check (optionsXml: the options text), backup reports and events (taking the
// login ticket), change notifications and the update feed (no feed).
struct ServiceStandIns {
  ServiceStandIns(const std::string& accountsJson, const std::string& ticket,
                  const std::string& optionsXml = "<options></options>");

  // The "endpoints.conf" lines that point a service at them; the storage and
  // CA lines are the caller's.
  std::string EndpointLines() const;

  MakerSession account, options, reports, changes, updates;
};

// Skips a test that needs the stand-ins when it runs outside ctest.
#define REQUIRE_MAKER_SERVERS()                                                    \
  do {                                                                             \
    if (!MakerSession::Available()) {                                              \
      GTEST_SKIP() << "needs the stand-ins of the ctest fixtures (run via ctest)"; \
    }                                                                              \
  } while (0)
