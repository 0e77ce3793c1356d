// The maker's published options, fetched from the options stand-in: readers'
// defaults, the attempts and pauses of a fetch, and when a fetch is repeated.
#include "net/ServerSideSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MakerTestServers.h"
#include "NetTestServers.h"
#include "net/ZorvikOnlineCheck.h"
#include "support/RecordingEventSink.h"

namespace {

class ServerSideSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    REQUIRE_MAKER_SERVERS();
    settings.SetTiming({[] { return int64_t{1700000000}; }, [this](uint32_t ms) { pauses.push_back(ms); }});
  }
  void TearDown() override {
    ZorvikOnlineCheck::GetShared().Stop();
    ZorvikOnlineCheck::SetOnlineCheckHost(NetTestServers::Get().Host("CHECK_OK"));
  }
  // The options stand-in answers on the online-check host.
  void UseHost(const CStr& host) { ZorvikOnlineCheck::SetOnlineCheckHost(host); }
  static size_t OptionFetches(const MakerSession& session) {
    size_t n = 0;
    for (const RecordedRequest& r : session.Requests()) n += r.Resource() == "/options.txt" ? 1 : 0;
    return n;
  }

  ServerSideSettings settings;
  std::vector<uint32_t> pauses;
};

TEST_F(ServerSideSettingsTest, AFetchedDocumentAnswersItsOptionsAndTheDefaultsTheRest) {
  MakerSession options("options", R"({"options": "<options><cfdisabled>1</cfdisabled>)"
                                  R"(<Signingserver> sign.example \n</Signingserver></options>"})");
  UseHost(options.Host());
  EXPECT_EQ(settings.GetSetting("cfdisabled", "0", nullptr), "1");
  EXPECT_EQ(settings.GetSetting("signingserver", "d", nullptr), " sign.example \n");  // any case, untrimmed
  EXPECT_EQ(settings.GetSetting("defaultstorage", "s3", nullptr), "s3");
  EXPECT_EQ(settings.GetLoadTime(), 1700000000);
  EXPECT_EQ(OptionFetches(options), 1u);  // fetched once for the life of the object
}

TEST_F(ServerSideSettingsTest, A404GivesTheDefaultAtOnceAndTheNextReaderFetchesAgain) {
  MakerSession options("options", R"({"options": null})");
  UseHost(options.Host());
  {
    ScopedRecordingEvents events(5);
    EXPECT_EQ(settings.GetSetting("cfdisabled", "0", nullptr), "0");
    // The reply's body is not read as a document, and the report names the
    // address and the status.
    for (const std::string& line : events.events().Lines()) {
      EXPECT_EQ(line.find("XML Parse failed"), std::string::npos) << line;
    }
    const auto reports = events.events().Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].details, "https://" + std::string(options.Host().View()) + "/options.txt (404)");
  }
  EXPECT_EQ(OptionFetches(options), 1u);
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(settings.GetLoadTime(), 0);
  EXPECT_EQ(settings.GetSetting("cfdisabled", "0", nullptr), "0");
  EXPECT_EQ(OptionFetches(options), 2u);
}

TEST_F(ServerSideSettingsTest, Five503sGiveTheDefaultAndAWarningAndTheNextCallFetchesAgain) {
  MakerSession options("options",
                       R"({"options": "<options><cfdisabled>1</cfdisabled></options>", "faults": [)"
                       R"({"status": 503}, {"status": 503}, {"status": 503}, {"status": 503}, {"status": 503}]})");
  UseHost(options.Host());
  ScopedRecordingEvents events(4);
  EXPECT_EQ(settings.GetSetting("cfdisabled", "0", nullptr), "0");
  EXPECT_EQ(OptionFetches(options), 5u);
  EXPECT_TRUE(pauses.empty());  // a 5xx is tried again at once
  const auto reports = events.events().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].severity, 1);
  EXPECT_EQ(reports[0].message, "Failed to load backend settings file");
  EXPECT_EQ(reports[0].code, ZVCode::xHTTPBadResult);
  EXPECT_EQ(reports[0].frames.front(), "ServerSideSettings::LoadSettings");

  EXPECT_EQ(settings.GetSetting("cfdisabled", "0", nullptr), "1");  // the faults are used up
  EXPECT_EQ(OptionFetches(options), 6u);
}

