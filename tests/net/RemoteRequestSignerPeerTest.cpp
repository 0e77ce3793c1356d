// Managed storage end to end: an S3Request that knows no secret key, signed
// by the signing stand-in (which holds the peer's S3 secret), writes, reads
// and deletes objects on the real S3 layer of the fixture swift_peer, which
// checks every signature; its bytes are counted and reported by disk and kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "MakerTestServers.h"
#include "StorageTestSupport.h"
#include "SwiftPeer.h"
#include "net/RemoteRequestSigner.h"
#include "net/S3Request.h"
#include "net/ServerSideSettings.h"
#include "net/ZorvikOnlineCheck.h"
#include "support/CaughtException.h"

namespace {

constexpr int32_t kBucketID = 42;

class RemoteSignerPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCA_ = ZorvikHTTP::GetExtraCAFile();
    REQUIRE_SWIFT_PEER();
    REQUIRE_MAKER_SERVERS();
    // The stand-ins run on the peer's test CA.
    ZorvikHTTP::SetExtraCAFile(CStr(peer.CAFile().c_str()));
    S3Request::SetS3Endpoint(peer.Endpoint());
    signing = std::make_unique<MakerSession>(
        "signing", R"({"ticket": "ticket-1", "secrets": {"42": ")" + peer.Value("S3_SECRET_KEY") + R"("}})");
    options = std::make_unique<MakerSession>("options", R"({"options": "<options><signingserver>)" +
                                                            std::string(signing->Host().c_str()) +
                                                            R"(</signingserver></options>"})");
    ZorvikOnlineCheck::SetOnlineCheckHost(options->Host());
    signer = std::make_unique<RemoteRequestSigner>(&settings);
    signer->Configure("ticket-1");

    request.SetCredentials(peer.Value("S3_ACCESS_KEY").c_str(), "");
    request.SetSigner(signer.get());
    request.SetBandwidthReporter(signer.get());
    request.SetReportBucketID(kBucketID);
    request.SetBucket(peer.Value("BUCKET").c_str(), true);
    request.GetHTTP().SetRetrySleep([](uint32_t) {});
    prefix = "remote-signer-" + std::to_string(getpid()) + "/";
  }
  void TearDown() override {
    ZorvikHTTP::SetExtraCAFile(savedCA_);
    S3Request::SetS3Endpoint(S3Request::kDefaultS3Endpoint);
    ZorvikOnlineCheck::GetShared().Stop();
  }

  const SwiftPeer& peer = SwiftPeer::Get();
  std::unique_ptr<MakerSession> signing;
  std::unique_ptr<MakerSession> options;
  ServerSideSettings settings;
  std::unique_ptr<RemoteRequestSigner> signer;
  S3Request request;
  std::string prefix;

 private:
  CStr savedCA_;
};

TEST_F(RemoteSignerPeer, AnObjectIsWrittenAndReadWithSignaturesOfTheService) {
  EXPECT_EQ(signer->GetSigningHost(), signing->Host());  // from the published options
  const std::string key = prefix + "object one.bin";
  std::string content(30000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  TextSource source(content);
  CStr etag;
  request.WriteFile(key.c_str(), static_cast<int64_t>(content.size()), ZorvikHTTP::ReadFromBuffer, &source.buffer,
                    false, "Content-Type: application/octet-stream\r\n", &etag);
  EXPECT_EQ(etag.Length(), 32u);

  CollectedRead read;
  request.ReadFile(key.c_str(), CollectReadData, CollectReadHeaders, &read, 0);
  EXPECT_EQ(read.data, content);
  request.DeleteFileW(key.c_str());
  EXPECT_FALSE(request.CheckObjectExists(key.c_str()));

  // Every request was signed by the service for the disk.
  const std::vector<RecordedRequest> signedRequests = signing->Requests();
  EXPECT_GE(signedRequests.size(), 4u);
  for (const RecordedRequest& r : signedRequests) {
    EXPECT_EQ(r.Resource(), "/zorviktools/signserver");
    EXPECT_EQ(r.Param("bucketid"), "42");
    EXPECT_EQ(r.Param("loginticket"), "ticket-1");
  }

  // 30000 bytes written and at least as many read: reported by disk and kind.
  EXPECT_GE(signer->GetUnreportedBytes(), 60000);
  signer->SendBandwidthReport();
  EXPECT_EQ(signer->GetUnreportedBytes(), 0);
  const std::string report = signing->Requests().back().body;
  EXPECT_EQ(signing->Requests().back().Resource(), "/zorviktools/bwreport2");
  EXPECT_EQ(report.rfind("42,rd,", 0), 0u) << report;
  EXPECT_NE(report.find("|42,wr,30000|"), std::string::npos) << report;
}

TEST_F(RemoteSignerPeer, ARefusedSignatureFailsTheStorageRequest) {
  signer->Configure("a ticket the service does not know");
  TextSource source("x");
  ZVException e = CaughtFrom([&] {
    request.WriteFile((prefix + "refused").c_str(), 1, ZorvikHTTP::ReadFromBuffer, &source.buffer, false, nullptr,
                      nullptr);
  });
  EXPECT_EQ(e.GetCode(), ZVCode::xRequestSignDenied);
  EXPECT_EQ(e.GetErrorDetails(), "Sign Request Failed (403) Error Code: InvalidTicket");
}

}  // namespace
