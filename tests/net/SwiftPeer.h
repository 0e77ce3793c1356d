// The object-storage peer of the storage tests, as the fixture swift_peer
// started it (tests/support/swift_peer.sh): a single-node object store on
// 127.0.0.1 speaking S3 (signature version 2 and 4) and the Swift API over
// TLS, with the test account's keys and two empty buckets.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/CStr.h"

class SwiftPeer {
 public:
  // Read once from $ZORVIK_SWIFT_PEER/peer.env.
  static const SwiftPeer& Get();

  bool Available() const { return !values_.empty(); }
  // "127.0.0.1:<port>" of the proxy.
  CStr Endpoint() const;
  // A value of peer.env (PROXY, S3_ACCESS_KEY, S3_SECRET_KEY, BUCKET, BUCKET2, ...).
  std::string Value(const char* name) const;
  // The CA that signed the proxy's certificate.
  std::string CAFile() const { return folder_ + "/ca.pem"; }

  // Runs a command of the independent S3 client
  // (tests/support/s3_peer_client.py) on the proxy: its standard output, or
  // "exit <status>" when it failed.
  std::string RunClient(const std::string& command, const std::vector<std::string>& arguments) const;

 private:
  SwiftPeer();
  std::string folder_;
  std::map<std::string, std::string> values_;
};

// Skips a test that needs the peer when it runs outside ctest.
#define REQUIRE_SWIFT_PEER()                                                               \
  do {                                                                                     \
    if (!SwiftPeer::Get().Available()) {                                                   \
      GTEST_SKIP() << "needs the storage peer of the ctest fixture swift_peer (run via ctest)"; \
    }                                                                                      \
  } while (0)
