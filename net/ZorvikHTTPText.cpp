// ZorvikHTTP: the texts around a request: header blocks, URLs, proxy URLs and
// the redaction of secrets in trace lines.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "net/ZorvikHTTP.h"

namespace {

const char* const kProxySchemes[] = {"http", "http10", "socks4", "socks5", "socks4a", "socks5hn"};
constexpr int32_t kProxySchemeCount = 6;
const char* const kRedacted = "[redacted]";

// Header lines whose values are secrets, in either direction.
const char* const kSecretHeaders[] = {"Authorization:",   "Proxy-Authorization:", "Cookie:",    "Set-Cookie:",
                                      "X-Storage-Token:", "X-Auth-Token:",        "X-Auth-Key:"};

// The first occurrence of name (ignoring case) at the start of a line of the
// block, pointing after the name; null when there is none.
const char* FindAtLineStart(const char* block, const char* name) {
  const size_t n = std::strlen(name);
  for (const char* line = block; line != nullptr && *line != 0;) {
    if (strncasecmp(line, name, n) == 0) return line + n;
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return nullptr;
}

bool IsSecretParameterName(const char* begin, const char* end) {
  const CStr name(begin, static_cast<size_t>(end - begin), 0);
  return strcasestr(name.c_str(), "password") != nullptr || strcasestr(name.c_str(), "ticket") != nullptr;
}

// Replaces the values of URL parameters named like secrets.
void RedactParameters(const char* line, size_t length, CStr& out) {
  const char* end = line + length;
  const char* p = line;
  while (p < end) {
    out.Append(*p);
    if (*p != '?' && *p != '&') {
      ++p;
      continue;
    }
    const char* nameStart = p + 1;
    const char* q = nameStart;
    while (q < end && *q != '=' && *q != '&' && *q != ' ' && *q != '#') ++q;
    if (q < end && *q == '=' && IsSecretParameterName(nameStart, q)) {
      out.Append(nameStart, static_cast<size_t>(q - nameStart) + 1);
      out.Append(kRedacted);
      q += 1;
      while (q < end && std::strchr("& \r\n#\"'", *q) == nullptr) ++q;
      p = q;
    } else {
      ++p;
    }
  }
}

bool IsPortText(const char* text) {
  if (*text == 0) return false;
  for (const char* p = text; *p != 0; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  }
  const long port = std::strtol(text, nullptr, 10);
  return port >= 1 && port <= 65535;
}

}  // namespace

// --- header blocks and URLs ------------------------------------------------------

bool ZorvikHTTP::GetHeaderValue(const char* name, const char* headers, CStr& value) {
  if (name == nullptr || headers == nullptr) return false;
  const char* start = FindAtLineStart(headers, name);
  if (start == nullptr || *start == 0) return false;
  const char* cr = std::strchr(start, '\r');
  if (cr == nullptr) return false;
  value = CStr(start, static_cast<size_t>(cr - start), 0);
  return true;
}

bool ZorvikHTTP::GetETagHeader(const char* headers, CStr& value) {
  if (headers == nullptr) return false;
  const char* p = FindAtLineStart(headers, "ETag:");
  if (p == nullptr) return false;
  while (*p == ' ' || *p == '"') ++p;
  uint32_t n = 0;
  while (p[n] != 0 && p[n] != '"' && p[n] != '\r' && p[n] != '\n') ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  value = CStr(p, n, 0);
  return true;
}

bool ZorvikHTTP::ParseURL(const char* url, CStr& host, CStr& path, bool& https) {
  if (url == nullptr) return false;
  const char* rest = nullptr;
  if (std::strncmp(url, "http://", 7) == 0) {
    https = false;
    rest = url + 7;
  } else if (std::strncmp(url, "https://", 8) == 0) {
    https = true;
    rest = url + 8;
  } else {
    return false;
  }
  const char* slash = std::strchr(rest, '/');
  if (slash == nullptr) {
    host = rest;
    path = "/";
  } else {
    host = CStr(rest, static_cast<size_t>(slash - rest), 0);
    path = slash;
  }
  return true;
}

// --- proxy settings ----------------------------------------------------------------

int32_t ZorvikProxySettings::TypeFromScheme(const char* scheme) {
  for (int32_t type = 0; type < kProxySchemeCount; ++type) {
    if (scheme != nullptr && std::strcmp(scheme, kProxySchemes[type]) == 0) return type;
  }
  return kHTTP;
}

const char* ZorvikProxySettings::SchemeOfType(int32_t type) {
  return (type >= 0 && type < kProxySchemeCount) ? kProxySchemes[type] : "";
}

ZorvikProxySettings ZorvikProxySettings::FromURL(const char* url) {
  ZorvikProxySettings proxy;
  if (url == nullptr || *url == 0) return proxy;
  const char* rest = url;
  if (const char* separator = std::strstr(url, "://")) {
    proxy.type = TypeFromScheme(CStr(url, static_cast<size_t>(separator - url), 0).c_str());
    rest = separator + 3;
  }
  CStr address(rest);
  if (const char* at = std::strrchr(rest, '@')) {
    const CStr credentials(rest, static_cast<size_t>(at - rest), 0);
    if (const char* colon = std::strchr(credentials.c_str(), ':')) {
      proxy.user = CStr(credentials.c_str(), static_cast<size_t>(colon - credentials.c_str()), 0);
      proxy.password = colon + 1;
    } else {
      proxy.user = credentials;
    }
    address = at + 1;
  }
  // The port follows the last ":" of a name or IPv4 address, or the "]" of
  // an IPv6 address in brackets.
  const char* text = address.c_str();
  const char* colon = std::strrchr(text, ':');
  const bool bracketed = text[0] == '[';
  const bool portFollows = colon != nullptr && (bracketed ? colon > std::strchr(text, ']') && colon[-1] == ']'
                                                          : colon == std::strchr(text, ':'));
  if (portFollows && IsPortText(colon + 1)) {
    proxy.host = CStr(text, static_cast<size_t>(colon - text), 0);
    proxy.port = static_cast<int32_t>(std::strtol(colon + 1, nullptr, 10));
  } else {
    proxy.host = address;
  }
  return proxy;
}

CStr ZorvikProxySettings::GetProxyURL() const {
  if (!IsEnabled()) return CStr();
  CStr url(SchemeOfType(type));
  url.Append("://");
  if (!user.IsEmpty()) url.AppendFormat("%!:%!@", user, password);
  url.Append(host);
  if (port != 0) url.AppendFormat(":%d", port);
  return url;
}

// --- trace redaction -----------------------------------------------------------------

CStr RedactHTTPTraceText(const CStr& text) {
  CStr out;
  const char* p = text.c_str();
  const char* end = p + text.Length();
  while (p < end) {
    const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = newline == nullptr ? end : newline + 1;
    const char* secretName = nullptr;
    for (const char* name : kSecretHeaders) {
      if (strncasecmp(p, name, std::strlen(name)) == 0) secretName = name;
    }
    if (secretName != nullptr) {
      out.Append(p, std::strlen(secretName));
      out.Append(' ');
      out.Append(kRedacted);
      const char* contentEnd = lineEnd;
      while (contentEnd > p && (contentEnd[-1] == '\n' || contentEnd[-1] == '\r')) --contentEnd;
      out.Append(contentEnd, static_cast<size_t>(lineEnd - contentEnd));
    } else {
      RedactParameters(p, static_cast<size_t>(lineEnd - p), out);
    }
    p = lineEnd;
  }
  return out;
}
