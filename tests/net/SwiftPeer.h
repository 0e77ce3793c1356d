// The object-storage peer of the storage tests, as the fixture swift_peer
// started it (tests/support/swift_peer.sh): a single-node object store on
// 127.0.0.1 speaking S3 (signature version 2 and 4) and the Swift API over
// TLS, with the test account's keys and two empty buckets; and the test
// fixture of S3 requests against it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "core/CStr.h"
#include "net/CFRequest.h"
#include "net/S3Request.h"
#include "support/MD5Text.h"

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
  // Runs ops of an independent client ("S3_CLIENT": boto3, "SWIFT_CLIENT":
  // python-swiftclient; the op grammar is in the scripts, names and bodies
  // in hex): one answer line per op, or the single line "exit <status>".
  std::vector<std::string> RunOps(const char* client, const std::vector<std::string>& ops) const;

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

// Lower-case hex of the bytes, as the clients' ops take names and bodies.
std::string HexText(const std::string& bytes);

// n bytes of every value, different for every seed.
std::string Content(size_t n, uint32_t seed);

// Points the process at the peer (S3 endpoint and trusted CA) for each test
// and restores both afterwards. request is configured for the first bucket;
// keys made with Key are unique to the test and the process. Retry waits are
// recorded, not slept; byte counts go to reporter.
class S3PeerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the bucket unless an earlier test of this peer made it.
  void EnsureBucket(const char* bucketName);
  // Keys, bucket (path style), the recorded waits and the reporter.
  void Configure(S3Request& r, const std::string& bucketName);
  std::string Key(const std::string& name) const { return prefix_ + name; }
  // Writes content under key; answers the ETag the store gave.
  std::string Write(S3Request& r, const std::string& key, const std::string& content,
                    const char* headers = nullptr);
  CollectedRead Read(S3Request& r, const std::string& key, int64_t offset = 0);
  // Logs r in through the peer's Swift API and selects the first bucket as
  // its container; waits and bytes are recorded like the S3 request's.
  void ConfigureCF(CFRequest& r);
  std::string WriteCF(CFRequest& r, const std::string& key, const std::string& content);

  const SwiftPeer& peer = SwiftPeer::Get();
  S3Request request;
  RecordedWaits waits;
  RecordingReporter reporter;

 private:
  CStr savedCA_;
  std::string prefix_;
};
