// ConfigProxyServer: the proxy for every HTTP request of the program (the
// owner names its element; GlobalConfig calls it "proxyServer").
//
// The HTTP client takes the proxy as one address, GetProxyURL:
//   scheme "://" [user ":" password "@"] host ":" port
// where the scheme names the proxy type. The address holds the proxy
// password: it is handed to the HTTP client only, never traced or shown.
#pragma once

#include <cstdint>

#include "config/ConfigItem.h"

// Kinds of proxy, with their scheme names.
enum ProxyType : int32_t {
  ptHTTP = 0,     // "http", HTTP/1.1
  ptHTTP10 = 1,   // "http10", HTTP/1.0
  ptSOCKS4 = 2,   // "socks4"
  ptSOCKS5 = 3,   // "socks5"
  ptSOCKS4A = 4,  // "socks4a"
  ptSOCKS5HN = 5, // "socks5hn", SOCKS5 with host names resolved by the proxy
};

// The scheme name of a proxy type; the empty text for any other value.
CStr GetProxyTypeName(int32_t type);
// The proxy type whose scheme name equals the text exactly (letter case
// counts); 0 for any other text or null.
ProxyType GetProxyTypeFromName(const char* name);

class ConfigProxyServer : public ConfigAggregate {
 public:
  explicit ConfigProxyServer(const char* name) : ConfigAggregate(name) { RegisterItems(); }
  ConfigProxyServer(const ConfigProxyServer& source, bool keepModified)
      : ConfigAggregate(source, keepModified),
        enabled(source.enabled, keepModified),
        proxyServer(source.proxyServer, keepModified),
        userName(source.userName, keepModified),
        password(source.password, keepModified),
        proxyType(source.proxyType, keepModified) {
    RegisterItems();
  }

  // The address for the HTTP client; empty when no proxy is enabled. A type
  // outside the known ones gives an empty scheme.
  CStr GetProxyURL() const;
  // Sets all five settings from one address (setter rule): an empty address
  // disables the proxy and clears host and credentials (the type stays);
  // otherwise the scheme before the first "://" gives the type (none: 0), the
  // part after the last "@" the host, and the part before it the user name
  // up to its first ":" and the password after it.
  void SetProxyURL(const CStr& url);

  ConfigBool enabled{"enabled", false};
  ConfigString proxyServer{"proxyServer"};  // host and port, separated by a colon
  ConfigString userName{"userName"};
  ConfigEncryptedString password{"password"};
  ConfigEnum<ProxyType> proxyType{"proxyType", ptHTTP};

 private:
  void RegisterItems() { SetItems({&enabled, &proxyServer, &userName, &password, &proxyType}); }
};
