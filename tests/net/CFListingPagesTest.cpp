// Cloud Files listing pages that a real store does not serve on request:
// pages that do not parse, and names holding control characters, served by
// the TLS listener of the fixture net_servers ("/cfpage/<kind>/").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetTestServers.h"
#include "net/CFRequest.h"
#include "support/CaughtException.h"

namespace {

struct Listed {
  std::vector<std::string> names;
};

bool CollectName(int32_t /*isPrefix*/, const char* name, int64_t /*size*/, int64_t /*modifiedTime*/,
                 const char* /*etag*/, void* context) {
  static_cast<Listed*>(context)->names.push_back(name);
  return true;
}

// A request whose container listing is the page of that kind.
void PointAtPage(CFRequest& request, const char* kind) {
  const CStr url = CStrFormat("%!/cfpage/%s", NetTestServers::Get().Host("TLS"), kind);
  request.SetAuthentication(url.c_str(), "token", false);
  request.SetBucket("box", true);
}

TEST(CFListingPages, PagesThatDoNotParseFailWithTheParsersMessage) {
  REQUIRE_NET_SERVERS();
  // A page without a root element cannot parse either: the parser itself
  // reports that no element was found, so 11 "xBadXML" never arises here.
  struct Case {
    const char* kind;
    const char* details;
  } cases[] = {
      {"notxml", "XML Parse Error: unclosed token"},
      {"empty", "XML Parse Error: no element found"},
      {"comment", "XML Parse Error: no element found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CFRequest request;
    PointAtPage(request, c.kind);
    Listed listed;
    const ZVException e = CaughtFrom([&] { request.GetObjectListCB("", CollectName, &listed, nullptr, 0, nullptr); });
    EXPECT_EQ(ZVCode::xXMLParseFailed, e.GetCode());
    EXPECT_EQ(0u, e.GetErrorDetails().View().find("XML Parse Error: ")) << e.GetErrorDetails().c_str();
    EXPECT_TRUE(listed.names.empty());
    const ZVException list = CaughtFrom([&] { delete request.GetObjectList("", nullptr, 0, nullptr); });
    EXPECT_EQ(ZVCode::xXMLParseFailed, list.GetCode());
  }
}

TEST(CFListingPages, NamesHoldingControlCharactersComeBackWhole) {
  REQUIRE_NET_SERVERS();
  CFRequest request;
  PointAtPage(request, "controls");
  Listed listed;
  request.GetObjectListCB("", CollectName, &listed, nullptr, 0, nullptr);
  const std::vector<std::string> expected = {"a\rb", "c\x05" "d", "e\r\nf"};
  EXPECT_EQ(expected, listed.names);
}

}  // namespace
