// The remote request signer used by several storage requests at once: signing
// on every thread, counting on every thread, a new proxy and ticket meanwhile;
// no byte is lost or counted twice between the counters and the reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "MakerTestServers.h"
#include "NetTestServers.h"
#include "config/ConfigProxyServer.h"
#include "net/RemoteRequestSigner.h"
#include "net/ServerSideSettings.h"
#include "net/ZorvikOnlineCheck.h"

namespace {

TEST(RemoteSignerThreads, SigningAndCountingOnManyThreadsLoseNoByte) {
  REQUIRE_NET_SERVERS();
  REQUIRE_MAKER_SERVERS();
  MakerSession signing("signing", R"({"ticket": "T", "secrets": {"1": "a", "2": "b", "3": "c", "4": "d"}})");
  MakerSession options("options", R"({"options": null})");
  ZorvikOnlineCheck::SetOnlineCheckHost(options.Host());
  RemoteRequestSigner::SetDefaultSigningHost(signing.Host());
  ServerSideSettings settings;
  settings.SetTiming({nullptr, [](uint32_t) {}});
  constexpr int kThreads = 4;
  constexpr int kReports = 12;
  constexpr int64_t kBytes = 3000;
  {
    RemoteRequestSigner signer(&settings);
    signer.SetRetrySleep([](uint32_t) {});
    signer.Configure("T");
    std::vector<std::thread> threads;
    std::vector<std::string> signatures(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kReports; ++i) {
          if (i % 4 == 0) {
            char signature[RemoteRequestSigner::kSignatureSize];
            signer.SignRequest(t + 1, "k", "string to sign", nullptr, signature);
            signatures[t] = signature;
          }
          signer.ReportBandwidth(t + 1, 1 + i % 2, kBytes);
        }
      });
    }
    ConfigProxyServer noProxy("proxyServer");
    signer.SetProxyServer(noProxy);
    signer.Configure("T");
    for (std::thread& thread : threads) thread.join();
    for (const std::string& s : signatures) EXPECT_EQ(s.size(), 28u);
  }  // the rest goes out at destruction
  int64_t reported = 0;
  for (const RecordedRequest& r : signing.Requests()) {
    if (r.Resource() != "/zorviktools/bwreport2") continue;
    size_t start = 0;
    for (size_t bar = r.body.find('|'); bar != std::string::npos; bar = r.body.find('|', start)) {
      const std::string item = r.body.substr(start, bar - start);
      reported += std::atoll(item.substr(item.rfind(',') + 1).c_str());
      start = bar + 1;
    }
  }
  EXPECT_EQ(reported, kThreads * kReports * kBytes);
  ZorvikOnlineCheck::GetShared().Stop();
}

}  // namespace
