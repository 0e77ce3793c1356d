// What the start-up error dialog shows for its caller's choices: which
// buttons and links exist, and where the links lead. The dialog builds
// exactly this; the choice needs no window.
#ifndef ZORVIK_MONITOR_MODEL_STARTUPERRORLAYOUT_H
#define ZORVIK_MONITOR_MODEL_STARTUPERRORLAYOUT_H

#include "core/CStr.h"

class ZVException;

struct StartupErrorLayout {
  bool retryButton = false;
  bool restartSetupButton = false;  // "Exit" is always there
  bool extraLink = false;           // the caller's link
  CStr extraLinkText;               // its label, else its address
  CStr extraLinkAddress;
  bool helpLink = false;            // "Click here for more information about this error"
  CStr helpAddress;
  bool detailsLink = false;         // "Click here for detailed error information"
};

// failure, linkAddress and linkText may be null.
StartupErrorLayout ChooseStartupErrorLayout(bool offerRestartSetup, const ZVException* failure,
                                            const char* linkAddress, const char* linkText, bool offerRetry,
                                            bool offerHelpLink);

// The help page of a failure: the web-services host's redirector (over
// HTTPS) with the failure's server code, else its code string, URL-encoded.
CStr StartupHelpAddress(const ZVException& failure);

// The failure's full description for the details window, without
// credentials.
CStr StartupFailureDetails(const ZVException& failure);

#endif  // ZORVIK_MONITOR_MODEL_STARTUPERRORLAYOUT_H
