// The HTTP client against real servers on 127.0.0.1: a plain and a TLS server
// with fault injection, one with an untrusted certificate, tinyproxy and a
// SOCKS proxy (tests/support/net_test_servers.sh).
#include "net/RequestDeadline.h"
#include "net/ZorvikHTTP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NetTestServers.h"
#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"
#include "net/ZorvikOnlineCheck.h"
#include "support/RecordingEventSink.h"
#include "support/ScopedTempFolder.h"

namespace {

const char* const kEmptyMD5 = "d41d8cd98f00b204e9800998ecf8427e";

// The servers' byte pattern: byte i of a body is i % 251.
CStr Pattern(uint32_t start, uint32_t n) {
  CStr out;
  char* buffer = out.Reserve(n);
  for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<char>((start + i) % 251);
  out.ReleaseBuffer(static_cast<int32_t>(n));
  return out;
}

// A body that deflates well but not trivially.
CStr Compressible(uint32_t n) {
  CStr out;
  for (uint32_t i = 0; out.Length() < n; ++i) out.AppendFormat("line %u of the upload body\n", i % 977);
  out.Delete(n, out.Length() - n);
  return out;
}

CStr MD5Hex(const CStr& text) {
  CStr hex;
  MD5HexOfText(text, hex);
  return hex;
}

CStr Hex(const uint8_t digest[16]) { return HexEncode(digest, 16); }

struct Collected {
  CStr data;
  std::vector<TransferInfo> blocks;
  int32_t headerStatus = -1;
  int64_t headerTotal = -2;
};

void CollectSink(const char* data, uint32_t count, const TransferInfo& info) {
  auto* collected = static_cast<Collected*>(info.userData);
  collected->data.Append(data, count);
  collected->blocks.push_back(info);
}

void CollectHeaders(int32_t status, int64_t totalLength, const CStr&, void* userData) {
  auto* collected = static_cast<Collected*>(userData);
  collected->headerStatus = status;
  collected->headerTotal = totalLength;
}

class HTTPTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_NET_SERVERS(); }

  const NetTestServers& servers = NetTestServers::Get();
  ZorvikHTTP http;
  ZorvikHTTPResult result;

  // A GET collected into result.body.
  void Get(bool useSSL, const CStr& host, const char* path, const char* headers = nullptr) {
    http.MakeRequest(result, useSSL, ZorvikHTTP::kGet, host.c_str(), path, headers, 20);
  }

  // An upload of body from a buffer source.
  void Upload(int32_t verb, bool useSSL, const CStr& host, const char* path, const CStr& body, bool compress,
              const char* headers = nullptr) {
    BufferSource source{body.c_str(), static_cast<int32_t>(body.Length()), static_cast<int32_t>(body.Length())};
    http.MakeRequest(result, useSSL, verb, host.c_str(), path, headers, 20, &source, nullptr, nullptr,
                     ZorvikHTTP::ReadFromBuffer, body.Length(), nullptr, compress, ZorvikHTTP::RewindBuffer, &source);
  }

  // The code of the exception a request throws; 0 when it throws none.
  template <class Request>
  int32_t CodeOf(Request request, ZVException* caught = nullptr) {
    try {
      request();
    } catch (ZVException& e) {
      if (caught != nullptr) *caught = e;
      return e.GetCode();
    }
    return 0;
  }
};

TEST_F(HTTPTest, GetCollectsTheBodyAndDigestsIt) {
  for (const bool useSSL : {false, true}) {
    Get(useSSL, servers.Host(useSSL ? "TLS" : "PLAIN"), "/bytes?n=100000");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, Pattern(0, 100000));
    EXPECT_EQ(Hex(result.receivedMD5), MD5Hex(Pattern(0, 100000)));
    EXPECT_EQ(Hex(result.sentMD5), kEmptyMD5);
    EXPECT_EQ(result.bytesReceived, 0);  // nothing went to a sink
    EXPECT_EQ(std::strncmp(result.headers.c_str(), "HTTP/1.1 200", 12), 0);
    EXPECT_TRUE(result.headers.View().ends_with("\r\n"));
  }
}

