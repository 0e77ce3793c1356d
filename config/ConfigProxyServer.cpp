#include "config/ConfigProxyServer.h"

#include <cstring>
#include <string_view>

namespace {

constexpr const char* kProxySchemes[] = {"http", "http10", "socks4", "socks5", "socks4a", "socks5hn"};
constexpr int32_t kProxySchemeCount = sizeof kProxySchemes / sizeof kProxySchemes[0];
constexpr std::string_view kSchemeSeparator = "://";

}  // namespace

CStr GetProxyTypeName(int32_t type) {
  return type >= 0 && type < kProxySchemeCount ? CStr(kProxySchemes[type]) : CStr();
}

ProxyType GetProxyTypeFromName(const char* name) {
  if (name == nullptr) return ptHTTP;
  for (int32_t i = 0; i < kProxySchemeCount; ++i) {
    if (std::strcmp(name, kProxySchemes[i]) == 0) return static_cast<ProxyType>(i);
  }
  return ptHTTP;
}

CStr ConfigProxyServer::GetProxyURL() const {
  if (!enabled.GetValue()) return CStr();
  const CStr scheme = GetProxyTypeName(proxyType.GetNumber());
  if (userName.IsEmpty()) return CStrFormat("%!://%!", scheme, proxyServer.GetValue());
  return CStrFormat("%!://%!:%!@%!", scheme, userName.GetValue(), password.GetValue(), proxyServer.GetValue());
}

void ConfigProxyServer::SetProxyURL(const CStr& url) {
  enabled.SetValue(!url.IsEmpty());
  if (url.IsEmpty()) {
    userName.SetValue(CStr());
    password.SetValue(CStr());
    proxyServer.SetValue(CStr());
    return;
  }
  std::string_view rest = url.View();
  const size_t schemeEnd = rest.find(kSchemeSeparator);
  if (schemeEnd != std::string_view::npos) {
    proxyType.SetValue(GetProxyTypeFromName(CStr(rest.substr(0, schemeEnd)).c_str()));
    rest.remove_prefix(schemeEnd + kSchemeSeparator.size());
  } else {
    proxyType.SetValue(ptHTTP);
  }
  const size_t at = rest.rfind('@');
  if (at == std::string_view::npos) {
    proxyServer.SetValue(CStr(rest));
    userName.SetValue(CStr());
    password.SetValue(CStr());
    return;
  }
  const std::string_view credentials = rest.substr(0, at);
  const size_t colon = credentials.find(':');
  if (colon == std::string_view::npos) {
    userName.SetValue(CStr(credentials));
    password.SetValue(CStr());
  } else {
    userName.SetValue(CStr(credentials.substr(0, colon)));
    password.SetValue(CStr(credentials.substr(colon + 1)));
  }
  proxyServer.SetValue(CStr(rest.substr(at + 1)));
}
