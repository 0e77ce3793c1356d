// The remote request signer against the signing stand-in: signatures, the
// signing host, reloads, and the bandwidth reports with their thresholds.
#include "net/RemoteRequestSigner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MakerTestServers.h"
#include "NetTestServers.h"
#include "config/ConfigProxyServer.h"
#include "net/ServerSideSettings.h"
#include "net/ZorvikOnlineCheck.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"

namespace {

// HMAC-SHA1 under "testing" of the string to sign below, in Base64.
const char* const kStringToSign = "GET\n\n\nTue, 14 Nov 2023 22:13:20 GMT\n/bucket/key";
const char* const kSignature = "p/yLRTJLF7gBZbe2cRaPA96uRNU=";

class RemoteSignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    REQUIRE_MAKER_SERVERS();
    signing =
        std::make_unique<MakerSession>("signing", R"({"ticket": "T k/1", "secrets": {"7": "testing", "-3": "x"}})");
    // No options document: the signing host is the default setting.
    options = std::make_unique<MakerSession>("options", R"({"options": null})");
    ZorvikOnlineCheck::SetOnlineCheckHost(options->Host());
    RemoteRequestSigner::SetDefaultSigningHost(signing->Host());
    settings.SetTiming({nullptr, [](uint32_t) {}});
  }
  void TearDown() override {
    ZorvikOnlineCheck::GetShared().Stop();
    ZorvikOnlineCheck::SetOnlineCheckHost(NetTestServers::Get().Host("CHECK_OK"));
  }
  std::unique_ptr<RemoteRequestSigner> Signer() {
    auto signer = std::make_unique<RemoteRequestSigner>(&settings);
    signer->SetRetrySleep([this](uint32_t ms) { pauses.push_back(ms); });
    signer->Configure("T k/1");
    return signer;
  }
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (const RecordedRequest& r : signing->Requests()) {
      if (r.Resource() == "/zorviktools/bwreport2") out.push_back(r.body);
    }
    return out;
  }

  std::unique_ptr<MakerSession> signing;
  std::unique_ptr<MakerSession> options;
  ServerSideSettings settings;
  std::vector<uint32_t> pauses;
};

TEST_F(RemoteSignerTest, TheServiceSignsTheStringToSignOfTheDisk) {
  auto signer = Signer();
  char signature[RemoteRequestSigner::kSignatureSize];
  signer->SignRequest(7, "test:tester", kStringToSign, nullptr, signature);
  EXPECT_STREQ(signature, kSignature);
  signer->SignRequest(7, "test:tester", kStringToSign, "/bucket?prefix=a", signature);
  EXPECT_STREQ(signature, kSignature);
  signer->SignRequest(-3, "test:tester", kStringToSign, "", signature);

  const std::vector<RecordedRequest> sent = signing->Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/zorviktools/signserver?loginticket=T+k%2f1&bucketid=7");
  EXPECT_EQ(sent[0].body, std::string("\n") + kStringToSign);  // no request text: a line feed first
  EXPECT_EQ(sent[1].body, std::string("/bucket?prefix=a\n") + kStringToSign);
  EXPECT_EQ(sent[2].Param("bucketid"), "-3");
  EXPECT_EQ(sent[2].body, std::string("\n") + kStringToSign);
}

TEST_F(RemoteSignerTest, ALongReplyIsCutTo63CharactersAndARefusalIs102) {
  auto signer = Signer();
  signing->AddFaults(R"([{"status": 200, "body": ")" + std::string(100, 's') + R"("}])");
  char signature[RemoteRequestSigner::kSignatureSize];
  signer->SignRequest(7, "k", kStringToSign, nullptr, signature);
  EXPECT_EQ(std::string(signature), std::string(63, 's'));

  ZVException refused = CaughtFrom([&] { signer->SignRequest(8, "k", kStringToSign, nullptr, signature); });
  EXPECT_EQ(refused.GetCode(), ZVCode::xRequestSignDenied);
  EXPECT_EQ(refused.GetCodeString(), "xRequestSignDenied");
  EXPECT_EQ(refused.GetErrorDetails(), "Sign Request Failed (403) Error Code: AccessDenied");
  EXPECT_EQ(refused.GetResultCode(), 403);
}

TEST_F(RemoteSignerTest, TransportFailuresAreTriedAgainUpToFiveTimes) {
  auto signer = Signer();
  signing->AddFaults(R"([{"hangup": true}, {"hangup": true}])");
  signer->ReloadBuckets();
  EXPECT_EQ(pauses.size(), 2u);
  EXPECT_EQ(signing->Requests().back().path, "/zorviktools/reloadbuckets?loginticket=T+k%2f1");
  EXPECT_EQ(signing->Requests().back().method, "GET");

  // More hang-ups than tries (libcurl itself opens a new connection once
  // when a kept one dies before the answer).
  std::string faults = "[";
  for (int i = 0; i < 12; ++i) faults += std::string(i == 0 ? "" : ", ") + R"({"hangup": true})";
  signing->AddFaults(faults + "]");
  EXPECT_TRUE(CaughtFrom([&] { signer->ReloadBuckets(); }).IsNetworkError());
  EXPECT_EQ(pauses.size(), 2u + 5u);  // six tries
}