TEST_F(HTTPTest, TheSinkGetsTwoHundredBodiesWithTheirLengths) {
  struct Case {
    int32_t verb;
    const char* path;
    int32_t status;
    int64_t contentLength;
    int64_t totalLength;
    uint32_t bytes;
  };
  const Case cases[] = {
      {ZorvikHTTP::kGet, "/bytes?n=70000", 200, 70000, 70000, 70000},
      {ZorvikHTTP::kGet, "/bytes?n=70000&chunked=1", 200, -1, -1, 70000},
      {ZorvikHTTP::kGet, "/bytes?n=1234&range=0-99", 206, 100, 1234, 100},
      {ZorvikHTTP::kGet, "/status?code=204", 204, 0, 0, 0},
      {ZorvikHTTP::kHead, "/bytes?n=777", 200, 777, 777, 0},
  };
  for (const Case& c : cases) {
    Collected collected;
    http.MakeRequest(result, false, c.verb, servers.Host("PLAIN").c_str(), c.path, nullptr, 20, nullptr, &collected,
                     CollectSink, nullptr, -1, CollectHeaders);
    EXPECT_EQ(result.status, c.status) << c.path;
    EXPECT_EQ(collected.headerStatus, c.status) << c.path;
    EXPECT_EQ(collected.headerTotal, c.totalLength) << c.path;
    EXPECT_EQ(collected.data, Pattern(0, c.bytes)) << c.path;
    EXPECT_EQ(result.bytesReceived, c.bytes) << c.path;
    EXPECT_TRUE(result.body.IsEmpty()) << c.path;
    for (const TransferInfo& info : collected.blocks) {
      EXPECT_EQ(info.contentLength, c.contentLength) << c.path;
      EXPECT_EQ(info.totalLength, c.totalLength) << c.path;
    }
  }
}

TEST_F(HTTPTest, ErrorBodiesGoToTheResultNotTheSink) {
  Collected collected;
  http.MakeRequest(result, true, ZorvikHTTP::kGet, servers.Host("TLS").c_str(), "/status?code=404&body=nope", nullptr,
                   20, nullptr, &collected, CollectSink);
  EXPECT_EQ(result.status, 404);
  EXPECT_EQ(result.body, "nope");
  EXPECT_TRUE(collected.blocks.empty());
  EXPECT_EQ(Hex(result.receivedMD5), MD5Hex(CStr("nope")));
}

TEST_F(HTTPTest, AResumeOffsetAsksForTheRest) {
  http.MakeRequest(result, false, ZorvikHTTP::kGet, servers.Host("PLAIN").c_str(), "/bytes?n=5000", nullptr, 20,
                   nullptr, nullptr, nullptr, nullptr, -1, nullptr, false, nullptr, nullptr, nullptr, nullptr, 1000);
  EXPECT_EQ(result.status, 206);
  EXPECT_EQ(result.body, Pattern(1000, 4000));
}

TEST_F(HTTPTest, UploadsArriveWholeAndAreDigested) {
  struct Case {
    int32_t verb;
    bool useSSL;
    bool compress;
    const char* method;
  };
  const Case cases[] = {
      {ZorvikHTTP::kPut, false, false, "PUT"},
      {ZorvikHTTP::kPost, true, false, "POST"},
      {ZorvikHTTP::kPut, true, true, "PUT"},
      {ZorvikHTTP::kPost, false, true, "POST"},
  };
  const CStr body = Compressible(300000);
  for (const Case& c : cases) {
    Upload(c.verb, c.useSSL, servers.Host(c.useSSL ? "TLS" : "PLAIN"), "/upload", body, c.compress);
    const std::string reply(result.body.View());
    EXPECT_EQ(result.status, 200) << reply;
    EXPECT_NE(reply.find(CStrFormat("decoded=300000 md5=%! method=%s", MD5Hex(body), c.method).c_str()),
              std::string::npos)
        << reply;
    if (c.compress) {
      EXPECT_EQ(reply.find("received=300000 "), std::string::npos) << reply;  // deflated on the way
    }
    EXPECT_EQ(result.bytesSent, 300000);
    EXPECT_EQ(Hex(result.sentMD5), MD5Hex(body));
    CStr etag;
    ASSERT_TRUE(ZorvikHTTP::GetETagHeader(result.headers.c_str(), etag));
    EXPECT_EQ(etag, MD5Hex(body));
    // Only the final block: an interim "100 Continue" is dropped.
    EXPECT_EQ(std::strncmp(result.headers.c_str(), "HTTP/1.1 200", 12), 0) << result.headers.c_str();
  }
}

TEST_F(HTTPTest, AFileSourceUploadsTheFile) {
  const CStr body = Compressible(200000);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(body.c_str(), 1, body.Length(), file), body.Length());
  std::rewind(file);
  http.MakeRequest(result, true, ZorvikHTTP::kPut, servers.Host("TLS").c_str(), "/upload", nullptr, 20, file, nullptr,
                   nullptr, ZorvikHTTP::ReadFromFile, body.Length());
  std::fclose(file);
  EXPECT_NE(std::string(result.body.View()).find(CStrFormat("decoded=200000 md5=%!", MD5Hex(body)).c_str()),
            std::string::npos);
}

TEST_F(HTTPTest, BufferPostsAndDeletesUseTheirVerbs) {
  http.MakeRequestFromBuffer(result, true, servers.Host("TLS").c_str(), "/upload", nullptr, CStr("hello"), nullptr,
                             nullptr, 20);
  EXPECT_NE(std::string(result.body.View()).find("decoded=5 "), std::string::npos);
  EXPECT_NE(std::string(result.body.View()).find("method=POST"), std::string::npos);
  http.MakeDeleteRequest(result, servers.Host("TLS").c_str(), "/upload", nullptr);
  EXPECT_NE(std::string(result.body.View()).find("method=DELETE"), std::string::npos);
}

