// Posting on the change-notification stand-in: the signed request headers,
// the event document, and the attempts of a post. (Polling and delivery are
// in QuibbetClientSingletonThreadTest.cpp.)
#include "net/QuibbetClientSingleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MakerTestServers.h"
#include "NetTestServers.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"
#include "net/ZorvikOnlineCheck.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/ThreadCreationProbe.h"

namespace {

constexpr int64_t kNow = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

class QuibbetPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    REQUIRE_MAKER_SERVERS();
    events = std::make_unique<MakerSession>("events", R"({"key": "test-key"})");
    QuibbetClientSingleton::SetEventServerHost(events->Host());
    QuibbetClientSingleton::SetEventServiceKey("test-key");
    client.SetTiming({[] { return kNow; }, [this](uint32_t ms) { pauses.push_back(ms); }});
  }
  void TearDown() override { ZorvikOnlineCheck::GetShared().Stop(); }

  // The messages the stand-in holds for the channel, asked for with the
  // client's own headers.
  std::vector<std::string> Stored(const char* channel) {
    ZorvikHTTP http;
    ZorvikHTTPResult result;
    const CStr path = CStrFormat("/%s?lastKnownSequenceNumber=0", channel);
    http.MakeRequest(result, true, ZorvikHTTP::kGet, events->Host().c_str(), path.c_str(),
                     client.BuildRequestHeaders(channel).c_str(), 20);
    EXPECT_EQ(result.status, 200) << result.body.c_str();
    ZXMLDocument document;
    std::vector<std::string> out;
    if (document.Parse(result.body.c_str(), false) != 1) return out;
    for (const ZXMLElement* e = document.GetRoot()->GetFirstChild(); e != nullptr; e = e->GetNextSibling()) {
      out.emplace_back(e->FindChild("Message")->GetTextData());
    }
    return out;
  }

  std::unique_ptr<MakerSession> events;
  QuibbetClientSingleton client;
  std::vector<uint32_t> pauses;
};

TEST_F(QuibbetPostTest, HeadersAreDatedAndSignedForTheChannel) {
  const CStr headers = client.BuildRequestHeaders("chan");
  const CStr agent = CStrFormat("ZorvikDesktop/3.23.0.0 (%!)", GetMachineKey());
  const std::string prefix = std::string("Date: Tue, 14 Nov 2023 22:13:20 GMT\r\nUser-Agent: ") + agent.c_str() +
                             "\r\nAuthorization: HMAC-SHA1 ";
  const std::string text = headers.c_str();
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  const std::string rest = text.substr(prefix.size());
  EXPECT_EQ(rest.size(), 28u + std::string("\r\nX-API-Version: 2010-08-02\r\nContent-Type: text/xml\r\n").size());
  EXPECT_EQ(rest.substr(28), "\r\nX-API-Version: 2010-08-02\r\nContent-Type: text/xml\r\n");
  EXPECT_NE(client.BuildRequestHeaders("other"), headers);  // the channel is signed
}

TEST_F(QuibbetPostTest, APostedMessageArrivesUnchangedEvenWithACDataEnd) {
  const CStr message("a ]]> b ]]]> <&> \"c\"");
  client.Post(message, "chan");
  client.Post("second", "chan");
  EXPECT_EQ(Stored("chan"), (std::vector<std::string>{message.c_str(), "second"}));
  const std::vector<RecordedRequest> sent = events->Requests();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/chan");
  EXPECT_EQ(sent[0].body,
            "<Event><Message><![CDATA[a ]]]]><![CDATA[> b ]]]]]><![CDATA[> <&> \"c\"]]></Message></Event>");
  EXPECT_EQ(sent[0].Header("Content-Type"), "text/xml");
  EXPECT_EQ(sent[0].Header("Expect"), "");
  EXPECT_TRUE(pauses.empty());
}

TEST_F(QuibbetPostTest, ARefusedPostIsTracedNotThrown) {
  QuibbetClientSingleton::SetEventServiceKey("wrong-key");
  ScopedRecordingEvents recording(4);
  client.Post("m", "chan");
  bool traced = false;
  for (const std::string& line : recording.events().Lines()) {
    traced |= line.rfind("EventServer: Could not broadcast event: <Error>", 0) == 0 &&
              line.find("(403)") != std::string::npos;
  }
  EXPECT_TRUE(traced);
  QuibbetClientSingleton::SetEventServiceKey("test-key");
  EXPECT_TRUE(Stored("chan").empty());
}

TEST_F(QuibbetPostTest, APostIsTriedFourTimesTwoSecondsApart) {
  events->AddFaults(R"([{"hangup": true}, {"hangup": true}, {"hangup": true}])");
  client.Post("third time lucky", "chan");
  EXPECT_EQ(pauses, (std::vector<uint32_t>{2000, 2000, 2000}));
  EXPECT_EQ(Stored("chan"), std::vector<std::string>{"third time lucky"});

  events->AddFaults(R"([{"hangup": true}, {"hangup": true}, {"hangup": true}, {"hangup": true}])");
  ZVException e = CaughtFrom([&] { client.Post("lost", "chan"); });
  EXPECT_TRUE(e.IsNetworkError());
  const ZVException::StackFrame* last = &e.GetOrigin();
  while (last->next) last = last->next.get();
  EXPECT_EQ(last->function, "QuibbetClientSingleton::Post");
}

TEST_F(QuibbetPostTest, NoThreadStartsBeforeTheFirstObserver) {
  ThreadCreationProbe probe;
  {
    QuibbetClientSingleton fresh;
    fresh.Post("m", "chan");
    EXPECT_EQ(probe.Attempts(), 0);
  }
  EXPECT_EQ(probe.Attempts(), 0);
}

}  // namespace
