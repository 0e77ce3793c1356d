// Pictures from the web for the monitor's windows, from the HTTPS stand-in
// of the net_servers fixture (test CA).
#include <gtest/gtest.h>

#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/PictureDownload.h"
#include "tests/net/NetTestServers.h"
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
