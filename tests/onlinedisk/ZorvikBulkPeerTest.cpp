// The bulk layer's object operations with a real S3 request against the
// storage peer: the resumed read (through the peer's cutting relay) and the
// server-side copy with its header rewrite (read back with boto3).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SwiftPeer.h"
#include "net/S3ZorvikServerRequest.h"
#include "onlinedisk/InMemoryLayout.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"

namespace {

struct CollectedObject {
  std::string data;
  int headerCalls = 0;
};

void CollectData(char* data, uint32_t length, const ZorvikReadProgress& progress) {
  static_cast<CollectedObject*>(progress.context)->data.append(data, length);
}

void CountHeaders(int32_t /*status*/, int64_t /*total*/, const CStr& /*headers*/, void* context) {
  ++static_cast<CollectedObject*>(context)->headerCalls;
}

class BulkPeer : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    ZorvikBaseTiming timing;
    timing.sleepMs = [this](uint32_t ms) { sleeps.push_back(ms); };
    timing.probeOnline = [] {};
    layout.SetTiming(timing);
    DirectoryCacheTiming cacheTiming;
    cacheTiming.isOnline = [] { return true; };
    layout.GetDirectoryCache().SetTiming(cacheTiming);
    layout.SetCacheDirectory(CStr(folder.Path().string().c_str()));
    layout.SetInitialConfiguration(&config, nullptr, nullptr);
    server.SetStorageRequest(&request);
    layout.SetStorageRequests(&request, &server);
  }
  void TearDown() override {
    layout.Shutdown();
    S3PeerTest::TearDown();
  }

  // The relay's request log lines for key.
  std::vector<std::string> RelayRequests(const std::string& key) {
    std::ifstream in(relayFolder() + "/requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.find(key) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  std::string relayFolder() const { return std::string(std::getenv("ZORVIK_SWIFT_PEER")) + "/relay"; }
  // An S3 request that reaches the peer through the relay.
  void ConfigureRelayed(S3Request& relayed) {
    std::ifstream in(relayFolder() + "/relay.env");
    std::string line;
    std::getline(in, line);
    ASSERT_EQ(line.rfind("RELAY=", 0), 0u) << "relay not running";
    S3Request::SetS3Endpoint(CStr(("127.0.0.1:" + line.substr(6)).c_str()));
    Configure(relayed, peer.Value("BUCKET"));
  }

  ScopedTempFolder folder;
  BucketConfig config;
  InMemoryLayout layout;
  S3ZorvikServerRequest server;
  std::vector<uint32_t> sleeps;
};

TEST_F(BulkPeer, ACutReadResumesAtTheFirstMissingByte) {
  const std::string key = Key("cut1000-object");
  const std::string content = Content(5000, 3);
  Write(request, key, content);
  S3Request relayed;
  ConfigureRelayed(relayed);
  layout.SetStorageRequests(&relayed, &server);

  CollectedObject read;
  layout.NetworkReadObject(CStr(key.c_str()), CollectData, CountHeaders, &read);
  EXPECT_EQ(read.data, content);
  EXPECT_EQ(read.headerCalls, 1);
  EXPECT_EQ(sleeps, std::vector<uint32_t>{ZorvikBulk::kResumePauseMs});
  const std::vector<std::string> requests = RelayRequests(key);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find(" bytes=0-"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find(" bytes=1000-"), std::string::npos) << requests[1];
}

// Seven attempts of five storage tries each (35 requests through the relay):
// about four seconds.
TEST_F(BulkPeer, ReadsWithoutProgressGiveUpAfterTheRetryCount) {
  const std::string key = Key("cut0-object");
  Write(request, key, Content(3000, 4));
  S3Request relayed;
  ConfigureRelayed(relayed);
  layout.SetStorageRequests(&relayed, &server);
  config.retryCount.SetValue(6);

  CollectedObject read;
  const ZVException e =
      CaughtFrom([&] { layout.NetworkReadObject(CStr(key.c_str()), CollectData, CountHeaders, &read); });
  EXPECT_EQ(e.GetCode(), ZVCode::xRecvDisconnected);
  EXPECT_EQ(sleeps.size(), 6u);  // seven attempts
  EXPECT_TRUE(read.data.empty());
}

// The copy's content type, disposition and metadata as boto3 reads them.
std::string Described(const SwiftPeer& peer, const std::string& key) {
  return peer.RunClient("get", {peer.Value("BUCKET"), key});
}

TEST_F(BulkPeer, ServerSideCopyKeepsContentHeadersAndRecordsTheSaltOfRC4Objects) {
  const std::string rc4Key = Key("rc4-source");
  const std::string aesKey = Key("aes-source");
  const std::string rc4Hash(40, 'a');
  Write(request, rc4Key, Content(700, 5),
        ("Content-Type: text/plain\r\nx-amz-meta-crypt: rc4_salted_" + rc4Hash + "\r\n").c_str());
  Write(request, aesKey, Content(900, 6),
        "Content-Type: image/png\r\nx-amz-meta-crypt: aes_salted_0123\r\nx-amz-meta-crypt-salt: abcd\r\n");

  ActiveOperation operation;
  int64_t size = 0;
  layout.FastObjectCopy(CStr("/docs/a b.txt"), CStr(rc4Key.c_str()), CStr(Key("rc4-copy").c_str()), "a b.txt",
                        operation, &size, nullptr);
  EXPECT_EQ(size, 700);
  const std::string rc4 = Described(peer, Key("rc4-copy"));
  EXPECT_NE(rc4.find("\"md5\": \"" + MD5Of(Content(700, 5)) + "\""), std::string::npos) << rc4;
  EXPECT_NE(rc4.find("\"content_type\": \"text/plain\""), std::string::npos) << rc4;
  EXPECT_NE(rc4.find("\"content_disposition\": \"file; filename=a+b.txt\""), std::string::npos) << rc4;
  EXPECT_NE(rc4.find("\"crypt-salt\": \"%2fdocs%2fa%20b.txt\""), std::string::npos) << rc4;
  EXPECT_NE(rc4.find("\"crypt\": \"rc4_salted_" + rc4Hash + "\""), std::string::npos) << rc4;

  layout.FastObjectCopy(CStr("/docs/b.png"), CStr(aesKey.c_str()), CStr(Key("aes-copy").c_str()), nullptr, operation,
                        &size, nullptr);
  const std::string aes = Described(peer, Key("aes-copy"));
  EXPECT_NE(aes.find("\"crypt-salt\": \"abcd\""), std::string::npos) << aes;
  EXPECT_EQ(aes.find("docs"), std::string::npos) << aes;
  EXPECT_NE(aes.find("\"content_type\": \"image/png\""), std::string::npos) << aes;
  EXPECT_NE(aes.find("\"content_disposition\": \"\""), std::string::npos) << aes;
}

TEST_F(BulkPeer, PlaceholderObjectsGetANewETagEveryWrite) {
  CStr first;
  CStr second;
  layout.WritePlaceholderFile(CStr(Key("marker").c_str()), &first);
  layout.WritePlaceholderFile(CStr(Key("marker").c_str()), &second);
  EXPECT_FALSE(first.IsEmpty());
  EXPECT_FALSE(first == second);
  const std::string described = Described(peer, Key("marker"));
  EXPECT_NE(described.find("\"size\": 16"), std::string::npos) << described;
}

}  // namespace