TEST_F(HTTPTest, TheExpectHeaderFollowsTheVerbAndTheProxy) {
  const CStr proxy = CStrFormat("http://zuser:zpass@127.0.0.1:%d", servers.Port("PROXY"));
  struct Case {
    int32_t verb;
    bool viaProxy;
    bool allowExpect;
    bool expectContinue;
  };
  const Case cases[] = {
      {ZorvikHTTP::kPost, false, true, true},   {ZorvikHTTP::kPost, true, true, false},
      {ZorvikHTTP::kPost, false, false, false}, {ZorvikHTTP::kPut, false, false, false},
      {ZorvikHTTP::kGet, false, true, false},
  };
  for (const Case& c : cases) {
    http.SetProxyURL(c.viaProxy ? proxy.c_str() : "");
    http.allowExpectContinue = c.allowExpect;
    if (c.verb == ZorvikHTTP::kGet) {
      Get(false, servers.Host("PLAIN"), "/headers");
    } else {
      Upload(c.verb, false, servers.Host("PLAIN"), "/headers", Compressible(5000), false);
    }
    const std::string echoed(result.body.View());
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(echoed.find("Expect: 100-continue") != std::string::npos, c.expectContinue) << echoed;
    EXPECT_EQ(echoed.find("Via:") != std::string::npos, c.viaProxy) << echoed;
  }
}

TEST_F(HTTPTest, RequestsIgnoreTheEnvironmentsProxyAndCarryTheUserAgent) {
  const CStr deadProxy = CStrFormat("http://127.0.0.1:%d", ClosedLocalPort());
  setenv("http_proxy", deadProxy.c_str(), 1);
  setenv("ALL_PROXY", deadProxy.c_str(), 1);
  Get(false, servers.Host("PLAIN"), "/headers");
  unsetenv("http_proxy");
  unsetenv("ALL_PROXY");
  EXPECT_EQ(result.status, 200);
  EXPECT_NE(std::string(result.body.View()).find("User-Agent: Zorvik Server Dazived HTTP/97 (64-bit)\r\n"),
            std::string::npos)
      << result.body.c_str();
}

TEST_F(HTTPTest, AnAnswerWhileTheBodyIsStillSendingIsASendCutoff) {
  const CStr body = Pattern(0, 16 << 20);
  // With the connection kept, libcurl offers more body after the answer; with
  // "Connection: close" it stops sending by itself. Both are cut-offs.
  for (const char* path : {"/reject403?after=65536", "/reject403?after=65536&close=1", "/early200?after=65536",
                           "/early200?after=65536&close=1"}) {
    ZVException caught;
    EXPECT_EQ(CodeOf([&] { Upload(ZorvikHTTP::kPut, false, servers.Host("PLAIN"), path, body, false); }, &caught),
              ZVCode::xSendCutoff)
        << path;
    EXPECT_EQ(caught.GetCodeString(), "xSendCutoff");
    EXPECT_EQ(caught.GetResultCode(), std::strstr(path, "403") != nullptr ? 403 : 200) << path;
    EXPECT_LT(result.bytesSent, 16 << 20);
  }
  // A refusal before the first body byte is the server's answer, not a
  // cut-off: whether the server closes the connection or keeps it (libcurl
  // then offers the body after the answer), with or without deflate.
  for (const char* path : {"/reject403?after=0&close=1", "/reject403?after=0"}) {
    for (const bool compress : {false, true}) {
      EXPECT_NO_THROW(Upload(ZorvikHTTP::kPut, false, servers.Host("PLAIN"), path, body, compress)) << path;
      EXPECT_EQ(result.status, 403) << path;
      EXPECT_EQ(result.bytesSent, 0) << path;
      EXPECT_NE(std::string(result.body.c_str()).find("AccessDenied"), std::string::npos) << path;
    }
  }
}

TEST_F(HTTPTest, HTTPErrorStatusesAreLeftInTheResult) {
  Get(false, servers.Host("PLAIN"), "/status?code=503&body=busy");
  EXPECT_EQ(result.status, 503);
  EXPECT_EQ(result.body, "busy");
  Get(true, servers.Host("TLS"), "/s3error");
  EXPECT_EQ(result.status, 403);
  const ZVException e =
      ZVException::FromServerResponse(ZVCode::xHTTPBadResult, __FILE__, __LINE__, "T::T", "xHTTPBadResult",
                                      "Read failed", result.status, result.headers, result.body);
  EXPECT_EQ(e.GetServerCode(), "AccessDenied");
}

