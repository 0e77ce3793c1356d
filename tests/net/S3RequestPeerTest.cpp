// S3Request against a real S3 service: the object store of the fixture
// swift_peer, which checks signature version 2 as S3 does. Objects are
// written, read (whole, from an offset and in pieces), inspected, copied and
// deleted; a skewed clock is corrected; a wrong secret is refused; and an
// independent client reads what the program wrote, and the other way round.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "SwiftPeer.h"
#include "core/ZVException.h"
#include "net/S3Request.h"
#include "support/CaughtException.h"

namespace {

bool HasHeader(const CStr& block, const char* line) { return strcasestr(block.c_str(), line) != nullptr; }

using S3Peer = S3PeerTest;

TEST_F(S3Peer, ObjectsRoundTripWithTheirBytesMetadataAndETag) {
  S3Request copies;
  Configure(copies, peer.Value("BUCKET2"));
  const char* names[] = {"plain.txt", "folder with blanks/a b.txt", "plus+and%percent&more=.txt",
                         "\xc3\x9cn\xc3\xaf\x63\xc3\xb8\x64\xc3\xa9 \xe2\x82\xac/\xe6\x97\xa5\xe6\x9c\xac.txt"};
  int64_t written = 0;
  uint32_t seed = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string key = Key(name);
    const std::string content = Content(3000 + seed, seed);
    ++seed;
    const std::string md5 = MD5Of(content);
    const int64_t before = static_cast<int64_t>(std::time(nullptr));

    EXPECT_EQ(Write(request, key, content, "Content-Type: text/plain\r\nx-amz-meta-owner: zorvik\r\n"), md5);
    written += static_cast<int64_t>(content.size());
    int64_t size = -1;
    CStr etag;
    const int64_t modified = request.GetLastModifiedTime(key.c_str(), &size, &etag);
    EXPECT_NEAR(static_cast<double>(modified), static_cast<double>(before), 5.0);
    EXPECT_EQ(size, static_cast<int64_t>(content.size()));
    EXPECT_STREQ(etag.c_str(), md5.c_str());
    int64_t modifiedToo = 0;
    EXPECT_STREQ(request.GetObjectEtag(key.c_str(), &modifiedToo).c_str(), md5.c_str());
    EXPECT_EQ(modifiedToo, modified);
    EXPECT_TRUE(request.CheckObjectExists(key.c_str()));
    const CStr headers = request.GetFileHeaders(key.c_str());
    EXPECT_TRUE(HasHeader(headers, "x-amz-meta-owner: zorvik\r\n")) << headers.c_str();
    EXPECT_TRUE(HasHeader(headers, "Content-Type: text/plain")) << headers.c_str();

    const CollectedRead read = Read(request, key);
    EXPECT_EQ(read.data, content);
    EXPECT_EQ(request.ReadFile(key.c_str(), nullptr, nullptr, nullptr, 0), modified);

    // The copy's metadata is the copy request's only.
    copies.CopyFileW(key.c_str(), key.c_str(), "x-amz-meta-copied: yes\r\n", nullptr, nullptr, &request);
    EXPECT_EQ(Read(copies, key).data, content);
    const CStr copyHeaders = copies.GetFileHeaders(key.c_str());
    EXPECT_TRUE(HasHeader(copyHeaders, "x-amz-meta-copied: yes")) << copyHeaders.c_str();
    EXPECT_FALSE(HasHeader(copyHeaders, "x-amz-meta-owner")) << copyHeaders.c_str();

    request.DeleteFileW(key.c_str());
    copies.DeleteFileW(key.c_str());
    EXPECT_FALSE(request.CheckObjectExists(key.c_str()));
    EXPECT_EQ(request.GetLastModifiedTime(key.c_str(), &size, nullptr), -1);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(copies.GetObjectEtag(key.c_str(), nullptr).IsEmpty());
  }
  EXPECT_EQ(reporter.Total(BandwidthReporter::kBytesSent), written);
  EXPECT_EQ(reporter.Total(BandwidthReporter::kBytesReceived), 3 * written);
  EXPECT_EQ(waits.Count(), 0u);
}

TEST_F(S3Peer, EmptyObjectIsReadWholeAfterItsRangeIsRefused) {
  const std::string key = Key("empty");
  const int64_t modified = request.UploadEmptyFile(key.c_str(), true);
  EXPECT_GT(modified, 0);
  const CollectedRead read = Read(request, key);
  EXPECT_EQ(read.data, "");
  EXPECT_EQ(read.statuses, (std::vector<int32_t>{416, 200}));
  EXPECT_EQ(waits.Count(), 1u);
  EXPECT_EQ(request.ReadFile(key.c_str(), nullptr, nullptr, nullptr, 0), modified);
  request.DeleteFileW(key.c_str());
}

