// The monitor's own HTTP proxy: the three fields of the proxy dialog, the
// proxy URL they stand for, and the stored form of that URL under
// "gateway.proxy" in the monitor's settings file.
//
// The URL may carry the proxy's user name and password, so it is stored only
// protected for this account ("PROTECTED:" and the data-protection text of
// core); a stored value that does not unprotect (an older plain value) is read
// as a plain proxy URL, but is never written plain again.
#ifndef ZORVIK_MONITOR_MODEL_ZVMPROXYSETTINGS_H
#define ZORVIK_MONITOR_MODEL_ZVMPROXYSETTINGS_H

#include "core/CStr.h"
#include "core/platform/CProtectedData.h"

class GenericConfiguration;

inline constexpr const char* kGatewayProxyKey = "gateway.proxy";

// The proxy dialog's fields.
struct ZVMProxyFields {
  CStr server;  // host and port
  CStr userName;
  CStr password;
};

// The fields of a proxy URL (optional scheme, optional credentials before the
// last "@", then host and port).
ZVMProxyFields ProxyFieldsFromUrl(const CStr& url);
// The URL of the fields, always scheme "http": empty without a server; no
// credentials without a user name; nothing is trimmed.
CStr ProxyUrlFromFields(const ZVMProxyFields& fields);

// The proxy URL kept under "gateway.proxy" (empty when none).
CStr LoadGatewayProxy(const GenericConfiguration& settings,
                      const ZorvikDataProtectionOptions& options = ZorvikDataProtectionOptions());
// Stores the URL protected (the empty text for no proxy). Throws the failed
// protection; nothing is written then.
void StoreGatewayProxy(GenericConfiguration& settings, const CStr& url,
                       const ZorvikDataProtectionOptions& options = ZorvikDataProtectionOptions());

#endif  // ZORVIK_MONITOR_MODEL_ZVMPROXYSETTINGS_H
