#include "monitor/model/StartupErrorLayout.h"

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"
#include "monitor/model/MainWindowText.h"
#include "monitor/model/SetupProxyModel.h"
#include "net/ZorvikHTTP.h"

StartupErrorLayout ChooseStartupErrorLayout(bool offerRestartSetup, const ZVException* failure,
                                            const char* linkAddress, const char* linkText, bool offerRetry,
                                            bool offerHelpLink) {
  StartupErrorLayout layout;
  layout.retryButton = offerRetry;
  layout.restartSetupButton = offerRestartSetup;
  if (linkAddress != nullptr && *linkAddress != '\0') {
    layout.extraLink = true;
    layout.extraLinkAddress = CStr(linkAddress);
    layout.extraLinkText = CStr(linkText != nullptr && *linkText != '\0' ? linkText : linkAddress);
  }
  if (failure != nullptr) {
    layout.helpLink = offerHelpLink;
    if (offerHelpLink) layout.helpAddress = StartupHelpAddress(*failure);
    layout.detailsLink = true;
  }
  return layout;
}

CStr StartupHelpAddress(const ZVException& failure) {
  const CStr& code = failure.GetServerCode().IsEmpty() ? failure.GetCodeString() : failure.GetServerCode();
  return RedirectorUrl(URLEncode(code.c_str(), false, true).c_str());
}

CStr StartupFailureDetails(const ZVException& failure) {
  const CStr description = RedactHTTPTraceText(ZVException::GetDescription(0, &failure, "Startup error details"));
  return RedactAddressCredentials(description);
}
