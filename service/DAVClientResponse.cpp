// DAVClient: writing responses, reason phrases and the WebDAV answers of the
// base class.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "service/DAVClient.h"
#include "service/DAVServer.h"

namespace {

// Counter of granted locks, for their tokens.
std::atomic<int32_t> lockCounter{0};

// The owner written into a lock answer whose request names none.
constexpr const char* kDefaultLockOwner = "http://127.0.0.1/";

// The local name of an element name in a namespace ("DAV:exclusive" ->
// "exclusive").
CStr LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return CStr(colon != nullptr ? colon + 1 : name);
}

}  // namespace

const char* DAVClient::ReasonPhrase(int32_t code) {
  switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Time-out";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested range not satisfiable";
    case 417: return "Expectation Failed";
    case 500: return "Internal Server Error";
    default: return "_";
  }
}

void DAVClient::SendData(const char* bytes, int64_t length) {
  if (length < 0) length = static_cast<int64_t>(std::strlen(bytes));
  if (collectHead_) {
    head_.append(bytes, static_cast<size_t>(length));
    return;
  }
  try {
    if (!head_.empty()) {
      // The collected head leaves together with these bytes (invariant 3).
      head_.append(bytes, static_cast<size_t>(length));
      SendRaw(head_.data(), head_.size(), sendsWait_ ? server_->GetWaits().bodyReceiveMs : 0);
      head_.clear();
    } else if (length > 0) {
      SendRaw(bytes, static_cast<size_t>(length), sendsWait_ ? server_->GetWaits().bodyReceiveMs : 0);
    }
  } catch (const ZVException& e) {
    head_.clear();
    ZREPORT(4, 1, e, "DAVClient: Send string failed");
  }
}

void DAVClient::SendStatusLine(int32_t code) {
  ZTRACE(5, "Sending response code: %d", code);
  char line[80];
  const int n = std::snprintf(line, sizeof line, "HTTP/1.1 %d %s\r\n", static_cast<int>(code), ReasonPhrase(code));
  SendData(line, n);
}

void DAVClient::SendHeaders(const char* contentType, int64_t contentLength, int64_t modifiedTime) {
  char date[kHTTPDateBufferSize];
  std::string text;
  text.reserve(200);
  text.append("Server: Zorvik DAV\r\nDate: ");
  text.append(FormatHTTPDate(static_cast<int64_t>(std::time(nullptr)), date));
  text.append("\r\n");
  if (contentType != nullptr) {
    text.append("Content-Type: ");
    text.append(contentType);
    text.append("\r\n");
  }
  char number[64];
  std::snprintf(number, sizeof number, "Content-Length: %lld\r\n", static_cast<long long>(contentLength));
  text.append(number);
  if (modifiedTime != 0) {
    text.append("Last-Modified: ");
    text.append(FormatHTTPDate(modifiedTime, date));
    text.append("\r\n");
  }
  SendData(text.data(), static_cast<int64_t>(text.size()));
}

void DAVClient::FlushHead() {
  collectHead_ = false;
  SendData("\r\n", 2);
}

void DAVClient::SendError(int32_t code, const char* text) {
  const int64_t length = static_cast<int64_t>(std::strlen(text));
  SendResponse(code, "text/plain", text, length, nullptr, 0, 0);
}

void DAVClient::SendResponse(int32_t code, const char* contentType, const char* body, int64_t bodyLength,
                             const char* extraHeaders, int64_t extraLength, int64_t modifiedTime) {
  if (body != nullptr && bodyLength < 0) bodyLength = static_cast<int64_t>(std::strlen(body));
  if (body == nullptr) bodyLength = 0;
  responseStarted_ = true;
  collectHead_ = true;
  head_.clear();
  head_.reserve(400);
  SendStatusLine(code);
  SendHeaders(contentType, bodyLength, modifiedTime);
  if (extraHeaders != nullptr) SendData(extraHeaders, extraLength);
  if (bodyLength > 0 && bodyLength <= kBodyWithHeadLimit) {
    // A small body leaves in the head's write: a second write would cost the
    // peer a second wake-up for every call.
    SendData("\r\n", 2);
    collectHead_ = false;
    SendData(body, bodyLength);
    return;
  }
  FlushHead();
  if (bodyLength > 0) SendData(body, bodyLength);
}

void DAVClient::SendMethodNotAllowed() { SendResponse(405, "text/plain", nullptr, 0, nullptr, 0, 0); }

bool DAVClient::ReadsBodyFirst() {
  if (method_ == kPut) return false;
  if (method_ == kPost && std::strncmp(GetHeader("Content-Type", ""), "multipart/form-data", 19) == 0) return false;
  return true;
}

