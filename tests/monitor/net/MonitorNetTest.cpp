// The monitor against the HTTPS stand-in of the net_servers fixture (test
// CA): pictures from the web, and what the error dialog shows of a failed
// signed request.
#include <gtest/gtest.h>

#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ErrorReport.h"
#include "monitor/model/PictureDownload.h"
#include "net/S3Request.h"
#include "tests/net/NetTestServers.h"
#include "tests/support/CaughtException.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/monitor/WxTestApp.h"

TEST(PictureAddress, SplitsHostAndPathOfEitherScheme) {
  EXPECT_STREQ("host", SplitPictureAddress("http://host/a/b.png").host.c_str());
  EXPECT_STREQ("/a/b.png", SplitPictureAddress("http://host/a/b.png").path.c_str());
  EXPECT_STREQ("/", SplitPictureAddress("https://host:8443").path.c_str());
  EXPECT_STREQ("host:8443", SplitPictureAddress("https://host:8443").host.c_str());
  EXPECT_STREQ("", SplitPictureAddress("ftp://host/x").host.c_str());
}

TEST(ImageFromUrl, FetchesOverHttpsWhateverTheSchemeAndDecodesByContentType) {
  REQUIRE_NET_SERVERS();
  ZORVIK_REQUIRE_WX_APP();
  const CStr host = NetTestServers::Get().Host("TLS");
  // The plain scheme still goes to the TLS port over HTTPS; "text/html" is
  // read as PNG.
  const wxImage image = ImageFromUrl(CStrFormat("http://%!/a/b.png", host).c_str(), nullptr);
  ASSERT_EQ(wxSize(2, 3), image.GetSize());
  EXPECT_EQ(255, image.GetRed(0, 0));
  EXPECT_EQ(255, image.GetBlue(1, 2));
  EXPECT_EQ(wxSize(2, 3), ImageFromUrl(CStrFormat("https://%!/pictures/png", host).c_str(), nullptr).GetSize());
}

TEST(ImageFromUrl, ABodyThatIsNoPictureOrTooLargeGivesTheBlankImageAndAWarning) {
  REQUIRE_NET_SERVERS();
  ZORVIK_REQUIRE_WX_APP();
  const CStr host = NetTestServers::Get().Host("TLS");
  for (const char* kind : {"text", "large"}) {
    SCOPED_TRACE(kind);
    RecordingEventSink sink;
    TraceLevelScope level(3);
    const wxImage image = ImageFromUrl(CStrFormat("https://%!/pictures/%s", host, kind).c_str(), nullptr);
    EXPECT_EQ(wxSize(16, 16), image.GetSize());
    bool warned = false;
    for (const std::string& line : sink.lines()) warned = warned || line.find("Failed to load image from: ") != std::string::npos;
    for (const auto& report : sink.reports()) warned = warned || report.message.find("Failed to load image from: ") == 0;
    EXPECT_TRUE(warned);
  }
}

// What the error dialog shows of a failed signed request holds no credential.
TEST(ErrorReport, AFailedSignedRequestShowsNoCredentials) {
  REQUIRE_NET_SERVERS();
  S3Request::SetS3Endpoint(NetTestServers::Get().Host("TLS"));
  S3Request request;
  request.SetCredentials("AKIDSHOWN", "SECRET-KEY-NEVER-SHOWN");
  request.SetBucket("s3fault", true);
  request.GetHTTP().SetRetrySleep([](uint32_t) {});
  // A server-side copy the server fails late: an S3 error document in a 200.
  S3Request source;
  source.SetCredentials("AKIDSHOWN", "SECRET-KEY-NEVER-SHOWN");
  source.SetBucket("srcbucket", false);
  const ZVException e =
      CaughtFrom([&] { request.CopyFileW("a.txt", "copyerror/x", nullptr, nullptr, nullptr, &source); });
  S3Request::SetS3Endpoint(S3Request::kDefaultS3Endpoint);
  ASSERT_NE(0, e.GetCode());
  const ErrorReport report = ComposeErrorReport(2, e, "Unable to check the online disk");
  const std::string shown = std::string(report.message.c_str()) + report.details.c_str();
  EXPECT_EQ(std::string::npos, shown.find("SECRET-KEY-NEVER-SHOWN"));
  EXPECT_EQ(std::string::npos, shown.find("Authorization")) << shown;
  EXPECT_EQ(std::string::npos, shown.find("AWS AKIDSHOWN:")) << shown;
}
