#include "monitor/model/ZVMProxySettings.h"

#include <cstring>

#include "config/ConfigProxyServer.h"
#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "monitor/model/GenericConfiguration.h"

namespace {
constexpr const char* kProtectedPrefix = "PROTECTED:";
}

ZVMProxyFields ProxyFieldsFromUrl(const CStr& url) {
  ConfigProxyServer proxy("proxyServer");
  proxy.SetProxyURL(url);
  return {proxy.proxyServer.GetValue(), proxy.userName.GetValue(), proxy.password.GetValue()};
}

CStr ProxyUrlFromFields(const ZVMProxyFields& fields) {
  ConfigProxyServer proxy("proxyServer");
  proxy.enabled.SetValue(!fields.server.IsEmpty());
  proxy.proxyServer.SetValue(fields.server);
  proxy.userName.SetValue(fields.userName);
  proxy.password.SetValue(fields.password);
  return proxy.GetProxyURL();
}

CStr LoadGatewayProxy(const GenericConfiguration& settings, const ZorvikDataProtectionOptions& options) {
  const CStr stored = settings.GetString(kGatewayProxyKey);
  const size_t prefixLength = std::strlen(kProtectedPrefix);
  if (std::strncmp(stored.c_str(), kProtectedPrefix, prefixLength) != 0) return stored;
  try {
    return DecryptSettingsData(CStr(stored.c_str() + prefixLength), options);
  } catch (ZVException&) {
    return stored;  // not ours to open: taken as a plain URL
  }
}

void StoreGatewayProxy(GenericConfiguration& settings, const CStr& url, const ZorvikDataProtectionOptions& options) {
  if (url.IsEmpty()) {
    settings.SetString(kGatewayProxyKey, "");
    return;
  }
  CStr text(kProtectedPrefix);
  text.Append(EncryptSettingsData(kGatewayProxyKey, url, options));
  settings.SetString(kGatewayProxyKey, text.c_str());
}