bool DAVClient::AcceptsExpectContinue() { return true; }

void DAVClient::OnGET() { SendMethodNotAllowed(); }
void DAVClient::OnPROPFIND() { SendMethodNotAllowed(); }
void DAVClient::OnPROPPATCH() { SendResponse(200, nullptr, nullptr, 0, nullptr, 0, 0); }
void DAVClient::OnMKCOL() { SendMethodNotAllowed(); }
void DAVClient::OnDELETE() { SendMethodNotAllowed(); }
void DAVClient::OnPUT() { SendMethodNotAllowed(); }
void DAVClient::OnCOPY() { SendMethodNotAllowed(); }
void DAVClient::OnMOVE() { SendMethodNotAllowed(); }
void DAVClient::OnHEAD() { SendMethodNotAllowed(); }
void DAVClient::OnPOST() { SendMethodNotAllowed(); }
void DAVClient::OnUNLOCK() { SendResponse(204, nullptr, nullptr, 0, nullptr, 0, 0); }

void DAVClient::OnOPTIONS() {
  static const char kCapabilities[] =
      "MS-Author-Via: DAV\r\n"
      "DASL: <DAV:sql>\r\n"
      "DAV: 1, 2\r\n"
      "Public: OPTIONS, TRACE, GET, HEAD, DELETE, PUT, POST, COPY, MOVE, MKCOL, PROPFIND, PROPPATCH, LOCK, UNLOCK, "
      "SEARCH\r\n"
      "Allow: OPTIONS, TRACE, GET, HEAD, DELETE, COPY, MOVE, PROPFIND, PROPPATCH, SEARCH, MKCOL, LOCK, UNLOCK\r\n";
  SendResponse(200, "text/html", nullptr, 0, kCapabilities, sizeof kCapabilities - 1, 0);
}

void DAVClient::OnLOCK() {
  const CStr token = CStrFormat("opaquelocktoken:e71d4fae-5dec-22d6-fea5-00a0%08d", lockCounter.fetch_add(1) + 1);
  CStr scope("exclusive");
  CStr type("write");
  CStr owner;
  ZXMLDocument request;
  if (contentLength_ > 0 && bodyConsumed_ >= contentLength_ &&
      request.Parse(CStr(GetBufferedBody(), static_cast<size_t>(contentLength_), 0).c_str(), true) == 1) {
    if (ZXMLElement* e = request.FindElement(nullptr, "DAV:lockinfo\\DAV:lockscope"); e && e->GetFirstChild()) {
      scope = LocalName(e->GetFirstChild()->GetName());
    }
    if (ZXMLElement* e = request.FindElement(nullptr, "DAV:lockinfo\\DAV:locktype"); e && e->GetFirstChild()) {
      type = LocalName(e->GetFirstChild()->GetName());
    }
    if (ZXMLElement* href = request.FindElement(nullptr, "DAV:lockinfo\\DAV:owner\\DAV:href")) {
      owner = CStrFormat("<a:href>%!</a:href>", XMLEncode(href->GetText().c_str()));
    } else if (ZXMLElement* e = request.FindElement(nullptr, "DAV:lockinfo\\DAV:owner")) {
      owner = XMLEncode(e->GetText().c_str());
    }
  }
  if (owner.IsEmpty()) owner = CStrFormat("<a:href>%s</a:href>", kDefaultLockOwner);
  CStr body("<?xml version=\"1.0\" encoding=\"utf-8\" ?><a:prop xmlns:a=\"DAV:\">");
  body.Append("<a:lockdiscovery><a:activelock><a:locktype><a:");
  AppendXMLEncoded(body, type.c_str());
  body.Append("/></a:locktype><a:lockscope><a:");
  AppendXMLEncoded(body, scope.c_str());
  body.Append("/></a:lockscope><a:depth>");
  AppendXMLEncoded(body, GetHeader("Depth", "Infinity"));
  body.Append("</a:depth><a:owner>");
  body.Append(owner);
  body.Append("</a:owner>");
  if (const char* timeout = GetHeader("Timeout", nullptr)) {
    body.Append("<a:timeout>");
    AppendXMLEncoded(body, timeout);
    body.Append("</a:timeout>");
  }
  body.Append("<a:locktoken><a:href>");
  body.Append(token);
  body.Append("</a:href></a:locktoken></a:activelock></a:lockdiscovery></a:prop>");
  const CStr extra = CStrFormat("Lock-Token: <%!>\r\n", token);
  SendResponse(200, "text/xml; charset=\"utf-8\"", body.c_str(), body.Length(), extra.c_str(), extra.Length(), 0);
}
