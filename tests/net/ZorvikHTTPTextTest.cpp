// The texts around a request: header blocks, URLs, proxy URLs, trace
// redaction, and the exception of a failed web request.
#include <gtest/gtest.h>

#include "core/ZVException.h"
#include "net/ZorvikHTTP.h"

namespace {

const char* const kBlock =
    "HTTP/1.1 200 OK\r\n"
    "X-Original-Content-Type: text/html\r\n"
    "Content-Type: application/xml\r\n"
    "etag: \"0123456789abcdef0123456789abcdef\"\r\n"
    "x-amz-id-2:  spaced \r\n"
    "Last: no end";

TEST(ZorvikHTTPText, GetHeaderValueFindsNamesAtLineStartsIgnoringCase) {
  struct Case {
    const char* name;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {"Content-Type: ", true, "application/xml"},  // not the X-Original- line above it
      {"content-type: ", true, "application/xml"},
      {"X-Amz-Id-2:", true, "  spaced "},  // untrimmed
      {"Missing: ", false, ""},
      {"Last: ", false, ""},  // no CR follows
  };
  for (const Case& c : cases) {
    CStr value("unchanged");
    EXPECT_EQ(ZorvikHTTP::GetHeaderValue(c.name, kBlock, value), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.name;
    }
  }
  CStr value;
  EXPECT_FALSE(ZorvikHTTP::GetHeaderValue("Content-Type:", "Content-Type:", value));  // the name ends the block
}

TEST(ZorvikHTTPText, GetETagHeaderKeepsTheWholeValueWithoutBlanksAndQuotes) {
  CStr etag;
  ASSERT_TRUE(ZorvikHTTP::GetETagHeader(kBlock, etag));
  EXPECT_EQ(etag, "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(ZorvikHTTP::GetETagHeader("HTTP/1.1 200 OK\r\nETag: \"abc\"\r\n", etag));
  EXPECT_EQ(etag, "abc");
  // An object uploaded in parts: not an MD5, and not to be taken for one.
  ASSERT_TRUE(ZorvikHTTP::GetETagHeader("HTTP/1.1 200 OK\r\nETag: \"0123456789abcdef0123456789abcdef-8\"\r\n", etag));
  EXPECT_EQ(etag, "0123456789abcdef0123456789abcdef-8");
  ASSERT_TRUE(ZorvikHTTP::GetETagHeader("HTTP/1.1 200 OK\r\nETag: 0123456789abcdef0123456789abcdef-12  \r\n", etag));
  EXPECT_EQ(etag, "0123456789abcdef0123456789abcdef-12");
  EXPECT_FALSE(ZorvikHTTP::GetETagHeader("HTTP/1.1 200 OK\r\n", etag));
}

TEST(ZorvikHTTPText, ParseURLAcceptsHttpAndHttpsOnly) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    const char* path;
    bool https;
  };
  const Case cases[] = {
      {"https://example.com", true, "example.com", "/", true},
      {"http://example.com:8080/a/b?c=d", true, "example.com:8080", "/a/b?c=d", false},
      {"ftp://example.com/file", false, "", "", false},
      {"HTTPS://example.com/", false, "", "", false},
  };
  for (const Case& c : cases) {
    CStr host;
    CStr path;
    bool https = false;
    EXPECT_EQ(ZorvikHTTP::ParseURL(c.url, host, path, https), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(https, c.https);
  }
}

TEST(ZorvikHTTPText, ProxyURLsGiveTypeHostPortAndCredentials) {
  struct Case {
    const char* url;
    int32_t type;
    const char* host;
    int32_t port;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"", 0, "", 0, "", ""},
      {"proxy.example:3128", ZorvikProxySettings::kHTTP, "proxy.example", 3128, "", ""},
      {"socks5hn://bob:secret@10.0.0.1:1080", ZorvikProxySettings::kSOCKS5HostName, "10.0.0.1", 1080, "bob", "secret"},
      {"http10://a:b@c@host:8080", ZorvikProxySettings::kHTTP10, "host", 8080, "a", "b@c"},  // the last "@" counts
      {"socks4://bob@host:1080", ZorvikProxySettings::kSOCKS4, "host", 1080, "bob", ""},
      {"SOCKS5://host:1080", ZorvikProxySettings::kHTTP, "host", 1080, "", ""},  // scheme names are exact
      {"socks4a://[::1]:1080", ZorvikProxySettings::kSOCKS4A, "[::1]", 1080, "", ""},
      {"socks5://host", ZorvikProxySettings::kSOCKS5, "host", 0, "", ""},
  };
  for (const Case& c : cases) {
    const ZorvikProxySettings proxy = ZorvikProxySettings::FromURL(c.url);
    EXPECT_EQ(proxy.type, c.type) << c.url;
    EXPECT_EQ(proxy.host, c.host) << c.url;
    EXPECT_EQ(proxy.port, c.port) << c.url;
    EXPECT_EQ(proxy.user, c.user) << c.url;
    EXPECT_EQ(proxy.password, c.password) << c.url;
    // The URL form reads back to the same settings.
    const ZorvikProxySettings again = ZorvikProxySettings::FromURL(proxy.GetProxyURL().c_str());
    EXPECT_EQ(again.GetProxyURL(), proxy.GetProxyURL()) << c.url;
  }
  EXPECT_EQ(ZorvikProxySettings::FromURL("socks5hn://h:1").GetProxyURL(), "socks5hn://h:1");
  EXPECT_FALSE(ZorvikProxySettings::FromURL(nullptr).IsEnabled());
}

