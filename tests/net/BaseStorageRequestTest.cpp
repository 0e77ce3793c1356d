// The shared parts of the storage requests: the clock-skew rule, the ETag
// check, the header readers and the hand-over of byte counts. S3Request
// stands in for any implementation; nothing here goes on the wire.
#include "net/BaseStorageRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "StorageTestSupport.h"
#include "core/ZVException.h"
#include "net/S3Request.h"
#include "support/CaughtException.h"
#include "support/RecordingManagerEvents.h"

namespace {

// 2018-02-17 11:50:00 UTC.
constexpr int64_t kLocalTime = 1518868200;
const char* const kHelloMD5 = "5d41402abc4b2a76b9719d911017c592";

void DigestOf(const char* hex, uint8_t out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
}

std::string SkewDocument(const char* serverTime) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>RequestTimeTooSkewed</Code>"
                     "<Message>The difference between the request time and the current time is too large.</Message>";
  if (serverTime != nullptr) body += std::string("<ServerTime>") + serverTime + "</ServerTime>";
  return body + "<RequestId>1</RequestId></Error>";
}

std::string Headers(const char* date) {
  std::string block = "HTTP/1.1 403 Forbidden\r\nContent-Type: application/xml\r\n";
  if (date != nullptr) block += std::string("Date: ") + date + "\r\n";
  return block;
}

class StorageRequestClock : public ::testing::Test {
 protected:
  void SetUp() override {
    request.SetClock([] { return kLocalTime; });
    request.SetSigner(&signer);
    request.SetBucket("photos", true);
  }

  ZorvikHTTPResult Reply(int32_t status, const std::string& headers, const std::string& body, int64_t sent = 0) {
    ZorvikHTTPResult result;
    result.status = status;
    result.headers = CStr(headers);
    result.body = CStr(body);
    result.bytesSent = sent;
    return result;
  }

  S3Request request;
  RecordingSigner signer;
};

struct SkewCase {
  const char* name;
  int32_t status;
  std::string headers;
  std::string body;
  int64_t bytesSent;
  bool retry;
  int32_t offset;
};

TEST_F(StorageRequestClock, SkewRuleLearnsTheServersClockOnlyFromATimeTheReplyCarries) {
  const SkewCase cases[] = {
      {"S3 states its time; it wins over Date", 403, Headers("Sat, 17 Feb 2018 11:50:00 GMT"),
       SkewDocument("2018-02-17T12:00:00Z"), 0, true, 600},
      {"no ServerTime: the reply's Date", 403, Headers("Sat, 17 Feb 2018 12:00:00 GMT"), SkewDocument(nullptr), 0,
       true, 600},
      {"unreadable ServerTime: the reply's Date", 403, Headers("Sat, 17 Feb 2018 11:40:00 GMT"),
       SkewDocument("not a time"), 0, true, -600},
      {"no time at all: no guess", 403, Headers(nullptr), SkewDocument(nullptr), 0, false, 0},
      {"a Date that cannot be read: no guess", 403, Headers("yesterday"), SkewDocument(nullptr), 0, false, 0},
      {"HEAD refused, Date 121 s ahead", 403, Headers("Sat, 17 Feb 2018 11:52:01 GMT"), "", 0, true, 121},
      {"HEAD refused, Date 120 s ahead", 403, Headers("Sat, 17 Feb 2018 11:52:00 GMT"), "", 0, false, 0},
      {"HEAD refused, Date far behind", 403, Headers("Sat, 17 Feb 2018 11:40:00 GMT"), "", 0, true, -600},
      {"HEAD refused without Date", 403, Headers(nullptr), "", 0, false, 0},
      {"part of the upload was sent", 403, Headers("Sat, 17 Feb 2018 12:00:00 GMT"),
       SkewDocument("2018-02-17T12:00:00Z"), 100, false, 0},
      {"not a 403", 400, Headers("Sat, 17 Feb 2018 12:00:00 GMT"), SkewDocument("2018-02-17T12:00:00Z"), 0, false,
       0},
      {"another refusal with a far Date", 403, Headers("Sat, 17 Feb 2018 12:00:00 GMT"),
       "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>", 0, false, 0},
  };
  for (const SkewCase& c : cases) {
    SCOPED_TRACE(c.name);
    S3Request fresh;
    fresh.SetClock([] { return kLocalTime; });
    EXPECT_EQ(fresh.ShouldRetryWithTimeSkew(Reply(c.status, c.headers, c.body, c.bytesSent)), c.retry);
    EXPECT_EQ(fresh.GetClockOffset(), c.offset);
  }
}

