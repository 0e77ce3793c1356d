// Paged listings against servers that never move on (the fault paths of the
// network tests' server): the listing ends with an error instead of asking
// for the same page forever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetTestServers.h"
#include "StorageTestSupport.h"
#include "core/ZVException.h"
#include "net/CFRequest.h"
#include "net/S3Request.h"
#include "support/CaughtException.h"

namespace {

bool CountEntry(int32_t, const char* name, int64_t, int64_t, const char*, void* data) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(name);
  return true;
}

class StuckListing : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    host = NetTestServers::Get().Host("TLS");
  }
  void TearDown() override { S3Request::SetS3Endpoint(S3Request::kDefaultS3Endpoint); }

  CStr host;
  RecordedWaits waits;
  std::vector<std::string> names;
};

TEST_F(StuckListing, S3PageThatDoesNotMoveTheMarkerEndsTheListing) {
  S3Request::SetS3Endpoint(host);
  S3Request request;
  request.SetCredentials("AKID", "secret");
  request.SetBucket("s3fault/stuck", true);
  request.GetHTTP().SetRetrySleep(waits.Sleeper());
  CStr marker("");
  const ZVException e = CaughtFrom([&] { request.GetObjectListCB("", CountEntry, &names, &marker, 0, nullptr); });
  EXPECT_EQ(e.GetCode(), ZVCode::xInvalidMarker);
  // The first page moved the marker to its key; the second did not.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(waits.Count(), 0u);
}

TEST_F(StuckListing, CloudFilesFullPageThatRepeatsItsLastNameEndsTheListing) {
  CFRequest request;
  request.SetAuthentication((std::string(host.c_str()) + "/cffault").c_str(), "token", false);
  request.SetBucket("stuck", true);
  request.GetHTTP().SetRetrySleep(waits.Sleeper());
  const ZVException e = CaughtFrom([&] { request.GetObjectListCB("", CountEntry, &names, nullptr, 0, nullptr); });
  EXPECT_EQ(e.GetCode(), ZVCode::xInvalidMarker);
  EXPECT_EQ(names.size(), 1000u);
  EXPECT_EQ(waits.Count(), 0u);
}

}  // namespace