TEST_F(S3Peer, ReadInPiecesAssemblesTheObjectExactly) {
  const std::string key = Key("pieces.bin");
  const std::string content = Content(4500, 7);
  Write(request, key, content);
  request.SetReadPieceSize(1000);

  const CollectedRead whole = Read(request, key);
  EXPECT_EQ(whole.data, content);
  std::vector<std::string> ranges;
  for (const std::string& block : whole.headers) {
    CStr range;
    ZorvikHTTP::GetHeaderValue("Content-Range: ", block.c_str(), range);
    ranges.emplace_back(range.c_str());
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes 0-999/4500", "bytes 1000-1999/4500", "bytes 2000-2999/4500",
                                              "bytes 3000-3999/4500", "bytes 4000-4499/4500"}));
  EXPECT_TRUE(request.GetHTTP().reuseConnection.load());

  const CollectedRead tail = Read(request, key, 1234);
  EXPECT_EQ(tail.data, content.substr(1234));
  EXPECT_EQ(tail.statuses.size(), 4u);
  request.DeleteFileW(key.c_str());
}

TEST_F(S3Peer, ReadBeyondTheEndFailsWithoutReadingTheObjectWhole) {
  const std::string key = Key("short.bin");
  Write(request, key, Content(100, 3));
  CollectedRead read;
  const ZVException e =
      CaughtFrom([&] { request.ReadFile(key.c_str(), CollectReadData, CollectReadHeaders, &read, 500); });
  EXPECT_EQ(e.GetCode(), ZVCode::xHTTPBadResult);
  EXPECT_EQ(e.GetResultCode(), 416);
  EXPECT_EQ(read.data, "");
  EXPECT_EQ(waits.Count(), 0u);
  request.DeleteFileW(key.c_str());
}

TEST_F(S3Peer, SkewedClockIsCorrectedAfterOneRetryAndTheOffsetKept) {
  const auto skewed = [] { return static_cast<int64_t>(std::time(nullptr)) - 600; };
  request.SetClock(skewed);
  const std::string key = Key("skewed.txt");
  const std::string content = "written by a slow clock";
  EXPECT_EQ(Write(request, key, content), MD5Of(content));
  EXPECT_EQ(waits.Count(), 1u);
  EXPECT_NEAR(request.GetClockOffset(), 600, 2);
  // The learned offset dates every later request: no more retries.
  EXPECT_EQ(Read(request, key).data, content);
  EXPECT_EQ(waits.Count(), 1u);

  // A HEAD carries no error document: its Date corrects the clock.
  S3Request head;
  Configure(head, peer.Value("BUCKET"));
  head.SetClock(skewed);
  EXPECT_TRUE(head.CheckObjectExists(key.c_str()));
  EXPECT_EQ(waits.Count(), 2u);
  EXPECT_NEAR(head.GetClockOffset(), 600, 2);
  request.DeleteFileW(key.c_str());
}

TEST_F(S3Peer, WrongSecretIsRefusedWithTheServersErrorCode) {
  request.SetCredentials(peer.Value("S3_ACCESS_KEY").c_str(), "not-the-secret");
  // A small body goes at once; a large one waits for "100 Continue", which
  // the refusal replaces: both are the server's answer, not a cut-off.
  for (const size_t size : {size_t{12}, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const ZVException e = CaughtFrom([&] { Write(request, Key("refused"), Content(size, 5)); });
    EXPECT_EQ(e.GetCode(), ZVCode::xHTTPBadResult);
    EXPECT_EQ(e.GetResultCode(), 403);
    EXPECT_STREQ(e.GetServerCode().c_str(), "SignatureDoesNotMatch");
    const CStr description = ZVException::GetDescription(2, &e, nullptr);
    EXPECT_EQ(strstr(description.c_str(), "not-the-secret"), nullptr);
  }
  EXPECT_EQ(CaughtFrom([&] { request.CheckObjectExists(Key("refused").c_str()); }).GetResultCode(), 403);
  EXPECT_EQ(waits.Count(), 0u);
}

TEST_F(S3Peer, IndependentClientAgreesOnObjectsAndMetadata) {
  const std::string ours = Key("ours \xe2\x82\xac+.txt");
  const std::string content = "stored by the program";
  Write(request, ours, content, "Content-Type: text/plain\r\nx-amz-meta-owner: zorvik\r\n");
  const std::string answer = peer.RunClient("get", {peer.Value("BUCKET"), ours});
  EXPECT_NE(answer.find("\"md5\": \"" + MD5Of(content) + "\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"etag\": \"" + MD5Of(content) + "\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"content_type\": \"text/plain\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"metadata\": {\"owner\": \"zorvik\"}"), std::string::npos) << answer;

  const std::string theirs = Key("theirs %/\xc3\xa9t\xc3\xa9.txt");
  const std::string stored = "stored by another client";
  const std::string put = peer.RunClient("put", {peer.Value("BUCKET"), theirs, stored, "origin=elsewhere"});
  EXPECT_NE(put.find(MD5Of(stored)), std::string::npos) << put;
  EXPECT_EQ(Read(request, theirs).data, stored);
  EXPECT_TRUE(HasHeader(request.GetFileHeaders(theirs.c_str()), "x-amz-meta-origin: elsewhere"));
  request.DeleteFileW(ours.c_str());
  request.DeleteFileW(theirs.c_str());
}

}  // namespace