TEST_F(ServerSideSettingsTest, AnUnreachableHostIsTriedFiveTimesWithGrowingPauses) {
  UseHost(CStrFormat("127.0.0.1:%d", ClosedLocalPort()));
  {
    ScopedRecordingEvents events(4);
    EXPECT_EQ(settings.GetSetting("signingserver", "D", nullptr), "D");
    EXPECT_TRUE(events.events().Reports().empty());  // a network error is reported at level 5 only
  }
  EXPECT_EQ(pauses, (std::vector<uint32_t>{0, 1000, 2000, 3000}));
  ScopedRecordingEvents events(5);
  EXPECT_EQ(settings.GetSetting("signingserver", "D", nullptr), "D");  // tries again
  EXPECT_EQ(pauses.size(), 8u);
  bool reported = false;
  for (const auto& r : events.events().Reports()) reported |= r.message == "Failed to load backend settings file";
  EXPECT_TRUE(reported);
}

TEST_F(ServerSideSettingsTest, ABodyThatIsNotAnOptionsDocumentKeepsEveryDefaultForGood) {
  for (const char* body : {"<options><cfdisabled>1</cfdisabled>", "<other><cfdisabled>1</cfdisabled></other>"}) {
    ServerSideSettings fresh;
    MakerSession options("options", std::string(R"({"options": ")") + body + "\"}");
    UseHost(options.Host());
    EXPECT_EQ(fresh.GetSetting("cfdisabled", "0", nullptr), "0") << body;
    EXPECT_NE(fresh.GetLoadTime(), 0) << body;
    EXPECT_EQ(fresh.GetSetting("cfdisabled", "0", nullptr), "0") << body;
    EXPECT_EQ(OptionFetches(options), 1u) << body;
  }
}

TEST_F(ServerSideSettingsTest, TheFetchGoesThroughTheCallersProxy) {
  MakerSession options("options", R"({"options": "<options><defaultstorage>cf</defaultstorage></options>"})");
  UseHost(options.Host());
  const CStr socks = CStrFormat("socks5://127.0.0.1:%d", NetTestServers::Get().Port("SOCKS"));
  EXPECT_EQ(settings.GetSetting("defaultstorage", "s3", socks.c_str()), "cf");
  ServerSideSettings unreachableProxy;
  unreachableProxy.SetTiming({nullptr, [](uint32_t) {}});
  const CStr dead = CStrFormat("socks5://127.0.0.1:%d", ClosedLocalPort());
  EXPECT_EQ(unreachableProxy.GetSetting("defaultstorage", "s3", dead.c_str()), "s3");
  EXPECT_EQ(OptionFetches(options), 1u);
}

TEST_F(ServerSideSettingsTest, FetchAfterFetchHoldsTheMemoryOfOneDocument) {
  // A 4 KB option: memory kept from earlier parses would add up to several
  // arena blocks within a dozen fetches.
  const std::string big(4000, 'x');
  MakerSession options("options", R"({"options": "<options><gatewayserver>)" + big + R"(</gatewayserver></options>"})");
  UseHost(options.Host());
  settings.LoadSettings(nullptr);
  const int64_t once = settings.GetDocumentBytes();
  EXPECT_GT(once, 0);
  for (int i = 0; i < 12; ++i) settings.LoadSettings(nullptr);
  EXPECT_EQ(settings.GetDocumentBytes(), once);
  EXPECT_EQ(settings.GetSetting("gatewayserver", "d", nullptr), big.c_str());
  EXPECT_EQ(OptionFetches(options), 13u);
}

}  // namespace
