// S3Request without a storage peer: HMAC-SHA1, addressing and signing, and
// the object operations against the fault-injection server of the network
// tests (its "/s3fault/<kind>/" paths play an S3 service gone wrong).
#include "net/S3Request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "NetTestServers.h"
#include "StorageTestSupport.h"
#include "core/ZVException.h"
#include "core/ZorvikUtil.h"
#include "support/CaughtException.h"

namespace {

std::string HexOf(const uint8_t* bytes, size_t n) {
  const CStr hex = HexEncode(bytes, n);
  return std::string(hex.c_str(), hex.Length());
}

TEST(HmacSha1, MatchesTheRFC2202Vectors) {
  const std::string key1(20, '\x0b');
  const std::string key6(80, '\xaa');
  struct Case {
    std::string key;
    const char* text;
    const char* mac;
  } cases[] = {
      {key1, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {key6, "Test Using Larger Than Block-Size Key - Hash Key First", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t mac[20];
    HmacSha1(c.text, c.key.c_str(), mac);
    EXPECT_EQ(HexOf(mac, sizeof mac), c.mac);
  }
}

TEST(S3RequestSigning, OwnSignerSignsWithTheSecretKey) {
  // The signature version 2 example S3 publishes.
  S3Request request;
  request.SetCredentials("AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
  char signature[S3RequestSigner::kSignatureSize];
  request.SignRequest(0, "AKIAIOSFODNN7EXAMPLE",
                      "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg", nullptr, signature);
  EXPECT_STREQ(signature, "bWq2s1WEIj+Ydj0vQ697zp+IXMU=");
}

TEST(S3RequestSigning, KeysAreCutTo100Characters) {
  S3Request request;
  request.SetCredentials(std::string(150, 'A').c_str(), std::string(150, 's').c_str());
  EXPECT_EQ(request.GetAccessKey().Length(), 100u);
  // The secret is cut too: a key of 100 characters signs alike.
  S3Request cut;
  cut.SetCredentials("A", std::string(100, 's').c_str());
  char a[S3RequestSigner::kSignatureSize];
  char b[S3RequestSigner::kSignatureSize];
  request.SignRequest(0, "", "text", nullptr, a);
  cut.SignRequest(0, "", "text", nullptr, b);
  EXPECT_STREQ(a, b);
  EXPECT_EQ(std::strlen(a), 28u);
}

// --- addressing ------------------------------------------------------------------------

class S3Addressing : public ::testing::Test {
 protected:
  void SetUp() override { S3Request::SetS3Endpoint("s3.example.test"); }
  void TearDown() override { S3Request::SetS3Endpoint(S3Request::kDefaultS3Endpoint); }
};

TEST_F(S3Addressing, PathAndHostStyleGiveS3sCanonicalResource) {
  struct Case {
    const char* name;
    bool us;
    const char* key;
    const char* host;
    const char* bucket;
    const char* bucketPrefix;
    const char* pathPrefix;
    const char* path;
    const char* signedResource;
  } cases[] = {
      {"photos", true, "a b/c.txt", "s3.example.test", "photos", "", "/photos/", "/photos/a%20b/c.txt",
       "/photos/a%20b/c.txt"},
      {"photos/2018", false, "x", "photos.s3.example.test", "photos", "2018/", "/2018/", "/2018/x", "/photos/2018/x"},
      {"photos", false, "x+y%z", "photos.s3.example.test", "photos", "", "/", "/x%2by%25z", "/photos/x%2by%25z"},
      {"photos/2018", true, "\xc3\xa9t\xc3\xa9", "s3.example.test", "photos", "2018/", "/photos/2018/",
       "/photos/2018/%c3%a9t%c3%a9", "/photos/2018/%c3%a9t%c3%a9"},
      // The prefix of the name goes on the wire encoded like the keys.
      {"photos/pre fix", true, "k", "s3.example.test", "photos", "pre fix/", "/photos/pre%20fix/",
       "/photos/pre%20fix/k", "/photos/pre%20fix/k"},
      {"photos/caf\xc3\xa9", false, "k", "photos.s3.example.test", "photos", "caf\xc3\xa9/", "/caf%c3%a9/",
       "/caf%c3%a9/k", "/photos/caf%c3%a9/k"},
      {"photos/a+b/x&y=z", true, "./k", "s3.example.test", "photos", "a+b/x&y=z/", "/photos/a%2bb/x%26y%3dz/",
       "/photos/a%2bb/x%26y%3dz/./k", "/photos/a%2bb/x%26y%3dz/./k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S3Request request;
    RecordingSigner signer;
    request.SetSigner(&signer);
    request.SetBucket(c.name, c.us);
    EXPECT_STREQ(request.GetHost().c_str(), c.host);
    EXPECT_STREQ(request.GetBucket().c_str(), c.bucket);
    EXPECT_STREQ(request.GetBucketPrefix().c_str(), c.bucketPrefix);
    EXPECT_STREQ(request.GetPathPrefix().c_str(), c.pathPrefix);
    const CStr path = request.GetObjectPath(c.key);
    EXPECT_STREQ(path.c_str(), c.path);
    request.GetHeaders("GET", path.c_str(), request.IsPathStyle(), nullptr, nullptr);
    ASSERT_EQ(signer.stringsToSign.size(), 1u);
    const std::string& signedText = signer.stringsToSign[0];
    EXPECT_EQ(signedText.substr(signedText.rfind('\n') + 1), c.signedResource);
  }
}

TEST_F(S3Addressing, NamesUpTo255CharactersAreAccepted) {
  S3Request request;
  request.SetBucket(std::string(255, 'b').c_str(), true);
  EXPECT_EQ(request.GetPathPrefix().Length(), 257u);
  const ZVException e = CaughtFrom([&] { request.SetBucket(std::string(256, 'b').c_str(), true); });
  EXPECT_EQ(e.GetCode(), ZVCode::xInvalidSettingsData);
  EXPECT_STREQ(e.GetErrorDetails().c_str(), "The online disk name is too long");
}

// --- header block and string to sign ------------------------------------------------------

class S3Headers : public ::testing::Test {
 protected:
  void SetUp() override {
    request.SetClock([] { return int64_t{784111777}; });  // Sun, 06 Nov 1994 08:49:37 GMT
    request.SetCredentials("AKID", "secret");
    request.SetSigner(&signer);
    request.SetReportBucketID(42);
    request.SetBucket("photos", true);
  }
  S3Request request;
  RecordingSigner signer;
};

TEST_F(S3Headers, SignsContentTypeAndAmzLines) {
  const char* extra = "x-amz-meta-A: 1\r\nContent-Type: text/plain\r\nX-Amz-Meta-B:  two words\r\n";
  const CStr block = request.GetHeaders("PUT", "/photos/x", true, extra, nullptr);
  ASSERT_EQ(signer.stringsToSign.size(), 1u);
  EXPECT_EQ(signer.stringsToSign[0],
            "PUT\n\ntext/plain\nSun, 06 Nov 1994 08:49:37 GMT\nx-amz-meta-a:1\nx-amz-meta-b:two words\n/photos/x");
  EXPECT_EQ(signer.bucketIDs[0], 42);
  EXPECT_EQ(signer.accessKeys[0], "AKID");
  EXPECT_EQ(std::string(block.c_str()),
            std::string("Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nAuthorization: AWS AKID:c2lnbmF0dXJlLWZvci10ZXN0cz0=\r\n") +
                extra);
}

TEST_F(S3Headers, AmzLinesAreSignedInCanonicalFormWhateverTheirOrder) {
  struct Case {
    const char* name;
    const char* lines;
    const char* signedPart;  // the x-amz- part of the string to sign
  } cases[] = {
      {"sorted by name", "x-amz-storage-class: STANDARD\r\nx-amz-copy-source: /b/k\r\nx-amz-acl: private\r\n",
       "x-amz-acl:private\nx-amz-copy-source:/b/k\nx-amz-storage-class:STANDARD\n"},
      {"names in lower case", "X-AMZ-Meta-Zeta: z\r\nx-amz-meta-alpha: a\r\n", "x-amz-meta-alpha:a\nx-amz-meta-zeta:z\n"},
      {"values trimmed", "x-amz-meta-a: \t padded value \t \r\nx-amz-meta-b:tight\r\n",
       "x-amz-meta-a:padded value\nx-amz-meta-b:tight\n"},
      {"repeated names joined", "x-amz-meta-r: one\r\nx-amz-meta-s: s\r\nX-Amz-Meta-R: two \r\n",
       "x-amz-meta-r:one,two\nx-amz-meta-s:s\n"},
      {"other lines left out", "Content-Type: text/plain\r\nCache-Control: no-cache\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(S3Request::CanonicalAmzHeaders(c.lines).c_str(), c.signedPart);
  }
  request.GetHeaders("PUT", "/photos/x", true, cases[0].lines, nullptr);
  EXPECT_EQ(signer.stringsToSign[0], std::string("PUT\n\n\nSun, 06 Nov 1994 08:49:37 GMT\n") + cases[0].signedPart +
                                         "/photos/x");
}

TEST_F(S3Headers, LastLineWithoutLineEndIsSentButNotSigned) {
  const CStr block = request.GetHeaders("GET", "/photos/x", true, "x-amz-meta-a: 1\r\nRange:bytes=0-9", nullptr);
  EXPECT_EQ(signer.stringsToSign[0], "GET\n\n\nSun, 06 Nov 1994 08:49:37 GMT\nx-amz-meta-a:1\n/photos/x");
  EXPECT_NE(std::string(block.c_str()).find("\r\nRange:bytes=0-9"), std::string::npos);
  // Not even an x-amz- line is signed without its line end.
  request.GetHeaders("GET", "/photos/x", true, "x-amz-meta-a: 1", nullptr);
  EXPECT_EQ(signer.stringsToSign[1], "GET\n\n\nSun, 06 Nov 1994 08:49:37 GMT\n/photos/x");
}

TEST_F(S3Headers, SigningFailureLeavesThroughGetHeaders) {
  signer.refuse = true;
  const ZVException e = CaughtFrom([&] { request.GetHeaders("GET", "/photos/x", true, nullptr, nullptr); });
  EXPECT_EQ(e.GetCode(), ZVCode::xRequestSignDenied);
  bool framed = false;
  for (const ZVException::StackFrame* f = e.GetOrigin().next.get(); f != nullptr; f = f->next.get()) {
    framed = framed || std::strcmp(f->function.c_str(), "S3Request::GetHeaders") == 0;
  }
  EXPECT_TRUE(framed);
}

// --- against the fault-injection server --------------------------------------------------

class S3Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    S3Request::SetS3Endpoint(NetTestServers::Get().Host("TLS"));
    request.SetCredentials("AKID", "secret");
    request.SetBucket("s3fault", true);
    request.GetHTTP().SetRetrySleep(waits.Sleeper());
  }
  void TearDown() override { S3Request::SetS3Endpoint(S3Request::kDefaultS3Endpoint); }

  S3Request request;
  RecordedWaits waits;
};

TEST_F(S3Faults, ETagThatIsNotTheDigestFailsWritesAndWholeReads) {
  const std::string body = "content of the upload";
  TextSource source(body);
  CStr etag;
  EXPECT_EQ(CaughtFrom([&] {
              request.WriteFile("badetag/x", static_cast<int64_t>(body.size()), ZorvikHTTP::ReadFromBuffer,
                                &source.buffer, false, nullptr, &etag);
            }).GetCode(),
            ZVCode::xContentVerificationFailed);
  CollectedRead read;
  EXPECT_EQ(CaughtFrom([&] { request.ReadFile("badetag/x", CollectReadData, nullptr, &read, 0); }).GetCode(),
            ZVCode::xContentVerificationFailed);
  // A read that starts elsewhere is not checked.
  CollectedRead tail;
  EXPECT_NO_THROW(request.ReadFile("badetag/x", CollectReadData, nullptr, &tail, 1));
}

TEST_F(S3Faults, MissingETagPassesReadsButNotGetObjectEtag) {
  CollectedRead read;
  EXPECT_NO_THROW(request.ReadFile("noetag/x", CollectReadData, nullptr, &read, 0));
  EXPECT_EQ(read.data, "data");
  const ZVException e = CaughtFrom([&] { request.GetObjectEtag("noetag/x", nullptr); });
  EXPECT_EQ(e.GetCode(), ZVCode::xMissingContentVerification);
  EXPECT_STREQ(e.GetErrorDetails().c_str(), "File missing Etag header: /s3fault/noetag/x");
}

TEST_F(S3Faults, CopyAnsweredWithAnErrorDocumentFails) {
  RecordingSigner signer;
  request.SetSigner(&signer);
  S3Request source;
  source.SetBucket("srcbucket", false);
  const ZVException e =
      CaughtFrom([&] { request.CopyFileW("a b.txt", "copyerror/x", nullptr, nullptr, nullptr, &source); });
  EXPECT_EQ(e.GetCode(), ZVCode::xHTTPBadResult);
  EXPECT_EQ(e.GetResultCode(), 200);
  EXPECT_STREQ(e.GetServerCode().c_str(), "InternalError");
  ASSERT_EQ(signer.stringsToSign.size(), 1u);
  EXPECT_NE(signer.stringsToSign[0].find(
                "\nx-amz-copy-source:/srcbucket/a%20b.txt\nx-amz-metadata-directive:REPLACE\n/s3fault/copyerror/x"),
            std::string::npos);
}

TEST_F(S3Faults, SkewedClockIsCorrectedFromTheServerTime) {
  request.SetClock([] { return static_cast<int64_t>(std::time(nullptr)) - 600; });
  CollectedRead read;
  request.ReadFile("skewed/x", CollectReadData, nullptr, &read, 0);
  EXPECT_EQ(read.data, "in time");
  EXPECT_EQ(waits.Count(), 1u);
  EXPECT_NEAR(request.GetClockOffset(), 600, 2);
}

TEST_F(S3Faults, PieceWithoutDataEndsTheRead) {
  CollectedRead read;
  const ZVException e = CaughtFrom([&] { request.ReadFile("emptypiece/x", CollectReadData, nullptr, &read, 0); });
  EXPECT_EQ(e.GetCode(), ZVCode::xHTTPBadResult);
  EXPECT_EQ(e.GetResultCode(), 206);
}

}  // namespace

// --- listing pages -------------------------------------------------------------------------

struct ListedEntry {
  int32_t isPrefix;
  std::string name;
  std::string etag;
};

bool CollectListed(int32_t isPrefix, const char* name, int64_t, int64_t, const char* etag, void* data) {
  static_cast<std::vector<ListedEntry>*>(data)->push_back({isPrefix, name, etag});
  return true;
}

std::string ListingPage(const std::string& children) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult xmlns=\"") +
         S3Request::kS3Namespace + "\"><Name>b</Name><IsTruncated>true</IsTruncated>" + children +
         "</ListBucketResult>";
}

std::string Contents(const std::string& key, const std::string& etag = "\"5d41402abc4b2a76b9719d911017c592\"") {
  return "<Contents><Key>" + key + "</Key><LastModified>2018-02-17T12:00:00.000Z</LastModified><ETag>" + etag +
         "</ETag><Size>5</Size></Contents>";
}

std::string Folder(const std::string& prefix) { return "<CommonPrefixes><Prefix>" + prefix + "</Prefix></CommonPrefixes>"; }

TEST(S3ListingPage, KeysListedBeforePrefixesContinueAfterTheGreatestName) {
  // All keys first, then all prefixes: the last element is not the end.
  const std::string body = ListingPage(Contents("disk/a") + Contents("disk/m") + Contents("disk/z.txt") +
                                       Folder("disk/b/") + Folder("disk/n/"));
  std::vector<ListedEntry> entries;
  S3Request::ListingPage page;
  S3Request::ParseListingPage(CStr(body.c_str()), CStr("disk/"), CollectListed, &entries, page);
  EXPECT_TRUE(page.truncated);
  EXPECT_FALSE(page.stopped);
  EXPECT_EQ(page.entries, 5);
  EXPECT_STREQ(page.nextMarker.c_str(), "disk/z.txt");
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[2].name, "z.txt");
  EXPECT_EQ(entries[3].isPrefix, 1);
  EXPECT_EQ(entries[3].name, "b/");

