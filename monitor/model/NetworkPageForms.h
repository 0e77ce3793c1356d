// The network and bandwidth pages of the configuration dialog without their
// windows: what each control shows of the working copy, what leaving the
// page writes back, the proxy check's address and failure text, and which
// bandwidth controls are usable.
//
// Secrets: the service sends the proxy password blanked, with the stored
// mark when it holds one. The form's password is only what the user typed
// on the page; an empty one keeps the stored password, and an empty user
// name drops user name and password together (the proxy URL form cannot
// carry a password without a user name).
//
// Writing back follows the setter rule: a setting is written, and marked
// modified, only when its value changes.
#ifndef ZORVIK_MONITOR_MODEL_NETWORKPAGEFORMS_H
#define ZORVIK_MONITOR_MODEL_NETWORKPAGEFORMS_H

#include <array>

#include "core/CStr.h"

class ConfigRateLimit;
class GlobalConfig;
class ZVException;

inline constexpr const char* kProxyUserNameColon = "The proxy user name cannot contain a colon.";
inline constexpr const char* kOnlineCheckFailedText =
    "Sorry, we were not able to connect to the Internet with your current proxy settings.\nAdditional details: ";
inline constexpr const char* kStoredProxyPasswordUnused =
    "The stored proxy password was not used; type it again to include it.";

// --- network settings ---------------------------------------------------------------

struct NetworkSettingsForm {
  bool largeWindows = false;
  bool useServiceNet = false;
  bool proxyEnabled = false;
  int typeChoice = 0;  // index into kProxyTypeChoiceNames
  CStr host;           // host, or host:port
  CStr userName;
  CStr password;       // typed on the page; empty keeps a stored one
  bool passwordStored = false;  // the service holds a proxy password
};

// The form of the working copy (the password field starts empty).
NetworkSettingsForm NetworkFormFromConfig(const GlobalConfig& config);
// Null when the proxy user name can be written, else the refusal text.
const char* CheckProxyUserName(const CStr& userName);
// Writes the form (checked first) into config; useSSL is set on every write.
void WriteNetworkForm(const NetworkSettingsForm& form, GlobalConfig& config);
// The text of a failed proxy check of the proxy of config: the failure's
// summary without credentials, and the note that a stored password was
// not part of the check when so.
CStr ProxyCheckFailureText(const ZVException& failure, const GlobalConfig& config);

// --- bandwidth limiting --------------------------------------------------------------

inline constexpr int kMinRateLimit = 10;
inline constexpr int kMaxRateLimit = 200000;
inline constexpr int kHourEntries = 24;

// One direction's controls.
struct RateLimitForm {
  bool enabled = false;
  int rate = 200;           // kbit/s
  bool timeRange = false;   // "between the hours of" selected
  int startHour = 0;        // hour list entries, 0 to 23
  int endHour = 0;
};

// The controls of a stored limit. A minute outside the day shows the
// nearest hour, a rate outside the spin range the nearest bound.
RateLimitForm RateLimitFormFromConfig(const ConfigRateLimit& limit);
// Writes the controls back. A stored value the controls could not show is
// kept while its control still shows what it was shown as.
void WriteRateLimitForm(const RateLimitForm& form, ConfigRateLimit& limit);

// Which of a direction's controls can be used.
struct RateLimitEnables {
  bool rateAndSchedule = false;  // the rate and the schedule sub-panel
  bool hours = false;            // the hours sub-panel inside the schedule
};
RateLimitEnables RateLimitEnablesOf(bool limitChecked, bool betweenSelected);

// The texts of the hour lists: h:00 in the locale's time format without
// seconds.
std::array<CStr, kHourEntries> HourEntryTexts();

#endif  // ZORVIK_MONITOR_MODEL_NETWORKPAGEFORMS_H