TEST_F(StorageRequestClock, CorrectedClockDatesTheNextRequest) {
  ASSERT_TRUE(request.ShouldRetryWithTimeSkew(
      Reply(403, Headers("Sat, 17 Feb 2018 11:50:00 GMT"), SkewDocument("2018-02-17T12:00:00Z"))));
  EXPECT_EQ(request.GetClockOffset(), 600);
  const CStr block = request.GetHeaders("GET", "/photos/x", true, nullptr, nullptr);
  EXPECT_EQ(std::string(block.c_str()).rfind("Date: Sat, 17 Feb 2018 12:00:00 GMT\r\n", 0), 0u);
  ASSERT_EQ(signer.stringsToSign.size(), 1u);
  EXPECT_NE(signer.stringsToSign[0].find("\nSat, 17 Feb 2018 12:00:00 GMT\n"), std::string::npos);
}

TEST_F(StorageRequestClock, HeadRuleComparesWithTheCorrectedClock) {
  ASSERT_TRUE(request.ShouldRetryWithTimeSkew(Reply(403, Headers("Sat, 17 Feb 2018 12:00:00 GMT"), "")));
  EXPECT_EQ(request.GetClockOffset(), 600);
  // 50 s off the corrected clock: within the limit, so a refusal for another reason.
  EXPECT_FALSE(request.ShouldRetryWithTimeSkew(Reply(403, Headers("Sat, 17 Feb 2018 12:00:50 GMT"), "")));
  EXPECT_EQ(request.GetClockOffset(), 600);
}

// --- ETag check ------------------------------------------------------------------------

struct ETagCase {
  const char* name;
  std::string headers;
  int32_t code;          // 0: accepted
  const char* etagOut;   // expected, or null when left alone
};