  // Prefixes after the greatest key: the marker is the greatest prefix.
  S3Request::ParseListingPage(CStr(ListingPage(Contents("disk/a") + Folder("disk/q/") + Folder("disk/c/")).c_str()),
                              CStr("disk/"), CollectListed, &entries, page);
  EXPECT_STREQ(page.nextMarker.c_str(), "disk/q/");
  // The server's NextMarker wins.
  S3Request::ParseListingPage(
      CStr(ListingPage(Contents("disk/a") + "<NextMarker>disk/b/zz</NextMarker>" + Folder("disk/b/")).c_str()),
      CStr("disk/"), CollectListed, &entries, page);
  EXPECT_STREQ(page.nextMarker.c_str(), "disk/b/zz");
}

TEST(S3ListingPage, ETagsLoseTheirQuotesAndKeepTheirWholeValue) {
  std::vector<ListedEntry> entries;
  S3Request::ListingPage page;
  S3Request::ParseListingPage(CStr(ListingPage(Contents("a", "&quot;5d41402abc4b2a76b9719d911017c592&quot;") +
                                               Contents("b", "&quot;5d41402abc4b2a76b9719d911017c592-8&quot;") +
                                               Contents("c", "5d41402abc4b2a76b9719d911017c592"))
                                       .c_str()),
                              CStr(), CollectListed, &entries, page);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].etag, "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(entries[1].etag, "5d41402abc4b2a76b9719d911017c592-8");
  EXPECT_EQ(entries[2].etag, "5d41402abc4b2a76b9719d911017c592");
}
