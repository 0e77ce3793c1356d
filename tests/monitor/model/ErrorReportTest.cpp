#include <gtest/gtest.h>

#include "core/ZVException.h"
#include "monitor/model/ErrorReport.h"

namespace {

ZVException Make(int32_t code, const char* codeString, const char* details) {
  return ZVException(code, "file.cpp", 1, "Test::Make", codeString, nullptr, CStr(details));
}

}  // namespace

TEST(ErrorReport, MessageAndHeadlineFollowTheCode) {
  struct Case {
    int32_t code;
    const char* codeString;
    const char* details;
    const char* serverCode;
    const char* serverMessage;
    const char* headline;
    const char* message;
  };
  const char* kServiceDown =
      "Zorvik Server Dazived is unable to communicate with the service.  Please ensure that the service is running.";
  const Case cases[] = {
      {1, "xFailed", "disk full", "", "", "Unable to start backup", "xFailed - disk full"},
      {1, "", "", "", "", "Unable to start backup", ""},
      {71, "xConsistencyCheck", "3 files differ", "S1", "m", "Unable to start backup", "3 files differ"},
      {9, "xHTTPBadResult", "403", "AccessDenied", "Access Denied", "Unable to start backup",
       "xHTTPBadResult - 403\nAccessDenied: Access Denied"},
      {9, "xHTTPBadResult", "500", "", "Later", "Unable to start backup", "xHTTPBadResult - 500\n: Later"},
      {109, "xServiceTransport", "timed out", "", "", kServiceDown, "xServiceTransport - timed out"},
      {134, "xGatewayTransport", "gone", "", "",
       "Zorvik Server Dazived is unable to communicate with the remote service.", "xGatewayTransport - gone"},
      {110, "xBadObjectHandle", "", "", "", "Another client has connected to the Zorvik Server Dazived Service.",
       "xBadObjectHandle - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ZVException e = Make(c.code, c.codeString, c.details);
    e.SetServerFields(c.serverCode, c.serverMessage, "");
    const ErrorReport report = ComposeErrorReport(2, e, "Unable to start backup");
    EXPECT_STREQ(c.headline, report.headline.c_str());
    EXPECT_STREQ(c.message, report.message.c_str());
    EXPECT_STREQ("Zorvik Server Dazived Error", report.caption.c_str());
    EXPECT_NE(nullptr, strstr(report.details.c_str(), c.codeString));
  }
}

TEST(ErrorReport, CaptionAndDetailsHeaderFollowTheSeverity) {
  const ZVException e = Make(1, "xFailed", "x");
  const char* captions[] = {"Zorvik Server Dazived Info", "Zorvik Server Dazived Warning",
                            "Zorvik Server Dazived Error", ""};
  const char* words[] = {"Informational", "Warning", "Error", "Informational"};
  const int severities[] = {0, 1, 2, 5};
  for (int i = 0; i < 4; ++i) {
    const ErrorReport report = ComposeErrorReport(severities[i], e, "t");
    EXPECT_STREQ(captions[i], report.caption.c_str());
    EXPECT_NE(nullptr, strstr(report.details.c_str(), words[i])) << report.details.c_str();
  }
}