TEST(VerifyEtagHeaders, AcceptsTheDigestInItsFormsAndRefusesAnythingElse) {
  const std::string md5(kHelloMD5);
  std::string upper = md5;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string wrong = "0" + md5.substr(1);
  const std::string inParts = md5 + "-2";
  const std::string shortInParts = wrong.substr(0, 8) + "-12";
  const ETagCase cases[] = {
      {"quoted", "HTTP/1.1 200 OK\r\nETag: \"" + md5 + "\"\r\n", 0, kHelloMD5},
      {"bare upper-case", "HTTP/1.1 200 OK\r\nETag: " + upper + "\r\n", 0, upper.c_str()},
      {"spelled Etag", "HTTP/1.1 200 OK\r\nEtag: \"" + md5 + "\"\r\n", 0, kHelloMD5},
      {"missing", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", 0, nullptr},
      // ETags that are no MD5 of the content pass unchecked and whole.
      {"of an object uploaded in parts", "HTTP/1.1 200 OK\r\nETag: \"" + md5 + "-2\"\r\n", 0,
       inParts.c_str()},
      {"short, in parts", "HTTP/1.1 200 OK\r\nETag: \"" + wrong.substr(0, 8) + "-12\"\r\n", 0,
       shortInParts.c_str()},
      {"of a static large object", "HTTP/1.1 200 OK\r\nEtag: \"" + wrong + "\"\r\nX-Static-Large-Object: True\r\n", 0,
       wrong.c_str()},
      {"of a dynamic large object", "HTTP/1.1 200 OK\r\nx-object-manifest: segs/a\r\nEtag: \"" + wrong + "\"\r\n", 0,
       wrong.c_str()},
      {"in parts, but Etag holds the digest",
       "HTTP/1.1 200 OK\r\nETag: \"" + md5 + "-2\"\r\nEtag: \"" + md5 + "\"\r\n", 0, kHelloMD5},
      {"only quotes", "HTTP/1.1 200 OK\r\nETag: \"\"\r\n", ZVCode::xAssertFailed, nullptr},
      {"another digest", "HTTP/1.1 200 OK\r\nETag: \"" + wrong + "\"\r\n", ZVCode::xContentVerificationFailed,
       wrong.c_str()},
      {"too short", "HTTP/1.1 200 OK\r\nETag: \"5d41402a\"\r\n", ZVCode::xContentVerificationFailed, "5d41402a"},
      {"not hex", "HTTP/1.1 200 OK\r\nETag: \"" + std::string(32, 'x') + "\"\r\n",
       ZVCode::xContentVerificationFailed, nullptr},
  };
  uint8_t digest[16];
  DigestOf(kHelloMD5, digest);
  for (const ETagCase& c : cases) {
    SCOPED_TRACE(c.name);
    CStr out("untouched");
    int32_t code = 0;
    try {
      BaseStorageRequest::VerifyEtagHeaders(c.headers.c_str(), digest, &out);
    } catch (const ZVException& e) {
      code = e.GetCode();
    }
    EXPECT_EQ(code, c.code);
    if (c.etagOut != nullptr) {
      EXPECT_STREQ(out.c_str(), c.etagOut);
    } else if (c.code == 0) {
      EXPECT_STREQ(out.c_str(), "untouched");
    }
  }
}

TEST(VerifyEtagHeaders, MissingETagIsReportedAsAWarning) {
  uint8_t digest[16];
  DigestOf(kHelloMD5, digest);
  ScopedRecordingEvents events(3);
  BaseStorageRequest::VerifyEtagHeaders("HTTP/1.1 200 OK\r\n", digest, nullptr);
  const auto reports = events.events().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].severity, 1);
  EXPECT_EQ(reports[0].code, ZVCode::xMissingContentVerification);
  EXPECT_EQ(reports[0].details, "Missing content verification header");
}

// --- header readers ------------------------------------------------------------------------

TEST(StorageHeaderReaders, ReadTheirLineOrAnswerZero) {
  const std::string longLine = "Content-Length: 12" + std::string(260, ' ') + "\r\n";
  struct Case {
    const char* name;
    std::string headers;
    int64_t length;
    int64_t modified;
  } cases[] = {
      {"both", "HTTP/1.1 200 OK\r\nContent-Length: 12345678901\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n",
       12345678901, 784111777},
      {"neither", "HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 0, 0},
      {"no line end", "HTTP/1.1 200 OK\r\nContent-Length: 5", 0, 0},
      {"line end too far away", "HTTP/1.1 200 OK\r\n" + longLine, 0, 0},
      {"unreadable date", "HTTP/1.1 200 OK\r\nLast-Modified: soon\r\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BaseStorageRequest::GetContentLength(c.headers.c_str()), c.length);
    EXPECT_EQ(BaseStorageRequest::GetDateHeader(c.headers.c_str(), "Last-Modified:"), c.modified);
  }
}

// --- byte counts ---------------------------------------------------------------------------------

TEST(StorageByteCounts, ReachTheReporterUnderTheReportBucketID) {
  S3Request request;
  RecordingReporter reporter;
  request.ReportTransfer(BandwidthReporter::kBytesReceived, 10);  // its own reporter: dropped
  request.SetBandwidthReporter(&reporter);
  request.SetReportBucketID(77);
  request.ReportTransfer(BandwidthReporter::kBytesSent, 1234);
  // As a reporter itself it passes counts on to its reporter.
  request.ReportBandwidth(5, BandwidthReporter::kBytesReceived, 99);
  const std::vector<RecordingReporter::Entry> expected = {{77, BandwidthReporter::kBytesSent, 1234},
                                                          {5, BandwidthReporter::kBytesReceived, 99}};
  EXPECT_EQ(reporter.Entries(), expected);
}

}  // namespace