TEST_F(HTTPTest, TransportFailuresHaveFixedCodes) {
  const CStr closed = CStrFormat("127.0.0.1:%d", ClosedLocalPort());
  const CStr mismatch = CStrFormat("localhost:%d", servers.Port("TLS"));  // the certificate names 127.0.0.1 only
  struct Case {
    const char* what;
    bool useSSL;
    CStr host;
    int32_t code;
  };
  const Case cases[] = {
      {"refused", false, closed, ZVCode::xConnectFailed},
      {"unresolvable", false, CStr("a..b"), ZVCode::xDNSLookupFailed},
      {"untrusted certificate", true, servers.Host("UNTRUSTED"), ZVCode::xSSLConnectFailed},
      {"host name mismatch", true, mismatch, ZVCode::xSSLConnectFailed},
      {"TLS to a plain server", true, servers.Host("PLAIN"), ZVCode::xSSLConnectFailed},
  };
  for (const Case& c : cases) {
    ZVException caught;
    EXPECT_EQ(CodeOf([&] { Get(c.useSSL, c.host, "/check.txt"); }, &caught), c.code) << c.what;
    EXPECT_TRUE(caught.IsNetworkError()) << c.what;
    EXPECT_EQ(caught.GetOrigin().function, "ZorvikHTTP::MakeRequest") << c.what;
    EXPECT_EQ(result.status, 500) << c.what;
  }
  EXPECT_EQ(CodeOf([&] { Get(false, servers.Host("PLAIN"), "/hangup"); }), ZVCode::xRecvDisconnected);
}

TEST_F(HTTPTest, TrustComesFromTheSystemStoreAndTheExtraCAFile) {
  ZorvikHTTP::SetExtraCAFile(CStr());
  EXPECT_EQ(CodeOf([&] { Get(true, servers.Host("TLS"), "/check.txt"); }), ZVCode::xSSLConnectFailed);
  ZorvikHTTP::SetExtraCAFile(CStr(servers.File("server.key").c_str()));  // not a certificate
  EXPECT_EQ(CodeOf([&] { Get(true, servers.Host("TLS"), "/check.txt"); }), ZVCode::xHTTPRequestFailed);
  ZorvikHTTP::SetExtraCAFile(CStr(servers.CAFile().c_str()));
  Get(true, servers.Host("TLS"), "/check.txt");
  EXPECT_EQ(result.body, "OK");
  // Connections share one loaded store: dropping the setting drops its
  // certificates, and a file changed in place holds from the next connection.
  ZorvikHTTP::SetExtraCAFile(CStr());
  EXPECT_EQ(CodeOf([&] { Get(true, servers.Host("TLS"), "/check.txt"); }), ZVCode::xSSLConnectFailed);
  ScopedTempFolder folder;
  const auto copy = [&](const std::string& from) {
    std::filesystem::copy_file(from, folder / "extra.pem", std::filesystem::copy_options::overwrite_existing);
  };
  copy(servers.File("server.key"));
  ZorvikHTTP::SetExtraCAFile(CStr((folder / "extra.pem").c_str()));
  EXPECT_EQ(CodeOf([&] { Get(true, servers.Host("TLS"), "/check.txt"); }), ZVCode::xHTTPRequestFailed);
  copy(servers.CAFile());
  Get(true, servers.Host("TLS"), "/check.txt");
  EXPECT_EQ(result.body, "OK");
  std::filesystem::remove(folder / "extra.pem");
  EXPECT_EQ(CodeOf([&] { Get(true, servers.Host("TLS"), "/check.txt"); }), ZVCode::xHTTPRequestFailed);
  ZorvikHTTP::SetExtraCAFile(CStr(servers.CAFile().c_str()));
}

TEST_F(HTTPTest, AStalledDownloadTimesOutAndMarksTheProcessOffline) {
  ZorvikOnlineCheck& shared = ZorvikOnlineCheck::GetShared();
  shared.Stop();
  ASSERT_TRUE(shared.IsOnline(false, nullptr));
  ASSERT_NE(shared.GetLastOnlineTime(), 0);
  // The prober then finds the services down, so the state stays offline.
  ZorvikOnlineCheck::SetOnlineCheckHost(servers.Host("CHECK_503"));
  shared.SetTiming({nullptr, [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }});

  Collected collected;
  ZVException caught;
  EXPECT_EQ(CodeOf(
                [&] {
                  http.MakeRequest(result, false, ZorvikHTTP::kGet, servers.Host("PLAIN").c_str(), "/stall?n=1",
                                   nullptr, 1, nullptr, &collected, CollectSink);
                },
                &caught),
            ZVCode::xSocketTimeout);
  EXPECT_EQ(collected.data.Length(), 1u);
  EXPECT_FALSE(shared.GetOnlineState());
  EXPECT_EQ(shared.GetLastOnlineTime(), 0);
  EXPECT_TRUE(shared.IsRunning());
  shared.Stop();
  ZorvikOnlineCheck::SetOnlineCheckHost(servers.Host("CHECK_OK"));
}

