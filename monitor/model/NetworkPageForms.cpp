#include "monitor/model/NetworkPageForms.h"

#include <algorithm>
#include <cstring>

#include "config/ConfigRateLimit.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikLocalTime.h"
#include "monitor/model/ProxyTypeChoice.h"
#include "monitor/model/SetupProxyModel.h"

namespace {

constexpr int kLastMinuteOfDay = 24 * 60 - 1;

// The hour entry of a stored minute, the nearest one outside the day.
int HourEntryOf(int minutes) { return std::clamp(minutes, 0, kLastMinuteOfDay) / 60; }

// Writes the minute of an hour entry, unless the stored minute lies outside
// the day and the entry is still the one it was shown as.
void WriteHour(int entry, ConfigInt& minutes) {
  const int stored = minutes.GetValue();
  const bool showable = stored >= 0 && stored <= kLastMinuteOfDay;
  if (!showable && entry == HourEntryOf(stored)) return;
  minutes.SetValue(entry * 60);
}

// Empties a secret and the service's stored copy of it: the service keeps
// its own for an item that is empty and unmodified, so an emptied item must
// carry the modified mark (the setter rule gives it only to a change, hence
// the passing value).
void DropProxySecret(ConfigEncryptedString& item) {
  if (item.IsEmpty() && !item.IsStored()) return;
  if (item.IsEmpty()) item.SetValue(CStr(" "));
  item.SetValue(CStr());
}

}  // namespace

NetworkSettingsForm NetworkFormFromConfig(const GlobalConfig& config) {
  NetworkSettingsForm form;
  const ConfigProxyServer& proxy = config.proxyServer;
  form.largeWindows = config.largeWindows.GetValue();
  form.useServiceNet = config.useServiceNet.GetValue();
  form.proxyEnabled = proxy.enabled.GetValue();
  form.typeChoice = ChoiceOfProxyType(proxy.proxyType.GetNumber());
  form.host = proxy.proxyServer.GetValue();
  form.userName = proxy.userName.GetValue();
  // A password of the copy's own (not yet sent) is shown as typed.
  form.password = proxy.password.GetValue();
  form.passwordStored = proxy.password.IsStored();
  return form;
}

const char* CheckProxyUserName(const CStr& userName) {
  return std::strchr(userName.c_str(), ':') != nullptr ? kProxyUserNameColon : nullptr;
}

void WriteNetworkForm(const NetworkSettingsForm& form, GlobalConfig& config) {
  ConfigProxyServer& proxy = config.proxyServer;
  config.useSSL.SetValue(true);
  config.largeWindows.SetValue(form.largeWindows);
  config.useServiceNet.SetValue(form.useServiceNet);
  proxy.enabled.SetValue(form.proxyEnabled);
  proxy.proxyServer.SetValue(form.host);
  proxy.userName.SetValue(form.userName);
  if (form.userName.IsEmpty()) {
    DropProxySecret(proxy.password);
  } else if (!form.password.IsEmpty()) {
    proxy.password.SetValue(form.password);
  }
  proxy.proxyType.SetValue(ProxyTypeOfChoice(form.typeChoice));
}

CStr ProxyCheckFailureText(const ZVException& failure, const GlobalConfig& config) {
  const ConfigProxyServer& proxy = config.proxyServer;
  const CStr proxyURL = proxy.GetProxyURL();
  CStr text(kOnlineCheckFailedText);
  text.Append(RedactAddressCredentials(ScrubConnectionError(ZVException::GetSummary(failure), proxyURL)));
  const bool storedUnused = proxy.enabled.GetValue() && !proxy.userName.IsEmpty() && proxy.password.IsEmpty() &&
                            proxy.password.IsStored();
  if (storedUnused) {
    text.Append("\n");
    text.Append(kStoredProxyPasswordUnused);
  }
  return text;
}

RateLimitForm RateLimitFormFromConfig(const ConfigRateLimit& limit) {
  RateLimitForm form;
  form.enabled = limit.enableLimit.GetValue();
  form.rate = std::clamp(static_cast<int>(limit.rateLimit.GetValue()), kMinRateLimit, kMaxRateLimit);
  form.timeRange = limit.limitTimeRange.GetValue();
  form.startHour = HourEntryOf(limit.startTime.GetValue());
  form.endHour = HourEntryOf(limit.endTime.GetValue());
  return form;
}

void WriteRateLimitForm(const RateLimitForm& form, ConfigRateLimit& limit) {
  limit.enableLimit.SetValue(form.enabled);
  const int storedRate = limit.rateLimit.GetValue();
  const bool rateShowable = storedRate >= kMinRateLimit && storedRate <= kMaxRateLimit;
  if (rateShowable || form.rate != std::clamp(storedRate, kMinRateLimit, kMaxRateLimit)) {
    limit.rateLimit.SetValue(form.rate);
  }
  limit.limitTimeRange.SetValue(form.timeRange);
  WriteHour(form.startHour, limit.startTime);
  WriteHour(form.endHour, limit.endTime);
}

RateLimitEnables RateLimitEnablesOf(bool limitChecked, bool betweenSelected) {
  return {limitChecked, betweenSelected};
}

std::array<CStr, kHourEntries> HourEntryTexts() {
  std::array<CStr, kHourEntries> texts;
  for (int hour = 0; hour < kHourEntries; ++hour) texts[static_cast<size_t>(hour)] = FormatLocalTime(hour, 0, 0, false);
  return texts;
}
