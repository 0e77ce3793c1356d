// The setup wizard's proxy page without its window: the page's fields and
// the proxy URL they stand for, what leaving the page forward applies (the
// monitor's own online check and the service's proxy setting), and the
// connection failure text as the page shows and traces it.
//
// The proxy password lives only in the wizard's proxyURL and in the
// service's setting; the failure text never carries it (ScrubConnectionError).
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_SETUPPROXYMODEL_H
#define ZORVIK_MONITOR_MODEL_SETUPPROXYMODEL_H

#include "core/CStr.h"

class ZorvikOnlineCheck;
class ZVMSetupWizard;

// The proxy page's fields (UTF-8, as typed).
struct SetupProxyForm {
  int typeChoice = 0;  // index into kProxyTypeChoiceNames
  CStr server;         // host, or host:port
  CStr userName;
  CStr password;
};

// The proxy URL of the fields: empty when the server is empty.
CStr SetupProxyUrl(const SetupProxyForm& form);
// The fields of an enabled (non-empty) proxy URL; false, with form left as
// it was, for an empty one.
bool SetupProxyFormFromUrl(const CStr& url, SetupProxyForm& form);

// Leaving the page forward: the wizard's proxyURL becomes the proxy of
// check and of the service's configuration (sent with Reconfigure only when
// it changed). A failure is reported ("Error configuring proxy settings")
// and ends the step.
void ApplySetupProxy(ZVMSetupWizard& wizard, ZorvikOnlineCheck& check);

// text without credentials: the values of credential headers and of
// password, ticket and signature URL parameters, and the user name and
// password of proxyURL where they appear.
CStr ScrubConnectionError(const CStr& text, const CStr& proxyURL);
// text with the user information of every address in it
// ("scheme://user:password@host") replaced, whoever's address it is.
CStr RedactAddressCredentials(const CStr& text);

#endif  // ZORVIK_MONITOR_MODEL_SETUPPROXYMODEL_H