TEST_F(HTTPTest, ProxiesOfEveryTypeCarryTheRequest) {
  const int proxy = servers.Port("PROXY");
  const int socks = servers.Port("SOCKS");
  // "proxy-only.invalid" resolves at the SOCKS proxy only: the types that let
  // the proxy resolve reach it.
  const CStr proxyOnly = CStrFormat("proxy-only.invalid:%d", servers.Port("PLAIN"));
  struct Case {
    CStr proxyURL;
    bool useSSL;
    CStr host;
  };
  const Case cases[] = {
      {CStrFormat("http://zuser:zpass@127.0.0.1:%d", proxy), false, servers.Host("PLAIN")},
      {CStrFormat("http://zuser:zpass@127.0.0.1:%d", proxy), true, servers.Host("TLS")},
      {CStrFormat("http10://zuser:zpass@127.0.0.1:%d", proxy), false, servers.Host("PLAIN")},
      {CStrFormat("http10://zuser:zpass@127.0.0.1:%d", proxy), true, servers.Host("TLS")},
      {CStrFormat("socks4://127.0.0.1:%d", socks), true, servers.Host("TLS")},
      {CStrFormat("socks4a://127.0.0.1:%d", socks), false, proxyOnly},
      {CStrFormat("socks5://127.0.0.1:%d", socks), true, servers.Host("TLS")},
      {CStrFormat("socks5://zuser:zpass@127.0.0.1:%d", socks), false, servers.Host("PLAIN")},
      {CStrFormat("socks5hn://zuser:zpass@127.0.0.1:%d", socks), false, proxyOnly},
  };
  for (const Case& c : cases) {
    http.SetProxyURL(c.proxyURL.c_str());
    Get(c.useSSL, c.host, "/check.txt");
    EXPECT_EQ(result.status, 200) << c.proxyURL.c_str() << " to " << c.host.c_str();
    EXPECT_EQ(result.body, "OK") << c.proxyURL.c_str();
    // The proxy's own blocks (407, "Connection established") are not the answer.
    const std::string headers(result.headers.View());
    EXPECT_EQ(headers.rfind("HTTP/1.", 0), 0u) << headers;
    EXPECT_EQ(headers.find("HTTP/1.", 1), std::string::npos) << headers;
  }
  // Wrong credentials get nowhere.
  for (const CStr& url :
       {CStrFormat("http://zuser:wrong@127.0.0.1:%d", proxy), CStrFormat("socks5://zuser:wrong@127.0.0.1:%d", socks)}) {
    http.SetProxyURL(url.c_str());
    const int32_t code = CodeOf([&] { Get(true, servers.Host("TLS"), "/check.txt"); });
    EXPECT_TRUE(code != 0 || result.status != 200) << url.c_str();
  }
}