TEST_F(RemoteSignerTest, TheFirstConfigureFixesTheSigningHostFromTheServerSideSetting) {
  MakerSession published("options", R"({"options": "<options><signingserver>)" + std::string(signing->Host().c_str()) +
                                        R"(</signingserver></options>"})");
  ZorvikOnlineCheck::SetOnlineCheckHost(published.Host());
  RemoteRequestSigner::SetDefaultSigningHost("default.invalid");
  RemoteRequestSigner signer(&settings);
  char signature[RemoteRequestSigner::kSignatureSize];
  EXPECT_EQ(signer.GetSigningHost(), "");
  signer.Configure("old");
  EXPECT_EQ(signer.GetSigningHost(), signing->Host());
  signer.Configure("T k/1");  // a new ticket, the same host
  signer.SignRequest(7, "k", kStringToSign, nullptr, signature);
  EXPECT_STREQ(signature, kSignature);
  EXPECT_EQ(signer.GetSigningHost(), signing->Host());
}

// --- bandwidth reports ----------------------------------------------------------------------

TEST_F(RemoteSignerTest, MoreThan100000UnreportedBytesAreReportedAtOnceAndCleared) {
  struct Case {
    std::vector<int64_t> counts;  // bytes of bucket 7, kind 2, one call each
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {{60000, 60000}, {"7,wr,120000|"}},
      {{100000}, {}},
      {{100000, 1}, {"7,wr,100001|"}},
      {{100001, 5, 99999}, {"7,wr,100001|", "7,wr,100004|"}},
  };
  for (const Case& c : cases) {
    signing = std::make_unique<MakerSession>("signing", R"({"ticket": "T k/1"})");
    RemoteRequestSigner::SetDefaultSigningHost(signing->Host());
    auto signer = Signer();
    for (int64_t n : c.counts) signer->ReportBandwidth(7, 2, n);
    EXPECT_EQ(Reports(), c.reports) << c.counts.size();
    EXPECT_EQ(signer->GetUnreportedBytes(), c.reports.empty() ? 100000 : 0) << c.counts.size();
    signing->AddFaults(R"([{"status": 500}])");  // what the destructor sends fails and is dropped
  }
}

TEST_F(RemoteSignerTest, FewerThan20000BytesAreNotReported) {
  {
    auto signer = Signer();
    signer->ReportBandwidth(7, 1, 15000);
    signer->SendBandwidthReport();
    signer->ReportBandwidth(7, 1, 4999);
    signer->SendBandwidthReport();
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(signer->GetUnreportedBytes(), 19999);
  }
  EXPECT_TRUE(Reports().empty());  // nor at destruction
  {
    auto signer = Signer();
    signer->ReportBandwidth(7, 1, 20000);
  }
  EXPECT_EQ(Reports(), std::vector<std::string>{"7,rd,20000|"});
}

TEST_F(RemoteSignerTest, AReportListsDisksByListThenFirstReportAndKindsInOrder) {
  auto signer = Signer();
  signer->ReportBandwidth(8, 9, 1000);
  signer->ReportBandwidth(3, 2, 2000);
  signer->ReportBandwidth(1, 1, 3000);
  signer->ReportBandwidth(3, 1, 4000);
  signer->ReportBandwidth(8, 4, 0);  // a counter of 0 gives no item
  for (int32_t kind = 0; kind < 10; ++kind) signer->ReportBandwidth(-4, kind, kind + 1);
  signer->ReportBandwidth(6, 0, 10000);
  signer->SendBandwidthReport();
  // Lists by bucket id modulo 5 (unsigned: -4 is 4294967292, list 2); 8
  // shares list 3 with 3 and was reported first.
  EXPECT_EQ(Reports(), std::vector<std::string>{"1,rd,3000|6,un,10000|-4,un,1|-4,rd,2|-4,wr,3|-4,plcrd,4|-4,plcwr,5|"
                                                "-4,plsrd,6|-4,plswr,7|-4,plswrc,8|-4,get,9|-4,put,10|8,put,1000|"
                                                "3,rd,4000|3,wr,2000|"});
  EXPECT_EQ(signer->GetUnreportedBytes(), 0);
  EXPECT_THROW(signer->ReportBandwidth(1, 10, 1), ZVException);
}

TEST_F(RemoteSignerTest, AFailedReportKeepsTheCountsForTheNextOne) {
  auto signer = Signer();
  ScopedRecordingEvents recording(4);
  // The connection is lost after the report was sent (so it is not tried
  // again), then the service fails and refuses.
  signing->AddFaults(R"([{"hangup": true}, {"status": 503}, {"status": 400, "body": "refused"}])");
  signer->ReportBandwidth(5, 2, 30000);
  signer->SendBandwidthReport();
  EXPECT_EQ(signer->GetUnreportedBytes(), 30000);
  bool reported = false;
  for (const auto& r : recording.events().Reports()) reported |= r.message == "Failed to log bandwidth usage";
  EXPECT_TRUE(reported);
  signer->ReportBandwidth(5, 2, 1000);
  signer->SendBandwidthReport();  // 503
  signer->SendBandwidthReport();  // 400
  EXPECT_EQ(signer->GetUnreportedBytes(), 31000);
  signer->SendBandwidthReport();
  EXPECT_EQ(signer->GetUnreportedBytes(), 0);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"5,wr,30000|", "5,wr,31000|", "5,wr,31000|", "5,wr,31000|"}));
}

}  // namespace