TEST(ZorvikHTTPText, TraceRedactionHidesCredentialHeadersAndSecretParameters) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"X-Storage-Token: AUTH_tk123\r\nHost: h\r\n", "X-Storage-Token: [redacted]\r\nHost: h\r\n"},
      {"authorization: AWS key:sig", "authorization: [redacted]"},
      {"Proxy-Authorization: Basic eno=\nCookie: a=b\nSet-Cookie: c=d",
       "Proxy-Authorization: [redacted]\nCookie: [redacted]\nSet-Cookie: [redacted]"},
      {"X-Auth-Key: k\r\nX-Auth-Token: t\r\n", "X-Auth-Key: [redacted]\r\nX-Auth-Token: [redacted]\r\n"},
      {"GET /login?user=bob&password=s3cret&x=1 HTTP/1.1", "GET /login?user=bob&password=[redacted]&x=1 HTTP/1.1"},
      {"POST /gateway?loginTicket=abc HTTP/1.1", "POST /gateway?loginTicket=[redacted] HTTP/1.1"},
      {"GET /a?newPassword=x#frag", "GET /a?newPassword=[redacted]#frag"},
      {"Content-Type: text/xml", "Content-Type: text/xml"},
      {"GET /path?size=1&tickets", "GET /path?size=1&tickets"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactHTTPTraceText(CStr(c.text)), c.expected) << c.text;
}

TEST(ZVExceptionServerResponse, ReadsTheFieldsOfAnXMLErrorDocument) {
  const CStr body(
      "<?xml version=\"1.0\"?><Error><Code>NoSuchKey</Code><Message>The key does not exist</Message>"
      "<ServerTime>2024-05-01T10:00:00Z</ServerTime><Nested><Code>inner</Code></Nested></Error>");
  const ZVException e = ZVException::FromServerResponse(ZVCode::xHTTPBadResult, "f.cpp", 7, "A::B", "xHTTPBadResult",
                                                        "Get failed", 404, CStr("HTTP/1.1 404\r\n"), body);
  EXPECT_EQ(e.GetCode(), ZVCode::xHTTPBadResult);
  EXPECT_EQ(e.GetResultCode(), 404);
  EXPECT_EQ(e.GetServerCode(), "NoSuchKey");
  EXPECT_EQ(e.GetServerMessage(), "The key does not exist");
  EXPECT_EQ(e.GetServerTime(), "2024-05-01T10:00:00Z");
  EXPECT_EQ(e.GetErrorDetails(), "Get failed (404) Error Code: NoSuchKey");
  EXPECT_EQ(e.GetHeaders(), "HTTP/1.1 404\r\n");
  EXPECT_EQ(e.GetBody(), body);
  EXPECT_EQ(e.GetOrigin().function, "A::B");
}

TEST(ZVExceptionServerResponse, TakesTheTitleOfAnHTMLErrorPage) {
  const ZVException e = ZVException::FromServerResponse(
      ZVCode::xHTTPBadResult, "f.cpp", 7, "A::B", "xHTTPBadResult", "Put failed", 503, CStr(),
      CStr("<html><title>Service Unavailable</title><body><p>HTTP Error 503.</p></body></html>"));
  EXPECT_EQ(e.GetServerMessage(), "Service Unavailable");
  EXPECT_EQ(e.GetServerCode(), "503");
  EXPECT_EQ(e.GetErrorDetails(), "Put failed (503) Error Code: 503");
}

TEST(ZVExceptionServerResponse, BodiesWithoutErrorFieldsGiveOnlyTheStatus) {
  const char* const bodies[] = {
      "",
      "not xml at all",
      "<Error><Code>Half",                                           // does not parse: nothing is taken
      "<Other><Code>X</Code></Other>",                               // another root
      "<html><head><title>T</title></head></html>",                  // title not under the root
      "<Error xmlns=\"http://ns.example/\"><Code>X</Code></Error>",  // names in a namespace
  };
  for (const char* body : bodies) {
    const ZVException e = ZVException::FromServerResponse(ZVCode::xHTTPBadResult, "f.cpp", 1, "A::B", "xHTTPBadResult",
                                                          "Failed", 500, CStr(), CStr(body));
    EXPECT_TRUE(e.GetServerCode().IsEmpty()) << body;
    EXPECT_TRUE(e.GetServerMessage().IsEmpty()) << body;
    EXPECT_EQ(e.GetErrorDetails(), "Failed (500)") << body;
  }
}

}  // namespace