TEST_F(HTTPTest, RedirectsKeepCredentialsWithTheirHostOnly) {
  const char* const headers = "X-Storage-Token: tok123\r\nAuthorization: AWS k:s\r\n\r\nX-Other: 1";
  const CStr plain = servers.Host("PLAIN");
  Get(false, plain, "/redirect?to=/headers", headers);
  std::string echoed(result.body.View());
  EXPECT_EQ(result.status, 200);
  EXPECT_NE(echoed.find("X-Storage-Token: tok123"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("Authorization: AWS k:s"), std::string::npos) << echoed;

  const CStr elsewhere = CStrFormat("/redirect?code=307&to=http://localhost:%d/headers", servers.Port("PLAIN"));
  Get(false, plain, elsewhere.c_str(), headers);
  echoed = std::string(result.body.View());
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(echoed.find("tok123"), std::string::npos) << echoed;
  EXPECT_EQ(echoed.find("Authorization"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("X-Other: 1"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("Host: localhost"), std::string::npos) << echoed;

  // 303 asks for a GET; 307 sends the method and the body again.
  const CStr body = Compressible(100000);
  Upload(ZorvikHTTP::kPost, false, plain, "/redirect?code=303&to=/upload", body, false);
  EXPECT_NE(std::string(result.body.View()).find("decoded=0 "), std::string::npos);
  EXPECT_NE(std::string(result.body.View()).find("method=GET"), std::string::npos);
  for (const bool compress : {false, true}) {
    Upload(ZorvikHTTP::kPut, false, plain, "/redirect?code=307&to=/upload", body, compress);
    EXPECT_NE(
        std::string(result.body.View()).find(CStrFormat("decoded=100000 md5=%! method=PUT", MD5Hex(body)).c_str()),
        std::string::npos)
        << result.body.c_str();
    EXPECT_EQ(Hex(result.sentMD5), MD5Hex(body));
    EXPECT_EQ(result.bytesSent, 100000);
  }
}

TEST_F(HTTPTest, RedirectsEndAtOtherSchemesAndAfterFive) {
  for (const char* path : {"/redirect?to=ftp://127.0.0.1/file", "/loop"}) {
    ZVException caught;
    EXPECT_EQ(CodeOf([&] { Get(false, servers.Host("PLAIN"), path); }, &caught), ZVCode::xHTTPRequestFailed) << path;
  }
}

TEST_F(HTTPTest, ConnectionsAreReusedOnlyWhenAsked) {
  auto peerPort = [this] {
    Get(true, servers.Host("TLS"), "/check.txt");
    CStr port;
    EXPECT_TRUE(ZorvikHTTP::GetHeaderValue("X-Peer-Port: ", result.headers.c_str(), port));
    return std::string(port.View());
  };
  http.reuseConnection = true;
  const std::string first = peerPort();
  EXPECT_EQ(peerPort(), first);
  http.reuseConnection = false;
  const std::string third = peerPort();
  EXPECT_NE(peerPort(), third);
}

TEST_F(HTTPTest, AFailureInsideACallbackWinsAndCarriesTheRequestFrame) {
  auto cancelling = [](void*) { ZV_THROW_PLAIN(xOperationAborted); };
  ZVException caught;
  EXPECT_EQ(CodeOf(
                [&] {
                  http.MakeRequest(result, false, ZorvikHTTP::kGet, servers.Host("PLAIN").c_str(), "/stall?n=10",
                                   nullptr, 20, nullptr, nullptr, nullptr, nullptr, -1, nullptr, false, nullptr,
                                   nullptr, cancelling, nullptr);
                },
                &caught),
            ZVCode::xOperationAborted);
  const ZVException::StackFrame* frame = caught.GetOrigin().next.get();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->function, "ZorvikHTTP::MakeRequest");

  auto refusingSink = [](const char*, uint32_t, const TransferInfo&) { ZV_THROW_PLAIN(xFileWriteFailed); };
  EXPECT_EQ(CodeOf([&] {
              http.MakeRequest(result, false, ZorvikHTTP::kGet, servers.Host("PLAIN").c_str(), "/bytes?n=100000",
                               nullptr, 20, nullptr, nullptr, refusingSink);
            }),
            ZVCode::xFileWriteFailed);

  auto failingSource = [](char*, uint32_t&, uint32_t, void*) { return false; };
  EXPECT_EQ(CodeOf(
                [&] {
                  http.MakeRequest(result, false, ZorvikHTTP::kPut, servers.Host("PLAIN").c_str(), "/upload", nullptr,
                                   20, nullptr, nullptr, nullptr, failingSource, 100);
                },
                &caught),
            ZVCode::xInsufficientData);
  EXPECT_EQ(caught.GetErrorDetails(), "Failed to get data for sending [0/100]");
}

TEST_F(HTTPTest, TheVerboseTraceRedactsSecrets) {
  RecordingEventSink sink;
  {
    TraceLevelScope verbose(LEVEL_VERBOSE);
    Get(false, servers.Host("PLAIN"), "/headers?password=hunter2",
        "X-Storage-Token: AUTH_tk0123456789\r\nX-Auth-Key: k-987");
  }
  ASSERT_EQ(result.status, 200);
  std::string all;
  for (const std::string& line : sink.lines()) all += line;
  EXPECT_NE(all.find("HTTP OUT: GET /headers?password=[redacted] HTTP/1.1"), std::string::npos) << all;
  EXPECT_NE(all.find("X-Storage-Token: [redacted]"), std::string::npos) << all;
  EXPECT_NE(all.find("X-Auth-Key: [redacted]"), std::string::npos) << all;
  EXPECT_NE(all.find("HTTP IN: HTTP/1.1 200"), std::string::npos) << all;
  EXPECT_NE(all.find("HTTP INFO: "), std::string::npos) << all;
  EXPECT_EQ(all.find("AUTH_tk0123456789"), std::string::npos);
  EXPECT_EQ(all.find("k-987"), std::string::npos);
  EXPECT_EQ(all.find("hunter2"), std::string::npos);
}

TEST_F(HTTPTest, TransfersAreThrottledByTheLimiterPair) {
  BandwidthLimiterPair limiters;
  uint32_t tick = 0;
  uint32_t slept[2] = {0, 0};
  BandwidthLimiter* both[2] = {&limiters.upload, &limiters.download};
  for (int i = 0; i < 2; ++i) {
    both[i]->SetClock({[&tick] { return tick; },
                       [&tick, &slept, i](uint32_t ms) {
                         slept[i] += ms;
                         tick += ms;
                       },
                       nullptr});
    both[i]->SetLimits({true, 100, false, 0, 0});  // 12800 bytes a second
  }
  http.bandwidthLimiters = &limiters;
  const CStr body = Pattern(0, 64000);
  Upload(ZorvikHTTP::kPut, false, servers.Host("PLAIN"), "/upload", body, false);
  EXPECT_EQ(result.bytesSent, 64000);
  EXPECT_GE(slept[0], 4000u);  // 64000 bytes at 12800 a second, the first slot free
  Get(false, servers.Host("PLAIN"), "/bytes?n=64000");
  EXPECT_EQ(result.body.Length(), 64000u);
  EXPECT_GE(slept[1], 4000u);
}

// --- the retry loop ----------------------------------------------------------------

class RetryTest : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    http.SetRetrySleep([this](uint32_t ms) { sleeps.push_back(ms); });
  }
  // A request that stalls after its first byte, tried up to five times.
  void Stalled() {
    http.MakeRequestWithRetry(
        [&] {
          ++tries;
          http.MakeRequest(result, false, ZorvikHTTP::kGet, servers.Host("PLAIN").c_str(), "/stall?n=1", nullptr, 180);
        },
        result, 4, nullptr);
  }
  std::vector<uint32_t> sleeps;
  int tries = 0;
};

