#include "monitor/model/SetupProxyModel.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "config/ConfigProxyServer.h"
#include "core/ZVException.h"
#include "monitor/model/ProxyTypeChoice.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "net/ZorvikHTTP.h"
#include "net/ZorvikOnlineCheck.h"

namespace {

constexpr const char* kRedacted = "[redacted]";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Replaces the values of URL parameters whose name ends in "signature"
// (letter case ignored).
void RedactSignatures(std::string& text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::string kName = "signature=";
  size_t at = lower.find(kName);
  while (at != std::string::npos) {
    const size_t valueStart = at + kName.size();
    size_t valueEnd = valueStart;
    while (valueEnd < text.size() && std::string("& \t\r\n\"'<>").find(text[valueEnd]) == std::string::npos) {
      ++valueEnd;
    }
    text.replace(valueStart, valueEnd - valueStart, kRedacted);
    lower.replace(valueStart, valueEnd - valueStart, kRedacted);
    at = lower.find(kName, valueStart + std::char_traits<char>::length(kRedacted));
  }
}

}  // namespace

CStr SetupProxyUrl(const SetupProxyForm& form) {
  ConfigProxyServer proxy("proxyServer");
  proxy.proxyServer.SetValue(form.server);
  proxy.userName.SetValue(form.userName);
  proxy.password.SetValue(form.password);
  proxy.proxyType.SetValue(ProxyTypeOfChoice(form.typeChoice));
  proxy.enabled.SetValue(!form.server.IsEmpty());
  return proxy.GetProxyURL();
}

bool SetupProxyFormFromUrl(const CStr& url, SetupProxyForm& form) {
  ConfigProxyServer proxy("proxyServer");
  proxy.SetProxyURL(url);
  if (!proxy.enabled.GetValue()) return false;
  form.server = proxy.proxyServer.GetValue();
  form.userName = proxy.userName.GetValue();
  form.password = proxy.password.GetValue();
  form.typeChoice = ChoiceOfProxyType(proxy.proxyType.GetNumber());
  return true;
}

void ApplySetupProxy(ZVMSetupWizard& wizard, ZorvikOnlineCheck& check) {
  try {
    std::unique_ptr<GlobalConfig> configuration(wizard.manager->GetActiveConfiguration());
    check.SetProxyServer(wizard.proxyURL.c_str());
    configuration->proxyServer.SetProxyURL(wizard.proxyURL);
    if (configuration->IsModified()) wizard.manager->Reconfigure(configuration.release());
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ProxyConfigurePage::OnWizardPageChanging");
    wizard.Report(e, "Error configuring proxy settings");
  }
}

CStr ScrubConnectionError(const CStr& text, const CStr& proxyURL) {
  std::string scrubbed(RedactHTTPTraceText(text).c_str());
  RedactSignatures(scrubbed);
  ConfigProxyServer proxy("proxyServer");
  proxy.SetProxyURL(proxyURL);
  const std::string user(proxy.userName.GetValue().c_str());
  const std::string password(proxy.password.GetValue().c_str());
  if (!user.empty()) {
    ReplaceAll(scrubbed, user + ":" + password + "@", std::string(kRedacted) + "@");
    ReplaceAll(scrubbed, user + "@", std::string(kRedacted) + "@");
  }
  // A password on its own; one too short to tell from ordinary text is
  // taken out only in its URL form above.
  if (password.size() >= 4) ReplaceAll(scrubbed, password, kRedacted);
  return CStr(scrubbed.c_str());
}

CStr RedactAddressCredentials(const CStr& text) {
  static const char* const kEndOfAuthority = "/?# \t\r\n\"'<>";
  std::string out(text.c_str(), text.Length());
  for (size_t at = out.find("://"); at != std::string::npos; at = out.find("://", at + 3)) {
    const size_t start = at + 3;
    size_t end = start;
    while (end < out.size() && std::strchr(kEndOfAuthority, out[end]) == nullptr) ++end;
    if (end == start) continue;
    const size_t sign = out.rfind('@', end - 1);
    if (sign == std::string::npos || sign < start) continue;
    out.replace(start, sign - start, kRedacted);
  }
  return CStr(out.c_str());
}