TEST_F(RetryTest, ServerErrorsAreTriedRetryCountPlusOneTimesWithJitteredWaits) {
  http.MakeRequestWithRetry(
      [&] {
        ++tries;
        Get(false, servers.Host("PLAIN"), "/status?code=503");
      },
      result, 4, nullptr);
  EXPECT_EQ(tries, 5);
  EXPECT_EQ(result.status, 503);
  ASSERT_EQ(sleeps.size(), 4u);
  EXPECT_LE(sleeps[0], 3000u);
  for (uint32_t ms : sleeps) {
    EXPECT_GE(ms, 1000u);
    EXPECT_LE(ms, 5000u);
  }
}

TEST_F(RetryTest, NetworkErrorsAreRetriedAndThenRethrownWithTheLoopsFrame) {
  const CStr closed = CStrFormat("127.0.0.1:%d", ClosedLocalPort());
  ZVException caught;
  EXPECT_EQ(CodeOf(
                [&] {
                  http.MakeRequestWithRetry(
                      [&] {
                        ++tries;
                        Get(false, closed, "/");
                      },
                      result, 2, nullptr);
                },
                &caught),
            ZVCode::xConnectFailed);
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(sleeps.size(), 2u);
  const ZVException::StackFrame* last = &caught.GetOrigin();
  while (last->next) last = last->next.get();
  EXPECT_EQ(last->function, "ZorvikHTTP::MakeRequestWithRetry");
}

// A caller's RequestDeadline ends a stalled request after its bound (well
// before the request's own 180 s stall limit); once it has run out no retry
// and no pause follows; a cancelled one, or one inside it, ends the request
// at once.
TEST_F(RetryTest, ACallersDeadlineEndsStallsRetriesAndPauses) {
  const auto stalled = [&] { Stalled(); };
  {
    const RequestDeadline bound{std::chrono::milliseconds(300)};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CodeOf(stalled), ZVCode::xSocketTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(tries, 1);
  }
  {
    const RequestDeadline spent{std::chrono::milliseconds(0)};
    tries = 0;
    EXPECT_EQ(CodeOf([&] {
                http.MakeRequestWithRetry(
                    [&] {
                      ++tries;
                      Get(false, servers.Host("PLAIN"), "/status?code=503");
                    },
                    result, 4, nullptr);
              }),
              ZVCode::xSocketTimeout);
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(sleeps.empty());
  }
  {
    const RequestDeadline cancelled{std::chrono::minutes(1), [] { return true; }};
    tries = 0;
    EXPECT_EQ(CodeOf(stalled), ZVCode::xOperationAborted);
    EXPECT_EQ(tries, 1);
    // A scope opened inside a cancelled one (its own test says nothing) is
    // cancelled too.
    const RequestDeadline inner{std::chrono::minutes(1), [] { return false; }};
    tries = 0;
    EXPECT_EQ(CodeOf(stalled), ZVCode::xOperationAborted);
    EXPECT_EQ(tries, 1);
  }
  EXPECT_EQ(nullptr, RequestDeadline::Current());
}

// Callers sharing a StorageOutage: once one caller's request has met its
// bound unanswered, another caller's request fails at once (no retries, no
// pauses) although its own bound is long, and its wait for a lock ends
// after a moment; a probe that gets an answer ends the outage. Without an
// outage a wait for a lock ends with the caller's bound.
TEST_F(RetryTest, AnOutageMetByOneCallerFailsTheOthersAtOnceUntilAProbeIsAnswered) {
  StorageOutage outage(0);
  const auto stalled = [&] { Stalled(); };
  {
    const RequestDeadline first{std::chrono::milliseconds(300), nullptr, &outage};
    EXPECT_EQ(CodeOf(stalled), ZVCode::xSocketTimeout);
  }
  EXPECT_TRUE(outage.IsOut());
  // A lock another thread holds until released.
  std::timed_mutex held;
  std::promise<void> taken;
  std::promise<void> release;
  std::thread holder([&] {
    held.lock();
    taken.set_value();
    release.get_future().wait();
    held.unlock();
  });
  taken.get_future().wait();
  {
    const RequestDeadline second{std::chrono::minutes(10), nullptr, &outage};
    bool probe = false;
    EXPECT_TRUE(outage.Admit(&probe));  // another caller's probe is under way
    EXPECT_TRUE(probe);
    tries = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CodeOf(stalled), ZVCode::xSocketTimeout);
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(CodeOf([&] { RequestDeadline::LockWithin(held); }), ZVCode::xSocketTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    outage.EndProbe();
  }
  {
    const RequestDeadline probing{std::chrono::minutes(10), nullptr, &outage};
    Get(false, servers.Host("PLAIN"), "/status?code=404");  // any answer will do
  }
  EXPECT_FALSE(outage.IsOut());
  {
    const RequestDeadline alone{std::chrono::milliseconds(200)};
    EXPECT_EQ(CodeOf([&] { RequestDeadline::LockWithin(held); }), ZVCode::xSocketTimeout);
  }
  release.set_value();
  holder.join();
  {
    const RequestDeadline alone{std::chrono::milliseconds(200)};
    RequestDeadline::LockWithin(held);  // free: taken at once
    held.unlock();
  }
}

// Retries that all end without an answer (a port that refuses every try)
// put the callers' shared outage out however long their bound; retries that
// got answers (503s) do not, and neither does a caller without an outage.
// A caller's time divisor (a seam of tests) shortens the pauses between
// tries and the stall limits, not the bound.
TEST_F(RetryTest, RetriesEndingWithoutAnAnswerPutTheStorageOut) {
  const CStr closed = CStrFormat("127.0.0.1:%d", ClosedLocalPort());
  const auto refused = [&] {
    http.MakeRequestWithRetry(
        [&] {
          ++tries;
          Get(false, closed, "/");
        },
        result, 4, nullptr);
  };
  const auto unavailable = [&] {
    http.MakeRequestWithRetry([&] { Get(false, servers.Host("PLAIN"), "/status?code=503"); }, result, 4, nullptr);
  };
  StorageOutage outage(0);
  {
    const RequestDeadline alone{std::chrono::minutes(10)};
    EXPECT_EQ(CodeOf(refused), ZVCode::xConnectFailed);
  }
  {
    const RequestDeadline answered{std::chrono::minutes(10), nullptr, &outage};
    unavailable();
    EXPECT_EQ(result.status, 503);
  }
  EXPECT_FALSE(outage.IsOut());
  sleeps.clear();
  tries = 0;
  {
    RequestDeadline scaled{std::chrono::minutes(10), nullptr, &outage};
    scaled.SetTimeDivisor(10);
    EXPECT_EQ(RequestDeadline::StallSeconds(10), 1);
    EXPECT_EQ(RequestDeadline::StallSeconds(0), 0);
    EXPECT_EQ(CodeOf(refused), ZVCode::xConnectFailed);
  }
  EXPECT_EQ(tries, 5);
  ASSERT_EQ(sleeps.size(), 4u);
  for (uint32_t ms : sleeps) EXPECT_LE(ms, 500u);
  EXPECT_EQ(RequestDeadline::StallSeconds(10), 10);
  EXPECT_TRUE(outage.IsOut());
  {
    const RequestDeadline probing{std::chrono::minutes(10), nullptr, &outage};
    Get(false, servers.Host("PLAIN"), "/status?code=404");  // any answer ends it
  }
  EXPECT_FALSE(outage.IsOut());
}

TEST_F(RetryTest, NothingIsRetriedOnceBodyBytesMoved) {
  const CStr body = Pattern(0, 16 << 20);
  // A 503 after part of the body was taken from the source.
  http.MakeRequestWithRetry(
      [&] {
        ++tries;
        Upload(ZorvikHTTP::kPut, false, servers.Host("PLAIN"), "/status?code=503", body, false);
      },
      result, 4, nullptr);
  EXPECT_EQ(result.status, 503);
  EXPECT_GT(result.bytesSent, 0);
  EXPECT_EQ(tries, 1);
  // A send cut-off is never retried.
  tries = 0;
  EXPECT_EQ(CodeOf([&] {
              http.MakeRequestWithRetry(
                  [&] {
                    ++tries;
                    Upload(ZorvikHTTP::kPut, false, servers.Host("PLAIN"), "/reject403?after=65536", body, false);
                  },
                  result, 4, nullptr);
            }),
            ZVCode::xSendCutoff);
  EXPECT_EQ(tries, 1);
  // A stalled download after some bytes arrived in the sink.
  tries = 0;
  Collected collected;
  EXPECT_EQ(CodeOf([&] {
              http.MakeRequestWithRetry(
                  [&] {
                    ++tries;
                    http.MakeRequest(result, false, ZorvikHTTP::kGet, servers.Host("PLAIN").c_str(), "/stall?n=1",
                                     nullptr, 1, nullptr, &collected, CollectSink);
                  },
                  result, 4, nullptr);
            }),
            ZVCode::xSocketTimeout);
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(RetryTest, TheCallersRuleDecidesOtherAnswers) {
  std::vector<int> asked;
  http.MakeRequestWithRetry(
      [&] {
        ++tries;
        Get(false, servers.Host("PLAIN"), "/status?code=404");
      },
      result, 3,
      [&](uint8_t index) {
        asked.push_back(index);
        return index < 1;
      });
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(asked, (std::vector<int>{0, 1}));
}

}  // namespace
